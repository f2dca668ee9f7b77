"""Runs DOS programs under DOSBox 0.74, headless: the session's directory
is C:. DOSBox connects a nullmodem port once, at start, so the far end
listens first.
"""
import os
import pwd
import subprocess

from dos_session import SESSION_TIMEOUT, DosSession, ScriptedModem as _ScriptedModem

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


class Session(DosSession):
    """A DOSBox session."""

    BATCH_END = ["exit"]

    def __init__(self, serial1="modem", serial2="dummy", images=("TELPROBE.EXE",),
                 core="dynamic", cycles=100000, user=None):
        """core and cycles set DOSBox's CPU: a fast one unless a test needs
        a slow machine (core=normal and few cycles per millisecond)."""
        super().__init__(images)
        # DOSBox run as another user (setpriv's --reuid), who owns the
        # session's folder: the host's permissions then apply to DOS files.
        self.user = user
        self.serial1 = serial1
        self.serial2 = serial2
        self.core = core
        self.cycles = cycles

    def boot(self):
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


class ScriptedModem(_ScriptedModem):
    """The scripted modem, reached through DOSBox's nullmodem."""

    def serial(self):
        return "nullmodem server:127.0.0.1 port:%d transparent:1" % self.port
