"""TCP of the system against Linux on a TAP device, byte-exact: 1 MB to a
socat echo server and back (the system as client, closing first), 1 MB
from socat through the system's echo server (Linux closing first), and a
reset from Linux in the middle of a transfer, 1 MB from a Linux socket
into the system (its window updates keep Linux sending), and a stall on a
closed window whose window update is lost.  The system side is
tcppeer: the system with its network up running one job on the TCP
devices.  The lossy transfer is in test_tcploss.py: with a retransmission
time-out that starts at 5 seconds it takes minutes."""
import os
import subprocess
import time

from bed import GUEST_ADDR, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True
TCPPEER = os.environ.get("VEMO_TCPPEER", "build/bin/tcppeer")
MB = 1 << 20


def pattern(n):
    return bytes(((i * 7 + i // 251) & 0xff) for i in range(n))


class TcpBed(InteropTest):
    """The peers of the TCP tests."""

    def peer(self, *job, timeout=120):
        """Run tcppeer in the namespace on the TAP device; its result line."""
        argv = [TCPPEER, "--net=tap:" + self.bed.tap, "--set=ip address=" + GUEST_ADDR,
                "--set=default gateway=" + HOST_ADDR, *job]
        return self.bed.spawn(argv)

    def result(self, p, timeout=180):
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.fail("tcppeer did not finish: %r %r" % (out, err))
        return out.decode().strip(), p.returncode

    def socat_client(self, data, port, timeout=180):
        """socat in the namespace sending data to the system and keeping
        what comes back; retried until the system listens."""
        src = os.path.join(self.bed.dir, "in.bin")
        dst = os.path.join(self.bed.dir, "out.bin")
        with open(src, "wb") as f:
            f.write(data)
        deadline = time.monotonic() + 30
        while True:
            with open(src, "rb") as i, open(dst, "wb") as o:
                r = subprocess.run(["ip", "netns", "exec", self.bed.ns, "socat", "-t", "60", "-T",
                                    "60", "STDIO", "TCP:%s:%d,connect-timeout=2" % (GUEST_ADDR, port)],
                                   stdin=i, stdout=o, stderr=subprocess.PIPE, timeout=timeout)
            if r.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        with open(dst, "rb") as o:
            return r, o.read()

    def echo_server(self, port):
        p = self.bed.spawn(["socat", "TCP-LISTEN:%d,reuseaddr" % port, "EXEC:cat"])
        self.wait_listen(port)
        return p

    def wait_listen(self, port):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if (":%d " % port) in self.bed.run(["ss", "-ltn"], check=False).stdout:
                return
            time.sleep(0.1)
        self.fail("nothing listens on %d" % port)


# A Linux sender in the namespace: connect to the system (retried until it
# listens), send n pattern bytes, close; prints "sent N".
SENDER = """
import socket, sys, time
host, port, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = bytes(((i * 7 + i // 251) & 0xff) for i in range(n))
deadline = time.monotonic() + 30
while True:
    try:
        s = socket.create_connection((host, port), timeout=5)
        break
    except OSError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.2)
s.settimeout(None)
s.sendall(data)
s.shutdown(socket.SHUT_WR)
s.recv(1)
s.close()
print("sent", n)
"""


class TcpTest(TcpBed):
    def test_client_one_megabyte_to_socat_echo_and_back(self):
        self.echo_server(7000)
        out, rc = self.result(self.peer("client", "%s:7000" % HOST_ADDR, str(MB)))
        self.assertEqual(rc, 0, out)
        self.assertTrue(out.startswith("client ok %d " % MB), out)

    def test_server_echoes_one_megabyte_from_socat(self):
        p = self.peer("server", "9000", str(MB))
        r, back = self.socat_client(pattern(MB), 9000)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(len(back), MB)
        self.assertTrue(back == pattern(MB))
        out, rc = self.result(p)
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.split()[:3], ["server", "ok", str(MB)])

    def test_a_linux_reset_mid_transfer_ends_the_write(self):
        # A server that reads a little, then closes with data unread: Linux
        # answers the data that follows with a reset.
        script = ("import socket, struct\n"
                  "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                  "s.bind(('%s', 7001)); s.listen(1)\n"
                  "c, _ = s.accept(); n = 0\n"
                  "while n < 20000:\n"
                  "    n += len(c.recv(4096))\n"
                  "c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
                  "c.close()\n" % HOST_ADDR)
        self.bed.spawn(["/usr/bin/python3", "-c", script])
        self.wait_listen(7001)
        out, rc = self.result(self.peer("send", "%s:7001" % HOST_ADDR, str(MB)))
        self.assertNotEqual(rc, 0, out)
        self.assertTrue(out.startswith("send error -1 "), out)   # TE_RESET

    def linux_sender(self, port, n):
        return self.bed.spawn(["/usr/bin/python3", "-c", SENDER, GUEST_ADDR, str(port), str(n)])

    def test_linux_sends_one_megabyte_into_the_system(self):
        # Linux sends only whole segments into a window: the system must
        # re-open its window as the reader drains it, not only once the
        # window the peer sees is closed.
        p = self.peer("sink", "9001")
        s = self.linux_sender(9001, MB)
        out, rc = self.result(p, timeout=120)
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.split()[:3], ["sink", "ok", str(MB)])
        sout, _ = s.communicate(timeout=30)
        self.assertEqual(sout.decode().split(), ["sent", str(MB)])

    def test_a_closed_window_whose_update_is_lost_resumes(self):
        # The system reads nothing for 3 s, so Linux fills the window and
        # probes it; every segment from the system is dropped from 1 s to
        # 4.5 s, the window update too.  Only an answer to a later probe
        # can resume the transfer.
        n = 256 * 1024
        p = self.peer("pause=300", "sink", "9002")
        s = self.linux_sender(9002, n)
        deadline = time.monotonic() + 30
        while ":9002 " not in self.bed.run(["ss", "-tn", "state", "established"],
                                           check=False).stdout:
            self.assertLess(time.monotonic(), deadline, "no connection")
            time.sleep(0.05)
        time.sleep(1)
        rules = ("table inet vemostall {\n chain in { type filter hook input priority 0; "
                 "iifname \"%s\" tcp sport 9002 drop; }\n}\n" % self.bed.tap)
        path = os.path.join(self.bed.dir, "stall.nft")
        with open(path, "w") as f:
            f.write(rules)
        self.bed.run(["nft", "-f", path])
        time.sleep(3.5)
        self.bed.run(["nft", "delete", "table", "inet", "vemostall"])
        out, rc = self.result(p, timeout=60)
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.split()[:3], ["sink", "ok", str(n)])
        sout, _ = s.communicate(timeout=30)
        self.assertEqual(sout.decode().split(), ["sent", str(n)])
