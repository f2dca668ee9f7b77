"""A fresh pty for the Python tests, both ends open: master is the end the
test drives, slave the terminal a program is given (by descriptor or by
path). Closed together, by close() or at the end of a with block. The test runs
find this folder on PYTHONPATH.
"""
import os
import select
import time
import tty


class PtyPair:
    def __init__(self, raw=False):
        self.master, self.slave = os.openpty()
        try:
            if raw:
                tty.setraw(self.slave)
            self.path = os.ttyname(self.slave)
        except OSError:
            self.close()
            raise

    def close_slave(self):
        """The slave's descriptor closed here (a child holds its own copy)."""
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1

    def close(self):
        self.close_slave()
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def write(self, data, timeout):
        """Writes all of data to the master, as typing into the terminal. Never
        blocks for good: a terminal that takes nothing for timeout seconds
        (no program reads it) fails the test."""
        was_blocking = os.get_blocking(self.master)
        os.set_blocking(self.master, False)
        try:
            deadline = time.monotonic() + timeout
            while data:
                try:
                    data = data[os.write(self.master, data):]
                    deadline = time.monotonic() + timeout
                    continue
                except BlockingIOError:
                    pass
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the terminal took nothing for %s s; %d bytes unwritten"
                                         % (timeout, len(data)))
                select.select([], [self.master], [], left)
        finally:
            os.set_blocking(self.master, was_blocking)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
