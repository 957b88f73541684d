#!/usr/bin/env bash
# The power-cut sweep at every point of a whole migration (the suite runs its points of
# steps 2 and 4 only): the six shards of PowerCutSweepFull, side by side, after a build
# in build/.
#   scripts/powercut-sweep.sh          as many shards at once as there are cores
#   KIT_JOBS=<n> scripts/powercut-sweep.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${KIT_JOBS:-$(nproc)}" --target test_site_kill_sweep
KIT_POWERCUT_SWEEP=full ctest --test-dir build --output-on-failure -V -j"${KIT_JOBS:-$(nproc)}" \
  -R '^Shards/PowerCutSweepFull\.'
