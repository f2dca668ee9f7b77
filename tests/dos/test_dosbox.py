"""TELPROBE.EXE and the DOS platform under DOSBox: against DOSBox's own
emulated modem, against the scripted modem over a nullmodem TCP line, and
the platform probe. Each class is one DOSBox session (or a few run side by
side); its tests check what the session's runs left behind.
"""
import os
import sys
import threading
import unittest

from dos_session import SessionTest, dos_lines
from dosbox import ScriptedModem, Session
from rts_far_end import RtsFarEnd

ERROR_LINE = b"Err %d: %s\r\n"
TIMEOUT_ERROR = ERROR_LINE % (30, b"Telprobe aborted after command timeout")
NOT_RECEIVING = ERROR_LINE % (21, b"Modem not receiving")


def timeout_line(command):
    return '*** Modem didn\'t respond to "%s" ***' % command


def ini_text(**changes):
    values = [("BaudRate", "9600"), ("ComPort", "1"), ("ComPortIRQ", "0"), ("ComPortAddr", "$0"),
              ("RxTimeout", "4"), ("DebugMode", "0"), ("ContinueMode", "0"), ("ErrorFile", "")]
    lines = ["[Telprobe Defaults]"] + ["%s = %s" % (k, changes.pop(k, v)) for k, v in values]
    assert not changes
    return "".join(line + "\r\n" for line in lines).encode()


def flood_lines(count, length=64):
    """The lines the scripted modem's flood step sends, without CR LF."""
    lines = []
    for k in range(count):
        letters = "".join(chr(ord("A") + (k + i) % 26) for i in range(length - 11))
        lines.append("%08d %s" % (k, letters))
    return lines


# The usage as TELPROBE.EXE writes it: CR LF line ends, the box line as
# code page 437's C4h, and the system's own reference to TELPROBE.TXT.
DOS_USAGE = b"".join(line + b"\r\n" for line in [
    b"",
    b"\xC4" * 14 + b"[ TelProbe - DOS commandline modem communications ]" + b"\xC4" * 14,
    b"Usage:",
    b"    TELPROBE [Switches] [Modem Commands]",
    b"",
    b"Switches:",
    b"   -P<port>, eg -P1 for COM1         -B<baudrate>, eg -B19200 for 19200 baud",
    b"   -I<irq>,  eg -I5 for IRQ5         -A<addr>,     eg -A$3E8 for port $3E8  ",
    b"   -T<secs>, eg -T2 for RxTimeout",
    b"   -E<File>, eg -Estdout for STDOUT, -Etelprobe.err for 'TELPROBE.ERR'",
    b"   -C[-] Continue mode on/[off]",
    b"   -W = Write settings to .INI",
    b"",
    b" If TELPROBE.INI is found in the same directory as TELPROBE.EXE then it is read",
    b" first. See TELPROBE.TXT for full details of switches and .ini file format. ",
    b"",
    b"Modem Commands:",
    b"  One or more commands to be sent to the modem. Each is sent on its own,",
    b"  and a response awaited before the next sent. Unless the command is +++ ",
    b"  it will be terminated by <CR><LF> automatically. Commands which include",
    b"  spaces must be inside quotes (\"\").",
    b"\xC4[v2.2]" + b"\xC4" * 43 + b"[ TelProbe modem tool 2026 ]\xC4",
])


