#!/usr/bin/env bash
# scripts/setup.sh with stand-ins for the commands that would change the machine: as root
# and as a user with sudo, with packages missing or all present. sudo's stand-in passes no
# variable of the caller's environment on, as sudo does by default; apt-get's records the
# front end it was given.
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
stub apt-get 'echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$STUB_LOG"'
stub sudo 'vars=(); while [[ "$1" == *=* ]]; do vars+=("$1"); shift; done
if [ "$1" = apt-get ]; then exec env -i PATH="$PATH" STUB_LOG="$STUB_LOG" "${vars[@]}" "$@"; fi
echo "sudo $1" >>"$STUB_LOG"'
# The policy file of the service starts is only recorded, never written.
for cmd in mkdir chmod rm; do stub "$cmd" "echo $cmd >>\"\$STUB_LOG\""; done
stub tee 'echo tee >>"$STUB_LOG"; cat >/dev/null'

failures=0
# uid | packages present | the apt-get calls expected
while IFS='|' read -r uid installed expected; do
  log=$work/log.$uid.$installed
  : >"$log"
  out=$(PATH="$bin:$PATH" STUB_UID=$uid STUB_INSTALLED=$installed STUB_LOG=$log bash "$setup" 2>&1) || {
    echo "FAIL uid=$uid installed=$installed: setup.sh failed: $out"
    failures=$((failures + 1))
    continue
  }
  got=$(grep '^apt-get' "$log" | tr '\n' ';' || true)
  if [ "$got" != "$expected" ]; then
    echo "FAIL uid=$uid installed=$installed: apt-get calls '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
0|0|apt-get update DEBIAN_FRONTEND=noninteractive;apt-get install DEBIAN_FRONTEND=noninteractive;
1000|0|apt-get update DEBIAN_FRONTEND=noninteractive;apt-get install DEBIAN_FRONTEND=noninteractive;
1000|1|
CASES
[ $failures -eq 0 ] && echo "setup.sh: all cases passed"
exit $failures
