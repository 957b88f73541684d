#!/bin/sh
# Stand-in of the Windows Installer for the installer's tests: records each call's
# arguments, answers the exit code of its line in msiexec-codes.txt (0 without one) and
# writes the detailed log that "/l*v <file>" names. It needs only the host's own tools,
# whatever search path the installer was given.
PATH=/usr/bin:/bin
calls="$WINHOST_PREFIX/msiexec-calls.txt"
printf '%s\n' "$*" >> "$calls"
# The same call one argument a line, calls separated by an empty line.
{ for a in "$@"; do printf '%s\n' "$a"; done; printf '\n'; } >> "$WINHOST_PREFIX/msiexec-args.txt"
n=$(wc -l < "$calls")
code=$(sed -n "${n}p" "$WINHOST_PREFIX/msiexec-codes.txt" 2>/dev/null)
prev=
for a in "$@"; do
  if [ "$prev" = "/l*v" ]; then
    f=$(printf '%s' "$a" | sed -e 's|^[Cc]:||' -e 's|\\|/|g')
    printf 'detailed log\n' > "$WINHOST_PREFIX/drive_c$f"
  fi
  prev=$a
done
exit "${code:-0}"
