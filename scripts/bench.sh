#!/usr/bin/env bash
# Runs the command-line benchmarks on an optimised build of its own and
# prints each figure for telprobe with a peer's beside it: medians of
# repeated runs, and their ratio.
#   scripts/bench.sh [RUNS]      RUNS: repeats of the short figures (21)
#   P1 waiting cost: CPU / wall of telprobe -T5 ATZ on a silent pty, vs chat
#      waiting 5 s for the same (the whole run, and the wait alone)
#   P2 answer-to-exit: the last byte of "OK\r\n" written to the exit of
#      telprobe ATZ, vs chat doing the same exchange
#   P3 flood: 10 MB of 40-byte lines, then OK, written to a file, a pipe,
#      a terminal (a raw pty) and /dev/null: telprobe's throughput and lost
#      bytes, vs head -c reading the same kind of pty into the same kind of
#      sink (terminal and /dev/null: target >= 0.8 x head -c)
#   P4 start-up: exec to the first command byte at the modem, vs chat
#   P5 DOS: TELPROBE.EXE under DOSBox (core=normal) at cycles=fixed 3000,
#      2750 and 2500, a 64 KiB burst of 40- and of 64-byte lines at 115200
#      baud over nullmodem without flow control: lines damaged, whether the
#      end of the burst arrived; the least clean cycle count (the emulated
#      cycles a byte may cost); the image size
#   P6 DOS idle: TELPROBE.EXE under DOSBox at cycles=max waiting out -T8 on
#      a silent line: DOSBox's CPU time over wall time (target <= 0.3)
# TELPROBE_BENCH_BUILD names the build folder (default build-bench/ at the top).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-21}
build=${TELPROBE_BENCH_BUILD:-$top/build-bench}

mkdir -p "$build"
# Configures and builds the timed programs with profile-guided optimisation
# in the given stage (generate, use).
build_stage() {
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELPROBE_PGO="$1" >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j 8 --target telprobe cli_bench scripted_modem \
    >"$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }
}
# The training run: a flood, the hot path (small: the instrumented build is
# slow).
build_stage generate
rm -rf "$build/pgo"
"$build/bench/cli/cli_bench" flood 1 "$build/telprobe" "$(command -v head)" 3 >/dev/null
# The use stage takes a missing profile silently; a training run that left
# none for telprobe would give a plain build under the PGO name.
if ! compgen -G "$build/pgo/*telprobe.dir*host_main.cpp.gcda" >/dev/null; then
  echo "bench.sh: the training run left no profile of telprobe in $build/pgo" >&2
  exit 1
fi
build_stage use

bench="$build/bench/cli/cli_bench"
telprobe="$build/telprobe"
chat=$(command -v chat || echo /usr/sbin/chat)
head_bin=$(command -v head)

echo "medians of repeated runs (P1, P3: 7 runs, interleaved with the peer's; P2, P4: $runs runs); ratio = telprobe / peer"
# A shared machine swings single runs widely (a wait costs about a
# millisecond of CPU in all): more runs steady the medians.
if [ -x "$chat" ]; then
  "$bench" wait 7 "$telprobe" "$chat"
  "$bench" answer "$runs" "$telprobe" "$chat"
else
  echo "P1, P2                 skipped: chat (Debian package ppp) is not installed"
fi
"$bench" flood 7 "$telprobe" "$head_bin" 10
if [ -x "$chat" ]; then
  "$bench" startup "$runs" "$telprobe" "$chat"
else
  echo "P4 start-up            skipped: chat (Debian package ppp) is not installed"
fi

if ! command -v dosbox >/dev/null; then
  echo "P5 DOS burst           skipped: dosbox is not installed"
elif ! "$top/scripts/build-dos.sh" "$build/dos" >"$build/dos.log" 2>&1; then
  echo "P5 DOS burst           skipped: the DOS build does not produce TELPROBE.EXE (see $build/dos.log)"
else
  python3 "$top/bench/cli/dos_burst.py" "$build/dos/TELPROBE.EXE" "$build/tests/modem/scripted_modem" 3000 2750 2500 300-6000
  python3 "$top/bench/cli/dos_idle.py" "$build/dos/TELPROBE.EXE" "$build/tests/modem/scripted_modem"
fi
