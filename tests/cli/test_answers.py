"""The answers of today's modems, end to end: lines longer than a
ShortString and the GSM error results against the scripted modem; on Linux,
a real pty and a TCP peer for what the line does around the exchange (input
left from an earlier run, a program held up past its deadline, a hang-up)."""
import os
import select
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import RUN_TIMEOUT, TelprobeCase
from pty_pair import PtyPair

TIMED_OUT_ATZ = b'\n*** Modem didn\'t respond to "ATZ" ***\n'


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


def read_until(fd, wanted, timeout=RUN_TIMEOUT):
    """Reads fd until wanted has come; what came."""
    got = b""
    end = time.monotonic() + timeout
    while wanted not in got:
        ready, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
        if not ready:
            raise AssertionError("never received %r, only %r" % (wanted, got))
        got += os.read(fd, 4096)
    return got


class LineEvents(TelprobeCase):
    """The line around the exchange, on a pty of the test's own."""

    def pty(self):
        """A raw pty as COM1; (master, slave) descriptors, both kept open."""
        pty = PtyPair(raw=True)
        self.addCleanup(pty.close)
        self.env["TELPROBE_COM1"] = pty.path
        return pty.master, pty.slave

    def test_input_left_before_the_run_does_not_answer_it(self):
        master, slave = self.pty()
        os.write(master, b"OK\r\n")
        # Queued at the device before the program starts.
        self.assertEqual(select.select([slave], [], [], RUN_TIMEOUT)[0], [slave])
        r = self.run_telprobe("-T1", "ATZ")
        self.assertEqual((r.code, r.stdout), (30, TIMED_OUT_ATZ), r)
        self.assertEqual(read_until(master, b"ATZ\r\n"), b"ATZ\r\n")

    def test_answer_that_came_while_the_program_was_stopped_counts(self):
        master, _ = self.pty()
        proc = subprocess.Popen([self.program, "-T1", "ATZ"], cwd=self.work, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        read_until(master, b"ATZ\r\n")
        time.sleep(0.2)  # into the wait for the answer
        os.kill(proc.pid, signal.SIGSTOP)
        os.write(master, b"OK\r\n")
        time.sleep(2.5)  # well past the deadline of about a second
        os.kill(proc.pid, signal.SIGCONT)
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual((proc.returncode, out, err), (0, b"OK\n", b""))

    def test_tcp_peer_that_closes_is_a_hang_up(self):
        server = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(server.close)
        port = server.getsockname()[1]

        def peer():
            conn, _ = server.accept()
            with conn:
                got = b""
                while b"ATZ\r\n" not in got:
                    data = conn.recv(100)
                    if not data:
                        return
                    got += data
        thread = threading.Thread(target=peer, daemon=True)
        thread.start()
        endpoint = "tcp:127.0.0.1:%d" % port
        self.env["TELPROBE_COM1"] = endpoint
        start = time.monotonic()
        r = self.run_telprobe("-T30", "ATZ")
        self.assertEqual((r.code, r.stdout), (30, TIMED_OUT_ATZ), r)
        self.assertEqual(r.stderr, b"telprobe: COM1: " + endpoint.encode() + b": line hung up\n"
                                   b"Err 30: Telprobe aborted after command timeout\n")
        # Far less than the 30 s a live, silent peer would be given.
        self.assertLess(time.monotonic() - start, 10)
        thread.join(RUN_TIMEOUT)


if __name__ == "__main__":
    unittest.main()
