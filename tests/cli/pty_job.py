"""Runs telprobe as an interactive shell would: a foreground job in a
process group of its own, in a session whose controlling terminal is a
fresh pty. SIGTSTP is ignored in an orphaned process group, so the job's
group has a parent in the session (a small "shell", forked here) that waits
for it with WUNTRACED, takes the terminal back when the job stops (setting
its own terminal modes, as bash does) and gives it back on "fg".
"""
import fcntl
import os
import select
import signal
import termios
import time

from pty_pair import PtyPair

# Generous: machines are shared and a run may be slow under the sanitizers.
WAIT = 30


class PtyJob:
    def __init__(self, argv, env, cwd):
        self._pty = PtyPair()
        self.master, slave = self._pty.master, self._pty.slave
        to_shell_r, self._to_shell = os.pipe()
        self._from_shell, from_shell_w = os.pipe()
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(self.master)
                os.close(self._to_shell)
                os.close(self._from_shell)
                self._shell(argv, env, cwd, slave, to_shell_r, from_shell_w)
            finally:
                os._exit(1)
        self._pty.close_slave()
        os.close(to_shell_r)
        os.close(from_shell_w)
        self.output = b""
        self._events = b""
        self._ended = set()
        self.job = int(self.event().split()[1])

    @staticmethod
    def _shell(argv, env, cwd, slave, commands, events):
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        # A shell ignores these, or taking the terminal back would stop it.
        for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
            signal.signal(sig, signal.SIG_IGN)
        shell_modes = termios.tcgetattr(slave)
        go_r, go_w = os.pipe()
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            os.close(go_w)
            os.read(go_r, 1)  # until the job is the foreground
            for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
                signal.signal(sig, signal.SIG_DFL)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        os.setpgid(job, job)
        os.write(events, b"job %d\n" % job)
        os.tcsetpgrp(slave, job)
        os.close(go_w)
        os.close(go_r)
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if os.WIFSTOPPED(status):
                os.tcsetpgrp(slave, os.getpgrp())
                stopped_modes = termios.tcgetattr(slave)
                termios.tcsetattr(slave, termios.TCSADRAIN, shell_modes)
                ok = stopped_modes[3] == shell_modes[3]
                os.write(events, b"stopped %d %s\n" % (os.WSTOPSIG(status), b"restored" if ok else b"raw"))
                if os.read(commands, 3) != b"fg\n":
                    os.killpg(job, signal.SIGKILL)
                    continue
                os.tcsetpgrp(slave, job)
                os.killpg(job, signal.SIGCONT)
            else:
                code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)
                os.write(events, b"exited %d\n" % code)
                os._exit(0)

    def _pump(self, timeout):
        """Reads what the job wrote and what the shell said, for up to timeout."""
        fds = [fd for fd in (self.master, self._from_shell) if fd not in self._ended]
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:  # EIO: every slave descriptor is closed
                data = b""
            if not data:
                self._ended.add(fd)
            elif fd == self.master:
                self.output += data
            else:
                self._events += data
        return bool(ready)

    def event(self):
        """The shell's next line: b"stopped SIG restored|raw" or b"exited N"."""
        deadline = time.monotonic() + WAIT
        while b"\n" not in self._events and time.monotonic() < deadline:
            self._pump(0.05)
        line, sep, self._events = self._events.partition(b"\n")
        if not sep:
            raise AssertionError("the shell said nothing; output %r" % self.output)
        return line

    def read_until(self, data):
        """Reads the job's output until it holds data; whether the job was
        still running then."""
        deadline = time.monotonic() + WAIT
        while data not in self.output and time.monotonic() < deadline:
            self._pump(0.05)
        return data in self.output and b"exited" not in self._events

    def local_flags(self):
        return termios.tcgetattr(self.master)[3]

    def await_keyboard_mode(self, raw):
        """Until the terminal is (raw) or is not in the non-canonical mode."""
        deadline = time.monotonic() + WAIT
        while bool(self.local_flags() & termios.ICANON) == raw:
            if time.monotonic() > deadline:
                raise AssertionError("terminal never %s; output %r"
                                     % ("raw" if raw else "restored", self.output))
            self._pump(0.02)

    def type(self, data):
        self._pty.write(data, WAIT)

    def fg(self):
        os.write(self._to_shell, b"fg\n")

    def finish(self):
        """Waits for the end; returns (exit code, all output)."""
        line = self.event()
        if not line.startswith(b"exited "):
            raise AssertionError("expected the end, got %r" % line)
        while self._pump(0.05):
            pass
        return int(line.split()[1]), self.output

    def close(self):
        for kill in (lambda: os.killpg(self.job, signal.SIGKILL), lambda: os.kill(self.shell, signal.SIGKILL)):
            try:
                kill()
            except (ProcessLookupError, PermissionError):
                pass
        try:
            os.waitpid(self.shell, 0)
        except ChildProcessError:
            pass
        self._pty.close()
        for fd in (self._to_shell, self._from_shell):
            os.close(fd)
