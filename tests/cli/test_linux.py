"""What a Linux user of serial tools expects beyond the modem exchange
itself: each argument whole, one program at a time on a device, the line
trace of -D, and an error log that loses nothing."""
import fcntl
import grp
import os
import re
import select
import subprocess
import time
import unittest

from harness import RUN_TIMEOUT, TelprobeCase, ini_text

ANSWER_ATZ = "expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n"
TIME = rb"\d+ ms "


class Arguments(TelprobeCase):
    """Each argument is one command, exactly as the shell gave it."""

    def test_cases(self):
        cases = [
            # (arguments, what the modem expects and answers, exit code, output)
            (['AT+COPS=1,0,"Vodafone DE"'],
             [('AT+COPS=1,0,"Vodafone DE"', "OK")], 0, b"OK\n"),
            (["ATZ", '"ATDT 555"', "ATH"],
             [("ATZ", "OK"), ('"ATDT 555"', "NO CARRIER"), ("ATH", "OK")], 0,
             b"OK\nNO CARRIER\nOK\n"),
            (['"'], [('"', "ERROR")], 0, b"ERROR\n"),
            (["AT S0=1\t", " ATI\t3 "], [("AT S0=1\\t", "OK"), ("\\x20ATI\\t3\\x20", "OK")], 0,
             b"OK\nOK\n"),
            # An empty argument still ends the arguments.
            (["ATZ", "", "ATH"], [("ATZ", "OK")], 0, b"OK\n"),
        ]
        for args, exchange, code, out in cases:
            with self.subTest(args=args):
                script = "".join("expect %s\\r\\n\nsend %s\\r\\n\n" % step for step in exchange)
                m = self.modem(script)
                r = self.run_telprobe(*args)
                self.assertEqual((r.code, r.stdout, r.stderr), (code, out, b""), r)
                sent = b"".join(self.unescape(cmd) + b"\r\n" for cmd, _ in exchange)
                self.assertModemDone(m, sent)

    @staticmethod
    def unescape(script_text):
        return (script_text.replace("\\x20", " ").replace("\\t", "\t")).encode()

    def test_argument_over_255_characters_is_refused(self):
        m = self.modem("silence 500\n")
        r = self.run_telprobe("ATZ", "A" * 256)
        self.assertEqual((r.code, r.stdout), (1, b""), r)
        self.assertEqual(r.stderr, b"telprobe: argument 2 is too long (256 characters, at most 255)\n")
        # Nothing reached the modem, and the line as a whole has no limit.
        self.assertEqual(m.received(), b"")
        m.kill()
        m = self.modem("expect %s\\r\\n\nsend OK\\r\\n\nexpect %s\\r\\n\nsend OK\\r\\n\n"
                       % ("A" * 255, "B" * 255))
        r = self.run_telprobe("-T8", "A" * 255, "B" * 255)
        self.assertEqual((r.code, r.stderr), (0, b""), r)


class GnuOptions(TelprobeCase):
    """--help and --version as GNU tools have them; the switch letters stay."""

    def test_help_is_the_usage_on_standard_output(self):
        usage = self.usage()
        self.assertIn(b" See 'man telprobe' for full details", usage)
        for args in (["--help"], ["-P2", "--help", "ATZ"]):
            r = self.run_telprobe(*args)
            self.assertEqual((r.code, r.stdout, r.stderr), (0, usage, b""), args)

    def test_version_is_the_one_of_the_build(self):
        r = self.run_telprobe("--version")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"telprobe 2.2\n", b""), r)
        # The usage's banner names the same version.
        self.assertIn(b"[v2.2]", self.usage())

    def test_only_exactly_so(self):
        usage = self.usage()
        for arg in ("-h", "--HELP", "--versions", "--"):
            r = self.run_telprobe(arg)
            self.assertEqual((r.code, r.stdout), (12, b""), arg)
            self.assertEqual(r.stderr, b"Err 12: Invalid switch : " + arg.encode() + b"\n" + usage)


