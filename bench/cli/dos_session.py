"""One TELPROBE.EXE run under DOSBox against the scripted modem over
DOSBox's nullmodem, for the DOS benchmarks: a fresh directory with the
image, the modem listening on a port the system picks, one batch line."""
import os
import resource
import shutil
import subprocess
import tempfile
import time

CONF = """\
[sdl]
output=surface
[dosbox]
memsize=4
[cpu]
core={core}
cycles={cycles}
[mixer]
nosound=true
[sblaster]
sbtype=none
[speaker]
pcspeaker=false
[serial]
serial1=nullmodem server:127.0.0.1 port:{port} transparent:1
"""


def run(image, modem_bin, script, command, core, cycles, timeout, modem_timeout_ms):
    """Plays script (scripted-modem lines) to a run of the batch line
    command (its output redirected to OUT.TXT). Returns DOSBox's exit code
    (124 when it was stopped after timeout seconds), OUT.TXT's bytes (None
    when it was never written), and DOSBox's wall and CPU seconds."""
    work = tempfile.mkdtemp(prefix="tp-dos-bench-")
    try:
        shutil.copy(image, os.path.join(work, "TELPROBE.EXE"))
        modem = subprocess.Popen(
            [modem_bin, "--tcp", "0", "--timeout", str(modem_timeout_ms), "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        modem.stdin.write(script.encode())
        modem.stdin.close()
        port = int(modem.stdout.readline())
        conf = os.path.join(work, "DOSBOX.CNF")
        with open(conf, "w") as f:
            f.write(CONF.format(core=core, cycles=cycles, port=port))
        with open(os.path.join(work, "RUN.BAT"), "wb") as f:
            f.write(b"@echo off\r\n" + command.encode() + b" > OUT.TXT\r\nexit\r\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        dosbox = subprocess.run(
            ["timeout", str(timeout), "dosbox", "-conf", conf,
             "-c", "mount c %s" % work, "-c", "c:", "-c", "RUN.BAT"],
            cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        try:
            modem.wait(timeout=30)
        except subprocess.TimeoutExpired:
            modem.kill()
            modem.wait()
        out_path = os.path.join(work, "OUT.TXT")
        out = None
        if os.path.exists(out_path):
            with open(out_path, "rb") as f:
                out = f.read()
        return dosbox.returncode, out, wall, cpu
    finally:
        shutil.rmtree(work, ignore_errors=True)
