"""TELPROBE.EXE under FreeDOS booted by QEMU: a real DOS kernel and
command interpreter, SeaBIOS, QEMU's 8259A and 16550, against the scripted
modem over QEMU's TCP serial line. Skipped, saying why, where QEMU, mtools
or the boot floppy is missing.
"""
import os
import subprocess
import sys
import unittest

import freedos
from dos_session import ScriptedModem, SessionTest
from test_dosbox import NOT_RECEIVING

WHY_NOT = freedos.missing()

# 64 KiB and a little more of 40-byte lines, so the last one is whole.
FLOOD_LINES = 1639
FLOOD_BYTES = FLOOD_LINES * 40


class ModemSession(SessionTest):
    """One FreeDOS session against one scripted modem (SCRIPT)."""

    SCRIPT = ""

    @classmethod
    def make_session(cls):
        s = freedos.FreeDosSession(images=("TELPROBE.EXE", "ERRTO.COM"))
        cls.modem = ScriptedModem(cls.SCRIPT, s.work)
        s.serial1 = "tcp:127.0.0.1:%d" % cls.modem.port
        return s

    @classmethod
    def setUpClass(cls):
        try:
            super().setUpClass()
        finally:
            cls.modem_code, cls.complaint = cls.modem.finish()
        cls.received = cls.modem.received()


@unittest.skipIf(WHY_NOT, WHY_NOT)
class FreeDosRuns(ModemSession):
    """The main cases, one after another in one boot."""

    SCRIPT = """
expect ATZ\\r\\n
send OK\\r\\n
expect ATI\\r\\n
send FREEDOS TEST MODEM\\r\\n\\r\\nOK\\r\\n
expect ATX\\r\\n
send OK\\r\\n
expect ATF\\r\\n
flood %d 40
send OK\\r\\n
silence
""" % FLOOD_BYTES

    OLD = b"[Telprobe Defaults]\r\nBaudRate = 2400\r\n"

    @classmethod
    def queue(cls, s):
        s.run("good", "TELPROBE ATZ ATI > GOOD.TXT")
        s.run("wrong_irq", "ERRTO IRQ.ERR TELPROBE.EXE -I5 ATZ > IRQ.TXT")
        s.run("wrong_addr", "ERRTO ADDR.ERR TELPROBE.EXE -A$2E8 ATZ > ADDR.TXT")
        s.run("after", "TELPROBE ATX > AFTER.TXT")
        s.run("flood", "TELPROBE -B115200 -T5 ATF > NUL")
        s.run("write", "ERRTO WRITE.ERR TELPROBE.EXE -W -B19200 > WRITE.TXT")
        s.line("COPY TELPROBE.INI WRITTEN.INI > NUL")
        s.line("ATTRIB +R TELPROBE.INI")
        s.run("read_only", "ERRTO RO.ERR TELPROBE.EXE -W -B300 > RO.TXT")

    def test_modem_answers(self):
        self.assertEqual(self.codes["good"], 0)
        self.assertEqual(self.lines("GOOD.TXT"), ["OK", "FREEDOS TEST MODEM", "", "OK"])

    def test_wrong_irq_or_address_sends_nothing(self):
        for name, prefix in (("wrong_irq", "IRQ"), ("wrong_addr", "ADDR")):
            with self.subTest(name):
                self.assertEqual(self.codes[name], 21)
                self.assertEqual(self.session.read(prefix + ".ERR"), NOT_RECEIVING)
                self.assertEqual(self.session.read(prefix + ".TXT"), b"")
        # Only what the good runs sent reached the modem: no stray byte in
        # front of ATX.
        self.assertEqual(self.modem_code, 0, self.complaint)
        self.assertEqual(self.received, b"ATZ\r\nATI\r\nATX\r\nATF\r\n")
        self.assertEqual((self.codes["after"], self.lines("AFTER.TXT")), (0, ["OK"]))

    def test_flood_at_115200_to_nul(self):
        self.assertEqual(self.codes["flood"], 0)

    def test_write_settings_then_read_only_file_stays(self):
        self.assertEqual(self.codes["write"], 0)
        self.assertEqual(self.session.read("WRITE.ERR"), b"TELPROBE.INI updated.\r\n")
        written = self.session.read("WRITTEN.INI")
        self.assertIn(b"BaudRate = 19200\r\n", written)
        self.assertEqual(self.codes["read_only"], 40)
        self.assertEqual(self.session.read("RO.ERR"), b"Err 40: Failed writing to B:\\TELPROBE.INI\r\n")
        self.assertEqual(self.session.read("TELPROBE.INI"), written)
        self.assertIn("R", self.session.attributes("TELPROBE.INI"))
        # Nothing left beside it.
        self.assertEqual(sorted(n for n in os.listdir(self.session.dir) if n.startswith("TELPROBE.")),
                         ["TELPROBE.EXE", "TELPROBE.INI"])


