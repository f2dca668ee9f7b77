"""TELPROBE.EXE under DOSBox on a slow machine (cycles=fixed 3000, or the
CYCLES given, core=normal): the scripted modem, over DOSBox's nullmodem at
115200 baud without flow control, answers one command with a burst of
64 KiB of whole lines (40 and 64 bytes long, or the LINE lengths given) and then
OK, at each CYCLES given. Prints the lines damaged between the modem and the program's standard
output, whether the end of the burst (its last lines or the OK) arrived,
and the image's size.

  python3 dos_burst.py TELPROBE.EXE SCRIPTED_MODEM [--lines=40,64] [CYCLES...]

A CYCLES given as LOW-HIGH measures the cost of a byte instead: the least
fixed cycle count (in steps of 100) at which every line arrives intact. At
115200 baud a byte takes 1/11520 s, so that count over 11520 is what the
program may spend on a byte, handler and main loop together, in DOSBox's
emulated cycles (DOSBox runs CYCLES of them a millisecond).
"""
import os
import sys

import dos_session

BURST = 64 * 1024
LINES = (40, 64)
CYCLES = 3000
BYTES_PER_SECOND = 11520  # 115200 baud, 10 bits a byte
SESSION_TIMEOUT = 300

def flood_lines(n, line):
    """The scripted modem's flood: line k is k in 8 digits, a blank and
    line - 11 letters from 'A' + k mod 26, then CR LF."""
    lines = []
    for k in range(n // line):
        letters = "".join(chr(ord("A") + (k + j) % 26) for j in range(line - 11))
        lines.append("%08d %s" % (k, letters))
    return lines


def burst(image, modem_bin, line, cycles):
    """One run: (damaged lines, end seen), or None when DOSBox gave no
    output."""
    # Whole lines only: a cut last line would run into the OK.
    size = BURST // line * line
    code, out, _, _ = dos_session.run(image, modem_bin, "expect ATZ\\r\\n\nflood %d %d\nsend OK\\r\\n\n" % (size, line),
                                "TELPROBE.EXE -B115200 -T20 ATZ", "normal", "fixed %d" % cycles,
                                SESSION_TIMEOUT, 120000)
    if code == 124 or out is None:
        return None
    got = out.decode("latin-1").split("\r\n")
    present = set(got)
    damaged = [x for x in flood_lines(BURST, line) + ["OK"] if x not in present]
    # The receiver went on to the end: the OK, or what is left of the
    # last lines, arrived.
    tail = "\r\n".join(got)[-1024:]
    count = BURST // line
    end_seen = "OK" in tail or any("%08d" % k in tail for k in range(count - 4, count))
    return damaged, end_seen


def slowest_clean(image, modem_bin, line, low, high):
    """The least cycle count in [low, high] (steps of 100) without damage:
    damage only falls as the machine gets faster."""
    while low < high:
        mid = (low + high) // 200 * 100
        result = burst(image, modem_bin, line, mid)
        if result is None or result[0]:
            low = mid + 100
        else:
            high = mid
    return low


def main():
    image, modem_bin = sys.argv[1], sys.argv[2]
    lines, cycle_args = list(LINES), []
    for arg in sys.argv[3:]:
        if arg.startswith("--lines="):
            lines = [int(x) for x in arg[len("--lines="):].split(",")]
        else:
            cycle_args.append(arg)
    status = 0
    for cycles in cycle_args or [str(CYCLES)]:
        for line in lines:
            if "-" in cycles:
                low, high = (int(x) for x in cycles.split("-"))
                clean = slowest_clean(image, modem_bin, line, low, high)
                print("%-22s intact from cycles=fixed %d on, %d-byte lines: %d cycles a byte"
                      % ("P5 DOS cost a byte", clean, line, clean * 1000 // BYTES_PER_SECOND))
                continue
            result = burst(image, modem_bin, line, int(cycles))
            name = "P5 DOS %s, %d B" % (cycles, line)
            if result is None:
                print("%-22s no output from DOSBox" % name)
                status = 1
                continue
            damaged, end_seen = result
            print("%-22s telprobe %5d of %d lines damaged, end %s | target 0 at 3000"
                  % (name, len(damaged), BURST // line + 1, "seen" if end_seen else "NOT seen"))
    print("%-22s TELPROBE.EXE %d bytes | limit 40960" % ("P5 DOS image size", os.path.getsize(image)))
    return status


if __name__ == "__main__":
    sys.exit(main())
