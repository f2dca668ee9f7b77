"""A far end for DOSBox's nullmodem without transparency (transparent:0),
where DOSBox sends each change of the port's RTS and DTR as FFh and a
status byte (bit 0 RTS, bit 1 DTR) and a data byte FFh as FFh FFh. It waits
for a command, then sends its lines only while RTS is high, paced below the
line's rate so that little waits in the socket, then a final result.
"""
import select
import socket
import threading
import time


class RtsFarEnd:
    """Listens on a loopback port (self.port) for DOSBox's connection."""

    def __init__(self, command, payload, answer, rate=9000, chunk=20, timeout=120):
        self.command = command
        self.payload = payload
        self.answer = answer
        self.rate = rate
        self.chunk = chunk
        self.timeout = timeout
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.rts = False
        # Seconds of the longest stretch with RTS low while there was data
        # to send, and the payload bytes sent.
        self.longest_hold = 0.0
        self.sent = 0
        self.error = None
        self.answered = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serial(self):
        return "nullmodem server:127.0.0.1 port:%d transparent:0" % self.port

    def take(self, data):
        """Splits what DOSBox sent into data and RTS changes."""
        pending = self.pending + data
        self.pending = b""
        k = 0
        while k < len(pending):
            byte = pending[k]
            if byte != 0xFF:
                self.received += bytes([byte])
                k += 1
                continue
            if k + 1 == len(pending):
                self.pending = pending[k:]
                break
            status = pending[k + 1]
            if status == 0xFF:
                self.received += b"\xFF"
            else:
                rts = bool(status & 1)
                if rts != self.rts:
                    self.rts = rts
                    self.rts_changed = time.monotonic()
            k += 2

    def poll(self, conn, wait):
        readable, _, _ = select.select([conn], [], [], max(wait, 0))
        if readable:
            data = conn.recv(65536)
            if not data:
                raise EOFError
            self.take(data)

    def serve(self):
        try:
            self.pending = b""
            self.rts_changed = time.monotonic()
            self.listener.settimeout(self.timeout)
            conn, _ = self.listener.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            deadline = time.monotonic() + self.timeout
            while self.command not in self.received:
                if time.monotonic() > deadline:
                    raise TimeoutError("no %r: %r" % (self.command, self.received[-100:]))
                self.poll(conn, 0.05)
            out = self.payload
            due = time.monotonic()
            while out:
                now = time.monotonic()
                if time.monotonic() > deadline:
                    raise TimeoutError("payload not taken: %d bytes left" % len(out))
                if not self.rts:
                    self.longest_hold = max(self.longest_hold, now - self.rts_changed)
                    self.poll(conn, 0.002)
                    due = max(due, time.monotonic())
                    continue
                if now < due:
                    self.poll(conn, due - now)
                    continue
                piece, out = out[:self.chunk], out[self.chunk:]
                conn.sendall(piece)
                self.sent += len(piece)
                due += len(piece) / self.rate
            while not self.rts:
                self.poll(conn, 0.002)
            conn.sendall(self.answer)
            self.answered = True
            # Until DOSBox goes away.
            try:
                while True:
                    self.poll(conn, 1)
            except EOFError:
                pass
            conn.close()
        except BaseException as e:  # reported by finish()
            self.error = e
        finally:
            self.listener.close()

    def finish(self):
        """Waits for the far end's end; raises what went wrong there."""
        self.thread.join(self.timeout + 30)
        if self.error is not None and not (self.answered and isinstance(self.error, EOFError)):
            raise self.error
