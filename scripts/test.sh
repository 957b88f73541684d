#!/usr/bin/env bash
# Sets up the machine, builds the kit and runs every test.
#   scripts/test.sh            setup, build, unit and integration tests, fuzz smoke runs,
#                              and the sanitizer build of the fast tests and of the
#                              database components' error paths
#   KIT_QUICK=1 scripts/test.sh   skips the fuzz and sanitizer stages
#   KIT_FUZZ_SECONDS=<n>          how long each fuzz target runs (default 20 s)
# Every build here fails on a warning (KIT_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
# Qt's programs, the test programs that the build lists among them, get a runtime folder
# of their own rather than a warning that there is none.
export XDG_RUNTIME_DIR="$ROOT/build/xdg-runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_WERROR=ON >/dev/null
cmake --build build -j"$JOBS"

echo "== tests"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 900

if [ "${KIT_QUICK:-0}" != "1" ]; then
  if [ -f fuzz/CMakeLists.txt ]; then
    echo "== fuzz smoke runs"
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKIT_FUZZ=ON -DBUILD_TESTING=OFF -DKIT_BENCH=OFF -DKIT_WERROR=ON >/dev/null
    cmake --build build-fuzz -j"$JOBS" --target kit_fuzzers
    # Each target starts from its seeds in fuzz/seeds/<target>/ when there are some. The
    # run works on a copy: libFuzzer adds the inputs it finds to its first corpus folder.
    for f in build-fuzz/fuzz/fuzz_*; do
      [ -x "$f" ] || continue
      name=$(basename "$f")
      corpus=$(mktemp -d "${TMPDIR:-/tmp}/kit-corpus.XXXXXX")
      [ -d "fuzz/seeds/$name" ] && cp -R "fuzz/seeds/$name/." "$corpus/"
      echo "-- $name ($(find "$corpus" -type f | wc -l) seeds)"
      status=0
      "$f" -max_total_time="${KIT_FUZZ_SECONDS:-20}" -print_final_stats=0 \
        -artifact_prefix=build-fuzz/ "$corpus" >build-fuzz/"$name".log 2>&1 || status=$?
      rm -rf "$corpus"
      if [ $status -ne 0 ]; then
        tail -n 60 build-fuzz/"$name".log
        exit $status
      fi
      # The coverage reached by the seeds, then by the end of the run.
      grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' build-fuzz/"$name".log || true
    done
  fi
  echo "== sanitizer build (unit tests, and the database components' error paths)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON -DKIT_BENCH=OFF -DKIT_WERROR=ON >/dev/null
  cmake --build build-asan -j"$JOBS"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$JOBS" \
    -L '^(unit|sanitizer)$' --timeout 900
fi
echo "== all tests passed"
