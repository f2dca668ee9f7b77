"""Runs DOS programs under FreeDOS (a real DOS kernel and command
interpreter) booted by QEMU, headless. The boot floppy (A:) runs B:\\RUN.BAT
and then ends QEMU through its debug-exit port; B: is a floppy made with
mtools from the session's directory, read back into it when QEMU has ended.
QEMU's serial port hands the driver received bytes as fast as it takes them,
and its TCP line carries no RTS.
"""
import os
import shutil
import socket
import subprocess
import time

from dos_session import DosSession

BOOT_IMAGE = os.environ.get(
    "TELPROBE_FREEDOS_IMAGE",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "freedos",
                 "freedos-boot.img"))
QEMU = shutil.which("qemu-system-i386")
MTOOLS = shutil.which("mcopy") and shutil.which("mformat")

# QEMU's isa-debug-exit ends QEMU with (value << 1) | 1; QEXIT.COM writes 0.
QEXIT_STATUS = 1


def missing():
    """Why FreeDOS sessions cannot run here, or None."""
    if QEMU is None:
        return "qemu-system-i386 not found (Debian package qemu-system-x86)"
    if not MTOOLS:
        return "mcopy/mformat not found (Debian package mtools)"
    if not os.path.isfile(BOOT_IMAGE):
        return "no FreeDOS boot floppy at %s (set TELPROBE_FREEDOS_IMAGE)" % BOOT_IMAGE
    return None


class FreeDosSession(DosSession):
    """A FreeDOS session under QEMU. serial1 is QEMU's -serial for COM1
    ("null", or "tcp:127.0.0.1:PORT" to a listening far end); cpus, when
    given, pins QEMU to those host processors (taskset)."""

    def __init__(self, images=("TELPROBE.EXE",), serial1="null", cpus=None,
                 timeout=60):
        super().__init__(images)
        self.serial1 = serial1
        self.cpus = cpus
        self.timeout = timeout
        # The machine's state when it hung (QEMU's monitor), for the report.
        self.hang_report = ""
        # Outside the directory that becomes drive B: the floppies, QEMU's
        # monitor, a far end's log.
        self.work = self.dir + ".work"
        os.makedirs(self.work)

    def cleanup(self):
        super().cleanup()
        shutil.rmtree(self.work, ignore_errors=True)

    def mtools(self, *args):
        subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))

    def boot(self):
        floppy = os.path.join(self.work, "work.img")
        boot = os.path.join(self.work, "boot.img")
        monitor = os.path.join(self.work, "monitor")
        # QEMU may write to the floppy it boots: a fresh copy each time.
        shutil.copy(BOOT_IMAGE, boot)
        if os.path.exists(floppy):
            os.unlink(floppy)
        self.mtools("mformat", "-i", floppy, "-C", "-f", "1440", "::")
        names = sorted(os.listdir(self.dir))
        if names:
            self.mtools("mcopy", "-i", floppy, *[os.path.join(self.dir, n) for n in names], "::")
        pin = ["taskset", "-c", self.cpus] if self.cpus else []
        proc = subprocess.Popen(
            pin + [QEMU, "-display", "none", "-boot", "a", "-m", "16",
                   "-drive", "file=%s,if=floppy,index=0,format=raw" % boot,
                   "-drive", "file=%s,if=floppy,index=1,format=raw" % floppy,
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                   "-serial", self.serial1, "-monitor", "unix:%s,server,nowait" % monitor],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            self.log, _ = proc.communicate(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.hang_report = self.ask_monitor(monitor, ["info pic", "info registers"])
            proc.kill()
            self.log, _ = proc.communicate()
            raise AssertionError("FreeDOS did not finish within %d s (a run hung):\n%s"
                                 % (self.timeout, self.hang_report))
        if proc.returncode != QEXIT_STATUS:
            raise AssertionError("QEMU ended with %d: %r" % (proc.returncode, self.log[-500:]))
        # Back into the directory: what the runs wrote, attributes aside.
        for name in os.listdir(self.dir):
            os.unlink(os.path.join(self.dir, name))
        self.mtools("mcopy", "-i", floppy, "-n", "-o", "::*", self.dir)

    def attributes(self, name):
        """The DOS attribute letters of a file on the floppy ("R", "A", ...)."""
        out = subprocess.run(["mattrib", "-i", os.path.join(self.work, "work.img"), "::" + name],
                             check=True, stdout=subprocess.PIPE,
                             env=dict(os.environ, MTOOLS_SKIP_CHECK="1")).stdout.decode()
        return out.split("::")[0].replace(" ", "")

    @staticmethod
    def ask_monitor(path, commands):
        """The answers of QEMU's monitor to commands, as text."""
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(path)
                for command in commands:
                    s.sendall(command.encode() + b"\n")
                time.sleep(1)
                data = b""
                try:
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                except socket.timeout:
                    pass
                return data.decode(errors="replace")
        except OSError as e:
            return "(monitor: %s)" % e
