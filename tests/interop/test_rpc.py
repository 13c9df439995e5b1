"""Sun RPC against code nobody here wrote: Linux rpcinfo and rpcbind, and
a client and a server that rpcgen and libtirpc build (rpc/peer.x), in the
bed's namespace.  Our side runs in vemonet_rpcpeer, the full system with
two test servers of its own (77:1-3 and the peer program 0x20000077) and,
when asked, a client run against the Linux server."""
import os
import re
import time
import unittest

from bed import GUEST_ADDR, HOST_ADDR, InteropTest, Machine

RPCPEER = os.environ.get("VEMO_RPCPEER", "build/bin/vemonet_rpcpeer")
PEER_CLIENT = os.environ.get("VEMO_RPC_CLIENT", "build/bin/rpc_peer_client")
PEER_SERVER = os.environ.get("VEMO_RPC_SERVER", "build/bin/rpc_peer_server")
NEEDS_NAMESPACES = True
SETTINGS = ["--set=ip address=" + GUEST_ADDR, "--set=default gateway=" + HOST_ADDR]


class RpcTest(InteropTest):
    def start(self, extra=()):
        """vemonet_rpcpeer on the bed's TAP device, logged in."""
        argv = ["ip", "netns", "exec", self.bed.ns, RPCPEER, "--headless",
                "--net=tap:" + self.bed.tap, *SETTINGS, *extra]
        m = Machine(argv)
        self.bed.procs.append(m.proc)
        m.login(timeout=60)
        return m

    def linux_rpcbind(self):
        """rpcbind and the rpcgen server in a mount namespace of their own
        (a private /run, so their socket meets no other rpcbind)."""
        script = ("mount -t tmpfs tmpfs /run && mkdir -p /run/rpcbind && "
                  "(rpcbind -f -w & echo $! > /run/rb.pid) && sleep 0.5 && exec %s" % PEER_SERVER)
        self.bed.spawn(["unshare", "-m", "--propagation", "private", "sh", "-c", script])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            r = self.bed.run(["rpcinfo", "-u", HOST_ADDR, str(0x20000099), "1"], check=False)
            if r.returncode == 0:
                return
            time.sleep(0.2)
        self.fail("the Linux rpcgen server did not register with rpcbind")

    def test_linux_rpcinfo_lists_our_servers(self):
        self.vemo = self.start()
        r = self.bed.run(["rpcinfo", "-u", GUEST_ADDR, "100000", "2"], check=False)
        self.assertIn("program 100000 version 2 ready and waiting", r.stdout, r.stderr)
        for v in (1, 2, 3):
            r = self.bed.run(["rpcinfo", "-u", GUEST_ADDR, "77", str(v)], check=False)
            self.assertIn("program 77 version %d ready and waiting" % v, r.stdout, r.stderr)
        # Version 4: the mapper knows no port for it.
        r = self.bed.run(["rpcinfo", "-u", GUEST_ADDR, "77", "4"], check=False)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("Program not registered", r.stdout + r.stderr)
        r = self.bed.run(["rpcinfo", "-u", GUEST_ADDR, str(0x20000099), "1"], check=False)
        self.assertIn("ready and waiting", r.stdout, r.stderr)
        # Our slot table shows the three listeners.
        out = self.vemo.command("rpc")
        self.assertRegex(out, r"\n 46 .* 100000 +2 +\d+ +111 ")
        self.assertRegex(out, r"\n 47 .* +77 +3 +0 +\d+ ")
        self.assertRegex(out, r"\n 48 .* 536871065 +1 +0 +\d+ ")

    def test_the_port_mapper_starts_at_the_first_server_open(self):
        # vemonet itself opens no RPC server: nothing listens on port 111,
        # and a call gets a port unreachable.
        m = self.bed.machine(args=(), extra=SETTINGS)
        m.login(timeout=60)
        out = m.command("rpc")
        self.assertTrue(out.endswith("=== === ===== ===== ===== ====== ====== ====== ==== ==== ===== "
                                     "=============\n"), out)   # the headings, no slot
        self.assertNotIn("pmapd", m.command("ps"))
        # A connected socket learns of the port unreachable as a refusal.
        probe = ("import socket, struct\n"
                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                 "s.settimeout(5)\n"
                 "s.connect(('%s', 111))\n"
                 "s.send(struct.pack('>10I', 1, 0, 2, 100000, 2, 0, 0, 0, 0, 0))\n"
                 "try:\n"
                 "    s.recv(100)\n"
                 "    print('answered')\n"
                 "except ConnectionRefusedError:\n"
                 "    print('refused')\n" % GUEST_ADDR)
        r = self.bed.run(["python3", "-c", probe], check=False, timeout=30)
        self.assertEqual(r.stdout, "refused\n", r.stderr)

    def test_a_flood_of_calls_to_the_port_mapper(self):
        """600 calls sent as fast as Linux can: each is served or dropped,
        and afterwards the memory and the processes are as they were."""
        self.vemo = self.start(["--set=rpc peer=" + HOST_ADDR])
        self.vemo.expect_ever("rpcpeer: done", timeout=60)
        before = self.vemo.command("memstat")
        flood = ("import socket, struct\n"
                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                 "for i in range(600):\n"
                 "    s.sendto(struct.pack('>10I', i, 0, 2, 100000, 2, i %% 5, 0, 0, 0, 0),"
                 " ('%s', 111))\n" % GUEST_ADDR)
        self.bed.run(["python3", "-c", flood])
        # The calls queued meanwhile drain at the machine's pace (slower when
        # the test suite loads every core): ask again until the mapper
        # answers, within a bound.
        deadline = time.monotonic() + 40
        while True:
            time.sleep(1)
            r = self.bed.run(["rpcinfo", "-u", GUEST_ADDR, "100000", "2"], check=False, timeout=30)
            if "ready and waiting" in r.stdout or time.monotonic() > deadline:
                break
        self.assertIn("ready and waiting", r.stdout, r.stderr)
        deadline = time.monotonic() + 20
        while self.vemo.command("memstat") != before and time.monotonic() < deadline:
            time.sleep(1)
        self.assertEqual(self.vemo.command("memstat"), before)
        ps = self.vemo.command("ps")
        self.assertNotIn("pmapp", ps)
        self.assertIn("pmapd", ps)

    def test_our_rpcinfo_lists_our_port_mapper(self):
        self.vemo = self.start(["--set=rpc peer=" + HOST_ADDR])   # no servers of ours
        self.vemo.expect_ever("rpcpeer: done", timeout=60)
        out = self.vemo.command("rpcinfo -p %s" % GUEST_ADDR, timeout=30)
        self.assertIn("RPCCALL return value: 1", out)
        rows = re.findall(r"^    (\d+) +(\d+) +(\w+) +(\d+) *$", out, re.M)
        self.assertEqual(rows, [("100000", "2", "UDP", "111")], out)

    def test_our_rpcinfo_against_linux_rpcbind(self):
        self.linux_rpcbind()
        self.vemo = self.start()
        out = self.vemo.command("rpcinfo -p %s" % HOST_ADDR, timeout=30)
        self.assertIn("RPCCALL return value: 1", out)
        self.assertRegex(out, r"\n    100000 +2 +UDP +111 *\n")
        self.assertRegex(out, r"\n    %d +1 +UDP +\d+ *\n" % 0x20000099)
        out = self.vemo.command("rpcinfo -u %s 100000 2" % HOST_ADDR, timeout=30)
        self.assertIn("RPCCALL return value: 1", out)
        out = self.vemo.command("rpcinfo -u %s 100000 9" % HOST_ADDR, timeout=30)
        self.assertIn("rpccheckreply: PROGRAM MISMATCH", out)

    def test_host_names_go_through_the_name_server(self):
        """Names in an rpc open go to the name server (dnsmasq); a name it
        does not know fails the open."""
        self.bed.dnsmasq(bootp=False)
        self.linux_rpcbind()
        # The peer client's run leaves every slot free for the port lookup.
        self.vemo = self.start(["--set=rpc peer=" + HOST_ADDR, "--set=name server=" + HOST_ADDR])
        self.vemo.expect_ever("rpcpeer: done", timeout=60)
        out = self.vemo.command("rpcinfo -p linux", timeout=30)
        self.assertRegex(out, r"\n    100000 +2 +UDP +111 *\n")
        self.assertRegex(out, r"\n    %d +1 +UDP +\d+ *\n" % 0x20000099)
        out = self.vemo.command("rpcinfo -u linux 100000 2", timeout=30)
        self.assertIn("RPCCALL return value: 1", out)
        out = self.vemo.command("rpcinfo -u linux %d 1" % 0x20000099, timeout=30)
        self.assertIn("RPCCALL return value: 1", out)
        out = self.vemo.command("rpcinfo -u nosuch.host 100000 2", timeout=30)
        self.assertIn("rpcinfo: cannot reach program 100000 version 2 on nosuch.host", out)
        self.assertNotIn("RPCCALL", out)

    def test_our_client_against_a_libtirpc_server(self):
        self.linux_rpcbind()
        self.vemo = self.start(["--set=rpc peer=" + HOST_ADDR])
        out = self.vemo.expect_ever("rpcpeer: done", timeout=60)
        for line in ("rpcpeer: add 42", "rpcpeer: echo 'hello, world'",
                     "rpcpeer: opaque 5 01 02 03 04 05", "rpcpeer: rec 8 'ab' 3"):
            self.assertIn(line, out)
        self.assertNotIn("rpcpeer: failed", out)

    def test_a_libtirpc_client_against_our_server(self):
        self.vemo = self.start()
        r = self.bed.run([PEER_CLIENT, GUEST_ADDR, "check"], check=False, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("add 42\necho 'hello, world'\nopaque 5 01 02 03 04 05\nrec 8 'ab' 3\n",
                      r.stdout)


if __name__ == "__main__":
    unittest.main()
