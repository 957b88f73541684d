#!/usr/bin/env bash
# Makes a real Windows PE DLL, for tests and fixtures that need a file version.
#
#   scripts/make-pe-dll.sh <out.dll> <a.b.c.d | badsig:a.b.c.d | cut:a.b.c.d | none> <i686 | x86_64>
#
#   a.b.c.d         the file and product version (four numbers 0..65535) of a VERSIONINFO
#                   resource;
#   badsig:a.b.c.d  a version resource written byte by byte whose fixed record holds that
#                   version but a damaged signature word (0xFEEF04BC instead of 0xFEEF04BD);
#   cut:a.b.c.d     a version resource that ends inside its fixed record, after the
#                   signature, the structure version and the version's first word;
#   none            a DLL that has resources but no version resource.
#   i686            a PE32 image; x86_64 a PE32+ image.
#
# Built with binutils for Windows (packages binutils-mingw-w64-i686 and -x86-64):
# windres --preprocessor=cat compiles the resource script, ld --dll links it. Takes a few
# tens of milliseconds; the output file appears complete or not at all. Exit code 0 on
# success, 2 on bad arguments, 1 when a tool fails (its messages on standard error).
set -euo pipefail

usage() {
  echo "usage: $0 <out.dll> <a.b.c.d|badsig:a.b.c.d|cut:a.b.c.d|none> <i686|x86_64>" >&2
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

# Sets a b c d from a version text, or stops with exit code 2.
parse_version() {
  IFS=. read -r a b c d extra <<<"$1" || true
  for n in "$a" "$b" "$c" "$d"; do
    if ! [[ "$n" =~ ^[0-9]{1,5}$ ]] || [ "$n" -gt 65535 ] || [ -n "${extra:-}" ]; then
      echo "$0: version must be a.b.c.d with numbers 0..65535, not '$1'" >&2
      exit 2
    fi
  done
}

# A VS_VERSIONINFO block as raw data of resource type 16: the header (length, value
# length, type 0), the key "VS_VERSION_INFO" with its padding, then the given 32-bit
# words of the fixed record.
raw_version() {
  local length=$1 signature=$2
  shift 2
  {
    echo "1 16"
    echo "BEGIN"
    echo "  $length, 52, 0, L\"VS_VERSION_INFO\\0\", 0,"
    echo "  ${signature}L, 0x10000L$(printf ', %sL' "$@")"
    echo "END"
  } >"$work/res.rc"
}

case "$version" in
  none)
    cat >"$work/res.rc" <<'RC'
1 RCDATA
BEGIN
  "no version here\0"
END
RC
    ;;
  badsig:*)
    parse_version "${version#badsig:}"
    ms=$(( (a << 16) | b )) ls=$(( (c << 16) | d ))
    raw_version 92 0xFEEF04BC "$ms" "$ls" "$ms" "$ls" 0x3F 0 0x40004 2 0 0 0
    ;;
  cut:*)
    parse_version "${version#cut:}"
    raw_version 52 0xFEEF04BD $(( (a << 16) | b ))
    ;;
  *)
    parse_version "$version"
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
    ;;
esac

"$prefix-windres" --preprocessor=cat -O coff -i "$work/res.rc" -o "$work/res.o"
"$prefix-ld" --dll -e 0 -o "$work/out.dll" "$work/res.o" 2>"$work/ld.err" || {
  cat "$work/ld.err" >&2
  exit 1
}
mkdir -p "$(dirname "$out")"
mv -f "$work/out.dll" "$out.tmp.$$"
mv -f "$out.tmp.$$" "$out"
