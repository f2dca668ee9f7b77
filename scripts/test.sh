#!/usr/bin/env bash
# Builds everything (Linux program with ASan/UBSan, tests, benchmarks, the
# DOS image) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${TELPROBE_BUILD:-$top/build-test}
jobs=$(nproc)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTELPROBE_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
# Every test carries its own time limit (tests/CMakeLists.txt); --timeout
# only covers one that somehow has none.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
