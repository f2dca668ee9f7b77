"""Where the settings file lives on Linux and how -W replaces it: links,
mode and owner, planted names, permissions, rival runs, the file-size
limit; as root and as an unprivileged user."""
import os
import pwd
import shutil
import stat
import subprocess
import threading
import unittest

from harness import RUN_TIMEOUT, TelprobeCase, expected_ini, ini_text, reason_line

UPDATED = b"TELPROBE.INI updated.\n"
NOBODY = pwd.getpwnam("nobody")
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def needs_root(test):
    return unittest.skipUnless(os.geteuid() == 0, "needs root to change users")(test)


def error_40(path, reason):
    return reason_line(path, reason) + ("Err 40: Failed writing to %s\n" % path).encode()


class SettingsCase(TelprobeCase):

    def real(self, path):
        """The path as the program reports it: its directory resolved."""
        return os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def give_to_nobody(self, *paths):
        """The test's tree made reachable, and these paths owned, by nobody."""
        os.chmod(self.root, 0o755)
        for path in paths:
            os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)

    def run_as_nobody(self, *args, env=None):
        proc = subprocess.run(AS_NOBODY + [self.program, *args], cwd="/", env=env or self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
        return proc.returncode, proc.stderr


class SettingsLocation(SettingsCase):
    """Beside the program when there, else the user's, else the system's."""

    def test_users_file_is_read_and_written_when_none_is_beside(self):
        self.write(self.user_ini, ini_text("[Telprobe Defaults]", "ComPort = 3"))
        r = self.run_telprobe("-W", "-T9")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_user_ini(), expected_ini(ComPort=3, RxTimeout=9))
        self.assertEqual(os.listdir(self.bin_dir), ["telprobe"])

    def test_file_beside_the_program_wins(self):
        self.write(self.user_ini, ini_text("[Telprobe Defaults]", "ComPort = 3"))
        self.write_ini(ini_text("[Telprobe Defaults]", "ComPort = 2"))
        r = self.run_telprobe("-W", "-T9")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_ini(), expected_ini(ComPort=2, RxTimeout=9))
        self.assertEqual(self.read_user_ini(), ini_text("[Telprobe Defaults]", "ComPort = 3"))

    def test_config_home_from_the_environment(self):
        for name, value, where in [
                ("absolute XDG_CONFIG_HOME", "xdg", os.path.join("xdg", "telprobe")),
                # The convention ignores a relative value.
                ("relative XDG_CONFIG_HOME", "relative/dir", os.path.join("home", ".config", "telprobe")),
                ("empty XDG_CONFIG_HOME", "", os.path.join("home", ".config", "telprobe"))]:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.root, "xdg"), True)
                shutil.rmtree(os.path.join(self.home, ".config"), True)
                self.env["XDG_CONFIG_HOME"] = (os.path.join(self.root, value)
                                               if value == "xdg" else value)
                r = self.run_telprobe("-W", "-P4")
                self.assertEqual((r.code, r.stderr), (0, UPDATED))
                directory = os.path.join(self.root, where)
                self.assertEqual(os.listdir(directory), ["TELPROBE.INI"])
                self.assertEqual(self.read_ini(os.path.join(directory, "TELPROBE.INI")),
                                 expected_ini(ComPort=4))
                # The new directory is the user's alone.
                self.assertEqual(stat.S_IMODE(os.stat(directory).st_mode), 0o700)
                self.assertEqual(os.listdir(self.work), [])
                self.assertFalse(os.path.exists(os.path.join(self.work, "relative")))

    @needs_root
    def test_without_home_the_password_database_names_it(self):
        # nobody's home does not exist: -W says so and writes nothing
        # anywhere, least of all into / or beside the program.
        self.give_to_nobody(self.bin_dir)
        env = {k: v for k, v in self.env.items() if k != "HOME"}
        path = "%s/.config/telprobe/TELPROBE.INI" % NOBODY.pw_dir
        code, err = self.run_as_nobody("-W", env=env)
        self.assertEqual((code, err), (40, error_40(path, "Permission denied")))
        self.assertEqual(os.listdir(self.bin_dir), ["telprobe"])
        self.assertFalse(os.path.exists("/TELPROBE.INI"))

    @needs_root
    def test_system_file_is_read_when_the_user_has_none(self):
        # /etc of the test's own, in a mount namespace of its own.
        etc = os.path.join(self.root, "etc")
        self.write(os.path.join(etc, "telprobe", "TELPROBE.INI"),
                   ini_text("[Telprobe Defaults]", "ComPort = 4"))
        script = 'mount --bind "$1" /etc && shift && exec "$@"'
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                   etc, self.program, "-W"]
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespaces here")
        proc = subprocess.run(command, cwd=self.work, env=self.env, capture_output=True,
                              timeout=RUN_TIMEOUT)
        self.assertEqual((proc.returncode, proc.stderr), (0, UPDATED))
        # Read from /etc, written to the user's file; /etc stays as it was.
        self.assertEqual(self.read_user_ini(), expected_ini(ComPort=4))
        self.assertEqual(os.listdir(os.path.join(etc, "telprobe")), ["TELPROBE.INI"])
        self.assertEqual(self.read_ini(os.path.join(etc, "telprobe", "TELPROBE.INI")),
                         ini_text("[Telprobe Defaults]", "ComPort = 4"))


