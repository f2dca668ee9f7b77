"""What a Linux user of serial tools expects beyond the modem exchange
itself: each argument whole, one program at a time on a device, the line
trace of -D, and an error log that loses nothing."""
import fcntl
import grp
import os
import pwd
import re
import select
import socket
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
            # An empty argument (a script's empty variable) is skipped: the
            # commands after it are sent.
            (["ATZ", "", "ATDT5551234"], [("ATZ", "OK"), ("ATDT5551234", "CONNECT")], 0,
             b"OK\nCONNECT\n"),
            (["", "-T3", "", "ATZ", ""], [("ATZ", "OK")], 0, b"OK\n"),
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
        r = self.run_telprobe("ATZ", "", "A" * 256)
        self.assertEqual((r.code, r.stdout), (1, b""), r)
        self.assertEqual(r.stderr, b"telprobe: argument 3 is too long (256 characters, at most 255)\n")
        # Nothing reached the modem, and the line as a whole has no limit.
        self.assertEqual(m.received(), b"")
        m.kill()
        m = self.modem("expect %s\\r\\n\nsend OK\\r\\n\nexpect %s\\r\\n\nsend OK\\r\\n\n"
                       % ("A" * 255, "B" * 255))
        r = self.run_telprobe("-T8", "A" * 255, "B" * 255)
        self.assertEqual((r.code, r.stderr), (0, b""), r)


class ErrorFileName(TelprobeCase):
    """-E takes only a name that the settings file can keep, so that -W
    saves what the next run reads back."""

    def test_longest_name_round_trips_through_the_settings_file(self):
        name = os.path.join(self.work, "e" * (243 - len(self.work) - 1))
        self.assertEqual(len(name), 243)
        r = self.run_telprobe("-W", "-E" + name)
        self.assertEqual((r.code, r.stderr), (0, b""), r)
        r = self.run_telprobe("ATZ")
        self.assertEqual(r.code, 21, r)
        with open(name, "rb") as f:
            self.assertEqual(f.read(), b"TELPROBE.INI updated.\nErr 21: Modem not receiving\n")

    def test_name_the_settings_file_cannot_keep_is_refused(self):
        prefix = "telprobe: argument 2: the error file's name "
        cannot_keep = "holds a CR, LF or 1Ah byte, which the settings file cannot keep"
        cases = [
            ("e" * 244, "is longer than the 243 characters the settings file can keep"),
            ("err\r.log", cannot_keep), ("err\n.log", cannot_keep), ("err\x1a.log", cannot_keep),
        ]
        self.write_ini(ini_text("[Telprobe Defaults]", "BaudRate = 2400"))
        for name, reason in cases:
            for spelling in ("-E", "/e:"):
                with self.subTest(name=name, spelling=spelling):
                    r = self.run_telprobe("-W", spelling + name, "ATZ")
                    self.assertEqual((r.code, r.stdout, r.stderr),
                                     (1, b"", (prefix + reason + "\n").encode()))
                    self.assertEqual(self.read_ini(), ini_text("[Telprobe Defaults]", "BaudRate = 2400"))
                    self.assertEqual(os.listdir(self.work), [])


