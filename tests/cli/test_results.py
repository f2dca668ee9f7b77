"""What the modem answered, for scripts, end to end against the scripted
modem: result mode and its codes, the SMS prompt and texts ending in Ctrl-Z,
V.250's NO DIALTONE, line rates the UART cannot make, and --json."""
import json
import re

from harness import TelprobeCase, ini_text, DEFAULT_INI_LINES, expected_ini, reason_line

# Every final result that is a failure in result mode, and its exit code.
RESULT_CODES = (
    ("ERROR", 50),
    ("+CME ERROR: 10", 51),
    ("+CME ERROR: SIM not inserted", 51),
    ("+CMS ERROR: 500", 52),
    ("NO CARRIER", 53),
    ("BUSY", 54),
    ("NO DIAL TONE", 55),
    ("NO DIALTONE", 55),
    ("NO ANSWER", 56),
    ("VOICE", 57),
    ("OK", 0),
    ("CONNECT 33600/ARQ", 0),
)


class ResultMode(TelprobeCase):
    def test_each_final_result_ends_the_run_with_its_code(self):
        for answer, code in RESULT_CODES:
            with self.subTest(answer=answer):
                m = self.modem("expect ATDT5551234\\r\\n\nsend %s\\r\\n\n"
                               "expect ATH\\r\\n\nsend OK\\r\\n\n" % answer
                               if code == 0 else
                               "expect ATDT5551234\\r\\n\nsend %s\\r\\n\nsilence 300\n" % answer)
                r = self.run_telprobe("-R", "ATDT5551234", "ATH")
                self.assertEqual(r.code, code, r)
                if code == 0:
                    self.assertEqual((r.stdout, r.stderr), (answer.encode() + b"\nOK\n", b""), r)
                    self.assertModemDone(m, b"ATDT5551234\r\nATH\r\n")
                else:
                    self.assertEqual(r.stdout, answer.encode() + b"\n")
                    self.assertEqual(r.stderr, b'Err %d: Modem answered "%s" to "ATDT5551234"\n'
                                     % (code, answer.encode()))
                    # The run ended at that command: ATH was never sent.
                    self.assertModemDone(m, b"ATDT5551234\r\n")

    def test_off_by_default_and_by_word(self):
        for switches in ((), ("-R", "-ROFF"), ("-R", "-R-")):
            with self.subTest(switches=switches):
                self.modem("expect ATD1\\r\\n\nsend BUSY\\r\\n\nexpect ATD2\\r\\n\nsend ERROR\\r\\n\n")
                r = self.run_telprobe(*switches, "ATD1", "ATD2")
                self.assertEqual((r.code, r.stdout, r.stderr), (0, b"BUSY\nERROR\n", b""), r)

    def test_an_unknown_word_is_error_19_with_the_usage(self):
        r = self.run_telprobe("-Rmaybe", "AT")
        self.assertEqual(r.code, 19, r)
        self.assertEqual(r.stderr, b"Err 19: Invalid Result parameter specified : -Rmaybe\n"
                         + self.usage())

    def test_with_continue_mode_a_time_out_wins_over_a_failure(self):
        m = self.modem("expect ATD1\\r\\n\nsend NO CARRIER\\r\\n\nexpect ATD2\\r\\n\n"
                       "send BUSY\\r\\n\nexpect ATD3\\r\\n\nsilence 1500\n")
        r = self.run_telprobe("-R", "-C", "-T1", "-Estdout", "ATD1", "ATD2", "ATD3")
        self.assertEqual(r.code, 30, r)
        self.assertEqual(r.stdout, b'NO CARRIER\nBUSY\n\n*** Modem didn\'t respond to "ATD3" ***\n'
                                   b"Err 30: Some modem commands timed out\n")
        self.assertModemDone(m, b"ATD1\r\nATD2\r\nATD3\r\n")
        # Without the time-out the first failure decides.
        m = self.modem("expect ATD1\\r\\n\nsend OK\\r\\n\nexpect ATD2\\r\\n\nsend BUSY\\r\\n\n"
                       "expect ATD3\\r\\n\nsend ERROR\\r\\n\n")
        r = self.run_telprobe("-R", "-C", "ATD1", "ATD2", "ATD3")
        self.assertEqual(r.code, 54, r)
        self.assertEqual(r.stderr, b'Err 54: Modem answered "BUSY" to "ATD2"\n')

    def test_the_settings_key_is_written_only_when_on_and_reads_back(self):
        r = self.run_telprobe("-W")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.read_user_ini(), expected_ini())
        r = self.run_telprobe("-W", "-R")
        self.assertEqual(r.code, 0, r)
        lines = list(DEFAULT_INI_LINES)
        lines.insert(lines.index("ContinueMode = 0") + 1, "ResultMode = 1")
        self.assertEqual(self.read_user_ini(), ini_text(*lines))
        # Read back: result mode is on without the switch.
        self.modem("expect ATD1\\r\\n\nsend BUSY\\r\\n\n")
        r = self.run_telprobe("ATD1")
        self.assertEqual(r.code, 54, r)
        # And -R- in a -W run takes the line out again.
        r = self.run_telprobe("-W", "-R-")
        self.assertEqual(self.read_user_ini(), expected_ini())