class SafeReplacement(SettingsCase):
    """-W puts a whole new file in place, as the old one was kept."""

    OLD = ini_text("[Telprobe Defaults]", "BaudRate = 2400")

    def test_link_stays_and_its_target_is_replaced(self):
        target = os.path.join(self.root, "dotfiles", "telprobe.ini")
        self.write(target, self.OLD)
        os.symlink("../dotfiles/telprobe.ini", self.ini_path)
        r = self.run_telprobe("-W", "-T9")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertTrue(os.path.islink(self.ini_path))
        self.assertEqual(os.readlink(self.ini_path), "../dotfiles/telprobe.ini")
        self.assertEqual(self.read_ini(target), expected_ini(BaudRate=2400, RxTimeout=9))
        self.assertEqual(os.listdir(os.path.dirname(target)), ["telprobe.ini"])
        self.assertEqual(sorted(os.listdir(self.bin_dir)), ["TELPROBE.INI", "telprobe"])

    def test_mode_is_kept(self):
        for mode in (0o600, 0o640, 0o444):
            with self.subTest(mode=oct(mode)):
                self.write(self.user_ini, self.OLD)
                os.chmod(self.user_ini, mode)
                r = self.run_telprobe("-W")
                self.assertEqual((r.code, r.stderr), (0, UPDATED))
                self.assertEqual(stat.S_IMODE(os.stat(self.user_ini).st_mode), mode)
                os.chmod(self.user_ini, 0o600)

    @needs_root
    def test_owner_is_kept_by_a_root_run(self):
        self.write(self.user_ini, self.OLD)
        os.chown(self.user_ini, NOBODY.pw_uid, NOBODY.pw_gid)
        os.chmod(self.user_ini, 0o600)
        r = self.run_telprobe("-W")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        st = os.stat(self.user_ini)
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)),
                         (NOBODY.pw_uid, NOBODY.pw_gid, 0o600))
        self.assertEqual(self.read_user_ini(), expected_ini(BaudRate=2400))

    def test_links_planted_at_scratch_names_are_not_followed(self):
        # Anyone who may write the directory could plant them.
        victim = os.path.join(self.root, "victim")
        self.write(victim, b"precious")
        self.write_ini(self.OLD)
        planted = ["TELPROBE.$$$", "TELPROBE.INI.tmp", "TELPROBE.INI~"]
        for name in planted:
            os.symlink(victim, os.path.join(self.bin_dir, name))
        os.mkdir(os.path.join(self.bin_dir, "TELPROBE.INI.new"))
        r = self.run_telprobe("-W")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_ini(), expected_ini(BaudRate=2400))
        self.assertEqual(self.read_ini(victim), b"precious")
        self.assertEqual(sorted(os.listdir(self.bin_dir)),
                         sorted(planted + ["TELPROBE.INI", "TELPROBE.INI.new", "telprobe"]))

    def test_rival_runs_each_succeed_and_the_file_is_always_whole(self):
        self.write_ini(self.OLD)
        rates = [300 * (n + 1) for n in range(8)]
        valid = {self.OLD} | {expected_ini(BaudRate=rate) for rate in rates}
        seen, stop = set(), threading.Event()

        def watch():
            while not stop.is_set():
                with open(self.ini_path, "rb") as f:
                    seen.add(f.read())

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            procs = [subprocess.Popen([self.program, "-W", "-B%d" % rate], cwd=self.work,
                                      env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for rate in rates]
            results = [(p.wait(timeout=RUN_TIMEOUT), p.stderr.read()) for p in procs]
            for p in procs:
                p.stdout.close()
                p.stderr.close()
        finally:
            stop.set()
            watcher.join()
        self.assertEqual(results, [(0, UPDATED)] * 8)
        self.assertIn(self.read_ini(), valid - {self.OLD})
        self.assertLessEqual(seen, valid)
        self.assertEqual(sorted(os.listdir(self.bin_dir)), ["TELPROBE.INI", "telprobe"])

    def test_file_size_limit_fails_the_save_and_leaves_nothing(self):
        self.write(self.user_ini, self.OLD)
        r = self.run_telprobe("-W", file_size_limit=100)
        self.assertEqual((r.code, r.stderr), (40, error_40(self.user_ini, "File too large")))
        self.assertEqual(self.read_user_ini(), self.OLD)
        self.assertEqual(os.listdir(os.path.dirname(self.user_ini)), ["TELPROBE.INI"])


class NotARegularFile(SettingsCase):
    """A FIFO or a link to a device in the settings file's place is neither
    read (a FIFO would block the open for good, /dev/zero never ends) nor
    replaced: it is taken as absent, with a reason."""

    def plant(self, kind, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "FIFO":
            os.mkfifo(path)
        else:
            os.symlink("/dev/zero", path)

    def check_kept(self, kind, path):
        self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode) if kind == "FIFO"
                        else os.readlink(path) == "/dev/zero")
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["TELPROBE.INI"]
                         if path == self.user_ini else ["TELPROBE.INI", "telprobe"])

    def test_read_as_absent_and_not_replaced(self):
        for kind in ("FIFO", "link to /dev/zero"):
            for path in (self.ini_path, self.user_ini):
                with self.subTest(kind=kind, where=os.path.dirname(path)):
                    self.plant(kind, path)
                    try:
                        self.check_not_regular(kind, path)
                    finally:
                        os.unlink(path)

    def check_not_regular(self, kind, path):
        reason = reason_line(self.real(path), "not a regular file")
        # Read as absent: the run goes on with the defaults.
        r = self.run_telprobe("-Estdout", "ATZ")
        self.assertEqual((r.code, r.stderr[:len(reason)]), (21, reason), r)
        self.assertEqual(r.stdout, b"Err 21: Modem not receiving\n")
        r = self.run_telprobe("-W", "-T9")
        self.assertEqual((r.code, r.stderr),
                         (40, reason + error_40(self.real(path), "not a regular file")))
        self.check_kept(kind, path)


