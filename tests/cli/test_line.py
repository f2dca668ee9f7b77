"""The line on Linux as careful serial tools treat it: only terminal devices
are lines, DTR stays up, UUCP lock files, --wait and --rtscts, every ending
signal and every failure of the device's settings leaves the device as it
was (and not exclusive).

Lock files need a device below /dev: the scripted modem's pty is bound onto
a /dev/ttyS name, and a tmpfs is mounted on /run/lock, in a mount namespace
of this test process's own (root only), so nothing is seen outside it.
Timings of interest are written to standard error as "timing: ..." lines.
"""
import ctypes
import fcntl
import glob
import os
import signal
import socket
import stat
import struct
import subprocess
import sys
import termios
import time
import unittest

from harness import RUN_TIMEOUT, TelprobeCase, reason_line
from pty_job import PtyJob

ERR21 = b"Err 21: Modem not receiving\n"
TIOCGEXCL = 0x80045440

_libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS = 0x00020000
MS_RDONLY, MS_BIND, MS_REC, MS_PRIVATE = 1, 4096, 16384, 1 << 18
_private_mounts = None


def private_mounts():
    """This process in a mount namespace of its own, once: what the tests
    mount is seen by them and by the programs they start, nowhere else."""
    global _private_mounts
    if _private_mounts is None:
        _private_mounts = (os.geteuid() == 0 and _libc.unshare(CLONE_NEWNS) == 0
                           and _libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) == 0)
    return _private_mounts


def mount(source, target, fstype=None, flags=0, data=None):
    enc = lambda s: None if s is None else s.encode()
    if _libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)) != 0:
        e = ctypes.get_errno()
        raise OSError(e, "mount %s on %s: %s" % (source, target, os.strerror(e)))


def umount(target):
    _libc.umount2(target.encode(), 0)


def exclusive(fd):
    return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] != 0


def distinct_settings(fd, extra_cflag=0):
    """Pty settings unlike what telprobe sets, so a missed restore shows."""
    attrs = termios.tcgetattr(fd)
    attrs[2] = (attrs[2] & ~termios.CSIZE) | termios.CS7 | termios.CSTOPB | termios.PARENB | extra_cflag
    attrs[3] |= termios.ICANON | termios.ECHO
    attrs[4] = attrs[5] = termios.B2400
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


def without(attrs, cflag):
    attrs = list(attrs)
    attrs[2] &= ~cflag
    return attrs


def timing(text):
    sys.stderr.write("timing: %s\n" % text)