class SmsPrompt(TelprobeCase):
    SEND_SMS = ("expect AT+CMGF=1\\r\\n\nsend \\r\\nOK\\r\\n\n"
                'expect AT+CMGS="+491701234567"\\r\\n\nsend \\r\\n>\\x20\n'
                "expect Hello\\x1A\n")

    def test_a_message_is_sent_and_answered(self):
        m = self.modem(self.SEND_SMS + "send \\r\\n+CMGS: 42\\r\\n\\r\\nOK\\r\\n\n")
        r = self.run_telprobe("AT+CMGF=1", 'AT+CMGS="+491701234567"', "Hello^Z")
        self.assertEqual((r.code, r.stdout, r.stderr),
                         (0, b"\nOK\n\n> \n\n+CMGS: 42\n\nOK\n", b""), r)
        # The text went without CR LF, ^Z as one 1Ah byte.
        self.assertModemDone(m, b'AT+CMGF=1\r\nAT+CMGS="+491701234567"\r\nHello\x1a')

    def test_a_refused_message_in_result_mode_ends_with_52(self):
        self.modem(self.SEND_SMS + "send \\r\\n+CMS ERROR: 500\\r\\n\n")
        r = self.run_telprobe("-R", "AT+CMGF=1", 'AT+CMGS="+491701234567"', "Hello^Z")
        self.assertEqual(r.code, 52, r)
        self.assertEqual(r.stderr, b'Err 52: Modem answered "+CMS ERROR: 500" to "Hello^Z"\n')

    def test_the_prompt_is_traced(self):
        self.modem("expect AT+CMGS=1\\r\\n\nsend >\\x20\nexpect x\\x1b\nsend OK\\r\\n\n")
        r = self.run_telprobe("-D", "AT+CMGS=1", "x\x1b")
        self.assertEqual((r.code, r.stdout), (0, b"> \nOK\n"), r)
        trace = re.sub(rb"^\d+ ms ", b"", r.stderr, flags=re.M)
        head = b"- settings file: none found\n- COM1: %s (TELPROBE_COM1)\n" % self.env["TELPROBE_COM1"].encode()
        self.assertEqual(trace, head + b"> AT+CMGS=1<CR><LF>\n< > \n> x<1B>\n< OK<CR><LF>\n")

    def test_a_quoted_line_in_a_listing_is_an_ordinary_line(self):
        self.modem("expect AT+CMGR=1\\r\\n\nsend > a quote\\r\\nOK\\r\\n\n")
        r = self.run_telprobe("AT+CMGR=1")
        self.assertEqual((r.code, r.stdout), (0, b"> a quote\nOK\n"), r)


