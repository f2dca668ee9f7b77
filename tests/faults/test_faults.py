"""Faults from outside: signals during a wait, a modem that hangs up, a
closed standard output, a settings file that cannot be written, and many
runs in a row. The built telprobe runs as a process against the scripted
modem on a pty; each test checks what is left behind: exit code, the pty's
settings, descriptors and processes.
"""
import ctypes
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import harness  # noqa: E402  (the command-line tests' program copy and modem)
from pty_pair import PtyPair  # noqa: E402

RUN_TIMEOUT = harness.RUN_TIMEOUT
PR_SET_CHILD_SUBREAPER = 36

# Orphans of telprobe come to this process, where they can be seen.
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
# For telprobe and the modems alike: the leak checker ends a sanitized
# program by tracing it from a child of its own, which would count as
# something left behind (and a killed modem would leave it orphaned).
os.environ["ASAN_OPTIONS"] = "detect_leaks=0"


def children_of(pid):
    """Process ids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def describe(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read()
    except OSError as e:
        return str(e)


def holders_of(path):
    """Process ids holding a descriptor on path."""
    holders = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fd_dir = "/proc/%s/fd" % entry
        try:
            for fd in os.listdir(fd_dir):
                if os.readlink(os.path.join(fd_dir, fd)) == path:
                    holders.add(int(entry))
        except OSError:
            continue
    return holders


def fd_count(pid="self"):
    return len(os.listdir("/proc/%s/fd" % pid))


def wait_received(modem, data, timeout=RUN_TIMEOUT):
    end = time.monotonic() + timeout
    while data not in modem.received():
        if time.monotonic() > end:
            raise AssertionError("the modem never received %r" % data)
        time.sleep(0.005)


class FaultCase(harness.TelprobeCase):
    """telprobe started in the background, and what it leaves behind."""

    def start(self, *args, **popen_options):
        options = dict(cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        options.update(popen_options)
        return subprocess.Popen([self.program, *args], **options)

    def wait_with_usage(self, proc):
        """Waits for proc; (exit code, wall seconds, CPU seconds)."""
        start = time.monotonic()
        end = start + RUN_TIMEOUT
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                break
            if time.monotonic() > end:
                proc.kill()
                raise AssertionError("telprobe did not end")
            time.sleep(0.002)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        return proc.returncode, wall, usage.ru_utime + usage.ru_stime

    def assertNothingLeft(self, device):
        """No process of telprobe's is left, none holds the pty: only this
        test and its modems may."""
        # The modems are ours; anything else that came to us was telprobe's.
        modems = {m.proc.pid for m in self.modems}
        stray = set(children_of(os.getpid())) - modems
        self.assertEqual(stray, set(), [describe(p) for p in stray])
        self.assertEqual(holders_of(device) - {os.getpid()} - modems, set())


def distinct_settings(fd):
    """Pty settings unlike what telprobe sets, so a missed restore shows."""
    attrs = termios.tcgetattr(fd)
    attrs[2] = (attrs[2] & ~termios.CSIZE) | termios.CS7 | termios.CSTOPB | termios.PARENB
    attrs[3] |= termios.ICANON | termios.ECHO
    attrs[4] = attrs[5] = termios.B2400
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


class SignalDuringWait(FaultCase):
    """A signal during the wait for an answer ends the run through the exit
    procedures: exit code 128 + signal, the pty's settings put back, nothing
    left running or holding the pty."""

    RUNS = int(os.environ.get("FAULT_RUNS", "20"))

    def check_signal(self, signo):
        rng = random.Random(signo)
        for run in range(self.RUNS):
            with self.subTest(run=run):
                m = self.modem("expect ATZ\\r\\n\nsilence\n")
                fd = os.open(m.device, os.O_RDWR | os.O_NOCTTY)
                try:
                    before = distinct_settings(fd)
                    # Every other run waits without a time limit (until Esc).
                    proc = self.start("-T0" if run % 2 else "-T30", "ATZ")
                    wait_received(m, b"ATZ\r\n")
                    # Anywhere in the wait, not only at its start.
                    time.sleep(rng.uniform(0, 0.1))
                    proc.send_signal(signo)
                    code, wall, cpu = self.wait_with_usage(proc)
                    out, err = proc.stdout.read(), proc.stderr.read()
                    proc.stdout.close()
                    proc.stderr.close()
                    self.assertEqual(code, 128 + signo, (out, err))
                    self.assertLess(wall, 10)
                    self.assertEqual(termios.tcgetattr(fd), before)
                    # While this test holds the pty, no other test can get its number.
                    self.assertNothingLeft(m.device)
                finally:
                    os.close(fd)
                m.kill()

    def test_sigint(self):
        self.check_signal(signal.SIGINT)

    def test_terminal_given_back(self):
        # A wait without time limit reads the keyboard: the terminal is in
        # non-canonical mode until the signal ends the run.
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signo):
                m = self.modem("expect ATZ\\r\\n\nsilence\n")
                with PtyPair() as pty:
                    terminal = pty.slave
                    before = termios.tcgetattr(terminal)
                    proc = self.start("-T0", "ATZ", stdin=terminal)
                    wait_received(m, b"ATZ\r\n")
                    end = time.monotonic() + RUN_TIMEOUT
                    while termios.tcgetattr(terminal) == before and time.monotonic() < end:
                        time.sleep(0.005)
                    self.assertNotEqual(termios.tcgetattr(terminal), before)
                    proc.send_signal(signo)
                    code, _, _ = self.wait_with_usage(proc)
                    proc.stdout.close()
                    proc.stderr.close()
                    self.assertEqual(code, 128 + signo)
                    self.assertEqual(termios.tcgetattr(terminal), before)
                m.kill()

    def test_sigterm(self):
        self.check_signal(signal.SIGTERM)

    def test_sighup(self):
        self.check_signal(signal.SIGHUP)


class ModemHangsUp(FaultCase):
    """The pty closed in the middle of a wait: the hang-up is reported once
    on handle 2 and every wait on the line ends at once as a time-out, also
    one without time limit when no keyboard could end it."""

    TIMED_OUT = b'*** Modem didn\'t respond to "%s" ***\n'

    def run_to_hang_up(self, *args):
        # The pause lets "AT" be read: a closing master drops what is unread.
        m = self.modem("expect ATZ\\r\\n\nsend AT\ndelay 500\nhangup\n")
        proc = self.start(*args)
        code, wall, cpu = self.wait_with_usage(proc)
        out, err = proc.stdout.read(), proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        # The wait before the hang-up, too, must sleep rather than spin.
        self.assertLess(cpu, 0.25 * wall, "CPU %.3f s in %.3f s" % (cpu, wall))
        return m, code, wall, out, err

    def test_waits_end_at_once_by_time_out(self):
        for timeout in ("-T30", "-T0"):
            with self.subTest(timeout=timeout):
                # Standard input is not a terminal: no Esc can end -T0.
                m, code, wall, out, err = self.run_to_hang_up(timeout, "ATZ")
                self.assertEqual(code, 30, (out, err))
                self.assertEqual(out, b"AT\n" + self.TIMED_OUT % b"ATZ")
                self.assertEqual(err, b"telprobe: COM1: " + m.device.encode() + b": line hung up\n"
                                      b"Err 30: Telprobe aborted after command timeout\n")
                # Far less than the 30 s a live, silent modem would be given.
                self.assertLess(wall, 10)

    def test_continue_mode_says_it_once_and_times_every_command_out(self):
        m, code, wall, out, err = self.run_to_hang_up("-C", "-T30", "ATZ", "ATI", "ATH")
        self.assertEqual(code, 31, (out, err))
        self.assertEqual(out, b"AT\n" + self.TIMED_OUT % b"ATZ" + b"\n" + self.TIMED_OUT % b"ATI"
                              + b"\n" + self.TIMED_OUT % b"ATH")
        self.assertEqual(err, b"telprobe: COM1: " + m.device.encode() + b": line hung up\n"
                              b"Err 31: All modem commands timed out\n")
        self.assertLess(wall, 10)


class ClosedStandardOutput(FaultCase):
    """Standard output a pipe nobody reads: a run-time error (101, a failed
    write), and the port still shut down: its settings restored, the pty
    released."""

    def check_closed_stdout(self, script, *args):
        m = self.modem(script)
        fd = os.open(m.device, os.O_RDWR | os.O_NOCTTY)
        try:
            before = distinct_settings(fd)
            read_end, write_end = os.pipe()
            os.close(read_end)
            proc = self.start(*args, stdout=write_end)
            os.close(write_end)
            code, wall, cpu = self.wait_with_usage(proc)
            err = proc.stderr.read()
            proc.stderr.close()
            self.assertEqual(code, 101, err)
            self.assertEqual(err, b"telprobe: standard output: Broken pipe\n"
                                  b"Runtime error 101: disk write error\n")
            self.assertEqual(termios.tcgetattr(fd), before)
            self.assertNothingLeft(m.device)
        finally:
            os.close(fd)

    def test_answer_written_at_the_end(self):
        # A few lines stay in the stream's buffer until the exit procedures
        # flush it, after the port is closed.
        self.check_closed_stdout("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n", "ATZ")

    def test_lines_fill_the_buffer_mid_run(self):
        # The write fails while the port is open and the wait is going on.
        self.check_closed_stdout("expect ATI\\r\\n\nflood 8192\nsend \\r\\nOK\\r\\n\nsilence\n",
                                 "-T5", "ATI")


class SaveCannotComplete(FaultCase):
    """-W that cannot write its file: error 40 and the previous file byte for
    byte, nothing half-written left behind."""

    OLD = b"[Telprobe Defaults]\r\n; kept byte for byte\r\nBaudRate = 2400\r\n"
    # What -W -B300 writes: the defaults with the new rate.
    NEW_SIZE = len(b"[Telprobe Defaults]\r\nBaudRate = 300\r\nComPort = 1\r\n"
                   b"ComPortIRQ = 0\r\nComPortAddr = $0\r\nRxTimeout = 4\r\n"
                   b"DebugMode = 0\r\nContinueMode = 0\r\nErrorFile = \r\n")

    def limit(self, size):
        def apply():
            # SIGXFSZ as a shell leaves it: the program ignores it itself.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        return apply

    def test_cases(self):
        path = "%s/TELPROBE.INI" % os.path.realpath(self.bin_dir)
        expected_err = (harness.reason_line(path, "File too large")
                        + ("Err 40: Failed writing to %s\n" % path).encode())
        cases = [
            # The last byte does not fit: the failure shows only at the close.
            ("one byte short", self.limit(self.NEW_SIZE - 1)),
            ("nothing fits", self.limit(0)),
        ]
        for name, preexec in cases:
            with self.subTest(name):
                self.write_ini(self.OLD)
                proc = self.start("-W", "-B300", preexec_fn=preexec)
                code, _, _ = self.wait_with_usage(proc)
                out, err = proc.stdout.read(), proc.stderr.read()
                proc.stdout.close()
                proc.stderr.close()
                self.assertEqual((code, out, err), (40, b"", expected_err))
                self.assertEqual(self.read_ini(), self.OLD)
                self.assertEqual(sorted(os.listdir(self.bin_dir)), ["TELPROBE.INI", "telprobe"])

    def test_limit_that_just_fits(self):
        # The edge on the other side: a limit of exactly the file's size saves.
        self.write_ini(self.OLD)
        proc = self.start("-W", "-B300", preexec_fn=self.limit(self.NEW_SIZE))
        code, _, _ = self.wait_with_usage(proc)
        err = proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        self.assertEqual((code, err), (0, b"TELPROBE.INI updated.\n"))
        self.assertEqual(len(self.read_ini()), self.NEW_SIZE)


class SaveUnderAttack(FaultCase):
    """-W with system calls failing or interrupted under it (strace's fault
    injection) and killed at any moment: the file is always whole, the old
    one stays unless the new one reached the disk, and nothing is left
    beside it."""

    OLD = b"[Telprobe Defaults]\r\nBaudRate = 2400\r\n"
    NEW = harness.expected_ini(BaudRate=2400, RxTimeout=9)
    UPDATED = b"TELPROBE.INI updated.\n"

    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        self.directory = os.path.dirname(self.user_ini)

    def traced(self, syscall, inject, path=None):
        """-W -T9 under strace, with inject for syscall; (exit code, stderr,
        how many calls were tampered with)."""
        log = os.path.join(self.root, "strace.log")
        command = ["strace", "-qq", "-o", log, "-e", "trace=" + syscall,
                   "-e", "inject=%s:%s" % (syscall, inject)]
        if path:
            command += ["-P", path]
        proc = subprocess.run(command + [self.program, "-W", "-T9"], cwd=self.work,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        with open(log) as f:
            injected = f.read().count("(INJECTED)")
        return proc.returncode, proc.stderr, injected

    def old_file(self):
        os.makedirs(self.directory, exist_ok=True)
        with open(self.user_ini, "wb") as f:
            f.write(self.OLD)

    def test_failing_fsync_keeps_the_old_file(self):
        self.old_file()
        code, err, injected = self.traced("fsync", "error=EIO")
        self.assertEqual((code, err), (40, harness.reason_line(self.user_ini, "Input/output error")
                                       + ("Err 40: Failed writing to %s\n" % self.user_ini).encode()))
        self.assertEqual(injected, 1)
        self.assertEqual(self.read_user_ini(), self.OLD)
        self.assertEqual(os.listdir(self.directory), ["TELPROBE.INI"])

    def test_failing_sync_of_the_directory_is_reported(self):
        # The new file is in place by then, but may not survive a crash.
        self.old_file()
        code, err, injected = self.traced("fsync", "error=EIO:when=2")
        self.assertEqual((code, injected), (40, 1), err)
        self.assertEqual(os.listdir(self.directory), ["TELPROBE.INI"])

    def test_interrupted_calls_are_restarted(self):
        # Every first call of each kind fails with EINTR, as a signal makes
        # it fail on a slow file system; the user's directory is new, so
        # mkdir is among them.
        for syscall, path in [("mkdir", None), ("openat", self.directory), ("fchmod", None),
                              ("fsync", None), ("linkat", None), ("rename", None)]:
            with self.subTest(syscall):
                shutil.rmtree(os.path.join(self.home, ".config"), True)
                code, err, injected = self.traced(syscall, "error=EINTR:when=1+2", path)
                self.assertEqual((code, err), (0, self.UPDATED))
                self.assertGreater(injected, 0)
                self.assertEqual(self.read_user_ini(), harness.expected_ini(RxTimeout=9))
                self.assertEqual(os.listdir(self.directory), ["TELPROBE.INI"])

    def test_file_system_without_unnamed_files(self):
        # The scratch file of a unique name then, made and renamed as safely.
        self.old_file()
        for inject in ("error=EOPNOTSUPP:when=1", "error=EISDIR:when=1"):
            with self.subTest(inject):
                code, err, injected = self.traced("openat", inject, self.directory)
                self.assertEqual((code, err, injected), (0, self.UPDATED, 1))
                self.assertEqual(self.read_user_ini(), self.NEW)
                self.assertEqual(os.listdir(self.directory), ["TELPROBE.INI"])
                self.old_file()

    def test_killed_saves_leave_nothing_behind(self):
        self.old_file()
        times = []
        for _ in range(5):
            start = time.monotonic()
            proc = self.start("-W", "-T9")
            self.assertEqual(proc.wait(timeout=RUN_TIMEOUT), 0)
            times.append(time.monotonic() - start)
            proc.stdout.close()
            proc.stderr.close()
        run = sorted(times)[2]
        rng = random.Random(22)
        outcomes = set()
        for _ in range(96):
            proc = self.start("-W", "-T9")
            time.sleep(rng.uniform(0, run))
            proc.kill()
            proc.wait(timeout=RUN_TIMEOUT)
            proc.stdout.close()
            proc.stderr.close()
            self.assertIn(self.read_user_ini(), {self.OLD, self.NEW})
            outcomes.add(proc.returncode)
        left = sorted(set(os.listdir(self.directory)) - {"TELPROBE.INI"})
        # A kill in the instant between naming the new file and renaming
        # it may leave one; the kills must have hit runs at work, too.
        self.assertLessEqual(len(left), 2, left)
        self.assertIn(-signal.SIGKILL, outcomes)


class ManyRuns(FaultCase):
    """A thousand runs in a row against one modem: every one answered, and
    no descriptor or process piles up anywhere."""

    RUNS = 1000

    def test_runs(self):
        m = self.modem("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n" * self.RUNS)
        # Held open throughout, so the modem sees one peer and not a thousand
        # departures between its steps.
        fd = os.open(m.device, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        base_self, base_modem = None, None
        failures = []
        for run in range(self.RUNS):
            r = self.run_telprobe("ATZ")
            if (r.code, r.stdout) != (0, b"ATZ\nOK\n"):
                failures.append((run, r))
                if len(failures) > 5:
                    break
            if run == 10:
                base_self, base_modem = fd_count(), fd_count(m.proc.pid)
        self.assertEqual(failures, [])
        self.assertEqual(fd_count(), base_self)
        self.assertEqual(fd_count(m.proc.pid), base_modem)
        self.assertNothingLeft(m.device)
        # Every step of the script was met: a thousand commands, each once.
        self.assertEqual(m.received(), b"ATZ\r\n" * self.RUNS)


if __name__ == "__main__":
    unittest.main()
