"""The answers of today's modems, end to end against the scripted modem:
lines longer than a ShortString and the GSM error results."""
import unittest

from harness import TelprobeCase


class ModemAnswers(TelprobeCase):
    """What a GSM modem answers is read as it was sent."""

    def test_long_line_before_ok_is_passed_whole(self):
        for length in (254, 255, 256, 300, 600):
            with self.subTest(length=length):
                # "CONNECT" and "OK" inside: no piece of it is a final result.
                text = ("+COPS: " + "CONNECT" + "x" * length)[:length - 2] + "OK"
                self.modem("expect AT+COPS=?\\r\\n\nsend %s\\r\\n\\r\\nOK\\r\\n\n" % text)
                r = self.run_telprobe("-T2", "AT+COPS=?")
                self.assertEqual((r.code, r.stdout, r.stderr),
                                 (0, text.encode() + b"\n\nOK\n", b""), r)

    def test_gsm_error_results_are_answers(self):
        for result in ("+CME ERROR: 10", "+CME ERROR: SIM not inserted", "+CMS ERROR: 500"):
            with self.subTest(result=result):
                self.modem("expect AT+CPIN?\\r\\n\nsend %s\\r\\n\n" % result)
                r = self.run_telprobe("AT+CPIN?")
                self.assertEqual((r.code, r.stdout, r.stderr), (0, result.encode() + b"\n", b""), r)

    def test_lookalikes_of_gsm_error_results_are_not(self):
        self.modem("expect AT\\r\\n\nsend +CME ERROR\\r\\n+CME ERRORS: 1\\r\\n\nsilence\n")
        r = self.run_telprobe("-T1", "AT")
        self.assertEqual(r.code, 30, r)
        self.assertEqual(r.stdout, b"+CME ERROR\n+CME ERRORS: 1\n\n"
                                   b"*** Modem didn't respond to \"AT\" ***\n")


if __name__ == "__main__":
    unittest.main()
