"""What a Linux user of serial tools expects beyond the modem exchange
itself: one program at a time on a device, the line trace of -D, and an
error log that loses nothing."""
import fcntl
import os
import re
import subprocess
import time
import unittest

from harness import RUN_TIMEOUT, TelprobeCase, ini_text

ANSWER_ATZ = "expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n"
TIME = rb"\d+ ms "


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


if __name__ == "__main__":
    unittest.main()
