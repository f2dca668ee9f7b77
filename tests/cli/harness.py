"""Runs the built telprobe as a process, against the scripted modem on a pty.

Each test gets its own directory with a copy of the binary in bin/ (the
settings file lives beside the program) and a separate working directory
work/, so that a file found in the wrong place shows.
"""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

TELPROBE = os.environ.get("TELPROBE_BIN", "")
SCRIPTED_MODEM = os.environ.get("SCRIPTED_MODEM_BIN", "")

# Generous: machines are shared and a run may be slow under the sanitizers.
RUN_TIMEOUT = 60
MODEM_TIMEOUT_MS = 20000

CRLF = b"\r\n"


def ini_text(*lines):
    """The bytes of a settings file as the program writes it."""
    return b"".join(line.encode() + CRLF for line in lines)


DEFAULT_INI_LINES = (
    "[Telprobe Defaults]",
    "BaudRate = 9600",
    "ComPort = 1",
    "ComPortIRQ = 0",
    "ComPortAddr = $0",
    "RxTimeout = 4",
    "DebugMode = 0",
    "ContinueMode = 0",
    "ErrorFile = ",
)


def expected_ini(**changes):
    """The nine lines written for the defaults with some values changed."""
    lines = []
    for line in DEFAULT_INI_LINES:
        key = line.split(" = ")[0]
        if key in changes:
            line = "%s = %s" % (key, changes.pop(key))
        lines.append(line)
    assert not changes, changes
    return ini_text(*lines)


class Modem:
    """One scripted modem on a fresh pty; its received bytes are logged."""

    def __init__(self, script, log_path):
        self.log_path = log_path
        self.proc = subprocess.Popen(
            [SCRIPTED_MODEM, "--timeout", str(MODEM_TIMEOUT_MS), "--log", log_path, "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.proc.stdin.write(script.encode())
        self.proc.stdin.close()
        self.device = self.proc.stdout.readline().decode().strip()
        if not self.device.startswith("/"):
            self.proc.kill()
            raise RuntimeError("scripted_modem gave no pty: %r %r"
                               % (self.device, self.proc.stderr.read()))

    def finish(self):
        """Waits for the script's end; returns (exit code, its stderr)."""
        try:
            self.proc.wait(timeout=MODEM_TIMEOUT_MS / 1000 + 10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode, self.proc.stderr.read().decode(errors="replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()
        self.proc.stdout.close()

    def received(self):
        with open(self.log_path, "rb") as f:
            return f.read()


class Result:
    def __init__(self, code, stdout, stderr):
        self.code, self.stdout, self.stderr = code, stdout, stderr

    def __repr__(self):
        return "exit %r\nstdout %r\nstderr %r" % (self.code, self.stdout, self.stderr)


def _file_size_limit(limit):
    def apply():
        # SIGXFSZ as a shell leaves it: the program must ignore it itself.
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def reason_line(path, reason):
    """The line that names a file and the system's reason before a message."""
    return ("telprobe: %s: %s\n" % (path, reason)).encode()


class TelprobeCase(unittest.TestCase):
    """A test with its own program copy, working directory and modems."""

    def setUp(self):
        if not TELPROBE or not SCRIPTED_MODEM:
            self.fail("TELPROBE_BIN and SCRIPTED_MODEM_BIN must name the built programs")
        self.root = tempfile.mkdtemp(prefix="telprobe-cli-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bin_dir = os.path.join(self.root, "bin")
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.bin_dir)
        os.mkdir(self.work)
        self.program = os.path.join(self.bin_dir, "telprobe")
        shutil.copy2(TELPROBE, self.program)
        # Beside the program: the file when it is there (a portable copy).
        self.ini_path = os.path.join(self.bin_dir, "TELPROBE.INI")
        # Otherwise the user's, in a home of the test's own.
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home)
        self.user_ini = os.path.join(self.home, ".config", "telprobe", "TELPROBE.INI")
        self.modems = []
        # The four ports point at nothing real unless a test says otherwise,
        # so no test touches the machine's own serial ports.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("TELPROBE_COM") and k != "XDG_CONFIG_HOME"}
        self.env["HOME"] = self.home
        for n in range(1, 5):
            self.env["TELPROBE_COM%d" % n] = os.path.join(self.root, "no-such-device-%d" % n)

    def modem(self, script, port=1):
        """Starts a scripted modem and points COMn at it."""
        log = os.path.join(self.root, "modem%d-%d.log" % (port, len(self.modems)))
        m = Modem(script, log)
        self.modems.append(m)
        self.addCleanup(m.kill)
        self.env["TELPROBE_COM%d" % port] = m.device
        return m

    def run_telprobe(self, *args, cwd=None, file_size_limit=None, program=None):
        proc = subprocess.run(
            [program or self.program, *args], cwd=cwd or self.work, env=self.env,
            stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT,
            preexec_fn=None if file_size_limit is None else _file_size_limit(file_size_limit))
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def write_ini(self, data):
        with open(self.ini_path, "wb") as f:
            f.write(data)

    def read_ini(self, path=None):
        with open(path or self.ini_path, "rb") as f:
            return f.read()

    def read_user_ini(self):
        return self.read_ini(self.user_ini)

    def work_file(self, name):
        return os.path.join(self.work, name)

    def read_work(self, name):
        with open(self.work_file(name), "rb") as f:
            return f.read()

    def assertModemDone(self, modem, received):
        """The modem's script ran to its end and it got exactly these bytes."""
        code, err = modem.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(modem.received(), received)

    def usage(self):
        """The usage text, as -? writes it."""
        r = self.run_telprobe("-?")
        self.assertEqual(r.code, 0, r)
        return r.stderr
