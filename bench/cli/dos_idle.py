"""What a wait costs the host under DOSBox at cycles=max: TELPROBE.EXE
sends ATZ to the scripted modem over DOSBox's nullmodem, which stays
silent, and waits out -T8. Prints DOSBox's CPU time over the wall time of
the whole run (start-up, wait and exit).

  python3 dos_idle.py TELPROBE.EXE SCRIPTED_MODEM
"""
import sys

import dos_session

SESSION_TIMEOUT = 120


def main():
    image, modem_bin = sys.argv[1], sys.argv[2]
    code, out, wall, cpu = dos_session.run(image, modem_bin, "expect ATZ\\r\\n\nsilence\n", "TELPROBE.EXE -T8 ATZ",
                                "dynamic", "max", SESSION_TIMEOUT, 60000)
    if code == 124 or out is None or b"respond" not in out:
        print("%-22s no time-out seen: DOSBox %s" % ("P6 DOS idle wait", "timed out" if code == 124
                                                      else "ended early"))
        return 1
    print("%-22s TELPROBE.EXE %6.2f CPU/wall (%.1f s CPU in %.1f s) | target <= 0.30"
          % ("P6 DOS idle wait", cpu / wall, cpu, wall))
    return 0


if __name__ == "__main__":
    sys.exit(main())
