#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and
# runs each for SECONDS (default 60), starting from the seed corpus in
# tests/fuzz/corpus/ and keeping what it finds in the build folder. Exits
# non-zero when a target finds a fault; the reproducer is left beside it.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# TELPROBE_FUZZ_BUILD names the build folder (default build-fuzz/ at the top).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_switches fuzz_ini_file fuzz_read_line)
build=${TELPROBE_FUZZ_BUILD:-$top/build-fuzz}

mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTELPROBE_SANITIZE=ON -DTELPROBE_FUZZ=ON -DTELPROBE_BENCH=OFF >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >"$build/build.log" 2>&1 \
  || { tail -50 "$build/build.log"; exit 1; }

failed=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "$top/tests/fuzz/corpus/$t" ] && seeds=("$top/tests/fuzz/corpus/$t")
  log="$build/$t.log"
  # The harness has no leaks to report that matter, and the process-end jump
  # passes over frames the leak checker would otherwise blame.
  if ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts" \
       "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "fuzz: $t ok, $runs runs in ${seconds}s"
  else
    echo "fuzz: $t FAILED (log $log, reproducer in $artifacts)"
    grep -E 'ERROR|fuzz_|SUMMARY|Test unit written' "$log" | head -20 || true
    failed=1
  fi
done
exit $failed
