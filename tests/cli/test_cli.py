"""The built telprobe end to end: settings, switches, the error destination
and the settings file, against the scripted modem."""
import os
import re
import shutil
import unittest

from harness import TelprobeCase, expected_ini, ini_text, reason_line

UPDATED = b"TELPROBE.INI updated.\n"
NOTHING_TO_DO = b"Err 14: Nothing to do (no modem commands specified)!\n"
# A modem that answers one command with its echo and OK, as real ones do.
ANSWER_ATZ = "expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n"
ANSWERED_ATZ = b"ATZ\nOK\n"


class SettingsLayers(TelprobeCase):
    """Defaults, then TELPROBE.INI beside the program, then the switches."""

    def test_switches_override_the_file_which_overrides_the_defaults(self):
        self.write_ini(ini_text("[Telprobe Defaults]", "BaudRate = 2400", "ComPort = 2",
                                "RxTimeout = 9"))
        # A settings file in the working directory is not the program's.
        with open(self.work_file("TELPROBE.INI"), "wb") as f:
            f.write(ini_text("[Telprobe Defaults]", "ComPort = 3", "DebugMode = 1"))
        r = self.run_telprobe("-W", "-B19200", "-b:38400", "/T=7")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"", UPDATED))
        self.assertEqual(self.read_ini(),
                         expected_ini(BaudRate=38400, ComPort=2, RxTimeout=7))

    def test_settings_file_is_beside_the_real_program_file(self):
        self.write_ini(b"")
        link = self.work_file("tp")
        os.symlink(self.program, link)
        r = self.run_telprobe("-W", "-T9", program=link)
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_ini(), expected_ini(RxTimeout=9))
        self.assertEqual(os.listdir(self.work), ["tp"])

    def test_settings_file_beside_a_program_deep_in_the_tree(self):
        deep = os.path.join(self.root, "d" * 60, "e" * 60)
        os.makedirs(deep)
        program = os.path.join(deep, "telprobe")
        shutil.copy2(self.program, program)
        open(os.path.join(deep, "TELPROBE.INI"), "wb").close()
        r = self.run_telprobe("-W", "-T9", program=program)
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        with open(os.path.join(deep, "TELPROBE.INI"), "rb") as f:
            self.assertEqual(f.read(), expected_ini(RxTimeout=9))
        self.assertFalse(os.path.exists("/TELPROBE.INI"))

    def test_port_from_the_file_and_from_a_switch(self):
        self.write_ini(ini_text("[Telprobe Defaults]", "ComPort = 2"))
        com2 = self.modem(ANSWER_ATZ, port=2)
        r = self.run_telprobe("ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, ANSWERED_ATZ, b""), r)
        self.assertModemDone(com2, b"ATZ\r\n")

        com1 = self.modem(ANSWER_ATZ, port=1)
        r = self.run_telprobe("-P3", "-P1", "ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, ANSWERED_ATZ, b""), r)
        self.assertModemDone(com1, b"ATZ\r\n")

    def test_saved_address_is_used_by_the_next_run(self):
        r = self.run_telprobe("-W", "-A$2E8", "-i3", "-P1")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_user_ini(), expected_ini(ComPortAddr="$2E8", ComPortIRQ=3))
        # Port 1 at COM4's address and IRQ talks through COM4's UART.
        com4 = self.modem(ANSWER_ATZ, port=4)
        r = self.run_telprobe("ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, ANSWERED_ATZ, b""), r)
        self.assertModemDone(com4, b"ATZ\r\n")

    def test_switches_after_the_first_command_are_commands(self):
        m = self.modem("expect ATZ\\r\\n\nsend OK\\r\\n\nexpect -P2\\r\\n\nsend ERROR\\r\\n\n")
        r = self.run_telprobe("ATZ", "-P2")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"OK\nERROR\n", b""), r)
        self.assertModemDone(m, b"ATZ\r\n-P2\r\n")


