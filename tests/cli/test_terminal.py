"""telprobe on the user's terminal: modem bytes that cannot drive it, and
Ctrl-Z that stops and continues a wait with the terminal as it should be."""
import os
import signal
import termios
import unittest

from harness import TelprobeCase
from pty_job import PtyJob

# Clear the screen, retitle the window, ask for a cursor report (which the
# terminal would type into the shell), an 8-bit CSI; then the final result.
HOSTILE = "expect ATZ\\r\\n\nsend ATZ\\r\\r\\n\\x1B[2J\\x1B]0;owned\\x07\\x1B[6n\\x9B2J caf\\xC3\\xA9\\r\\n\nsend OK\\r\\n\n"
HOSTILE_RAW = b"ATZ\n\x1b[2J\x1b]0;owned\x07\x1b[6n\x9b2J caf\xc3\xa9\nOK\n"


class TerminalCase(TelprobeCase):
    def job(self, *args):
        j = PtyJob([self.program, *args], self.env, self.work)
        self.addCleanup(j.close)
        return j


class TerminalOutput(TerminalCase):
    def test_control_bytes_are_shown_on_a_terminal(self):
        m = self.modem(HOSTILE)
        code, out = self.job("ATZ").finish()
        self.assertEqual(code, 0, out)
        # The pty turns each LF into CR LF; the console's colours are put
        # back at the end.
        self.assertEqual(out, b"ATZ\r\n<1B>[2J<1B>]0;owned<07><1B>[6n<9B>2J caf\xc3\xa9\r\nOK\r\n\x1b[0m")
        self.assertModemDone(m, b"ATZ\r\n")

    def test_a_line_longer_than_255_bytes_is_shown_whole(self):
        m = self.modem("expect ATZ\\r\\n\nsend %s\\r\\nOK\\r\\n\n" % ("\\x1B" * 300))
        code, out = self.job("ATZ").finish()
        self.assertEqual(code, 0, out)
        self.assertEqual(out, b"<1B>" * 300 + b"\r\nOK\r\n\x1b[0m")
        self.assertModemDone(m, b"ATZ\r\n")

    def test_each_answer_shows_while_the_next_command_waits(self):
        # The terminal's output is buffered, and passed on before each wait.
        m = self.modem("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\nexpect ATI\\r\\n\nsilence\n")
        j = self.job("-T3", "ATZ", "ATI")
        self.assertTrue(j.read_until(b"ATZ\r\nOK\r\n"), j.output)
        code, out = j.finish()
        self.assertEqual(code, 30, out)
        m.kill()

    def test_trace_and_modem_lines_keep_their_order(self):
        # -D's trace (handle 2) and the lines (handle 1) on one terminal.
        m = self.modem("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n")
        code, out = self.job("-D", "ATZ").finish()
        self.assertEqual(code, 0, out)
        self.assertRegex(out, rb"\A\d+ ms > ATZ<CR><LF>\r\n\d+ ms < ATZ<CR><CR><LF>\r\nATZ\r\n"
                              rb"\d+ ms < OK<CR><LF>\r\nOK\r\n")
        self.assertModemDone(m, b"ATZ\r\n")

    def test_every_byte_passes_into_a_pipe_and_a_file(self):
        self.modem(HOSTILE)
        r = self.run_telprobe("ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, HOSTILE_RAW, b""), r)


class JobControl(TerminalCase):
    def test_ctrl_z_restores_the_terminal_and_fg_gives_the_keyboard_back(self):
        m = self.modem("expect ATZ\\r\\n\nsilence\n")
        j = self.job("-T0", "ATZ")
        j.await_keyboard_mode(raw=True)
        cooked = None
        # Twice: the second stop needs the handling set up again.
        for _ in range(2):
            j.type(b"\x1a")  # Ctrl-Z
            self.assertEqual(j.event(), b"stopped 20 restored", j.output)
            cooked = j.local_flags()
            self.assertTrue(cooked & termios.ICANON and cooked & termios.ECHO)
            j.fg()
            j.await_keyboard_mode(raw=True)
        j.type(b"\x1b")  # Esc ends a wait without limit
        code, out = j.finish()
        self.assertEqual(code, 30, out)
        self.assertIn(b"*** Modem didn't respond to \"ATZ\" ***\r\n", out)
        self.assertEqual(j.local_flags(), cooked)
        m.kill()

    def test_continued_after_sigstop_the_keyboard_mode_is_set_again(self):
        # SIGSTOP cannot be caught: the shell sets its own modes, and
        # SIGCONT alone must bring the program's back.
        m = self.modem("expect ATZ\r\n\nsilence\n")
        j = self.job("-T0", "ATZ")
        j.await_keyboard_mode(raw=True)
        os.killpg(j.job, signal.SIGSTOP)
        self.assertEqual(j.event(), b"stopped 19 raw", j.output)
        cooked = j.local_flags()
        j.fg()
        j.await_keyboard_mode(raw=True)
        j.type(b"\x1b")
        code, out = j.finish()
        self.assertEqual(code, 30, out)
        self.assertEqual(j.local_flags(), cooked)
        m.kill()


if __name__ == "__main__":
    unittest.main()
