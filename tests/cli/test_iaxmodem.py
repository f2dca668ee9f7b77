"""telprobe against a software modem that no one here wrote: iaxmodem."""
import os
import shutil
import subprocess
import unittest

from harness import RUN_TIMEOUT, TELPROBE

WITH_IAXMODEM = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "iaxmodem", "with-iaxmodem.sh")


@unittest.skipIf(shutil.which("iaxmodem") is None,
                 "iaxmodem is not installed (Debian package iaxmodem)")
class IaxModem(unittest.TestCase):

    def test_reset_and_identify(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TELPROBE_COM")}
        proc = subprocess.run([WITH_IAXMODEM, TELPROBE, "ATZ", "ATI"], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc)
        self.assertEqual(proc.stderr, b"")
        # The modem echoes each command and ends it with its final result.
        # When its echo of the LF after CR comes (before or after the answer)
        # varies, so empty lines are left out of the comparison.
        self.assertTrue(proc.stdout.endswith(b"OK\n"), proc.stdout)
        said = [line for line in proc.stdout.split(b"\n") if line]
        self.assertEqual(said[:3], [b"ATZ", b"OK", b"ATI"], said)
        self.assertEqual(said[-1], b"OK", said)
        self.assertGreater(len(said), 4, said)  # ATI's identification

    def test_each_argument_is_one_command(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TELPROBE_COM")}
        command = 'AT+COPS=1,0,"Vodafone DE"'
        proc = subprocess.run([WITH_IAXMODEM, TELPROBE, "ATZ", command, "AT S7=45"], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), proc)
        said = [line for line in proc.stdout.split(b"\n") if line]
        # Its echo shows each command arrived whole; a GSM command is an
        # error to it, but an answer all the same.
        self.assertEqual(said[:2], [b"ATZ", b"OK"], said)
        self.assertEqual(said[2], command.encode(), said)
        self.assertIn(said[3], (b"OK", b"ERROR"), said)
        self.assertEqual(said[4:], [b"AT S7=45", b"OK"], said)


if __name__ == "__main__":
    unittest.main()
