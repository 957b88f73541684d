#!/usr/bin/env bash
# kit-sim up's last line, "stop it with: <command>", typed as it is in another folder with
# the PATH a newcomer has: it stops the site, whose folder's name holds a blank.
#
#   kit_sim_test.sh <build folder>
set -euo pipefail
build=$(realpath "$1")
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/kit-sim-test.XXXXXX")")
site="$work/the site"
trap '"$build/sim/kit-sim" down "$site" >/dev/null 2>&1 || true; rm -rf --one-file-system "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

out=$(cd "$work" && "$build/sim/kit-sim" up "$site" --smtp-port 0)
"$build/sim/kit-sim" status "$site" >/dev/null || fail "the site does not run after kit-sim up: $out"
hint=$(sed -n 's/^stop it with: //p' <<<"$out")
[ -n "$hint" ] || fail "no line 'stop it with:' in: $out"
rc=0
said=$(cd / && env PATH=/usr/bin:/bin bash -c "$hint" 2>&1) || rc=$?
[ $rc -eq 0 ] || fail "'$hint' typed in / ended with $rc: $said"
rc=0
"$build/sim/kit-sim" status "$site" >/dev/null || rc=$?
[ $rc -eq 3 ] || fail "the site still runs after '$hint' (status $rc)"

[ $failures -eq 0 ] && echo "kit-sim: the hint stops the site"
exit $failures