class EmulatedModem(SessionTest):
    """DOSBox's modem on COM1 and COM2; error runs between good ones."""

    @classmethod
    def make_session(cls):
        # Each emulated modem also listens for telnet calls: two need two ports.
        return Session(serial1="modem", serial2="modem listenport:2323", images=("TELPROBE.EXE", "ERRTO.COM"))

    @classmethod
    def queue(cls, s):
        s.run("both", "TELPROBE ATZ ATI3 > BOTH.TXT")
        s.run("com2", "TELPROBE -P2 ATI3 > PORT2.TXT")
        s.run("no_uart", "ERRTO NOUART.ERR TELPROBE.EXE -A$2E8 ATZ > NOUART.TXT")
        s.run("again", "TELPROBE ATZ > AGAIN.TXT")
        s.run("trace", "TELPROBE -D -ETRACE.TXT ATZ > TRACEOUT.TXT")
        s.run("wrong_irq", "ERRTO IRQ.ERR TELPROBE.EXE -I5 ATZ > IRQ.TXT")
        s.run("usage", "ERRTO USAGE.ERR TELPROBE.EXE -? > USAGE.TXT")
        s.run("help", "ERRTO HELP.ERR TELPROBE.EXE --help > HELP.TXT")

    def test_every_line_the_modem_sent_in_order(self):
        self.assertEqual(self.codes["both"], 0)
        # The emulated modem echoes the command, answers, and echoes the LF
        # that followed the CR after its answer.
        self.assertEqual(dos_lines(self.session.read("BOTH.TXT")),
                         ["ATZ", "OK", "", "ATI3", "DosBox Emulated Modem Firmware V1.00", "", "OK"])

    def test_second_port(self):
        self.assertEqual(self.codes["com2"], 0)
        self.assertEqual(dos_lines(self.session.read("PORT2.TXT")),
                         ["ATI3", "DosBox Emulated Modem Firmware V1.00", "", "OK"])

    def test_wrong_address_or_irq_is_not_receiving(self):
        for name, prefix in (("no_uart", "NOUART"), ("wrong_irq", "IRQ")):
            with self.subTest(name):
                self.assertEqual(self.codes[name], 21)
                self.assertEqual(self.session.read(prefix + ".ERR"), NOT_RECEIVING)
                self.assertEqual(self.session.read(prefix + ".TXT"), b"")

    def test_next_run_after_an_error_works(self):
        # The failed run put vector and UART back: the port works again.
        self.assertEqual(self.codes["again"], 0)
        self.assertEqual(dos_lines(self.session.read("AGAIN.TXT")), ["ATZ", "OK"])


    def test_usage_bytes_and_no_gnu_options(self):
        self.assertEqual(self.codes["usage"], 0)
        self.assertEqual(self.session.read("USAGE.ERR"), DOS_USAGE)
        self.assertEqual(self.session.read("USAGE.TXT"), b"")
        # The system's switch letters are all there is on DOS.
        self.assertEqual(self.codes["help"], 12)
        self.assertEqual(self.session.read("HELP.ERR"),
                         ERROR_LINE % (12, b"Invalid switch : --help") + DOS_USAGE)

    def test_debug_trace_in_ticks(self):
        self.assertEqual(self.codes["trace"], 0)
        self.assertEqual(dos_lines(self.session.read("TRACEOUT.TXT")), ["ATZ", "OK"])
        trace = self.session.read("TRACE.TXT").split(b"\r\n")
        self.assertEqual(trace[-1], b"")
        self.assertRegex(trace[0], rb"^\d+ ticks > ATZ<CR><LF>$")
        for line in trace[1:-1]:
            self.assertRegex(line, rb"^\d+ ticks < ")
        self.assertTrue(trace[-2].endswith(b"OK<CR><LF>"), trace)


class AfterWrongIrq(SessionTest):
    """A run on the wrong IRQ never services the UART and must send nothing:
    a stray byte would reach the modem in front of the next run's ATZ."""

    @classmethod
    def make_session(cls):
        return Session(serial1="modem")

    @classmethod
    def queue(cls, s):
        s.run("wrong_irq", "TELPROBE -I5 ATZ > IRQ.TXT")
        s.run("next", "TELPROBE ATZ > NEXT.TXT")

    def test_next_run_works(self):
        self.assertEqual(self.codes["wrong_irq"], 21)
        self.assertEqual((self.codes["next"], self.lines("NEXT.TXT")), (0, ["ATZ", "OK"]))


def run_scripted(script, build, serial="serial1", **machine):
    """One session against one scripted modem; build(session) queues runs;
    machine passes core and cycles on to the Session. Returns (session,
    codes, modem exit code, modem complaint, bytes the modem received)."""
    session = Session(images=("TELPROBE.EXE", "ERRTO.COM"), **machine)
    modem = ScriptedModem(script, session.dir)
    setattr(session, serial, modem.serial())
    build(session)
    codes = session.start()
    code, complaint = modem.finish()
    return session, codes, code, complaint, modem.received()


