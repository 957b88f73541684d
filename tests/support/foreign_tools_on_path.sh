#!/usr/bin/env bash
# Runs test programs with host programs named like the site's tools first on the PATH
# (msiexec, instsvc, unins000, with and without ".exe"), none of them the site's: each
# claims success for whatever it is asked. A test that relies on such a program being
# absent, or on which one answers, passes only when it set its own search path.
#
#   foreign_tools_on_path.sh <test program> [<test program>...]
set -euo pipefail
bin=$(mktemp -d "${TMPDIR:-/tmp}/foreign-tools.XXXXXX")
trap 'rm -rf "$bin"' EXIT
for name in msiexec instsvc unins000; do
  for file in "$name" "$name.exe"; do
    cat >"$bin/$file" <<'SH'
#!/bin/sh
echo "Service successfully stopped."
echo "Service successfully started."
echo "Service successfully removed."
echo "Service successfully deleted."
echo "Firebird server is running."
exit 0
SH
    chmod +x "$bin/$file"
  done
done
export PATH="$bin:$PATH"
status=0
for program in "$@"; do
  echo "== $program"
  "$program" || status=1
done
exit $status
