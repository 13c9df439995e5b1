"""IP, ICMP and UDP of the system against Linux on a TAP device: Linux's
ping of every size up to the largest datagram the system reassembles, one
too large for it (dropped, and the next ping still answered), the system's
udp command against a socat echo server, Linux's socat and nc against
udpecho, and a 2000-byte datagram leaving as two fragments in the
capture."""
import os
import time

from bed import GUEST_ADDR, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True


class IpTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.pcap = os.path.join(self.bed.dir, "wire.pcap")
        self.m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR,
                                                  "--capture=" + self.pcap])
        self.m.login(timeout=60)

    def ping(self, size, count=1, wait=3):
        return self.bed.run(["ping", "-c", str(count), "-W", str(wait), "-s", str(size), GUEST_ADDR],
                            check=False, timeout=30)

    def test_linux_pings_of_every_size_the_system_can_hold(self):
        for size in (56, 1472, 1473, 2000):
            r = self.ping(size, count=2)
            self.assertIn("2 received", r.stdout, "size %d:\n%s%s" % (size, r.stdout, r.stderr))
            self.assertIn("%d bytes from %s" % (size + 8, GUEST_ADDR), r.stdout)

    def test_a_ping_too_large_to_reassemble_is_dropped_and_the_next_answered(self):
        r = self.ping(4000, wait=2)
        self.assertIn("0 received", r.stdout, r.stdout)
        r = self.ping(56)
        self.assertIn("1 received", r.stdout, r.stdout)
        # Nothing is left holding buffers: the pools are at their idle counts.
        out = self.m.command("bpool")
        self.assertIn("bsize=1526, sem=", out)
        for line in out.splitlines():
            if "bsize=1526" in line:
                self.assertTrue(line.endswith("count=10"), out)
            if "bsize=2048" in line:
                self.assertTrue(line.endswith("count=5"), out)

    def test_udp_command_against_a_socat_echo_server(self):
        self.bed.spawn(["socat", "UDP4-RECVFROM:7,bind=%s,reuseaddr,fork" % HOST_ADDR, "PIPE"])
        time.sleep(0.5)
        out = self.m.command("udp %s 100" % HOST_ADDR, timeout=30)
        self.assertIn("udp: sent 100 bytes %s:7" % HOST_ADDR, out)
        self.assertIn("udp: rcvd 100 bytes %s:7" % HOST_ADDR, out)
        out = self.m.command("udp %s 2000" % HOST_ADDR, timeout=30)
        self.assertIn("udp: rcvd 2000 bytes", out)
        self.assertEqual(self.m.halt(), 0)
        # The 2000-byte datagram left as two fragments: 1480 and 528 bytes
        # of data at offsets 0 and 1480 (185 units of 8).
        argv = ["tshark", "-r", self.pcap, "-o", "ip.defragment:FALSE", "-Y",
                "ip.src==%s && ip.dst==%s && (ip.flags.mf==1 || ip.frag_offset>0)"
                % (GUEST_ADDR, HOST_ADDR), "-T", "fields", "-e", "ip.len", "-e", "ip.flags.mf",
                "-e", "ip.frag_offset"]
        r = self.bed.run(argv, timeout=60)
        rows = [tuple(l.split("\t")) for l in r.stdout.splitlines() if l.strip()]
        self.assertIn(("1500", "1", "0"), rows, r.stdout)
        self.assertIn(("548", "0", "185"), rows, r.stdout)   # tshark counts in 8-byte units

    def test_linux_socat_and_nc_against_udpecho(self):
        r = self.bed.run(["socat", "-T", "3", "-", "UDP4:%s:7" % GUEST_ADDR],
                         input="hello from socat\n", check=False, timeout=20)
        self.assertEqual(r.stdout, "hello from socat\n", r.stderr)
        r = self.bed.run(["nc", "-u", "-w", "2", GUEST_ADDR, "7"], input="nc says hi\n",
                         check=False, timeout=20)
        self.assertEqual(r.stdout, "nc says hi\n", r.stderr)
        r = self.bed.run(["socat", "-T", "3", "-", "UDP4:%s:7" % GUEST_ADDR],
                         input="x" * 1999 + "\n", check=False, timeout=20)
        self.assertEqual(len(r.stdout), 2000, r.stderr)

    def test_our_ping_to_linux_with_a_size(self):
        out = self.m.command("ping %s 1473" % HOST_ADDR, timeout=60)
        self.assertIn("1482 octets from %s: icmp_seq 0\n" % HOST_ADDR, out)
        self.assertIn("received 10/10 packets (0 % loss)", out)


if __name__ == "__main__":
    import unittest
    unittest.main()
