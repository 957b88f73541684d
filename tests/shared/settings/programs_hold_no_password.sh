#!/bin/sh
# Usage: programs_hold_no_password.sh <example settings file> <program>...
# Fails when a program holds one of the example passwords: the programs take every
# password from the machine's settings, never from themselves.
settings=$1
shift
status=0
for value in $(sed -n 's/^KIT_[A-Z_]*PASSWORD=//p' "$settings"); do
  for program in "$@"; do
    if grep -q -F -e "$value" "$program"; then
      echo "$program holds a password of $settings"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "no password in $*"
exit $status
