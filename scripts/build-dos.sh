#!/usr/bin/env bash
# Builds the real-mode DOS image.
#   build-dos.sh OUTDIR                      TELPROBE.EXE from the portable
#                                            core and the DOS platform
#   build-dos.sh OUTDIR IMAGE SOURCE...      IMAGE from the given sources,
#                                            the support library and the DOS
#                                            platform (test programs of ours)
#   build-dos.sh --with-core OUTDIR IMAGE SOURCE...
#                                            IMAGE from the whole program and
#                                            the given sources (a measuring
#                                            build)
# Fails when a source does not compile, a symbol is unresolved, the image
# does not fit the segment or TELPROBE.EXE passes 40 KiB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
with_core=false
if [ "${1:-}" = --with-core ]; then
  with_core=true
  shift
fi
out=${1:?usage: build-dos.sh OUTDIR [IMAGE SOURCE...]}
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)

platform=("$top"/support/platform/dos/*.cpp "$top"/support/platform/dos/*.S)
mapfile -t core < <(find "$top/app" "$top/serial" "$top/ini" "$top/support" -name '*.cpp' \
                      -not -path "$top/support/platform/*/*" | sort)
if [ $# -eq 0 ]; then
  image=TELPROBE.EXE
  limit=40960
  sources=("${core[@]}" "${platform[@]}")
elif $with_core; then
  image=$1
  shift
  limit=65000
  sources=("$@" "${core[@]}" "${platform[@]}")
else
  image=$1
  shift
  limit=65000
  mapfile -t support < <(find "$top/support" -maxdepth 2 -name '*.cpp' -not -path "$top/support/platform/*/*" | sort)
  sources=("$@" "${support[@]}" "${platform[@]}")
fi

. "$top/scripts/dos-flags.sh"

objdir="$out/obj-${image%%.*}"
rm -rf "$objdir"
mkdir -p "$objdir"
pids=()
objs=()
for src in "${sources[@]}"; do
  rel=${src#$top/}
  obj="$objdir/$(echo "$rel" | tr '/' '_').o"
  objs+=("$obj")
  case "$src" in
    *.S) g++ -m16 -Wa,--fatal-warnings -c "$src" -o "$obj" & ;;
    *) g++ "${dos_cxxflags[@]}" -c "$src" -o "$obj" & ;;
  esac
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if [ $status -ne 0 ]; then
  echo "build-dos: compilation failed" >&2
  exit 1
fi

elf="$objdir/${image%%.*}.elf"
ld -m elf_i386 -T "$top/support/platform/dos/telprobe.ld" -nostdlib --gc-sections --no-warn-rwx-segments \
   -Map "$objdir/${image%%.*}.map" -o "$elf" "${objs[@]}"
objcopy -O binary "$elf" "$out/$image"

size=$(stat -c %s "$out/$image")
if [ "$size" -gt "$limit" ]; then
  echo "build-dos: $image is $size bytes, more than $limit" >&2
  exit 1
fi
end=$(nm "$elf" | awk '$3 == "__bss_end" { print $1 }')
echo "build-dos: $out/$image $size bytes, memory image ends at ${end: -4}h"
