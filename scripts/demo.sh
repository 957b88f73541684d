#!/usr/bin/env bash
# The kit on a simulated site: installs what the machine lacks, builds the programs,
# makes a simulated 1.5 site (kit-sim up) and opens the migration driver on it.
#
#   scripts/demo.sh [site-folder]        (default: build/demo-site, made afresh)
#   KIT_BUILD_DIR=<dir> scripts/demo.sh  builds in <dir> instead of build
#
# With a display ($DISPLAY set) the driver's real window opens on the site's kit folder;
# tick what to run and press "Exécuter les étapes sélectionnées". Without a display the
# whole migration runs on Qt's offscreen platform with every question answered Yes
# (kit-demo): the on-screen log is printed and a picture of the window is saved as
# <site-folder>/velkarin-demo.png. The site's processes are stopped at the end.
# kit-sim up writes the example settings (passwords, mail) into the site's machine
# settings file, <site-folder>/settings.txt, where the programs read them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath -m "${KIT_BUILD_DIR:-build}")
SITE=$(realpath -m "${1:-$BUILD/demo-site}")

bash scripts/setup.sh

echo "== build"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target Velkarin Dunmoral Orsabel kit-sim kit-demo

KITSIM=$BUILD/sim/kit-sim
if [ -d "$SITE" ]; then
  "$KITSIM" down "$SITE" >/dev/null 2>&1 || true
  rm -rf "$SITE"
fi

echo "== simulated site in $SITE"
UP=$("$KITSIM" up "$SITE" --velkarin "$BUILD/migration/Velkarin.exe" \
  --dunmoral "$BUILD/grant/dunmoral.exe" --orsabel "$BUILD/client-installer/Orsabel.exe")
echo "$UP"
trap '"$KITSIM" down "$SITE" >/dev/null 2>&1 || true' EXIT
SMTP_PORT=$(printf '%s\n' "$UP" | sed -n 's/^smtp *127\.0\.0\.1:\([0-9]*\).*/\1/p')
export WINHOST_PREFIX=$SITE

if [ -n "${DISPLAY:-}" ]; then
  echo "== the driver's window (the report mail goes to 127.0.0.1, port $SMTP_PORT)"
  (cd "$SITE/drive_d/Sites/Kit" && ./Velkarin.exe)
else
  echo "== no display: the whole migration, offscreen, every question answered Yes"
  status=0
  QT_QPA_PLATFORM=offscreen "$BUILD/tests/site/kit-demo" "$SITE" --smtp-port "$SMTP_PORT" \
    --picture "$SITE/velkarin-demo.png" || status=$?
  echo "== report mails received: $(find "$SITE/sim/mails" -name '*.eml' 2>/dev/null | wc -l)"
  echo "== picture of the window: $SITE/velkarin-demo.png"
  exit $status
fi