class Reasons(TelprobeCase):
    """Behind a message with a system cause, one line that names the file or
    device and the system's reason; the message itself as it always was."""

    def test_failed_write_names_the_stream_and_the_reason(self):
        self.modem(ANSWER_ATZ)
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([self.program, "ATZ"], cwd=self.work, env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                  timeout=RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 101)
        self.assertEqual(proc.stderr, b"telprobe: standard output: No space left on device\n"
                                      b"Runtime error 101: disk write error\n")

    def test_tcp_endpoint_without_a_port(self):
        for form, endpoint in (("tcp:", "tcp:localhost"), ("tcp:", "tcp:localhost:"),
                               ("rfc2217:", "rfc2217:[::1]")):
            self.env["TELPROBE_COM1"] = endpoint
            r = self.run_telprobe("ATZ")
            self.assertEqual((r.code, r.stdout), (21, b""), r)
            self.assertEqual(r.stderr, ("telprobe: COM1: %s: no port given (the form is %sHOST:PORT)\n"
                                        % (endpoint, form)).encode() + b"Err 21: Modem not receiving\n")

    def test_tty_without_permission_names_its_group(self):
        m = self.modem("silence 3000\n")
        preexec = None
        if os.geteuid() == 0:
            # A serial device as Debian has it, and a user outside its group
            # (root may open anything).
            os.chown(m.device, 0, grp.getgrnam("dialout").gr_gid)
            os.chmod(m.device, 0o660)
            for d in (self.root, self.bin_dir, self.work):
                os.chmod(d, 0o755)
            preexec = lambda: (os.setgroups([]), os.setgid(65534), os.setuid(65534))
        else:
            os.chmod(m.device, 0)
        gid = os.stat(m.device).st_gid
        group = grp.getgrgid(gid).gr_name
        # No one is sent to join root's group.
        hint = "" if gid == 0 else (" (the device is for the group %s: sudo usermod -aG %s $USER, "
                                    "then log in again)" % (group, group))
        proc = subprocess.run([self.program, "ATZ"], cwd=self.work, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT,
                              preexec_fn=preexec)
        self.assertEqual((proc.returncode, proc.stdout), (21, b""), proc)
        self.assertEqual(proc.stderr, ("telprobe: COM1: %s: Permission denied%s\n" % (m.device, hint)).encode()
                         + b"Err 21: Modem not receiving\n")
        m.kill()