class NoDialtone(TelprobeCase):
    def test_v250_spelling_is_a_final_result(self):
        for switches, code in (((), 0), (("-R",), 55)):
            with self.subTest(switches=switches):
                self.modem("expect ATDT5551234\\r\\n\nsend NO DIALTONE\\r\\n\n")
                r = self.run_telprobe("-T10", *switches, "ATDT5551234")
                self.assertEqual((r.code, r.stdout), (code, b"NO DIALTONE\n"), r)


class LineRates(TelprobeCase):
    def test_rates_no_uart_makes_are_error_13(self):
        for rate in ("1", "-9600", "$FFFFFFFF"):
            with self.subTest(rate=rate):
                r = self.run_telprobe("-B" + rate, "AT")
                self.assertEqual(r.code, 13, r)
                self.assertEqual(r.stderr, b"Err 13: Invalid baud rate specifier : -B%s\n"
                                 % rate.encode() + self.usage())

    def test_rates_past_the_latch_reach_the_line(self):
        for rate in ("9600", "230400", "921600", "250000"):
            with self.subTest(rate=rate):
                m = self.modem("expect AT\\r\\n\nspeed %s\nsend OK\\r\\n\n" % rate)
                r = self.run_telprobe("-B" + rate, "AT")
                self.assertEqual((r.code, r.stdout, r.stderr), (0, b"OK\n", b""), r)
                self.assertModemDone(m, b"AT\r\n")

    def test_a_refused_rate_from_the_settings_file_keeps_the_port_closed(self):
        for rate in ("1", "-300"):
            with self.subTest(rate=rate):
                m = self.modem("silence 500\n")
                self.write_ini(ini_text("[Telprobe Defaults]", "BaudRate = " + rate))
                r = self.run_telprobe("AT")
                self.assertEqual(r.code, 21, r)
                self.assertEqual(r.stderr, reason_line("COM1: " + m.device,
                                                       "no line runs at %s baud" % rate)
                                 + b"Err 21: Modem not receiving\n")
                self.assertEqual(m.received(), b"")


class JsonOutput(TelprobeCase):
    def objects(self, stdout):
        lines = stdout.decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        return [json.loads(line) for line in lines[:-1]]

    def test_one_object_a_command(self):
        self.modem("expect ATI\\r\\n\nsend ATI\\r\\r\\nFAKEMODEM 1.0\\r\\n\\r\\nOK\\r\\n\n"
                   "expect ATD1\\r\\n\nsend \\x80\\xc3\\xa9\\r\\nBUSY\\r\\n\n"
                   "expect ATS0?\\r\\n\nsend 00\nsilence 1500\n")
        r = self.run_telprobe("--json", "-R", "-C", "-T1", "ATI", "ATD1", "ATS0?")
        self.assertEqual(r.code, 30, r)
        self.assertEqual(r.stderr, b"Err 30: Some modem commands timed out\n")
        got = self.objects(r.stdout)
        for o in got:
            self.assertIsInstance(o.pop("ms"), int)
        self.assertEqual(got, [
            {"command": "ATI", "lines": ["ATI", "FAKEMODEM 1.0"], "result": "OK",
             "outcome": "answered"},
            {"command": "ATD1", "lines": ["\u0080\u00e9"], "result": "BUSY", "outcome": "failed"},
            {"command": "ATS0?", "lines": ["00"], "result": None, "outcome": "timeout"},
        ])
        # Bytes that are no UTF-8 are written as \u00XX of their value.
        self.assertIn(b'"lines":["\\u0080\xc3\xa9"]', r.stdout)

    def test_error_lines_on_standard_output_are_objects(self):
        self.modem("expect AT\\r\\n\nsilence 1500\n")
        r = self.run_telprobe("--json", "-Estdout", "-T1", "AT")
        self.assertEqual(r.code, 30, r)
        got = self.objects(r.stdout)
        self.assertEqual(got[1:], [{"error": 30, "message": "Telprobe aborted after command timeout"}])
        self.assertEqual(got[0]["outcome"], "timeout")
