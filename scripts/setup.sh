#!/usr/bin/env bash
# Installs every Debian package the kit needs to build, test and run its demo.
# Idempotent: when everything is installed it only checks and returns. Otherwise it runs
# apt-get, as root or through sudo, and needs the Debian package mirrors.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libpugixml-dev libssl-dev
  libcurl4-openssl-dev python3 python3-aiosmtpd
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  qt6-base-dev libgl-dev
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

# apt's own output goes to a log file in the build folder; one line a phase is printed.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
LOG=$(cd "$ROOT" && realpath -m "${KIT_BUILD_DIR:-build}")/setup.log
mkdir -p "$(dirname "$LOG")"
: >"$LOG"
phase() {
  echo "setup: $1"
  shift
  "$@" >>"$LOG" 2>&1 || {
    echo "setup: failed; apt's output is in $LOG" >&2
    exit 1
  }
}

echo "setup: missing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# The server package asks questions unless apt runs non-interactively; sudo does not pass
# the caller's environment on, so the setting goes on sudo's own command line.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get)
[ -z "$SUDO" ] || APT=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
phase "updating the package lists (log: $LOG)" "${APT[@]}" update -qq
# The server package must not start a system-wide instance: the tests run private ones.
$SUDO mkdir -p /usr/sbin
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
phase "installing ${#missing[@]} packages" "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
