"""What every DOS machine of the tests shares, whichever emulator runs it.

A session is one start of a DOS machine: a fresh directory holding the
images and RUN.BAT, which runs each queued command and records its exit
code in RESULT.TXT (a DOS shell can only test exit codes with IF
ERRORLEVEL). The emulator's own part is boot(): DOSBox mounts the directory
as C:, QEMU boots FreeDOS with the directory copied onto a floppy.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

DOS_DIR = os.environ.get("TELPROBE_DOS_DIR", "")
SCRIPTED_MODEM = os.environ.get("SCRIPTED_MODEM_BIN", "")

# Generous: a session runs in seconds, but machines are shared.
SESSION_TIMEOUT = 180

# The exit codes a run is tested for; any other shows as "other".
CODES = sorted(set([0, 1, 2] + list(range(11, 20)) + [21, 30, 31, 40]
                   + list(range(50, 58)) + list(range(100, 107))
                   + [203, 204, 211, 250, 251, 255]))


def dos_lines(data):
    """The lines of a DOS text (CR LF ends), without their ends."""
    text = data.decode("latin-1")
    assert text == "" or text.endswith("\r\n"), repr(text[-20:])
    return text[:-2].split("\r\n") if text else []


class DosSession:
    """Collects commands, then runs them all in one DOS machine."""

    # Lines the batch file ends with (DOSBox's shell must be told to exit).
    BATCH_END = []

    def __init__(self, images=("TELPROBE.EXE",)):
        self.dir = tempfile.mkdtemp(prefix="dos-")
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

    def line(self, command):
        """Queues a batch line whose exit code nobody needs."""
        self.lines.append(command)

    def boot(self):
        """Runs the machine until the batch file has ended; raises
        AssertionError when it did not end in time (a run hung)."""
        raise NotImplementedError

    def start(self):
        """Runs the session to its end; returns the exit code of each run."""
        self.write("RUN.BAT", ("\r\n".join(["@echo off"] + self.lines + self.BATCH_END) + "\r\n").encode())
        self.boot()
        codes = {name: "other" for name in self.names}
        for line in dos_lines(self.read("RESULT.TXT") or b""):
            # (FreeCOM keeps the blank before ">>".)
            name, code = line.rsplit(None, 1)
            codes[name] = int(code)
        return codes


class ScriptedModem:
    """The scripted modem on a TCP port, for an emulator's serial port."""

    def __init__(self, script, directory):
        self.log_path = os.path.join(directory, "modem.log")
        self.proc = subprocess.Popen(
            [SCRIPTED_MODEM, "--tcp", "0", "--log", self.log_path, "--timeout", "60000", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.proc.stdin.write(script.encode())
        self.proc.stdin.close()
        self.port = int(self.proc.stdout.readline())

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


class SessionTest(unittest.TestCase):
    """A test class over one session: make_session() builds it, queue(s)
    queues its runs, and the tests read cls.session and cls.codes."""

    @classmethod
    def make_session(cls):
        raise NotImplementedError

    @classmethod
    def queue(cls, session):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        cls.session = cls.make_session()
        try:
            cls.queue(cls.session)
            cls.codes = cls.session.start()
        except BaseException:
            cls.session.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.cleanup()

    def lines(self, name):
        """The lines of a file the session left."""
        return dos_lines(self.session.read(name) or b"")