class DebugTrace(TelprobeCase):
    """-D writes what went over the line to the error stream."""

    def test_trace_holds_every_byte_in_order_and_output_is_unchanged(self):
        script = ("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n"
                  "expect ATI\\r\\n\nsend \\xFF\\x00x\\r\\n\nsend OK\\r\\n\n")
        self.modem(script)
        plain = self.run_telprobe("ATZ", "ATI")
        self.assertEqual((plain.code, plain.stderr), (0, b""), plain)
        self.modem(script)
        traced = self.run_telprobe("-D", "ATZ", "ATI")
        self.assertEqual((traced.code, traced.stdout), (0, plain.stdout), traced)
        expected = [rb"> ATZ<CR><LF>", rb"< ATZ<CR><CR><LF>", rb"< OK<CR><LF>",
                    rb"> ATI<CR><LF>", rb"< #<00>x<CR><LF>", rb"< OK<CR><LF>"]
        lines = traced.stderr.split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines) - 1, len(expected), traced)
        stamps = []
        for line, want in zip(lines, expected):
            m = re.fullmatch(rb"(\d+) ms " + re.escape(want).replace(rb"\#", rb"#"), line)
            self.assertIsNotNone(m, (line, want))
            stamps.append(int(m.group(1)))
        self.assertEqual(stamps, sorted(stamps))

    def test_timeout_is_marked(self):
        m = self.modem("expect ATZ\\r\\n\nsend A\nsilence\n")
        r = self.run_telprobe("-D", "-T1", "ATZ")
        self.assertEqual(r.code, 30, r)
        self.assertEqual(r.stdout, b"A\n*** Modem didn't respond to \"ATZ\" ***\n")
        self.assertRegex(r.stderr, rb"\A" + TIME + rb"> ATZ<CR><LF>\n" + TIME +
                         rb"< A \[time-out\]\nErr 30: Telprobe aborted after command timeout\n\Z")
        m.kill()

    def test_trace_follows_the_error_destination(self):
        self.modem(ANSWER_ATZ)
        r = self.run_telprobe("-D", "-Etrace.log", "ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"ATZ\nOK\n", b""), r)
        self.assertRegex(self.read_work("trace.log"),
                         rb"\A" + TIME + rb"> ATZ<CR><LF>\n" + TIME + rb"< ATZ<CR><CR><LF>\n" +
                         TIME + rb"< OK<CR><LF>\n\Z")


class ExclusiveDevice(TelprobeCase):
    """A tty is used by one program at a time."""

    def test_second_run_on_a_busy_device_ends_with_error_21(self):
        m = self.modem("expect ATZ\\r\\n\ndelay 1500\nsend OK\\r\\n\n")
        first = subprocess.Popen([self.program, "ATZ"], cwd=self.work, env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        # The first run holds the device once its command reached the modem.
        deadline = time.monotonic() + 20
        while m.received() != b"ATZ\r\n" and time.monotonic() < deadline:
            time.sleep(0.02)
        second = self.run_telprobe("ATZ")
        out, err = first.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual((first.returncode, out, err), (0, b"OK\n", b""))
        self.assertEqual(second.code, 21, second)
        self.assertEqual(second.stdout, b"")
        self.assertEqual(second.stderr,
                         ("telprobe: COM1: %s: in use by another program\n" % m.device).encode()
                         + b"Err 21: Modem not receiving\n")
        self.assertEqual(m.received(), b"ATZ\r\n")

    def test_device_is_free_again_after_a_run(self):
        m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\ndelay 5000\n")
        self.assertEqual(self.run_telprobe("ATZ").code, 0)
        fd = os.open(m.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)  # raises when still held
        finally:
            os.close(fd)
        m.kill()


class ErrorLog(TelprobeCase):
    """-E FILE appends: nothing another writer put there is overwritten."""

    NOT_RECEIVING = b"Err 21: Modem not receiving\n"
    # No modem on COM1: the device's note goes to handle 2, error 21 to the log.
    NO_DEVICE = rb"\Atelprobe: COM1: [^\n]*: No such file or directory\n\Z"

    def start(self, *args):
        return subprocess.Popen([self.program, *args], cwd=self.work, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def test_parallel_runs_keep_every_line(self):
        with open(self.work_file("shared.log"), "wb") as f:
            f.write(b"earlier\n")
        procs = [self.start("-Eshared.log", "ATZ") for _ in range(16)]
        codes = [p.wait(timeout=RUN_TIMEOUT) for p in procs]
        for p in procs:
            p.stderr.close()
        self.assertEqual(codes, [21] * 16)
        self.assertEqual(self.read_work("shared.log"), b"earlier\n" + self.NOT_RECEIVING * 16)

    def test_line_appended_during_a_wait_survives(self):
        m = self.modem("expect ATZ\\r\\n\nsilence\n")
        log = self.work_file("modem.log")
        with open(log, "wb") as f:
            f.write(b"earlier\n")
        proc = self.start("-T2", "-Emodem.log", "ATZ")
        deadline = time.monotonic() + 20
        while m.received() != b"ATZ\r\n" and time.monotonic() < deadline:
            time.sleep(0.02)
        with open(log, "ab") as f:
            f.write(b"another program\n")
        self.assertEqual(proc.wait(timeout=RUN_TIMEOUT), 30)
        proc.stderr.close()
        self.assertEqual(self.read_work("modem.log"),
                         b"earlier\nanother program\nErr 30: Telprobe aborted after command timeout\n")
        m.kill()

    def test_long_paths_are_kept_whole(self):
        deep = os.path.join(self.work, "d" * 100, "e" * 60)
        os.makedirs(deep)
        from_switch = os.path.join(deep, "switch.log")
        from_file = os.path.join(deep, "settings-file.log")
        self.assertGreater(len(from_switch), 180)
        r = self.run_telprobe("-E" + from_switch, "ATZ")
        self.assertEqual(r.code, 21, r)
        self.assertRegex(r.stderr, self.NO_DEVICE)
        self.write_ini(ini_text("[Telprobe Defaults]", "ErrorFile = " + from_file))
        r = self.run_telprobe("ATZ")
        self.assertEqual(r.code, 21, r)
        self.assertRegex(r.stderr, self.NO_DEVICE)
        self.assertEqual(sorted(os.listdir(deep)), ["settings-file.log", "switch.log"])
        for path in (from_switch, from_file):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), self.NOT_RECEIVING)


class OutputToAPipe(TelprobeCase):
    """Output to a pipe is buffered, yet reaches the reader before each wait."""

    def test_an_answer_reaches_the_reader_while_the_next_command_waits(self):
        m = self.modem("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n"
                       "expect ATI\\r\\n\nsilence\n")
        proc = subprocess.Popen([self.program, "-T2", "ATZ", "ATI"], cwd=self.work, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        got = b""
        deadline = time.monotonic() + 10
        while not got.endswith(b"OK\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            got += chunk
        # The wait for ATI's answer is still going on.
        waiting = proc.poll() is None
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual(got, b"ATZ\nOK\n")
        self.assertTrue(waiting, "the answer came only at the end")
        self.assertEqual((proc.returncode, out), (30, b"\n*** Modem didn't respond to \"ATI\" ***\n"),
                         err)
        m.kill()


if __name__ == "__main__":
    unittest.main()