@needs_root
class WriteProtected(SettingsCase):
    """A file the user may not write is not replaced, though its directory
    may be written: error 40 and the file as it was."""

    OLD = ini_text("[Telprobe Defaults]", "BaudRate = 2400")

    def check_refused(self, mode, owner):
        self.write_ini(self.OLD)
        os.chmod(self.ini_path, mode)
        os.chown(self.ini_path, owner.pw_uid, owner.pw_gid)
        self.give_to_nobody(self.bin_dir)
        code, err = self.run_as_nobody("-W", "-T9")
        self.assertEqual((code, err), (40, error_40(self.real(self.ini_path), "Permission denied")))
        self.assertEqual(self.read_ini(), self.OLD)
        st = os.stat(self.ini_path)
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (owner.pw_uid, mode))
        self.assertEqual(sorted(os.listdir(self.bin_dir)), ["TELPROBE.INI", "telprobe"])

    def test_read_only_file_of_the_user(self):
        self.check_refused(0o444, NOBODY)

    def test_file_of_another_user(self):
        self.check_refused(0o644, pwd.getpwuid(0))

    def test_unreadable_file_is_read_as_absent_with_its_reason(self):
        self.write_ini(ini_text("[Telprobe Defaults]", "ComPort = 2"))
        os.chmod(self.ini_path, 0o200)
        self.give_to_nobody(self.bin_dir, self.ini_path)
        code, err = self.run_as_nobody("-W", "-T9")
        reason = reason_line(self.real(self.ini_path), "Permission denied")
        self.assertEqual((code, err), (0, reason + UPDATED))
        # The defaults were saved: nothing of the unread file came in.
        os.chmod(self.ini_path, 0o600)
        self.assertEqual(self.read_ini(), expected_ini(RxTimeout=9))

    def test_writable_file_of_the_user_is_replaced(self):
        # The other side of the edge, in the same set-up.
        self.write_ini(self.OLD)
        os.chmod(self.ini_path, 0o644)
        self.give_to_nobody(self.bin_dir, self.ini_path)
        code, err = self.run_as_nobody("-W", "-T9")
        self.assertEqual((code, err), (0, UPDATED))
        self.assertEqual(self.read_ini(), expected_ini(BaudRate=2400, RxTimeout=9))
        self.assertEqual(os.stat(self.ini_path).st_uid, NOBODY.pw_uid)

    def test_root_replaces_a_read_only_file_and_keeps_it_read_only(self):
        # Root writes where the permission bits say no, as every tool of
        # root's does; the mode stays.
        self.write_ini(self.OLD)
        os.chmod(self.ini_path, 0o444)
        r = self.run_telprobe("-W", "-T9")
        self.assertEqual((r.code, r.stderr), (0, UPDATED))
        self.assertEqual(self.read_ini(), expected_ini(BaudRate=2400, RxTimeout=9))
        self.assertEqual(stat.S_IMODE(os.stat(self.ini_path).st_mode), 0o444)


if __name__ == "__main__":
    unittest.main()
