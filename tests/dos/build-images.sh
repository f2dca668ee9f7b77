#!/usr/bin/env bash
# Builds TELPROBE.EXE and the DOS test programs of ours (the platform probe,
# ERRTO, which captures handle 2, and INTLATER, which raises an interrupt
# later, and BUSY, which holds the foreground program off) into OUTDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=${1:?usage: build-images.sh OUTDIR}
"$top/scripts/build-dos.sh" "$out"
"$top/scripts/build-dos.sh" "$out" ERRTO.COM "$here/errto/errto.cpp" "$here/errto/exec.S"
"$top/scripts/build-dos.sh" "$out" PROBE.COM "$here/probe/probe.cpp"
"$top/scripts/build-dos.sh" "$out" INTLATER.COM "$here/intlater/intlater.cpp" "$here/intlater/tick_hook.S"
"$top/scripts/build-dos.sh" "$out" BUSY.COM "$here/busy/busy.cpp" "$here/busy/busy_hook.S"
