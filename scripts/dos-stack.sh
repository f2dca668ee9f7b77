#!/usr/bin/env bash
# Measures how deep TELPROBE.EXE's stack goes under DOSBox: builds a
# measuring image (the program plus tests/dos/stackuse, which fills the
# stack reserve with a pattern at start-up and records the deepest point at
# the end), runs it for a few typical jobs against DOSBox's emulated modem
# and prints the bytes each used below the stack top.
#   dos-stack.sh [--limit BYTES]   with a limit: fails when a job goes
#                                  deeper, fails or leaves no figure
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
limit=0
if [ "${1:-}" = --limit ]; then
  limit=${2:?usage: dos-stack.sh [--limit BYTES]}
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$top/scripts/build-dos.sh" --with-core "$work" TELPROBE.EXE "$top/tests/dos/stackuse/stack_use.cpp" >/dev/null
STACK_LIMIT=$limit TELPROBE_DOS_DIR=$work PYTHONPATH=$top/tests/dos PYTHONDONTWRITEBYTECODE=1 python3 - <<'PY'
import os
import sys

from dos_session import dos_lines
from dosbox import Session

limit = int(os.environ["STACK_LIMIT"])

# In this order: the first -W makes TELPROBE.INI, the second replaces it.
jobs = [("command", "TELPROBE ATZ ATI3"),
        ("-W, new file", "TELPROBE -T5 -W"),
        ("command, INI read", "TELPROBE ATZ ATI3"),
        ("-W, file replaced", "TELPROBE -T5 -W ATZ"),
        ("usage", "TELPROBE -?")]
s = Session(serial1="modem")
for i, (name, command) in enumerate(jobs):
    s.run(name, command + " > OUT%d.TXT" % i)
    s.lines.append("copy STACK.TXT STACK%d.TXT > NUL" % i)
    s.lines.append("del STACK.TXT")
codes = s.start()
failed = False
for i, (name, command) in enumerate(jobs):
    used = s.read("STACK%d.TXT" % i)
    figure = dos_lines(used)[0] if used else "no figure"
    print("%-18s %-20s exit %-4s stack %s bytes" % (name, command, codes[name], figure))
    if limit and (codes[name] != 0 or not figure.isdigit() or int(figure) > limit):
        failed = True
s.cleanup()
if failed:
    print("dos-stack: a job failed or went deeper than %d bytes" % limit)
    sys.exit(1)
PY
