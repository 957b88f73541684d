#!/usr/bin/env bash
# Makes a real Windows PE DLL, for tests and fixtures that need a file version.
#
#   scripts/make-pe-dll.sh <out.dll> <a.b.c.d | none> <i686 | x86_64>
#
#   a.b.c.d   the file and product version (four numbers 0..65535) of a VERSIONINFO
#             resource; "none" makes a DLL that has resources but no version resource.
#   i686      a PE32 image; x86_64 a PE32+ image.
#
# Built with binutils for Windows (packages binutils-mingw-w64-i686 and -x86-64):
# windres --preprocessor=cat compiles the resource script, ld --dll links it. Takes a few
# tens of milliseconds; the output file appears complete or not at all. Exit code 0 on
# success, 2 on bad arguments, 1 when a tool fails (its messages on standard error).
set -euo pipefail

usage() {
  echo "usage: $0 <out.dll> <a.b.c.d|none> <i686|x86_64>" >&2
  exit 2
}
[ $# -eq 3 ] || usage
out=$1
version=$2
arch=$3

case "$arch" in
  i686) prefix=i686-w64-mingw32 ;;
  x86_64) prefix=x86_64-w64-mingw32 ;;
  *) echo "$0: architecture must be i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac
for tool in windres ld; do
  if ! command -v "$prefix-$tool" >/dev/null 2>&1; then
    echo "$0: $prefix-$tool not found (install binutils-mingw-w64-${arch/_/-})" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/make-pe-dll.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$version" = "none" ]; then
  cat >"$work/res.rc" <<'RC'
1 RCDATA
BEGIN
  "no version here\0"
END
RC
else
  IFS=. read -r a b c d extra <<<"$version" || true
  for n in "$a" "$b" "$c" "$d"; do
    if ! [[ "$n" =~ ^[0-9]{1,5}$ ]] || [ "$n" -gt 65535 ] || [ -n "${extra:-}" ]; then
      echo "$0: version must be a.b.c.d with numbers 0..65535, not '$version'" >&2
      exit 2
    fi
  done
  # Numbers only: with cat as the preprocessor no header defines the VS_ constants.
  cat >"$work/res.rc" <<RC
1 VERSIONINFO
FILEVERSION $a,$b,$c,$d
PRODUCTVERSION $a,$b,$c,$d
FILEFLAGSMASK 0x3f
FILEFLAGS 0x0
FILEOS 0x40004
FILETYPE 0x2
FILESUBTYPE 0x0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "CompanyName", "Test fixture\\0"
      VALUE "FileDescription", "Test library\\0"
      VALUE "FileVersion", "$a.$b.$c.$d\\0"
      VALUE "ProductVersion", "$a.$b.$c.$d\\0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1252
  END
END
RC
fi

"$prefix-windres" --preprocessor=cat -O coff -i "$work/res.rc" -o "$work/res.o"
"$prefix-ld" --dll -e 0 -o "$work/out.dll" "$work/res.o" 2>"$work/ld.err" || {
  cat "$work/ld.err" >&2
  exit 1
}
mkdir -p "$(dirname "$out")"
mv -f "$work/out.dll" "$out.tmp.$$"
mv -f "$out.tmp.$$" "$out"