@unittest.skipUnless(os.geteuid() == 0, "needs root to own links as another user")
class ErrorFileLink(TelprobeCase):
    """A symbolic link to the error file is followed only where the kernel's
    protected_symlinks rule would follow it, whatever the sysctl says: in a
    world-writable sticky directory only a link of the user's own or of the
    directory's owner. Run as root in a mount namespace of its own, with a
    file of the test's over /etc/passwd, the file an attacker aims at."""

    PASSWD = b"root:x:0:0:root:/root:/bin/sh\n"
    NOBODY = pwd.getpwnam("nobody").pw_uid
    REFUSED = ": not followed: a symbolic link of another user in a world-writable sticky directory " \
              "(errors go to standard error)\n"

    def setUp(self):
        super().setUp()
        if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespaces here")
        self.passwd = os.path.join(self.root, "passwd")
        os.chmod(self.root, 0o755)

    def run_with_passwd(self, *args):
        script = 'mount --bind "$1" /etc/passwd && shift && exec "$@"'
        proc = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                               "sh", self.passwd, self.program, *args],
                              cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=RUN_TIMEOUT)
        return proc.returncode, proc.stderr

    def test_links_in_shared_directories(self):
        usage = self.usage()
        nothing_to_do = b"Err 14: Nothing to do (no modem commands specified)!\n" + usage
        cases = [
            # (directory's mode and owner, link's owner, where -E points, followed)
            (0o1777, 0, self.NOBODY, "modem.log", False),
            (0o1777, 0, self.NOBODY, "etc/passwd", False),  # a link on the way
            (0o1777, 0, 0, "modem.log", True),  # the user's own
            (0o1777, self.NOBODY, self.NOBODY, "modem.log", True),  # the directory owner's
            (0o0777, 0, self.NOBODY, "modem.log", True),  # no sticky bit
            (0o1775, 0, self.NOBODY, "modem.log", True),  # not world-writable
        ]
        for n, (mode, dir_owner, link_owner, name, followed) in enumerate(cases):
            with self.subTest(mode=oct(mode), dir_owner=dir_owner, link_owner=link_owner, name=name):
                with open(self.passwd, "wb") as f:
                    f.write(self.PASSWD)
                shared = os.path.join(self.root, "shared%d" % n)
                os.mkdir(shared)
                os.chown(shared, dir_owner, 0)
                os.chmod(shared, mode)
                link = os.path.join(shared, name.split("/")[0])
                os.symlink("/etc/passwd" if name == "modem.log" else "/etc", link)
                os.lchown(link, link_owner, 0)
                target = os.path.join(shared, name)
                code, err = self.run_with_passwd("-E" + target)
                self.assertEqual(code, 14)
                with open(self.passwd, "rb") as f:
                    passwd = f.read()
                if followed:
                    self.assertEqual((err, passwd), (b"", self.PASSWD + nothing_to_do))
                else:
                    self.assertEqual((err, passwd),
                                     (b"telprobe: " + target.encode() + self.REFUSED.encode()
                                      + nothing_to_do, self.PASSWD))


class GnuOptions(TelprobeCase):
    """--help and --version as GNU tools have them; the switch letters stay."""

    def test_help_is_the_usage_on_standard_output(self):
        usage = self.usage()
        self.assertIn(b" See 'man telprobe' for switches, ports and where", usage)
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
        # The group is named only when joining it would let the user open
        # the device: read and write for the group.
        cases = [("dialout", 0o660, True), ("tty", 0o620, False), ("dialout", 0o600, False)]
        if os.geteuid() != 0:
            # A user cannot give a device away; root may open anything.
            cases = [(None, 0, False)]
        for group, mode, hinted in cases:
            with self.subTest(group=group, mode=oct(mode)):
                m = self.modem("silence 3000\n")
                preexec = None
                if group is not None:
                    # A serial device as Debian has it, and a user outside its group.
                    os.chown(m.device, 0, grp.getgrnam(group).gr_gid)
                    for d in (self.root, self.bin_dir, self.work):
                        os.chmod(d, 0o755)
                    preexec = lambda: (os.setgroups([]), os.setgid(65534), os.setuid(65534))
                os.chmod(m.device, mode)
                name = grp.getgrgid(os.stat(m.device).st_gid).gr_name
                hint = (" (the device is for the group %s: sudo usermod -aG %s $USER, "
                        "then log in again)" % (name, name)) if hinted else ""
                proc = subprocess.run([self.program, "ATZ"], cwd=self.work, env=self.env,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=RUN_TIMEOUT, preexec_fn=preexec)
                self.assertEqual((proc.returncode, proc.stdout), (21, b""), proc)
                self.assertEqual(proc.stderr,
                                 ("telprobe: COM1: %s: Permission denied%s\n" % (m.device, hint)).encode()
                                 + b"Err 21: Modem not receiving\n")
                m.kill()


