#!/usr/bin/env bash
# The kit on a simulated site: installs what the machine lacks, builds the programs,
# makes a simulated 1.5 site (kit-sim up) and opens the migration driver on it.
#
#   scripts/demo.sh [site-folder]        (default: build/demo-site; a relative folder is
#                                         taken from the current folder)
#   KIT_BUILD_DIR=<dir> scripts/demo.sh  builds in <dir> instead of build
#   KIT_DEMO_NO_BUILD=1 scripts/demo.sh  no set-up and no build: the programs already
#                                         built in the build folder
#
# The site folder is new, empty, or one where this script made a site before (it holds
# the mark file .kit-demo-site): such a site is stopped and removed first. Any other
# folder is refused and left as it is.
#
# With a display ($DISPLAY set) the driver's real window opens on the site's kit folder,
# with every step, folder and database ticked; press "Exécuter les étapes sélectionnées".
# The site's mail server then listens on 127.0.0.1 port 25, where the driver sends its
# report mail, when that port can be had. Without a display the whole migration runs on
# Qt's offscreen platform with every question answered Yes (kit-demo): the on-screen log
# is printed as it is written and a picture of the window is saved as
# <site-folder>/velkarin-demo.png. The site's processes are stopped at the end, and when
# the script is interrupted (Ctrl-C, SIGTERM).
# kit-sim up writes the example settings (passwords, mail) into the site's machine
# settings file, <site-folder>/settings.txt, where the programs read them.
set -euo pipefail
CALLER=$PWD
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${KIT_BUILD_DIR:-build}")
SITE=$(cd "$CALLER" && realpath -m "${1:-$BUILD/demo-site}")
MARK=$SITE/.kit-demo-site

refuse() {
  echo "demo.sh: $SITE $1: it is left as it is. Give a new or empty folder, or one where" \
    "the demo made its site before." >&2
  exit 1
}

# A folder of the user's is never removed: only one that holds the demo's mark.
OLD_SITE=
if [ -e "$SITE" ] || [ -L "$SITE" ]; then
  if [ ! -d "$SITE" ]; then
    refuse "is not a folder"
  elif [ -f "$MARK" ] && [ ! -L "$MARK" ]; then
    OLD_SITE=1
  elif ! entries=$(find "$SITE" -mindepth 1 -maxdepth 1 -print -quit 2>/dev/null) || [ -n "$entries" ]; then
    refuse "holds files and is no site made by the demo"
  fi
fi

KITSIM=$BUILD/sim/kit-sim
KITDEMO=$BUILD/tests/site/kit-demo
VELKARIN=$BUILD/migration/Velkarin.exe
DUNMORAL=$BUILD/grant/dunmoral.exe
ORSABEL=$BUILD/client-installer/Orsabel.exe

# Each long command runs in a session of its own, so that an interruption can end it
# together with everything it started; its exit code.
CHILD=
run() {
  setsid "$@" &
  CHILD=$!
  local rc=0
  wait "$CHILD" || rc=$?
  CHILD=
  return $rc
}
session_alive() { ps -o stat= -s "$1" 2>/dev/null | grep -qv '^Z'; }
signal_session() {
  local pids
  pids=$(ps -o pid= -s "$1" 2>/dev/null || true)
  [ -z "$pids" ] || kill "-$2" $pids 2>/dev/null || true
}

SITE_MADE=
stop_site() {
  [ -z "$SITE_MADE" ] || "$KITSIM" down "$SITE" >/dev/null 2>&1 || true
}
interrupted() {
  trap '' INT TERM  # a second Ctrl-C does not cut the stop short
  echo
  echo "== interrupted: stopping the demo and the site"
  if [ -n "$CHILD" ]; then
    signal_session "$CHILD" TERM
    for _ in $(seq 30); do session_alive "$CHILD" || break; sleep 0.1; done
    signal_session "$CHILD" KILL
    wait "$CHILD" 2>/dev/null || true
  fi
  stop_site
  SITE_MADE=
  echo "== interrupted: the site in $SITE is stopped"
  exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap stop_site EXIT

if [ -n "${KIT_DEMO_NO_BUILD:-}" ]; then
  for program in "$KITSIM" "$KITDEMO" "$VELKARIN" "$DUNMORAL" "$ORSABEL"; do
    [ -x "$program" ] || { echo "demo.sh: $program is not built (run without KIT_DEMO_NO_BUILD)" >&2; exit 1; }
  done
else
  bash scripts/setup.sh
  echo "== build"
  run cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  run cmake --build "$BUILD" -j"$(nproc)" --target Velkarin Dunmoral Orsabel kit-sim kit-demo
fi

if [ -n "$OLD_SITE" ]; then
  "$KITSIM" down "$SITE" >/dev/null 2>&1 || true
  rm -rf --one-file-system "$SITE"
fi
mkdir -p "$SITE"
echo "a simulated site made by scripts/demo.sh, which removes this folder to make a new one" >"$MARK"

# With a display the driver sends its report mail to port 25 (its own rule).
SMTP_WANTED=0
[ -z "${DISPLAY:-}" ] || SMTP_WANTED=25
echo "== simulated site in $SITE"
SITE_MADE=1
run "$KITSIM" up "$SITE" --velkarin "$VELKARIN" --dunmoral "$DUNMORAL" --orsabel "$ORSABEL" \
  --smtp-port "$SMTP_WANTED" >"$SITE/sim-up.txt"
cat "$SITE/sim-up.txt"
SMTP_PORT=$(sed -n 's/^smtp *127\.0\.0\.1:\([0-9]*\).*/\1/p' "$SITE/sim-up.txt")
export WINHOST_PREFIX=$SITE
# The programs get a runtime folder of their own in the site (Qt warns when there is none);
# with a display the session's own is kept when there is one, the display may need it.
if [ -z "${DISPLAY:-}" ] || [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -p -m 0700 "$SITE/xdg-runtime"
  export XDG_RUNTIME_DIR=$SITE/xdg-runtime
fi
mails() { find "$SITE/sim/mails" -name '*.eml' 2>/dev/null | wc -l; }

if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=offscreen run "$KITDEMO" "$SITE" --plan
  echo "== the driver's window: every step, both application folders and the three databases are"
  echo "   ticked, the backup folder is D:\\Sauvegardes and the mail host 127.0.0.1. Press"
  echo "   \"Exécuter les étapes sélectionnées\" and answer Oui to the questions (about a minute)."
  if [ "$SMTP_PORT" = 25 ]; then
    echo "== the report mail goes to 127.0.0.1, port 25: the site's mail server keeps it in $SITE/sim/mails"
  else
    echo "== the report mail goes to 127.0.0.1, port 25, where the site's mail server could not listen"
    echo "   (it needs root or CAP_NET_BIND_SERVICE, or another server holds the port): no report"
    echo "   mail will be received, and the run ends with its error line about the mail"
  fi
  status=0
  cd "$SITE/drive_d/Sites/Kit"
  run ./Velkarin.exe || status=$?
  echo "== report mails received: $(mails)"
  exit $status
else
  echo "== no display: the whole migration, offscreen, every question answered Yes"
  status=0
  QT_QPA_PLATFORM=offscreen run "$KITDEMO" "$SITE" --smtp-port "$SMTP_PORT" \
    --picture "$SITE/velkarin-demo.png" || status=$?
  echo "== report mails received: $(mails)"
  echo "== picture of the window: $SITE/velkarin-demo.png"
  exit $status
fi