class LineCase(TelprobeCase):
    def start(self, *args, **options):
        settings = dict(cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        settings.update(options)
        proc = subprocess.Popen([self.program, *args], **settings)
        proc.started = time.monotonic()
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def finish(self, proc):
        """(exit code, stdout, stderr, wall seconds since its start, CPU
        seconds) of proc."""
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                break
            if time.monotonic() - proc.started > RUN_TIMEOUT:
                proc.kill()
                raise AssertionError("telprobe did not end")
            time.sleep(0.002)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out, err = proc.stdout.read(), proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        return proc.returncode, out, err, time.monotonic() - proc.started, usage.ru_utime + usage.ru_stime

    def wait_until(self, predicate, what, timeout=RUN_TIMEOUT):
        end = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > end:
                raise AssertionError("never: " + what)
            time.sleep(0.005)

    def open_slave(self, modem):
        fd = os.open(modem.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        return fd

    def serial_lookalike(self, modem):
        """The modem's pty bound onto a /dev/ttyS name as COM1, with a lock
        directory of the test's own; (device, its lock file)."""
        if not private_mounts():
            self.skipTest("needs root and a mount namespace of its own")
        names = sorted(glob.glob("/dev/ttyS[0-9]*"))
        if not names:
            self.skipTest("no /dev/ttyS name to bind the pty onto")
        device = names[-1]
        self.mount(modem.device, device, flags=MS_BIND)
        self.lock_dir("/run/lock")
        self.env["TELPROBE_COM1"] = device
        return device, "/run/lock/LCK.." + os.path.basename(device)

    def mount(self, source, target, fstype=None, flags=0, data=None):
        if not hasattr(self, "mounted"):
            self.mounted = []
            self.addCleanup(self.unmount_all)
        mount(source, target, fstype, flags, data)
        self.mounted.append(target)

    def unmount_all(self):
        """Undoes this test's mounts, the last first (a pty bound onto a
        name is gone with its modem: a new one cannot be bound over it)."""
        while getattr(self, "mounted", None):
            umount(self.mounted.pop())

    def lock_dir(self, directory, flags=0):
        self.mount("tmpfs", directory, "tmpfs", flags, "mode=1777")
        # Where /var/lock is a directory of its own, the program uses it too.
        if directory == "/run/lock" and os.path.realpath("/var/lock") != "/run/lock" \
                and os.path.isdir("/var/lock"):
            self.lock_dir("/var/lock", flags)


class DeviceKinds(LineCase):
    """Only terminal devices are lines; anything else is refused untouched."""

    def test_anything_but_a_terminal_device_is_refused(self):
        notes = self.work_file("notes.txt")
        with open(notes, "wb") as f:
            f.write(b"my notes\n")
        os.utime(notes, (1000000000, 1000000000))
        fifo = self.work_file("fifo")
        os.mkfifo(fifo)
        for path in ("notes.txt", notes, "/dev/null", fifo, self.work):
            with self.subTest(path=path):
                self.env["TELPROBE_COM1"] = path
                start = time.monotonic()
                r = self.run_telprobe("ATZ")
                timing("not a terminal device (%s): error 21 after %.3f s" % (path, time.monotonic() - start))
                self.assertEqual((r.code, r.stdout), (21, b""), r)
                self.assertEqual(r.stderr, reason_line("COM1: " + path, "not a terminal device") + ERR21)
        with open(notes, "rb") as f:
            self.assertEqual(f.read(), b"my notes\n")
        self.assertEqual(os.stat(notes).st_mtime, 1000000000)

    def test_a_missing_device_is_not_created(self):
        start = time.monotonic()
        r = self.run_telprobe("ATZ")
        timing("missing device: error 21 after %.3f s" % (time.monotonic() - start))
        self.assertEqual(r.code, 21, r)
        self.assertEqual(r.stderr, reason_line("COM1: " + self.env["TELPROBE_COM1"], "No such file or directory")
                         + ERR21)
        self.assertFalse(os.path.exists(self.env["TELPROBE_COM1"]))


class NoLine(LineCase):
    """A line that cannot be opened ends the first send at once with error
    21, a 100-character command as soon as ATZ, for every reason."""

    COMMAND = "AT" + "X" * 98

    def test_error_21_at_once_for_every_reason(self):
        m = self.modem("silence 5000\n", port=2)
        os.chmod(m.device, 0o600)
        held = self.open_slave(m)
        fcntl.flock(held, fcntl.LOCK_EX)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            free_port = s.getsockname()[1]
        notes = self.work_file("notes.txt")
        open(notes, "w").close()
        cases = (
            ("missing", self.env["TELPROBE_COM1"], "No such file or directory", False),
            ("not a terminal", notes, "not a terminal device", False),
            ("in use", m.device, "in use by another program", False),
            ("refused", m.device, "Permission denied", True),
            ("tcp: refused", "tcp:127.0.0.1:%d" % free_port, "Connection refused", False),
            ("tcp: no such host", "tcp:no-such-host.invalid:1", None, False),
        )
        for d in (self.root, self.bin_dir, self.work):
            os.chmod(d, 0o777)
        slowest = 0
        for what, endpoint, reason, as_nobody in cases:
            with self.subTest(what):
                self.env["TELPROBE_COM1"] = endpoint
                start = time.monotonic()
                r = subprocess.run([self.program, self.COMMAND], cwd=self.work, env=self.env,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT,
                                   preexec_fn=(lambda: (os.setgid(65534), os.setuid(65534))) if as_nobody else None)
                wall = time.monotonic() - start
                slowest = max(slowest, wall)
                timing("no line (%s), a 100-character command: error 21 after %.3f s" % (what, wall))
                self.assertEqual((r.returncode, r.stdout), (21, b""), r)
                prefix = reason_line("COM1: " + endpoint, reason or "")[:-1] if reason else \
                    ("telprobe: COM1: %s: " % endpoint).encode()
                self.assertTrue(r.stderr.startswith(prefix), r.stderr)
                self.assertTrue(r.stderr.endswith(b"\n" + ERR21), r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 2, r.stderr)
                # The drain time of 100 characters at 9600 baud is far longer.
                self.assertLess(wall, 10)
        self.assertEqual(m.received(), b"")
        timing("no line: slowest %.3f s" % slowest)


class DeviceSettings(LineCase):
    """The device's settings during the run and after it."""

    def test_settings_come_back_with_hupcl_cleared(self):
        m = self.modem("expect ATZ\\r\\n\ndelay 1000\nsend OK\\r\\n\n")
        fd = self.open_slave(m)
        before = distinct_settings(fd, termios.HUPCL)
        proc = self.start("ATZ")
        self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
        # Also while the port is open: a killed run keeps DTR up too.
        self.assertEqual(termios.tcgetattr(fd)[2] & termios.HUPCL, 0)
        code, out, err, _, _ = self.finish(proc)
        self.assertEqual((code, out, err), (0, b"OK\n", b""))
        self.assertEqual(termios.tcgetattr(fd), without(before, termios.HUPCL))

    def test_rtscts_sets_hardware_flow_control_for_the_run(self):
        for args, flow in ((("--rtscts",), termios.CRTSCTS), ((), 0)):
            with self.subTest(args=args):
                m = self.modem("expect ATZ\\r\\n\ndelay 1000\nsend OK\\r\\n\n")
                fd = self.open_slave(m)
                before = distinct_settings(fd)
                proc = self.start(*args, "ATZ")
                self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
                self.assertEqual(termios.tcgetattr(fd)[2] & termios.CRTSCTS, flow)
                code, out, err, _, _ = self.finish(proc)
                self.assertEqual((code, out, err), (0, b"OK\n", b""))
                self.assertEqual(termios.tcgetattr(fd), before)

    def test_long_option_values(self):
        usage = self.usage()
        for arg in ("--wait=3601", "--wait=-1", "--wait=abc", "--wait=", "--wait", "--wait=5x",
                    "--WAIT=5", "--rtscts=1", "--rtscts-"):
            with self.subTest(arg=arg):
                r = self.run_telprobe(arg, "ATZ")
                self.assertEqual((r.code, r.stdout), (12, b""), r)
                self.assertEqual(r.stderr, b"Err 12: Invalid switch : " + arg.encode() + b"\n" + usage)
        # The ends of the range are taken.
        self.assertEqual(self.run_telprobe("--wait=0", "ATZ").code, 21)
        r = self.run_telprobe("--wait=3600", "--rtscts", "-?")
        self.assertEqual((r.code, r.stderr), (0, usage))
        self.assertIn(b"--wait=<secs>", usage)
        self.assertIn(b"--rtscts", usage)


class SettingsFailures(LineCase):
    """System calls on the device made to fail (strace's fault injection):
    the run says why and ends with error 21, and the device is left as it
    was and not exclusive; a restore that fails is said, the exit code
    stays."""

    def setUp(self):
        super().setUp()
        if subprocess.run(["which", "strace"], capture_output=True).returncode != 0:
            self.skipTest("strace is not installed")
        # The leak checker traces the program from a child of its own,
        # which a traced program cannot have.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0"

    def traced(self, inject, *args):
        """telprobe under strace; (result, every ioctl call it made, in order)."""
        log = os.path.join(self.root, "strace.log")
        command = ["strace", "-qq", "-o", log, "-e", "trace=ioctl"]
        if inject:
            command += ["-e", "inject=ioctl:error=EIO:when=%d" % inject]
        r = subprocess.run(command + [self.program, *args], cwd=self.work, env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
        with open(log) as f:
            calls = [line for line in f if line.startswith("ioctl(")]
        return r, calls

    def check(self, pick, reason, code, sent):
        """Fails the ioctl that pick finds in a clean run's calls."""
        m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n" if code == 0 else "silence 3000\n")
        fd = self.open_slave(m)
        before = distinct_settings(fd)
        # A clean run under strace first, to number the calls.
        probe = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n", port=2)
        probe_fd = self.open_slave(probe)
        distinct_settings(probe_fd)
        r, calls = self.traced(0, "-P2", "ATZ")
        self.assertEqual(r.returncode, 0, r)
        device_fd = next(c.split("(")[1].split(",")[0] for c in calls if "TIOCEXCL" in c)
        on_device = [i for i, c in enumerate(calls) if c.startswith("ioctl(%s," % device_fd)]
        index = pick([calls[i] for i in on_device])
        nth = on_device[index] + 1
        r, _ = self.traced(nth, "ATZ")
        self.assertEqual(r.returncode, code, r)
        self.assertEqual(r.stderr, reason_line("COM1: " + m.device, reason) + (ERR21 if code else b""))
        self.assertEqual(m.received(), sent)
        after = termios.tcgetattr(fd)
        if code:
            self.assertEqual(after, before)
        self.assertFalse(exclusive(fd))

    @staticmethod
    def nth_set(n):
        return lambda calls: [i for i, c in enumerate(calls) if "TCSETS" in c][n]

    def test_raw_mode_that_cannot_be_set(self):
        self.check(self.nth_set(0), "cannot set raw mode: Input/output error", 21, b"")

    def test_rate_that_cannot_be_set(self):
        # The rate comes with the line format, 9600 baud here.
        self.check(lambda calls: next(i for i, c in enumerate(calls) if "TCSETS" in c and "B9600" in c),
                   "cannot set the line's rate and format: Input/output error", 21, b"")

    def test_settings_that_cannot_be_read_after_the_flag_was_set(self):
        self.check(lambda calls: next(i for i, c in enumerate(calls)
                                      if "TCGETS" in c and any("TIOCEXCL" in e for e in calls[:i])),
                   "cannot read the device's settings: Input/output error", 21, b"")

    def test_restore_that_fails_is_said_and_the_code_stays(self):
        self.check(self.nth_set(-1), "cannot restore the device's settings: Input/output error", 0, b"ATZ\r\n")


class Exclusive(LineCase):
    """A device another program made exclusive, as a user other than root
    finds it (root may open it anyway)."""

    def test_busy_device_says_who_holds_it(self):
        for hold_lock, reason in (
                (True, "in use by another program"),
                (False, "set exclusive by a program that ended without clearing it (root may still "
                        "open it; closing every program that has it open, unplugging it or a new "
                        "session clears it)")):
            with self.subTest(hold_lock=hold_lock):
                m = self.modem("silence 3000\n")
                fd = self.open_slave(m)
                os.chmod(m.device, 0o666)
                fcntl.ioctl(fd, termios.TIOCEXCL)
                if hold_lock:
                    fcntl.flock(fd, fcntl.LOCK_EX)
                for d in (self.root, self.bin_dir, self.work):
                    os.chmod(d, 0o777)
                r = subprocess.run([self.program, "ATZ"], cwd=self.work, env=self.env,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT,
                                   preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
                self.assertEqual(r.returncode, 21, r)
                self.assertEqual(r.stderr, reason_line("COM1: " + m.device, reason) + ERR21)
                self.assertEqual(m.received(), b"")
                fcntl.ioctl(fd, termios.TIOCNXCL)
                m.kill()


class LockFiles(LineCase):
    """UUCP lock files, as other serial programs look for them."""

    def test_lock_file_while_the_port_is_open(self):
        m = self.modem("expect ATZ\\r\\n\ndelay 1000\nsend OK\\r\\n\n")
        device, lock = self.serial_lookalike(m)
        proc = self.start("ATZ")
        self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), b"%10d\n" % proc.pid)
        self.assertEqual(stat.S_IMODE(os.stat(lock).st_mode), 0o644)
        self.assertEqual(os.listdir("/run/lock"), [os.path.basename(lock)])
        code, out, err, _, _ = self.finish(proc)
        self.assertEqual((code, out, err), (0, b"OK\n", b""))
        self.assertEqual(os.listdir("/run/lock"), [])

    def test_lock_of_a_live_process_refuses_the_device(self):
        m = self.modem("silence 2000\n")
        device, lock = self.serial_lookalike(m)
        held = b"%10d\n" % os.getpid()
        with open(lock, "wb") as f:
            f.write(held)
        r = self.run_telprobe("ATZ")
        self.assertEqual(r.code, 21, r)
        self.assertEqual(r.stderr, reason_line("COM1: " + device, "in use by process %d (lock file %s)"
                                               % (os.getpid(), lock)) + ERR21)
        self.assertEqual(m.received(), b"")
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), held)

    def test_var_lock_of_its_own_is_locked_too(self):
        m = self.modem("expect ATZ\\r\\n\ndelay 1000\nsend OK\\r\\n\nsilence 3000\n")
        device, lock = self.serial_lookalike(m)
        # A /var whose lock directory is not a link to /run/lock.
        self.mount("tmpfs", "/var", "tmpfs")
        os.mkdir("/var/lock", 0o1777)
        other = os.path.join("/var/lock", os.path.basename(lock))
        proc = self.start("ATZ")
        self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
        for path in (lock, other):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"%10d\n" % proc.pid, path)
        self.assertEqual(self.finish(proc)[0], 0)
        self.assertEqual(os.listdir("/run/lock") + os.listdir("/var/lock"), [])
        # Held there only: refused, and nothing is left in /run/lock.
        with open(other, "wb") as f:
            f.write(b"%10d\n" % os.getpid())
        r = self.run_telprobe("ATZ")
        self.assertEqual(r.code, 21, r)
        self.assertIn(b"(lock file %s)" % other.encode(), r.stderr)
        self.assertEqual(os.listdir("/run/lock"), [])

    def test_stale_lock_is_replaced(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        for content in (b"%10d\n" % gone.pid, b"garbage\n", b""):
            with self.subTest(content=content):
                m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n")
                device, lock = self.serial_lookalike(m)
                with open(lock, "wb") as f:
                    f.write(content)
                r = self.run_telprobe("ATZ")
                self.assertEqual((r.code, r.stdout, r.stderr), (0, b"OK\n", b""))
                self.assertEqual(os.listdir("/run/lock"), [])
                self.unmount_all()

    def test_ptys_and_links_to_them_take_no_lock_file(self):
        if not private_mounts():
            self.skipTest("needs root and a mount namespace of its own")
        self.lock_dir("/run/lock")
        for through_link in (False, True):
            with self.subTest(through_link=through_link):
                m = self.modem("expect ATZ\\r\\n\ndelay 1000\nsend OK\\r\\n\n")
                if through_link:
                    link = self.work_file("modem%d" % len(self.modems))
                    os.symlink(m.device, link)
                    self.env["TELPROBE_COM1"] = link
                proc = self.start("ATZ")
                self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
                self.assertEqual(os.listdir("/run/lock"), [])
                self.assertEqual(self.finish(proc)[0], 0)

    def test_unusable_lock_directory_is_done_without_and_traced(self):
        for flags, reason in ((MS_RDONLY, "Read-only file system"), (None, "No such file or directory")):
            with self.subTest(reason=reason):
                m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n")
                device, lock = self.serial_lookalike(m)
                if flags is None:
                    # A /run without lock directory.
                    self.mount("tmpfs", "/run", "tmpfs")
                else:
                    self.lock_dir("/run/lock", flags)
                r = self.run_telprobe("-D", "ATZ")
                self.assertEqual((r.code, r.stdout), (0, b"OK\n"), r)
                self.assertRegex(r.stderr.decode(), r"\A\d+ ms - COM1: %s: no lock file in /run/lock \(%s\)\n"
                                 % (device, reason))
                self.assertNotIn(b"Err", r.stderr)
                self.unmount_all()

    def test_stale_lock_of_another_user_is_done_without_and_traced(self):
        m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n")
        device, lock = self.serial_lookalike(m)
        gone = subprocess.Popen(["true"])
        gone.wait()
        with open(lock, "wb") as f:
            f.write(b"%10d\n" % gone.pid)
        os.chmod(m.device, 0o666)
        for d in (self.root, self.bin_dir, self.work):
            os.chmod(d, 0o777)
        # Root's file in the sticky lock directory: another user cannot remove it.
        r = subprocess.run([self.program, "-D", "ATZ"], cwd=self.work, env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT,
                           preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
        self.assertEqual((r.returncode, r.stdout), (0, b"OK\n"), r)
        self.assertRegex(r.stderr.decode(), r"\A\d+ ms - COM1: %s: no lock file in /run/lock \(the stale %s "
                         r"cannot be removed: Operation not permitted\)\n" % (device, lock))
        self.assertEqual(os.listdir("/run/lock"), [os.path.basename(lock)])

    def test_every_ending_signal_puts_the_device_back(self):
        signals = (signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                   signal.SIGRTMIN + 2)
        for signo in signals:
            with self.subTest(signal=signo):
                m = self.modem("expect ATZ\\r\\n\nsilence\n")
                device, lock = self.serial_lookalike(m)
                fd = self.open_slave(m)
                before = distinct_settings(fd)
                proc = self.start("-T30", "ATZ")
                self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
                self.assertTrue(exclusive(fd))
                proc.send_signal(signo)
                code, out, err, wall, _ = self.finish(proc)
                self.assertEqual(code, 128 + signo, (out, err))
                self.assertLess(wall, 10)
                self.assertEqual(termios.tcgetattr(fd), before)
                self.assertFalse(exclusive(fd))
                self.assertEqual(os.listdir("/run/lock"), [])
                self.unmount_all()
                m.kill()


class WaitForLine(LineCase):
    """--wait: a line that is missing or held at the start is tried again
    every 100 ms; the reason is said once, only when the wait runs out."""

    def test_device_that_appears_during_the_wait(self):
        m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n")
        link = self.work_file("ttyUSB0")
        self.env["TELPROBE_COM1"] = link
        proc = self.start("--wait=10", "ATZ")
        time.sleep(1.0)
        os.symlink(m.device, link)
        appeared = time.monotonic()
        self.wait_until(lambda: m.received() == b"ATZ\r\n", "ATZ sent")
        timing("--wait: device appeared, ATZ at the modem %.3f s later" % (time.monotonic() - appeared))
        code, out, err, wall, cpu = self.finish(proc)
        self.assertEqual((code, out, err), (0, b"OK\n", b""))
        timing("--wait: %.3f s CPU in %.3f s" % (cpu, wall))
        self.assertLess(cpu, 0.5 * wall)

    def test_wait_that_runs_out_says_why_once(self):
        start = time.monotonic()
        r = self.run_telprobe("--wait=1", "ATZ")
        wall = time.monotonic() - start
        timing("--wait=1 on a missing device: error 21 after %.3f s" % wall)
        self.assertEqual(r.code, 21, r)
        self.assertEqual(r.stderr, reason_line("COM1: " + self.env["TELPROBE_COM1"], "No such file or directory")
                         + ERR21)
        self.assertGreaterEqual(wall, 1.0)

    def test_signal_ends_the_wait(self):
        proc = self.start("--wait=30", "ATZ")
        time.sleep(0.5)
        proc.send_signal(signal.SIGTERM)
        code, out, err, wall, _ = self.finish(proc)
        self.assertEqual((code, out, err), (128 + signal.SIGTERM, b"", b""))
        self.assertLess(wall, 10)

    def test_reasons_that_waiting_cannot_change_end_it_at_once(self):
        notes = self.work_file("notes.txt")
        open(notes, "w").close()
        self.env["TELPROBE_COM1"] = notes
        start = time.monotonic()
        r = self.run_telprobe("--wait=30", "ATZ")
        self.assertEqual(r.code, 21, r)
        self.assertLess(time.monotonic() - start, 20)

    def test_held_device_is_waited_for(self):
        for hold in ("flock", "lock file"):
            with self.subTest(hold=hold):
                m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\n")
                if hold == "flock":
                    fd = os.open(m.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                    fcntl.flock(fd, fcntl.LOCK_EX)
                    release = lambda: os.close(fd)
                else:
                    device, lock = self.serial_lookalike(m)
                    with open(lock, "wb") as f:
                        f.write(b"%10d\n" % os.getpid())
                    release = lambda: os.unlink(lock)
                proc = self.start("--wait=10", "ATZ")
                time.sleep(0.5)
                self.assertEqual(m.received(), b"")
                release()
                code, out, err, _, _ = self.finish(proc)
                self.assertEqual((code, out, err), (0, b"OK\n", b""))
                self.unmount_all()

    def test_tcp_peer_that_comes_up_during_the_wait(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.env["TELPROBE_COM1"] = "tcp:127.0.0.1:%d" % port
        proc = self.start("--wait=10", "ATZ")
        time.sleep(0.5)
        modem = subprocess.Popen([os.environ["SCRIPTED_MODEM_BIN"], "--tcp", str(port), "-"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (modem.poll() is None and modem.kill(), modem.wait()))
        modem.stdin.write(b"expect ATZ\\r\\n\nsend OK\\r\\n\n")
        modem.stdin.close()
        code, out, err, _, _ = self.finish(proc)
        self.assertEqual((code, out, err), (0, b"OK\n", b""))
        modem.stdout.close()
        modem.stderr.close()


class Signals(LineCase):
    """Signals from the terminal, and inside a blocking system call."""

    def test_sigquit_from_the_terminal_gives_it_back(self):
        m = self.modem("expect ATZ\\r\\n\nsilence\n")
        j = PtyJob([self.program, "-T0", "ATZ"], self.env, self.work)
        self.addCleanup(j.close)
        cooked = j.local_flags()
        j.await_keyboard_mode(raw=True)
        j.type(b"\x1c")  # Ctrl-\
        code, out = j.finish()
        self.assertEqual(code, 128 + signal.SIGQUIT, out)
        self.assertEqual(j.local_flags(), cooked)
        m.kill()

    def test_signal_ends_an_open_that_blocks(self):
        # A FIFO as the settings file: open() waits for a writer.
        m = self.modem("silence\n")
        os.mkfifo(os.path.join(self.bin_dir, "TELPROBE.INI"))
        proc = self.start("-T30", "ATZ")
        self.wait_until(lambda: self.blocked_in_open(proc.pid) or m.received(), "the open blocks", timeout=10)
        time.sleep(0.1)
        proc.send_signal(signal.SIGTERM)
        code, _, _, wall, _ = self.finish(proc)
        self.assertEqual(code, 128 + signal.SIGTERM)
        timing("SIGTERM in a blocked open(): ended after %.3f s" % wall)

    @staticmethod
    def blocked_in_open(pid):
        try:
            with open("/proc/%d/wchan" % pid) as f:
                where = f.read()
        except OSError:
            return False
        return "fifo" in where or "partner" in where


if __name__ == "__main__":
    unittest.main()