def run_side_by_side(jobs):
    """Runs run_scripted(script, build, **machine) for each (name, script,
    build, machine) in jobs, each in a thread of its own; returns each
    name's result, or the exception it raised."""
    results = {}

    def worker(name, script, build, machine):
        try:
            results[name] = run_scripted(script, build, **machine)
        except BaseException as e:  # reported by the test that needs it
            results[name] = e

    threads = [threading.Thread(target=worker, args=job) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


class SideBySideSessions(unittest.TestCase):
    """Sessions run by run_side_by_side into cls.results."""

    results = {}

    @classmethod
    def tearDownClass(cls):
        for r in cls.results.values():
            if not isinstance(r, BaseException):
                r[0].cleanup()

    def result(self, name):
        """The session, exit codes and modem input of run name; the modem's
        script must have ended well."""
        r = self.results[name]
        if isinstance(r, BaseException):
            raise r
        session, codes, modem_code, complaint, received = r
        self.assertEqual(modem_code, 0, complaint)
        return session, codes, received


class ScriptedModemSessions(SideBySideSessions):
    """Three sessions side by side, each with its own scripted modem."""

    TIMEOUTS = """
expect ATZ\\r\\n
expect ATA\\r\\n
expect ATB\\r\\n
send OK\\r\\n
expect ATC\\r\\n
expect ATD\\r\\n
expect ATE\\r\\n
expect ATQ\\r\\n
silence
"""

    # A GSM operator list longer than a ShortString, then a GSM error result.
    LONG_LINE = ("+COPS: " + '(2,"OPERATOR",,"26201"),' * 14)[:300]

    DATA = """
expect ATF\\r\\n
send ATF\\r\\r\\nA\\xFFB\\xFF\\r\\nOK\\r\\n
expect ATX\\r\\n
flood 16384
send OK\\r\\n
expect AT+COPS=?\\r\\n
send %s\\r\\n+CME ERROR: 30\\r\\n
silence
""" % LONG_LINE

    SETTINGS = """
expect ATS\\r\\n
expect ATT\\r\\n
silence
"""

    @classmethod
    def setUpClass(cls):
        def timeouts(s):
            s.run("silent", "ERRTO SILENT.ERR TELPROBE.EXE -T1 ATZ > SILENT.TXT")
            s.run("some", "ERRTO SOME.ERR TELPROBE.EXE -T1 -C ATA ATB > SOME.TXT")
            s.run("all", "ERRTO ALL.ERR TELPROBE.EXE -T1 -C ATC ATD > ALL.TXT")
            s.write("APPEND.LOG", b"earlier\r\n\x1a")
            s.run("append", "TELPROBE -T1 -EAPPEND.LOG ATE > APPEND.TXT")
            s.run("new_file", "TELPROBE -T1 -ENEW.LOG ATQ > NEWFILE.TXT")

        def data(s):
            s.run("ff", "TELPROBE ATF > FF.TXT")
            s.run("flood", "TELPROBE -B115200 -T2 ATX > FLOOD.TXT")
            s.run("long", "TELPROBE AT+COPS=? > LONG.TXT")

        def settings(s):
            s.run("write", "ERRTO WRITE.ERR TELPROBE.EXE -W -T1 -C -B19200 > WRITE.TXT")
            s.run("ini_copy", "COPY TELPROBE.INI WRITTEN.INI > NUL")
            # Read back: RxTimeout 1 and ContinueMode on come from the file.
            s.run("read", "ERRTO READ.ERR TELPROBE.EXE ATS ATT > READ.TXT")

        cls.results = run_side_by_side(
            [("timeouts", cls.TIMEOUTS, timeouts, {}), ("data", cls.DATA, data, {}),
             ("settings", cls.SETTINGS, settings, {})])

    def test_silence_times_out(self):
        s, codes, received = self.result("timeouts")
        self.assertEqual(codes["silent"], 30)
        self.assertEqual(dos_lines(s.read("SILENT.TXT")), ["", timeout_line("ATZ")])
        self.assertEqual(s.read("SILENT.ERR"), TIMEOUT_ERROR)
        self.assertTrue(received.startswith(b"ATZ\r\nATA\r\nATB\r\n"), received)

    def test_continue_mode_counts_the_answered(self):
        s, codes, _ = self.result("timeouts")
        self.assertEqual(codes["some"], 30)
        self.assertEqual(dos_lines(s.read("SOME.TXT")), ["", timeout_line("ATA"), "OK"])
        self.assertEqual(s.read("SOME.ERR"), ERROR_LINE % (30, b"Some modem commands timed out"))
        self.assertEqual(codes["all"], 31)
        self.assertEqual(dos_lines(s.read("ALL.TXT")), ["", timeout_line("ATC"), "", timeout_line("ATD")])
        self.assertEqual(s.read("ALL.ERR"), ERROR_LINE % (31, b"All modem commands timed out"))

    def test_error_file_is_appended_or_created(self):
        s, codes, _ = self.result("timeouts")
        self.assertEqual((codes["append"], codes["new_file"]), (30, 30))
        # The end-of-file mark is cut so the new text follows the old.
        self.assertEqual(s.read("APPEND.LOG"), b"earlier\r\n" + TIMEOUT_ERROR)
        self.assertEqual(s.read("NEW.LOG"), TIMEOUT_ERROR)
        # The time-out line stays on handle 1.
        self.assertEqual(dos_lines(s.read("APPEND.TXT")), ["", timeout_line("ATE")])

    def test_received_ff_arrives_as_hash(self):
        s, codes, _ = self.result("data")
        self.assertEqual(codes["ff"], 0)
        self.assertEqual(dos_lines(s.read("FF.TXT")), ["ATF", "A#B#", "OK"])

    def test_flood_at_115200_loses_nothing(self):
        s, codes, _ = self.result("data")
        self.assertEqual(codes["flood"], 0)
        got = dos_lines(s.read("FLOOD.TXT"))
        expected = flood_lines(256) + ["OK"]
        self.assertEqual(len(got), len(expected))
        for k, (g, e) in enumerate(zip(got, expected)):
            self.assertEqual(g, e, "line %d" % k)

    def test_long_line_whole_and_gsm_error_result(self):
        s, codes, _ = self.result("data")
        self.assertEqual(codes["long"], 0)
        self.assertEqual(dos_lines(s.read("LONG.TXT")), [self.LONG_LINE, "+CME ERROR: 30"])

    def test_settings_written_byte_exact_and_read_back(self):
        s, codes, received = self.result("settings")
        self.assertEqual(codes["write"], 0)
        self.assertEqual(s.read("WRITE.ERR"), b"TELPROBE.INI updated.\r\n")
        self.assertEqual(s.read("WRITTEN.INI"), ini_text(BaudRate="19200", RxTimeout="1", ContinueMode="1"))
        # Continue mode and the 1-second time-out came from the file.
        self.assertEqual(codes["read"], 31)
        self.assertEqual(dos_lines(s.read("READ.TXT")), ["", timeout_line("ATS"), "", timeout_line("ATT")])
        self.assertEqual(received, b"ATS\r\nATT\r\n")


class WhatTheModemAnswered(SideBySideSessions):
    """Result mode, the SMS prompt, NO DIALTONE and a rate the UART cannot
    make, two sessions side by side."""

    RESULT = """
expect ATD1\\r\\n
send ERROR\\r\\n
silence 2000
"""

    # The prompt without a line end, the text after it ending in one 1Ah
    # byte, then a dial answered in V.250's words.
    SMS = """
expect AT+CMGS=1\\r\\n
send \\r\\n>\\x20
expect Hello\\x1A
send \\r\\n+CMGS: 42\\r\\n\\r\\nOK\\r\\n
expect ATDT5551234\\r\\n
send NO DIALTONE\\r\\n
silence
"""

    @classmethod
    def setUpClass(cls):
        def result(s):
            s.run("result", "ERRTO RMODE.ERR TELPROBE.EXE -R ATD1 ATD2 > RMODE.TXT")
            s.run("rate", "ERRTO RATE.ERR TELPROBE.EXE -B230400 AT > RATE.TXT")
            # The same rate from the settings file: the port stays closed.
            s.write("HIGH.INI", b"[Telprobe Defaults]\r\nBaudRate = 230400\r\n")
            s.run("copy", "COPY HIGH.INI TELPROBE.INI > NUL")
            s.run("high", "ERRTO HIGH.ERR TELPROBE.EXE AT > HIGH.TXT")

        def sms(s):
            s.run("sms", "TELPROBE AT+CMGS=1 Hello^Z > SMS.TXT")
            s.run("dial", "TELPROBE -T10 ATDT5551234 > DIAL.TXT")

        cls.results = run_side_by_side(
            [("result", cls.RESULT, result, {}), ("sms", cls.SMS, sms, {})])

    def test_result_mode_ends_at_the_error_with_errorlevel_50(self):
        s, codes, received = self.result("result")
        self.assertEqual(codes["result"], 50)
        self.assertEqual(s.read("RMODE.ERR"), b'Err 50: Modem answered "ERROR" to "ATD1"\r\n')
        self.assertEqual(dos_lines(s.read("RMODE.TXT")), ["ERROR"])
        # The second command was never sent.
        self.assertEqual(received, b"ATD1\r\n")

    def test_a_rate_above_115200_is_error_13(self):
        s, codes, _ = self.result("result")
        self.assertEqual(codes["rate"], 13)
        self.assertEqual(s.read("RATE.ERR"),
                         ERROR_LINE % (13, b"Invalid baud rate specifier : -B230400") + DOS_USAGE)
        self.assertEqual((codes["high"], s.read("HIGH.ERR")), (21, NOT_RECEIVING))

    def test_sms_prompt_and_no_dialtone_are_answers(self):
        s, codes, received = self.result("sms")
        self.assertEqual(codes["sms"], 0)
        self.assertEqual(dos_lines(s.read("SMS.TXT")), ["", "> ", "", "+CMGS: 42", "", "OK"])
        self.assertEqual(codes["dial"], 0)
        self.assertEqual(dos_lines(s.read("DIAL.TXT")), ["NO DIALTONE"])
        self.assertEqual(received, b"AT+CMGS=1\r\nHello\x1aATDT5551234\r\n")


@unittest.skipUnless(os.geteuid() == 0, "needs root to run DOSBox as another user")
class WriteProtectedSettings(SessionTest):
    """-W on a settings file the DOS program may not write: error 40 and
    the file as it was, nothing left beside it."""

    OLD = b"[Telprobe Defaults]\r\nBaudRate = 2400\r\n"

    @classmethod
    def make_session(cls):
        return Session(images=("TELPROBE.EXE", "ERRTO.COM"), user="nobody")

    @classmethod
    def queue(cls, s):
        s.write("TELPROBE.INI", cls.OLD)
        # The host's permissions are what DOSBox's DOS goes by.
        os.chmod(os.path.join(s.dir, "TELPROBE.INI"), 0o444)
        s.run("write", "ERRTO W.ERR TELPROBE.EXE -W -B300 > W.TXT")

    def test_read_only_file_is_not_replaced(self):
        s = self.session
        self.assertEqual(self.codes["write"], 40, s.log)
        self.assertEqual(s.read("W.ERR"), b"Err 40: Failed writing to C:\\TELPROBE.INI\r\n")
        self.assertEqual(s.read("TELPROBE.INI"), self.OLD)
        self.assertEqual(sorted(n for n in os.listdir(s.dir) if n.upper().startswith("TELPROBE.")),
                         ["TELPROBE.EXE", "TELPROBE.INI"])


class BurstOnASlowMachine(SideBySideSessions):
    """64 KiB of 64-byte lines at 115200 baud on a slow machine (core=normal
    at 2500 and 2750 cycles a millisecond, one session each, side by side).
    The machine is too slow to keep every byte, but the receiver must go on
    to the end of the burst: a line whose LF was lost runs into the next,
    and such a merged line must not swallow the rest (the way the receiver
    once seemed to stop for good at these speeds)."""

    BURST = 64 * 1024
    SCRIPT = "expect ATZ\\r\\n\nflood %d\nsend OK\\r\\n\nsilence\n" % BURST
    CYCLES = (2500, 2750)

    @classmethod
    def setUpClass(cls):
        def burst(s):
            s.run("burst", "TELPROBE -B115200 -T5 ATZ > BURST.TXT")

        cls.results = run_side_by_side(
            [(cycles, cls.SCRIPT, burst, dict(core="normal", cycles=cycles)) for cycles in cls.CYCLES])

    def test_burst_received_to_its_end(self):
        last_lines = flood_lines(self.BURST // 64)[-16:]
        for cycles in self.CYCLES:
            with self.subTest(cycles=cycles):
                session, codes, _ = self.result(cycles)
                got = dos_lines(session.read("BURST.TXT") or b"")
                self.assertTrue(got, "nothing received")
                # The final OK, or (when a byte of it was lost) the time-out
                # after what is left of the burst's last kilobyte.
                if codes["burst"] == 0:
                    self.assertEqual(got[-1], "OK")
                else:
                    self.assertEqual(codes["burst"], 30)
                    self.assertEqual(got[-1], timeout_line("ATZ"))
                tail = "\r\n".join(got[-40:])
                self.assertTrue(any(line[:8] in tail for line in last_lines),
                                "the end of the burst never arrived: %r" % tail[-300:])


class RtsFlowControl(SessionTest):
    """64 KiB of 40-byte lines at 115200 baud from a far end that sends only
    while RTS is high, to a program that BUSY holds off for 4 ticks of every
    6 while its interrupts are served: the receive buffer fills, RTS stays
    low until the program has caught up, and nothing is lost."""

    LINES = flood_lines(1639, 40)

    @classmethod
    def make_session(cls):
        cls.far = RtsFarEnd(b"ATZ\r\n", "".join(line + "\r\n" for line in cls.LINES).encode(), b"OK\r\n")
        return Session(serial1=cls.far.serial(), images=("TELPROBE.EXE", "BUSY.COM"))

    @classmethod
    def queue(cls, s):
        s.run("busy", "BUSY 4 6")
        s.run("flood", "TELPROBE -B115200 -T5 ATZ > FLOOD.TXT")

    def test_flood_arrives_whole(self):
        self.far.finish()
        self.assertEqual(self.codes["busy"], 0)
        got = self.lines("FLOOD.TXT")
        self.assertEqual(self.codes["flood"], 0, got[-3:])
        self.assertEqual(len(got), len(self.LINES) + 1)
        for k, (g, e) in enumerate(zip(got, self.LINES + ["OK"])):
            self.assertEqual(g, e, "line %d" % k)
        # The far end was held off for longer than a drain takes: the
        # buffer did fill.
        self.assertGreater(self.far.longest_hold, 0.05)


class CtrlBreakDuringAWait(SessionTest):
    """Ctrl-Break in the middle of a wait ends the run at once with exit code
    255, the UART quiet, the IRQ masked and the vectors put back. DOSBox run
    headless cannot type the key: INTLATER raises INT 1Bh, as the BIOS does
    for it, from the timer tick a second later. In command mode DOSBox's
    modem never answers "+++", so only the break can end a -T0 wait."""

    @classmethod
    def make_session(cls):
        return Session(images=("TELPROBE.EXE", "INTLATER.COM", "PROBE.COM"))

    @classmethod
    def queue(cls, s):
        s.run("regs_before", "PROBE REGS > REGS.TXT")
        s.run("hook", "INTLATER 18 $1B")
        s.run("endless", "TELPROBE -T0 +++ > ENDLESS.TXT")
        s.run("regs_after", "PROBE REGS >> REGS.TXT")
        s.run("hook2", "INTLATER 18 $1B")
        s.run("timed", "TELPROBE -T20 +++ > TIMED.TXT")
        s.run("regs_timed", "PROBE REGS >> REGS.TXT")
        s.run("after", "TELPROBE ATZ > AFTER.TXT")

    def test_wait_ends_with_255(self):
        self.assertEqual((self.codes["hook"], self.codes["hook2"]), (0, 0))
        self.assertEqual((self.codes["endless"], self.codes["timed"]), (255, 255))
        # Ended inside the wait: no time-out line.
        for name in ("ENDLESS.TXT", "TIMED.TXT"):
            self.assertEqual(self.session.read(name), b"", name)

    def test_uart_irq_and_vectors_put_back(self):
        before, *after = [dict(f.split("=") for f in line.split() if "=" in f)
                          for line in dos_lines(self.session.read("REGS.TXT"))]
        self.assertEqual(len(after), 2)
        for dump in after:
            self.assertEqual((dump["IER"], dump["ISR"]), ("0", "0"))
            for key in ("IMR", "INT0C", "INT1B"):
                self.assertEqual(dump[key], before[key], key)
        self.assertEqual((self.codes["after"], dos_lines(self.session.read("AFTER.TXT"))), (0, ["ATZ", "OK"]))


class InterruptOnAnEmptyBus(SessionTest):
    """An interrupt on the port's IRQ while no UART is at its address (a
    removed card): every register reads FFh, and the handler must stop at
    once instead of draining a receiver that never empties. INTLATER raises
    the IRQ's vector at the next tick, while the first send waits its 2
    ticks for the port's interrupt in vain."""

    @classmethod
    def make_session(cls):
        return Session(images=("TELPROBE.EXE", "ERRTO.COM", "INTLATER.COM"))

    @classmethod
    def queue(cls, s):
        s.run("hook", "INTLATER 1 $0C")
        s.run("empty", "ERRTO EMPTY.ERR TELPROBE.EXE -A$2E8 -I4 ATZ > EMPTY.TXT")
        s.run("after", "TELPROBE ATZ > AFTER.TXT")

    def test_run_ends_not_receiving(self):
        self.assertEqual((self.codes["hook"], self.codes["empty"]), (0, 21))
        self.assertEqual(self.session.read("EMPTY.ERR"), NOT_RECEIVING)
        self.assertEqual((self.codes["after"], self.lines("AFTER.TXT")), (0, ["ATZ", "OK"]))


class LittleMemory(SessionTest):
    """DOS gives a COM-style program SP = FFFEh whatever the size of its
    block: a block too small for storage and stack must end the run with
    run-time error 203 before anything past the block is touched, and DOS's
    memory chain must stay whole for the next program. LOADFIX takes memory
    away (632 KiB free at start in this configuration)."""

    @classmethod
    def make_session(cls):
        return Session(images=("TELPROBE.EXE", "ERRTO.COM"))

    @classmethod
    def queue(cls, s):
        # ERRTO itself keeps 64 KiB: 632 - 64 - 456 - 67 leaves 45 KiB, room
        # for the image (at most 40 KiB) and the report, not for storage,
        # buffers and stack.
        s.run("low", "ERRTO LOW.ERR Z:\\LOADFIX.COM -456 Z:\\LOADFIX.COM -67 TELPROBE.EXE -T1 ATZ > LOW.TXT")
        s.run("low_plain", "LOADFIX -520 LOADFIX -70 TELPROBE.EXE -T1 ATZ > PLAIN.TXT")
        s.run("next", "TELPROBE ATZ > NEXT.TXT")
        # About 60 KiB: enough for image, storage, buffers and stack (about 53 KiB).
        s.run("enough", "ERRTO ENOUGH.ERR Z:\\LOADFIX.COM -456 Z:\\LOADFIX.COM -50 TELPROBE.EXE ATZ > ENOUGH.TXT")

    def test_too_little_memory_is_run_time_error_203(self):
        self.assertEqual(self.session.read("LOW.ERR"), b"Runtime error 203: out of memory\r\n")
        for name in ("LOW.TXT", "PLAIN.TXT"):
            self.assertNotIn(b"ATZ", self.session.read(name), name)

    def test_next_program_runs(self):
        self.assertEqual(self.codes["next"], 0)
        self.assertEqual(dos_lines(self.session.read("NEXT.TXT")), ["ATZ", "OK"])

    def test_enough_memory_runs(self):
        self.assertEqual(self.session.read("ENOUGH.ERR"), b"")
        self.assertIn(b"ATZ\r\nOK\r\n", self.session.read("ENOUGH.TXT"))


class MemorySweep(SessionTest):
    """From about 38 to 60 KiB free in 1 KiB steps (ERRTO keeps 64 KiB,
    LOADFIX takes the rest away; PROBE MEM shows the block each step gives):
    every run either refuses with run-time error 203 before it touches the
    port, or works. A run that sends but cannot keep the answer (a heap too
    small for the receive buffer) is the fault this rules out. LOADFIX
    hides the exit code: the output tells."""

    # LOADFIX sizes for 60 down to 38 KiB free, about, in this configuration.
    SIZES = range(508, 531)
    REFUSED = b"Runtime error 203: out of memory\r\n"

    @classmethod
    def make_session(cls):
        return Session(images=("TELPROBE.EXE", "ERRTO.COM", "PROBE.COM"))

    @classmethod
    def queue(cls, s):
        for n in cls.SIZES:
            s.line("ERRTO P%d.ERR Z:\\LOADFIX.COM -%d PROBE.COM MEM > P%d.TXT" % (n, n, n))
            s.line("ERRTO M%d.ERR Z:\\LOADFIX.COM -%d TELPROBE.EXE -T1 ATZ > M%d.TXT" % (n, n, n))
        s.run("next", "TELPROBE ATZ > NEXT.TXT")

    def test_every_run_refuses_or_works(self):
        image = os.path.getsize(os.path.join(self.session.dir, "TELPROBE.EXE"))
        outcomes = []
        for n in self.SIZES:
            block = int(self.session.read("P%d.TXT" % n).split(b"BLOCK=")[1].split(b"\r\n")[0])
            err = self.session.read("M%d.ERR" % n)
            out = self.session.read("M%d.TXT" % n)
            if b"ATZ\r\nOK\r\n" in out:
                self.assertEqual(err, b"", block)
                outcomes.append((block, "works"))
            else:
                # Refused before anything was sent; silently when the block
                # leaves the report no room beside the image.
                self.assertNotIn(b"ATZ", out, block)
                self.assertEqual(err, self.REFUSED if block >= image + 0x100 + 1024 else b"", block)
                outcomes.append((block, "refused"))
        blocks = [b for b, _ in outcomes]
        self.assertLess(min(blocks), 39 * 1024)
        self.assertGreater(max(blocks), 60 * 1024)
        # Refusals below, working runs above, one switch in between.
        ordered = [o for _, o in sorted(outcomes)]
        switch = ordered.index("works")
        self.assertEqual(ordered, ["refused"] * switch + ["works"] * (len(ordered) - switch), outcomes)
        self.assertEqual((self.codes["next"], self.lines("NEXT.TXT")), (0, ["ATZ", "OK"]))


class Probe(SessionTest):
    """The platform layer's own checks, and the Ctrl-Break handler."""

    @classmethod
    def make_session(cls):
        return Session(images=("PROBE.COM", "TELPROBE.EXE"))

    @classmethod
    def queue(cls, s):
        s.run("regs_before", "PROBE REGS > REGS.TXT")
        s.run("self", 'PROBE SELF "a  b"\tc > SELF.TXT')
        s.run("break", "PROBE BREAK > BREAK.TXT")
        s.run("after", "TELPROBE ATZ > AFTER.TXT")
        s.run("regs_after", "PROBE REGS >> REGS.TXT")
        # In command mode the modem ignores "+" and so never answers +++.
        s.run("timeout", "TELPROBE -T1 ATZ +++ > TIMEOUT.TXT")
        s.run("regs_timeout", "PROBE REGS >> REGS.TXT")

    def registers(self):
        """One dict of the 8259A and COM1 registers per REGS dump."""
        dumps = []
        for line in dos_lines(self.session.read("REGS.TXT")):
            fields = dict(f.split("=") for f in line.split() if "=" in f)
            dumps.append(fields)
        return dumps

    def test_uart_quiet_and_vector_restored_after_each_run(self):
        self.assertEqual(self.codes["after"], 0)
        self.assertEqual(self.codes["timeout"], 30)
        before, *after_runs = self.registers()
        self.assertEqual(len(after_runs), 2)
        for dump in after_runs:
            self.assertEqual(dump["IER"], "0")
            self.assertEqual(dump["IMR"], before["IMR"])
            self.assertEqual(dump["INT0C"], before["INT0C"])
            self.assertEqual(dump["ISR"], "0")

    def test_platform_checks(self):
        lines = dos_lines(self.session.read("SELF.TXT"))
        self.assertEqual([l for l in lines if not l.startswith("ok ")], ["all ok"])
        self.assertEqual(self.codes["self"], 0)

    def test_ctrl_break_terminates_with_255(self):
        self.assertEqual(self.codes["break"], 255)
        self.assertEqual(dos_lines(self.session.read("BREAK.TXT")), ["raising INT 23h"])
        self.assertEqual((self.codes["after"], dos_lines(self.session.read("AFTER.TXT"))), (0, ["ATZ", "OK"]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
