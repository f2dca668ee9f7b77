"""rfc2217:HOST:PORT lines against a real serial server: ser2net, started
with a configuration of the test's own on a loopback port, whose serial
port is the pty of a scripted modem (or, to see what the server was told
to do with its port, a telnet COM port server of the test behind it)."""
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import RUN_TIMEOUT, TelprobeCase

SER2NET = shutil.which("ser2net") or ("/usr/sbin/ser2net" if os.path.exists("/usr/sbin/ser2net") else None)
TIMED_OUT_ATZ = b'\n*** Modem didn\'t respond to "ATZ" ***\n'

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
BINARY, COM_PORT = 0, 44
SET_BAUDRATE, SET_CONTROL = 1, 5
FLOW_NONE, FLOW_HARDWARE, DTR_ON, DTR_OFF, RTS_ON = 1, 3, 8, 9, 11


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port (without connecting,
    which would open the server's serial port)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if local == "0100007F:%04X" % port and state == "0A":
                return True
    return False


def subnegotiations(stream):
    """The COM-PORT-OPTION subnegotiations in a telnet byte stream, as
    (command, value) pairs, and the data bytes (up to a subnegotiation
    that has not ended yet)."""
    commands, data = [], bytearray()
    i = 0
    while i < len(stream):
        b = stream[i]
        if b != IAC:
            data.append(b)
            i += 1
            continue
        verb = stream[i + 1] if i + 1 < len(stream) else None
        if verb == IAC:
            data.append(IAC)
            i += 2
        elif verb == SB:
            end = stream.find(bytes([IAC, SE]), i)
            if end < 0:
                break
            body = stream[i + 2:end].replace(bytes([IAC, IAC]), bytes([IAC]))
            if body[:1] == bytes([COM_PORT]):
                commands.append((body[1], bytes(body[2:])))
            i = end + 2
        elif verb is not None and verb >= WILL:
            i += 3
        else:
            i += 2
    return commands, bytes(data)


class Ser2net:
    """ser2net with one connection: telnet on a loopback port, the given
    connector behind it."""

    def __init__(self, case, connector, accepter="telnet(rfc2217)"):
        self.port = free_port()
        self.endpoint = "rfc2217:127.0.0.1:%d" % self.port
        config = os.path.join(case.root, "ser2net-%d.yaml" % self.port)
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &modem\n"
                    "  accepter: %s,tcp,127.0.0.1,%d\n"
                    "  connector: %s\n" % (accepter, self.port, connector))
        self.log = os.path.join(case.root, "ser2net-%d.log" % self.port)
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                [SER2NET, "-n", "-c", config, "-P", os.path.join(case.root, "ser2net-%d.pid" % self.port)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        case.addCleanup(self.kill)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                with open(self.log, "rb") as f:
                    case.fail("ser2net did not start: %r" % f.read())
            time.sleep(0.02)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class ComPortServer:
    """A telnet COM port server of the test's own, as ser2net's connector:
    it agrees to COM port control, keeps everything it is sent, and answers
    ATZ with OK."""

    def __init__(self, case):
        self.listener = socket.create_server(("127.0.0.1", 0))
        case.addCleanup(self.listener.close)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.listener.settimeout(RUN_TIMEOUT)
        conn, _ = self.listener.accept()
        with conn:
            conn.settimeout(RUN_TIMEOUT)
            conn.sendall(bytes([IAC, DO, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY]))
            answered = False
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                self.received += chunk
                if not answered and b"ATZ\r\n" in subnegotiations(self.received)[1]:
                    conn.sendall(b"ATZ\r\r\nOK\r\n")
                    answered = True

    def commands(self):
        self.thread.join(RUN_TIMEOUT)
        return subnegotiations(self.received)


class Ser2netLine(TelprobeCase):
    """telprobe through ser2net to the scripted modem."""

    def setUp(self):
        if SER2NET is None:
            self.skipTest("ser2net is not installed")
        super().setUp()

    def serve_modem(self, script, accepter="telnet(rfc2217)"):
        """A scripted modem behind ser2net, which starts its port at 9600
        baud; COM1 points at the server."""
        m = self.modem(script)
        server = Ser2net(self, "serialdev,%s,9600n81,local" % m.device, accepter)
        self.env["TELPROBE_COM1"] = server.endpoint
        return m, server

    def test_rate_reaches_the_servers_port(self):
        for rate in (2400, 19200, 115200, 230400, 250000):
            with self.subTest(rate=rate):
                m, _ = self.serve_modem("expect ATZ\\r\\n\nspeed %d\nsend ATZ\\r\\r\\nOK\\r\\n\n" % rate)
                r = self.run_telprobe("-B%d" % rate, "ATZ")
                self.assertEqual((r.code, r.stdout, r.stderr), (0, b"ATZ\nOK\n", b""), r)
                self.assertModemDone(m, b"ATZ\r\n")

    def test_ffh_bytes_cross_once_each_way(self):
        m, server = self.serve_modem("expect AT\\xffS\\r\\n\nsend AT\\xffS\\r\\r\\nA\\xffB\\xff\\xff\\r\\nOK\\r\\n\n")
        # By name, too.
        self.env["TELPROBE_COM1"] = "rfc2217:localhost:%d" % server.port
        r = self.run_telprobe(b"AT\xffS")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"AT#S\nA#B##\nOK\n", b""), r)
        self.assertModemDone(m, b"AT\xffS\r\n")

    def test_server_without_com_port_control_carries_the_exchange(self):
        m, server = self.serve_modem("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n", accepter="telnet")
        r = self.run_telprobe("ATZ")
        self.assertEqual((r.code, r.stdout), (0, b"ATZ\nOK\n"), r)
        self.assertEqual(r.stderr, b"telprobe: COM1: " + server.endpoint.encode() +
                         b": the server does not offer COM port control\n")
        self.assertModemDone(m, b"ATZ\r\n")

    def test_server_killed_during_a_wait_is_a_hang_up(self):
        m, server = self.serve_modem("expect ATZ\\r\\n\nsilence\n")
        proc = subprocess.Popen([self.program, "-T30", "ATZ"], cwd=self.work, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + RUN_TIMEOUT
        while b"ATZ\r\n" not in m.received():
            self.assertLess(time.monotonic(), deadline, "the command never reached the modem")
            time.sleep(0.02)
        time.sleep(0.2)  # into the wait for the answer
        start = time.monotonic()
        server.proc.send_signal(signal.SIGKILL)
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual((proc.returncode, out), (30, TIMED_OUT_ATZ))
        self.assertEqual(err, b"telprobe: COM1: " + server.endpoint.encode() + b": line hung up\n"
                              b"Err 30: Telprobe aborted after command timeout\n")
        # Far less than the 30 s a live, silent server would be given.
        self.assertLess(time.monotonic() - start, 10)

    def test_dtr_rts_rate_and_flow_control_reach_the_server_once(self):
        # ser2net passes what its client sets on to a COM port server behind
        # it: that server sees what ser2net did with its port.
        for options, flow in (((), FLOW_NONE), (("--rtscts",), FLOW_HARDWARE)):
            with self.subTest(options=options):
                port = ComPortServer(self)
                server = Ser2net(self, "telnet(rfc2217),tcp,127.0.0.1,%d" % port.port)
                self.env["TELPROBE_COM1"] = server.endpoint
                r = self.run_telprobe(*options, "-B19200", "ATZ")
                self.assertEqual((r.code, r.stdout, r.stderr), (0, b"ATZ\nOK\n", b""), r)
                server.kill()  # ends the connection to the port server
                commands, data = port.commands()
                self.assertEqual(data, b"ATZ\r\n")
                controls = [value for command, value in commands if command == SET_CONTROL]
                for value in (DTR_ON, RTS_ON, flow):
                    self.assertEqual(controls.count(bytes([value])), 1, commands)
                self.assertNotIn(bytes([DTR_OFF]), controls, commands)
                rates = [value for command, value in commands if command == SET_BAUDRATE]
                self.assertEqual(rates, [(19200).to_bytes(4, "big")], commands)

if __name__ == "__main__":
    unittest.main()