class WriteSettings(TelprobeCase):
    """-W saves the settings as the switches left them."""

    def test_write_alone(self):
        # No file beside the program: the user's own, its directory made.
        r = self.run_telprobe("-W")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"", UPDATED))
        self.assertEqual(self.read_user_ini(), expected_ini())
        self.assertEqual(os.listdir(self.bin_dir), ["telprobe"])

    def test_whole_file_is_replaced(self):
        self.write_ini(b"; comment\r\n[Other]\r\nKey = 1\r\n[Telprobe Defaults]\r\nComPort = 4\r\n")
        r = self.run_telprobe("-Wanything")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_ini(), expected_ini(ComPort=4))
        self.assertEqual(sorted(os.listdir(self.bin_dir)), ["TELPROBE.INI", "telprobe"])

    def test_port_is_saved_before_its_defaults_are_filled_in(self):
        m = self.modem(ANSWER_ATZ, port=1)
        r = self.run_telprobe("-W", "-P5", "ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, ANSWERED_ATZ, b""), r)
        self.assertEqual(self.read_user_ini(), expected_ini(ComPort=5))
        self.assertModemDone(m, b"ATZ\r\n")

    def test_usage_ends_before_anything_is_written(self):
        r = self.run_telprobe("-W", "-?", "-P2")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"", self.usage()))
        self.assertFalse(os.path.exists(self.ini_path))
        self.assertEqual(os.listdir(self.home), [])

    def test_error_destination_words_are_saved_upper_cased(self):
        r = self.run_telprobe("-W", "-Estdout")
        # The message follows the new destination.
        self.assertEqual((r.code, r.stdout, r.stderr), (0, UPDATED, b""))
        self.assertEqual(self.read_user_ini(), expected_ini(ErrorFile="STDOUT"))

    def test_error_file_name_is_saved_as_typed(self):
        r = self.run_telprobe("-W", "-EMixed.Log")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(self.read_user_ini(), expected_ini(ErrorFile="Mixed.Log"))
        self.assertEqual(os.listdir(self.work), ["Mixed.Log"])
        self.assertEqual(self.read_work("Mixed.Log"), UPDATED)