class DebugTrace(TelprobeCase):
    """-D writes what went over the line to the error stream."""

    def head(self, port=1):
        """The trace's first lines: no settings file in the test's places,
        then the port's device."""
        return (TIME + rb"- settings file: none found\n" + TIME + b"- COM%d: " % port +
                re.escape(self.env["TELPROBE_COM%d" % port].encode()) + rb" \(TELPROBE_COM%d\)\n" % port)

    def test_trace_holds_every_byte_in_order_and_output_is_unchanged(self):
        script = ("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n"
                  "expect ATI\\r\\n\nsend \\xFF\\x00x\\r\\n\nsend OK\\r\\n\n")
        self.modem(script)
        plain = self.run_telprobe("ATZ", "ATI")
        self.assertEqual((plain.code, plain.stderr), (0, b""), plain)
        self.modem(script)
        traced = self.run_telprobe("-D", "ATZ", "ATI")
        self.assertEqual((traced.code, traced.stdout), (0, plain.stdout), traced)
        expected = [rb"- settings file: none found", b"- COM1: %s (TELPROBE_COM1)" % self.env["TELPROBE_COM1"].encode(),
                    rb"> ATZ<CR><LF>", rb"< ATZ<CR><CR><LF>", rb"< OK<CR><LF>",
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
        self.assertRegex(r.stderr, rb"\A" + self.head() + TIME + rb"> ATZ<CR><LF>\n" + TIME +
                         rb"< A \[time-out\]\nErr 30: Telprobe aborted after command timeout\n\Z")
        m.kill()

    def test_trace_follows_the_error_destination(self):
        self.modem(ANSWER_ATZ)
        r = self.run_telprobe("-D", "-Etrace.log", "ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"ATZ\nOK\n", b""), r)
        self.assertRegex(self.read_work("trace.log"),
                         rb"\A" + self.head() + TIME + rb"> ATZ<CR><LF>\n" + TIME + rb"< ATZ<CR><CR><LF>\n" +
                         TIME + rb"< OK<CR><LF>\n\Z")

    def test_trace_names_the_settings_file_read_and_the_one_written(self):
        # Beside the program, the user's own, none: -W writes the first
        # there is, else the user's.
        beside, user = os.path.realpath(self.ini_path), self.user_ini
        for place, read in ((beside, b" read: " + beside.encode()), (user, b" read: " + user.encode()),
                            (None, b": none found")):
            with self.subTest(place=place):
                for path in (beside, user):
                    if os.path.exists(path):
                        os.remove(path)
                if place:
                    os.makedirs(os.path.dirname(place), exist_ok=True)
                    with open(place, "wb") as f:
                        f.write(ini_text("[Telprobe Defaults]", "ComPort = 2"))
                r = self.run_telprobe("-D", "-W")
                self.assertEqual(r.code, 0, r)
                self.assertRegex(r.stderr, rb"\A" + TIME + b"- settings file" + re.escape(read) + b"\n" +
                                 TIME + b"- settings file written: " + re.escape((place or user).encode()) +
                                 rb"\nTELPROBE.INI updated.\n\Z")

    def test_trace_names_a_settings_file_it_could_not_read(self):
        os.makedirs(os.path.dirname(self.user_ini))
        os.mkfifo(self.user_ini)
        self.modem(ANSWER_ATZ)
        r = self.run_telprobe("-D", "ATZ")
        self.assertEqual((r.code, r.stdout), (0, b"ATZ\nOK\n"), r)
        # The reason line, then the trace that names the file again.
        self.assertRegex(r.stderr, rb"\Atelprobe: " + re.escape(self.user_ini.encode()) +
                         rb": not a regular file\n" + TIME + rb"- settings file not read: " +
                         re.escape(self.user_ini.encode()) + rb"\n" + TIME + rb"- COM1: ")

    def test_trace_names_the_tcp_peer_before_the_reason_it_failed(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            peer = "tcp:127.0.0.1:%d" % s.getsockname()[1]
        self.env["TELPROBE_COM2"] = peer
        r = self.run_telprobe("-D", "-P2", "ATZ")
        self.assertEqual((r.code, r.stdout), (21, b""), r)
        self.assertRegex(r.stderr, rb"\A" + self.head(2) + rb"telprobe: COM2: " + re.escape(peer.encode()) +
                         rb": Connection refused\nErr 21: Modem not receiving\n\Z")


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
