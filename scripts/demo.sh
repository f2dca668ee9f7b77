#!/usr/bin/env bash
# Builds telprobe and runs the main job.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${TELPROBE_BUILD:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELPROBE_TESTS=OFF -DTELPROBE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target telprobe
set +e
"$build/telprobe" -?
echo "exit code: $?"