class SettingsFileReading(TelprobeCase):
    """What the program makes of a hand-written TELPROBE.INI, seen through -W."""

    CASES = [
        ("LF line ends",
         b"[Telprobe Defaults]\nBaudRate = 2400\nComPort = 3\n",
         dict(BaudRate=2400, ComPort=3)),
        ("values that do not convert become 0 or off",
         ini_text("[Telprobe Defaults]", "BaudRate = 24OO", "ComPortAddr = 3F8",
                  "RxTimeout = abc", "ContinueMode = maybe", "ComPortIRQ = 300",
                  "DebugMode = yes"),
         dict(BaudRate=0, ComPortIRQ=44, RxTimeout=0, DebugMode=1)),
        ("section in any case, keys only in their own",
         ini_text("[telprobe DEFAULTS]", "baudrate = 2400", "ComPort\t= 2"),
         dict(ComPort=2)),
        ("other sections ignored, hex and quotes read",
         ini_text("[Other]", "ComPort = 4", "[Telprobe Defaults]", "ComPortAddr = $2E8",
                  "ComPortIRQ = 744", "[Later]", "BaudRate = 1200"),
         dict(ComPortAddr="$2E8", ComPortIRQ=232)),
        ("text ends at 1Ah",
         b"[Telprobe Defaults]\r\nComPort = 2\r\n\x1a\r\nBaudRate = 2400\r\n",
         dict(ComPort=2)),
        ("no section",
         ini_text("BaudRate = 2400"),
         dict()),
        ("UTF-8 byte-order mark before the section",
         b"\xef\xbb\xbf" + ini_text("[Telprobe Defaults]", "ComPort = 2"),
         dict(ComPort=2)),
        ("byte-order mark only at the very start",
         ini_text("[Telprobe Defaults]", "\ufeffComPort = 2", "BaudRate = 1200"),
         dict(BaudRate=1200)),
    ]

    def test_cases(self):
        for name, text, changes in self.CASES:
            with self.subTest(name):
                self.write_ini(text)
                r = self.run_telprobe("-W")
                # DebugMode on from the file: the trace names the file.
                trace = b"".join(b"0 ms - settings file %s: %s\n" % (what, os.path.realpath(self.ini_path).encode())
                                 for what in (b"read", b"written")) if changes.get("DebugMode") else b""
                self.assertEqual((r.code, re.sub(rb"(?m)^\d+ ms", b"0 ms", r.stderr)), (0, trace + UPDATED), r)
                self.assertEqual(self.read_ini(), expected_ini(**changes))

    def test_quoted_error_file_from_the_file(self):
        self.write_ini(ini_text("[Telprobe Defaults]", 'ErrorFile =  "Err.Log" '))
        r = self.run_telprobe()
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", b""))
        self.assertEqual(self.read_work("Err.Log"), NOTHING_TO_DO + self.usage())

    def test_unreadable_baud_rate_leaves_the_modem_unreached(self):
        self.write_ini(ini_text("[Telprobe Defaults]", "BaudRate = fast"))
        m = self.modem("silence 20000\n")
        r = self.run_telprobe("ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (21, b"", b"Err 21: Modem not receiving\n"))
        m.kill()
        self.assertEqual(m.received(), b"")

    def test_baud_rate_0_leaves_the_port_closed(self):
        m = self.modem("silence 20000\n")
        r = self.run_telprobe("-B0", "ATZ")
        self.assertEqual((r.code, r.stdout, r.stderr), (21, b"", b"Err 21: Modem not receiving\n"))
        m.kill()
        self.assertEqual(m.received(), b"")


class SaveFailure(TelprobeCase):
    """A save that cannot complete leaves the previous file as it was."""

    OLD = ini_text("[Telprobe Defaults]", "; kept byte for byte", "BaudRate = 2400")

    def check_failed_save(self, reason, **run_options):
        self.write_ini(self.OLD)
        m = self.modem("silence 20000\n")
        r = self.run_telprobe("-W", "-Eerr.log", "-B300", "ATZ", **run_options)
        path = "%s/TELPROBE.INI" % os.path.realpath(self.bin_dir)
        expected = reason_line(path, reason) + ("Err 40: Failed writing to %s\n" % path).encode()
        self.assertEqual((r.code, r.stdout, r.stderr), (40, b"", expected), r)
        self.assertEqual(self.read_ini(), self.OLD)
        self.assertEqual(os.listdir(self.work), [])
        m.kill()
        self.assertEqual(m.received(), b"")

    def test_file_too_large_for_the_process(self):
        # The new file is 147 bytes: a limit below 128 fails a write of the
        # first buffer, one above it only the last flush, when the file closes.
        # SIGXFSZ is left as a shell leaves it: the save fails, no core dump.
        for limit in (64, 140):
            with self.subTest(limit=limit):
                self.check_failed_save("File too large", file_size_limit=limit)
                self.assertEqual(sorted(os.listdir(self.bin_dir)), ["TELPROBE.INI", "telprobe"])

    def test_directory_in_the_files_place(self):
        # Not read and not replaced, even by root, whom no permission stops.
        os.mkdir(self.ini_path)
        r = self.run_telprobe("-W")
        path = "%s/TELPROBE.INI" % os.path.realpath(self.bin_dir)
        self.assertEqual((r.code, r.stderr),
                         (40, reason_line(path, "Is a directory") * 2
                          + ("Err 40: Failed writing to %s\n" % path).encode()))
        self.assertEqual(os.listdir(self.ini_path), [])

    def test_no_file_yet_and_none_left_behind(self):
        r = self.run_telprobe("-W", file_size_limit=64)
        self.assertEqual(r.code, 40, r)
        self.assertEqual(sorted(os.listdir(self.bin_dir)), ["telprobe"])
        self.assertEqual(os.listdir(os.path.dirname(self.user_ini)), [])


class SwitchErrors(TelprobeCase):
    """Command-line errors go to handle 2 with the usage, whatever -E says."""

    CASES = [
        ("-pX", 11, "Invalid comport specifier : "),
        ("-PCOM", 11, "Invalid comport specifier : "),
        ("-X", 12, "Invalid switch : "),
        ("-", 12, "Invalid switch : "),
        ("-B96o0", 13, "Invalid baud rate specifier : "),
        ("-Tabc", 15, "Invalid RX timeout specified : "),
        ("/i:$G", 16, "Invalid IRQ specified : "),
        ("-A", 17, "Invalid port address specifier : "),
        ("-Dmaybe", 18, "Invalid Debug parameter specified : "),
        ("-CO", 18, "Invalid Continue parameter specified : "),
    ]

    def test_cases(self):
        usage = self.usage()
        for argument, code, text in self.CASES:
            with self.subTest(argument):
                r = self.run_telprobe("-Eerr.log", "-W", argument, "ATZ")
                line = ("Err %d: %s%s\n" % (code, text, argument)).encode()
                self.assertEqual((r.code, r.stdout, r.stderr), (code, b"", line + usage))
                self.assertEqual(os.listdir(self.work), [])
                self.assertFalse(os.path.exists(self.ini_path))

    def test_usage_text_uses_utf8_box_lines(self):
        lines = self.usage().decode().split("\n")
        self.assertEqual(len(lines), 31)
        self.assertEqual(lines[0], "")
        self.assertEqual(lines[1],
                         "─" * 13 + "[ TelProbe - Linux commandline modem communications ]" + "─" * 13)
        self.assertTrue(lines[29].startswith("─[v2.2]" + "─" * 43), lines[29])
        self.assertEqual([len(lines[1]), len(lines[29])], [79, 79])
        self.assertEqual(lines[30], "")

    def test_the_usage_example_of_an_error_file_holds(self):
        # "-Etelprobe.err for telprobe.err": the name as typed.
        self.assertIn(b"-Etelprobe.err for telprobe.err", self.usage())
        r = self.run_telprobe("-Etelprobe.err")
        self.assertEqual(r.code, 14, r)
        self.assertEqual(os.listdir(self.work), ["telprobe.err"])


class NothingToDo(TelprobeCase):

    def test_goes_to_the_error_file(self):
        r = self.run_telprobe("-Eerr.log")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", b""))
        self.assertEqual(self.read_work("err.log"), NOTHING_TO_DO + self.usage())

    def test_empty_arguments_are_no_commands(self):
        m = self.modem("silence 20000\n")
        r = self.run_telprobe("-B2400", "", "")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", NOTHING_TO_DO + self.usage()))
        m.kill()
        self.assertEqual(m.received(), b"")


class ErrorDestination(TelprobeCase):
    """-E and ErrorFile: handle 1, handle 2, or a file appended to."""

    def test_words_in_any_case(self):
        r = self.run_telprobe("-EsTdOuT")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, NOTHING_TO_DO + self.usage(), b""))
        r = self.run_telprobe("-Estderr")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", NOTHING_TO_DO + self.usage()))
        self.assertEqual(os.listdir(self.work), [])

    def test_end_of_file_byte_is_data_on_linux(self):
        # Ctrl-Z ends SMS texts; Linux files have no end-of-file byte.
        with open(self.work_file("old.log"), "wb") as f:
            f.write(b"earlier\r\n\x1a\x1a")
        r = self.run_telprobe("-Eold.log")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", b""))
        self.assertEqual(self.read_work("old.log"),
                         b"earlier\r\n\x1a\x1a" + NOTHING_TO_DO + self.usage())

    def test_file_is_created_with_the_name_as_typed(self):
        r = self.run_telprobe("-ENew.Log")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", b""))
        self.assertEqual(os.listdir(self.work), ["New.Log"])
        self.assertEqual(self.read_work("New.Log"), NOTHING_TO_DO + self.usage())

    def test_file_in_a_missing_directory_falls_back_to_handle_2(self):
        r = self.run_telprobe("-Enowhere/err.log")
        self.assertEqual((r.code, r.stdout, r.stderr), (14, b"", NOTHING_TO_DO + self.usage()))
        self.assertEqual(os.listdir(self.work), [])

    def test_timeout_line_stays_on_handle_1(self):
        m = self.modem("expect ATZ\\r\\n\nsilence\n")
        r = self.run_telprobe("-T1", "-Eerr.log", "ATZ", "ATI")
        self.assertEqual((r.code, r.stdout, r.stderr),
                         (30, b"\n*** Modem didn't respond to \"ATZ\" ***\n", b""), r)
        self.assertEqual(self.read_work("err.log"),
                         b"Err 30: Telprobe aborted after command timeout\n")
        self.assertModemDone(m, b"ATZ\r\n")

    def test_error_follows_the_modem_lines_on_handle_1(self):
        m = self.modem("expect AT1\\r\\n\nsend AT1\\r\\r\\n\nexpect AT2\\r\\n\n"
                       "send AT2\\r\\r\\nOK\\r\\n\nsilence\n")
        r = self.run_telprobe("-C", "-T1", "-Estdout", "AT1", "AT2")
        self.assertEqual(
            (r.code, r.stdout, r.stderr),
            (30, b"AT1\n\n*** Modem didn't respond to \"AT1\" ***\nAT2\nOK\n"
                 b"Err 30: Some modem commands timed out\n", b""), r)
        self.assertModemDone(m, b"AT1\r\nAT2\r\n")


if __name__ == "__main__":
    unittest.main()
