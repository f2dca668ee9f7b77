"""Runs DOS programs under DOSBox 0.74, headless, and collects what they left.

A session is one DOSBox start: a fresh C: directory holding the images and
RUN.BAT, which runs each command and records its exit code in RESULT.TXT
(the DOSBox shell can only test exit codes with IF ERRORLEVEL). DOSBox
connects a nullmodem port once, at start, so the far end listens first.
"""
import os
import pwd
import shutil
import subprocess
import tempfile

DOS_DIR = os.environ.get("TELPROBE_DOS_DIR", "")
SCRIPTED_MODEM = os.environ.get("SCRIPTED_MODEM_BIN", "")

# Generous: DOSBox runs about a second a session, but machines are shared.
SESSION_TIMEOUT = 180

# The exit codes a run is tested for; any other shows as "other".
CODES = sorted(set([0, 1, 2] + list(range(11, 20)) + [21, 30, 31, 40] + list(range(50, 58))
                   + list(range(100, 107)) + [203, 204, 211, 250, 251, 255]))

CONF = """\
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core={core}
cycles=fixed {cycles}
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[dos]
xms=false
ems=false
umb=false
[serial]
serial1={serial1}
serial2={serial2}
"""


def dos_lines(data):
    """The lines of a DOS text (CR LF ends), without their ends."""
    text = data.decode("latin-1")
    assert text == "" or text.endswith("\r\n"), repr(text[-20:])
    return text[:-2].split("\r\n") if text else []


class Session:
    """Collects commands, then runs them all in one DOSBox."""

    def __init__(self, serial1="modem", serial2="dummy", images=("TELPROBE.EXE",),
                 core="dynamic", cycles=100000, user=None):
        """core and cycles set DOSBox's CPU: a fast one unless a test needs
        a slow machine (core=normal and few cycles per millisecond)."""
        self.dir = tempfile.mkdtemp(prefix="dosbox-")
        # DOSBox run as another user (setpriv's --reuid), who owns the
        # session's folder: the host's permissions then apply to DOS files.
        self.user = user
        self.serial1 = serial1
        self.serial2 = serial2
        self.core = core
        self.cycles = cycles
        self.lines = []
        self.names = []
        for image in images:
            shutil.copy(os.path.join(DOS_DIR, image), self.dir)
        self.log = b""

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.dir, name))

    def run(self, name, command):
        """Queues command (DOS syntax); its exit code is recorded as name.
        File names must not be device names, whatever their extension:
        COM2.TXT is the serial port."""
        self.names.append(name)
        self.lines.append(command)
        for code in CODES:
            # (ERRORLEVEL 256 would be taken as 0.)
            upper = "IF NOT ERRORLEVEL %d " % (code + 1) if code < 255 else ""
            self.lines.append("IF ERRORLEVEL %d %secho %s %d >> RESULT.TXT" % (code, upper, name, code))

    def start(self):
        """Runs the session to its end; returns the exit code of each run."""
        self.write("RUN.BAT", ("\r\n".join(["@echo off"] + self.lines + ["exit"]) + "\r\n").encode())
        conf = os.path.join(self.dir, "DOSBOX.CNF")
        with open(conf, "w") as f:
            f.write(CONF.format(serial1=self.serial1, serial2=self.serial2, core=self.core,
                                cycles=self.cycles))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=self.dir)
        as_user = []
        if self.user is not None:
            entry = pwd.getpwnam(self.user)
            os.chown(self.dir, entry.pw_uid, entry.pw_gid)
            for name in os.listdir(self.dir):
                os.lchown(os.path.join(self.dir, name), entry.pw_uid, entry.pw_gid)
            as_user = ["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid,
                       "--clear-groups"]
        proc = subprocess.run(
            as_user + ["timeout", str(SESSION_TIMEOUT), "dosbox", "-conf", conf,
             "-c", "mount c %s" % self.dir, "-c", "c:", "-c", "RUN.BAT"],
            cwd=self.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.log = proc.stdout
        if proc.returncode == 124:
            raise AssertionError("DOSBox did not finish within %d s (a run hung)" % SESSION_TIMEOUT)
        codes = {name: "not run" for name in self.names}
        for line in dos_lines(self.read("RESULT.TXT") or b""):
            name, code = line.rsplit(" ", 1)
            codes[name] = int(code)
        for name in self.names:
            if codes[name] == "not run":
                codes[name] = "other"
        return codes


class ScriptedModem:
    """The scripted modem on a TCP port, for a nullmodem serial port."""

    def __init__(self, script, directory):
        self.log_path = os.path.join(directory, "modem.log")
        self.proc = subprocess.Popen(
            [SCRIPTED_MODEM, "--tcp", "0", "--log", self.log_path, "--timeout", "60000", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.proc.stdin.write(script.encode())
        self.proc.stdin.close()
        self.port = int(self.proc.stdout.readline())

    def serial(self):
        return "nullmodem server:127.0.0.1 port:%d transparent:1" % self.port

    def finish(self):
        """Waits for the script's end; returns its exit code and complaint."""
        try:
            self.proc.wait(timeout=90)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode, self.proc.stderr.read().decode(errors="replace")

    def received(self):
        with open(self.log_path, "rb") as f:
            return f.read()
