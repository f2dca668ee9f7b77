"""What a wait costs the host under DOSBox at cycles=max: TELPROBE.EXE
sends ATZ to the scripted modem over DOSBox's nullmodem, which stays
silent, and waits out -T8. Prints DOSBox's CPU time over the wall time of
the whole run (start-up, wait and exit).

  python3 dos_idle.py TELPROBE.EXE SCRIPTED_MODEM
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

SESSION_TIMEOUT = 120

CONF = """\
[sdl]
output=surface
[dosbox]
memsize=4
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[sblaster]
sbtype=none
[speaker]
pcspeaker=false
[serial]
serial1=nullmodem server:127.0.0.1 port:{port} transparent:1
"""


def main():
    image, modem_bin = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tp-dos-idle-")
    try:
        shutil.copy(image, os.path.join(work, "TELPROBE.EXE"))
        modem = subprocess.Popen(
            [modem_bin, "--tcp", "0", "--timeout", "60000", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        modem.stdin.write(b"expect ATZ\\r\\n\nsilence\n")
        modem.stdin.close()
        port = int(modem.stdout.readline())
        with open(os.path.join(work, "DOSBOX.CNF"), "w") as f:
            f.write(CONF.format(port=port))
        with open(os.path.join(work, "RUN.BAT"), "wb") as f:
            f.write(b"@echo off\r\nTELPROBE.EXE -T8 ATZ > OUT.TXT\r\nexit\r\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        run = subprocess.run(
            ["timeout", str(SESSION_TIMEOUT), "dosbox", "-conf", os.path.join(work, "DOSBOX.CNF"),
             "-c", "mount c %s" % work, "-c", "c:", "-c", "RUN.BAT"],
            cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        try:
            modem.wait(timeout=30)
        except subprocess.TimeoutExpired:
            modem.kill()
            modem.wait()
        with open(os.path.join(work, "OUT.TXT"), "rb") as f:
            out = f.read()
        if run.returncode == 124 or b"respond" not in out:
            print("%-22s no time-out seen: DOSBox %s" % ("P6 DOS idle wait", "timed out" if run.returncode == 124
                                                          else "ended early"))
            return 1
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        print("%-22s TELPROBE.EXE %6.2f CPU/wall (%.1f s CPU in %.1f s) | target <= 0.30"
              % ("P6 DOS idle wait", cpu / wall, cpu, wall))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
