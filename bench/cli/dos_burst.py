"""TELPROBE.EXE under DOSBox on a slow machine (cycles=fixed 3000, or the
CYCLES given): the scripted modem, over DOSBox's nullmodem at 115200 baud,
answers one command with a burst of 64 KiB of lines and then OK. Prints the
bytes lost between the modem and the program's standard output, whether the
end of the burst (its last lines or the OK) arrived, and the image's size.

  python3 dos_burst.py TELPROBE.EXE SCRIPTED_MODEM [CYCLES...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

BURST = 64 * 1024
LINE = 64
SESSION_TIMEOUT = 300

CONF = """\
[sdl]
output=surface
[dosbox]
memsize=4
[cpu]
core=normal
cycles=fixed {cycles}
[mixer]
nosound=true
[sblaster]
sbtype=none
[speaker]
pcspeaker=false
[serial]
serial1=nullmodem server:127.0.0.1 port:{port} transparent:1
"""


def flood_lines(n):
    """The scripted modem's flood: line k is k in 8 digits, a blank and 53
    letters from 'A' + k mod 26, then CR LF."""
    lines = []
    for k in range(n // LINE):
        letters = "".join(chr(ord("A") + (k + j) % 26) for j in range(LINE - 11))
        lines.append("%08d %s" % (k, letters))
    return lines


def main():
    image, modem_bin = sys.argv[1], sys.argv[2]
    status = 0
    for cycles in [int(c) for c in sys.argv[3:]] or [3000]:
        status |= burst(image, modem_bin, cycles)
    print("%-22s TELPROBE.EXE %d bytes" % ("P5 DOS image size", os.path.getsize(image)))
    return status


def burst(image, modem_bin, cycles):
    work = tempfile.mkdtemp(prefix="tp-dos-burst-")
    try:
        shutil.copy(image, os.path.join(work, "TELPROBE.EXE"))
        modem = subprocess.Popen(
            [modem_bin, "--tcp", "0", "--timeout", "120000", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        modem.stdin.write(("expect ATZ\\r\\n\nflood %d\nsend OK\\r\\n\n" % BURST).encode())
        modem.stdin.close()
        port = int(modem.stdout.readline())
        with open(os.path.join(work, "DOSBOX.CNF"), "w") as f:
            f.write(CONF.format(port=port, cycles=cycles))
        with open(os.path.join(work, "RUN.BAT"), "wb") as f:
            f.write(b"@echo off\r\nTELPROBE.EXE -B115200 -T20 ATZ > OUT.TXT\r\nexit\r\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        run = subprocess.run(
            ["timeout", str(SESSION_TIMEOUT), "dosbox", "-conf", os.path.join(work, "DOSBOX.CNF"),
             "-c", "mount c %s" % work, "-c", "c:", "-c", "RUN.BAT"],
            cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            modem.wait(timeout=30)
        except subprocess.TimeoutExpired:
            modem.kill()
            modem.wait()
        out_path = os.path.join(work, "OUT.TXT")
        name = "P5 DOS burst %d" % cycles
        if run.returncode == 124 or not os.path.exists(out_path):
            print("%-22s no output: DOSBox %s" % (name, "timed out" if run.returncode == 124
                                                   else "ended without OUT.TXT"))
            return 1
        with open(out_path, "rb") as f:
            got = f.read().decode("latin-1").split("\r\n")
        expected = flood_lines(BURST) + ["OK"]
        present = set(got)
        lost_lines = [line for line in expected if line not in present]
        # Each lost line counts its bytes and its CR LF from the modem.
        lost = sum(len(line) + 2 for line in lost_lines)
        # The receiver went on to the end: the OK, or what is left of the
        # last lines, arrived.
        tail = "\r\n".join(got)[-1024:]
        end_seen = "OK" in tail or any("%08d" % k in tail for k in range(BURST // LINE - 4, BURST // LINE))
        print("%-22s telprobe %10d bytes lost of %d (%d lines damaged), end %s | target 0"
              % (name, lost, BURST + 4, len(lost_lines), "seen" if end_seen else "NOT seen"))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
