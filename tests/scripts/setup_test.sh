#!/usr/bin/env bash
# scripts/setup.sh with stand-ins for the commands that would change the machine: as root
# and as a user with sudo, with packages missing or all present. sudo's stand-in passes no
# variable of the caller's environment on, as sudo does by default; apt-get's records the
# front end it was given, prints as much as apt does, and fails when told to. What apt
# prints goes to the log in the build folder; the script prints one line a phase.
#
#   setup_test.sh <path of setup.sh>
set -euo pipefail
setup=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"

stub() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
stub id '[ "$1" = "-u" ] && echo "$STUB_UID"'
stub dpkg-query '[ "$STUB_INSTALLED" = 1 ] && echo "install ok installed"; exit 0'
stub apt-get 'echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$STUB_LOG"
for i in $(seq 40); do echo "Unpacking package-$i ..."; echo "debconf: note $i" >&2; done
[ "$1" != "$STUB_FAIL" ] || { echo "E: Unable to fetch some archives"; exit 100; }'
stub sudo 'vars=(); while [[ "$1" == *=* ]]; do vars+=("$1"); shift; done
if [ "$1" = apt-get ]; then exec env -i PATH="$PATH" STUB_LOG="$STUB_LOG" STUB_FAIL="$STUB_FAIL" "${vars[@]}" "$@"; fi
echo "sudo $1" >>"$STUB_LOG"'
# The policy file of the service starts is only recorded, never written.
for cmd in mkdir chmod rm; do stub "$cmd" "echo $cmd >>\"\$STUB_LOG\""; done
stub tee 'echo tee >>"$STUB_LOG"; cat >/dev/null'

failures=0
# uid | packages present | apt-get call that fails | the apt-get calls expected | the lines printed
while IFS='|' read -r uid installed failing expected printed; do
  label="uid=$uid installed=$installed failing=${failing:-none}"
  log=$work/log.$uid.$installed.$failing
  build=$work/build.$uid.$installed.$failing
  mkdir -p "$build"
  : >"$log"
  rc=0
  out=$(PATH="$bin:$PATH" STUB_UID=$uid STUB_INSTALLED=$installed STUB_FAIL=$failing STUB_LOG=$log \
    KIT_BUILD_DIR=$build bash "$setup" 2>&1) || rc=$?
  if [ -z "$failing" ] && [ $rc -ne 0 ]; then
    echo "FAIL $label: setup.sh failed: $out"
    failures=$((failures + 1))
    continue
  fi
  if [ -n "$failing" ] && [ $rc -eq 0 ]; then
    echo "FAIL $label: setup.sh ended with 0"
    failures=$((failures + 1))
  fi
  got=$(grep '^apt-get' "$log" | tr '\n' ';' || true)
  if [ "$got" != "$expected" ]; then
    echo "FAIL $label: apt-get calls '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
  # One line a phase, apt's words only in the log.
  shape=$(sed -E -e "s#$build/setup.log#LOG#g" -e 's/^setup: missing .*/setup: missing .../' -e 's/[0-9]+ packages/N packages/' <<<"$out" | tr '\n' ';')
  if [ "$shape" != "$printed" ]; then
    echo "FAIL $label: printed '$shape', expected '$printed'"
    failures=$((failures + 1))
  fi
  kept=$(grep -c -e '^Unpacking' -e '^debconf' "$build/setup.log" 2>/dev/null || true)
  if [ -n "$expected" ] && [ "${kept:-0}" != $((80 * $(grep -c '^apt-get' "$log"))) ]; then
    echo "FAIL $label: apt's output is not all in the log ($build/setup.log: ${kept:-0} of its lines)"
    failures=$((failures + 1))
  fi
done <<'CASES'
0|0||apt-get update DEBIAN_FRONTEND=noninteractive;apt-get install DEBIAN_FRONTEND=noninteractive;|setup: missing ...;setup: updating the package lists (log: LOG);setup: installing N packages;setup: done;
1000|0||apt-get update DEBIAN_FRONTEND=noninteractive;apt-get install DEBIAN_FRONTEND=noninteractive;|setup: missing ...;setup: updating the package lists (log: LOG);setup: installing N packages;setup: done;
1000|1|||setup: all N packages present;
0|0|install|apt-get update DEBIAN_FRONTEND=noninteractive;apt-get install DEBIAN_FRONTEND=noninteractive;|setup: missing ...;setup: updating the package lists (log: LOG);setup: installing N packages;setup: failed; apt's output is in LOG;
1000|0|update|apt-get update DEBIAN_FRONTEND=noninteractive;|setup: missing ...;setup: updating the package lists (log: LOG);setup: failed; apt's output is in LOG;
CASES
[ $failures -eq 0 ] && echo "setup.sh: all cases passed"
exit $failures