@unittest.skipIf(WHY_NOT, WHY_NOT)
class FreeDosAnswers(ModemSession):
    """Result mode and the SMS flow under FreeDOS: an ERROR ends a -R run
    with ERRORLEVEL 50 and its message, the SMS prompt is an answer and a
    text ending in ^Z goes out with 1Ah and no line end."""

    SCRIPT = """
expect ATD1\\r\\n
send ERROR\\r\\n
expect AT+CMGS=1\\r\\n
send \\r\\n>\\x20
expect Hello\\x1A
send \\r\\n+CMGS: 42\\r\\n\\r\\nOK\\r\\n
silence
"""

    @classmethod
    def queue(cls, s):
        s.run("result", "ERRTO RMODE.ERR TELPROBE.EXE -R ATD1 ATD2 > RMODE.TXT")
        s.run("sms", "TELPROBE AT+CMGS=1 Hello^Z > SMS.TXT")

    def test_result_mode_ends_at_the_error_with_errorlevel_50(self):
        self.assertEqual(self.codes["result"], 50)
        self.assertEqual(self.session.read("RMODE.ERR"), b'Err 50: Modem answered "ERROR" to "ATD1"\r\n')
        self.assertEqual(self.lines("RMODE.TXT"), ["ERROR"])

    def test_sms_prompt_is_an_answer(self):
        self.assertEqual(self.codes["sms"], 0)
        self.assertEqual(self.lines("SMS.TXT"), ["", "> ", "", "+CMGS: 42", "", "OK"])
        # ATD2 was never sent; the text went out with its 1Ah and no CR LF.
        self.assertEqual(self.modem_code, 0, self.complaint)
        self.assertEqual(self.received, b"ATD1\r\nAT+CMGS=1\r\nHello\x1a")


class CpuHogs:
    """A busy process pinned to each of the given host processors, beside
    what runs there."""

    def __init__(self, cpus):
        self.procs = [subprocess.Popen(["taskset", "-c", str(cpu), sys.executable, "-c", "while True: pass"])
                      for cpu in cpus]

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()


@unittest.skipIf(WHY_NOT, WHY_NOT)
class FloodsUnderLoad(ModemSession):
    """Ten floods in a row while QEMU runs on two host processors, each
    shared with a busy process. QEMU's line never pauses, and its I/O thread
    refills the UART while the processor thread drains it: an interrupt
    handler that let the next interrupt in before its own end nested twenty
    deep here, past the stubs' stack, and hung the machine. Every run must
    end, and since the driver leaves what the full receive buffer cannot
    take in the UART, nothing is lost."""

    RUNS = 10
    CPUS = sorted(os.sched_getaffinity(0))[-2:]
    SCRIPT = "".join("expect ATF%d\\r\\n\nflood %d 40\nsend OK\\r\\n\n" % (k, FLOOD_BYTES)
                     for k in range(RUNS)) + "silence\n"

    @classmethod
    def make_session(cls):
        s = super().make_session()
        s.cpus = ",".join(str(cpu) for cpu in cls.CPUS)
        s.timeout = 240
        return s

    @classmethod
    def queue(cls, s):
        for k in range(cls.RUNS):
            s.run("flood%d" % k, "TELPROBE -B115200 -T5 ATF%d > NUL" % k)

    @classmethod
    def setUpClass(cls):
        hogs = CpuHogs(cls.CPUS)
        try:
            super().setUpClass()
        finally:
            hogs.stop()

    def test_every_flood_ends_answered(self):
        self.assertEqual([self.codes["flood%d" % k] for k in range(self.RUNS)], [0] * self.RUNS)
        self.assertEqual(self.modem_code, 0, self.complaint)


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
