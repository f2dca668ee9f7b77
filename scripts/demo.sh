#!/usr/bin/env bash
# Builds telprobe and runs the main job against a real software modem:
# iaxmodem on a pty as COM1, telprobe ATZ ATI, then what the modem said and
# telprobe's exit code. The modem is stopped on every way out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
build=${TELPROBE_BUILD:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELPROBE_TESTS=OFF -DTELPROBE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target telprobe

out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "demo: telprobe ATZ ATI against iaxmodem"
set +e
timeout 60 "$top/tests/iaxmodem/with-iaxmodem.sh" "$build/telprobe" ATZ ATI >"$out"
code=$?
set -e
echo "demo: the modem said:"
sed 's/^/  | /' "$out"
echo "demo: exit code: $code"
exit "$code"
