#!/usr/bin/env bash
# Compiles every portable source (all but support/platform/host/) for the
# real-mode DOS target, so that a hosted header or construct fails at once.
# Usage: dos-compile-check.sh OUTDIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/dos-check}
mkdir -p "$out"
. "$top/scripts/dos-flags.sh"
status=0
count=0
while IFS= read -r src; do
  obj="$out/$(echo "${src#$top/}" | tr '/' '_').o"
  if ! g++ "${dos_cxxflags[@]}" -c "$src" -o "$obj"; then
    echo "dos-compile-check: FAILED $src" >&2
    status=1
  fi
  count=$((count + 1))
done < <(find "$top/app" "$top/serial" "$top/ini" "$top/support" -name '*.cpp' -not -path "$top/support/platform/host/*" | sort)
echo "dos-compile-check: $count sources compiled for real-mode DOS"
exit $status
