"""ARP, IP and ICMP of the system against Linux on a TAP device: Linux's
arping and ping get answers, the system's arp command shows the Linux side,
the --capture file holds the exchange as tshark decodes it, and an ARP
flood from another address range leaves the system answering with its
cache bounded."""
import os
import re

from bed import GUEST_ADDR, GUEST_MAC, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True
ARPTAB = 50     # entries of the system's ARP cache


class ArpTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.pcap = os.path.join(self.bed.dir, "wire.pcap")
        self.m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR,
                                                  "--capture=" + self.pcap])
        self.startup = self.m.login(timeout=60)
        self.linux_mac = self.bed.run(["cat", "/sys/class/net/%s/address" % self.bed.tap]).stdout.strip()

    def arping(self, count=3):
        return self.bed.run(["arping", "-c", str(count), "-w", "5000000", "-i", self.bed.tap,
                             GUEST_ADDR], check=False, timeout=30)

    def arp_lines(self):
        return [l for l in self.m.command("arp").splitlines() if l.strip()]

    def test_arping_is_answered_and_arp_lists_the_linux_side(self):
        self.assertIn("NIF[1] IP %s ETH %s " % (GUEST_ADDR, GUEST_MAC), self.startup)
        r = self.arping()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.count("bytes from %s (%s)" % (GUEST_MAC, GUEST_ADDR)), 3, r.stdout)
        # The requests were for us, so the system learnt the asker.
        # The last byte of the address is shown without its leading zero.
        b = [int(x, 16) for x in self.linux_mac.split(":")]
        mac = "".join("%02x:" % x for x in b[:5]) + "%x" % b[5]
        self.assertIn("RESOLVED %s %s  hw 1 pr 800 inum 1 ttl " % (HOST_ADDR, mac), self.m.command("arp"))

    def test_pings_both_ways(self):
        r = self.bed.run(["ping", "-c", "3", "-W", "2", GUEST_ADDR], check=False, timeout=30)
        self.assertIn("3 received", r.stdout, r.stdout + r.stderr)
        out = self.m.command("ping " + HOST_ADDR, timeout=60)
        self.assertIn("64 octets from %s: icmp_seq 0\n" % HOST_ADDR, out)
        self.assertIn("received 10/10 packets (0 % loss)", out)

    def test_the_capture_shows_the_exchange(self):
        self.assertEqual(self.arping(count=1).returncode, 0)
        self.assertEqual(self.m.halt(), 0)
        fields = ["frame.len", "eth.src", "eth.dst", "arp.opcode", "arp.src.hw_mac",
                  "arp.src.proto_ipv4", "arp.dst.hw_mac", "arp.dst.proto_ipv4"]
        argv = ["tshark", "-r", self.pcap, "-Y", "arp", "-T", "fields"]
        for f in fields:
            argv += ["-e", f]
        r = self.bed.run(argv, timeout=60)
        rows = [dict(zip(fields, line.split("\t"))) for line in r.stdout.splitlines()]
        asked = [x for x in rows if x["arp.opcode"] == "1" and x["arp.src.proto_ipv4"] == HOST_ADDR
                 and x["arp.dst.proto_ipv4"] == GUEST_ADDR]
        answered = [x for x in rows if x["arp.opcode"] == "2" and x["arp.src.proto_ipv4"] == GUEST_ADDR]
        self.assertTrue(asked, r.stdout)
        self.assertTrue(answered, r.stdout)
        a = answered[0]
        self.assertEqual(a["eth.src"], GUEST_MAC)
        self.assertEqual(a["eth.dst"], self.linux_mac)
        self.assertEqual(a["arp.src.hw_mac"], GUEST_MAC)
        self.assertEqual(a["arp.dst.hw_mac"], self.linux_mac)
        self.assertEqual(a["arp.dst.proto_ipv4"], HOST_ADDR)
        self.assertEqual(a["frame.len"], "60")       # a 42-byte reply goes out padded

    def test_an_arp_flood_leaves_the_system_answering_and_its_cache_bounded(self):
        flood = 600
        script = (
            "from scapy.all import Ether, ARP, sendp\n"
            "frames = [Ether(src='02:99:00:00:%%02x:%%02x' %% (i // 256, i %% 256), dst='ff:ff:ff:ff:ff:ff')"
            " / ARP(op=1, hwsrc='02:99:00:00:%%02x:%%02x' %% (i // 256, i %% 256),"
            " psrc='10.99.%%d.%%d' %% (i // 256, i %% 256 + 1), pdst='%s') for i in range(%d)]\n"
            "sendp(frames, iface='%s', verbose=0)\n" % (GUEST_ADDR, flood, self.bed.tap))
        self.bed.run(["/usr/bin/python3", "-c", script], timeout=120)
        lines = self.arp_lines()
        self.assertLessEqual(len(lines), ARPTAB)
        self.assertGreater(len(lines), 10, "the flood never reached the cache")
        self.assertTrue(any("10.99." in l for l in lines), lines)
        self.assertEqual(self.m.command("echo alive"), "alive\n")
        r = self.arping()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_impossible_senders_leave_the_cache_unchanged(self):
        self.assertEqual(self.arping(count=1).returncode, 0)

        def cache():
            # Every entry without its remaining lifetime.
            return [re.sub(r" ttl -?\d+ s$", "", l) for l in self.arp_lines()]

        before = cache()
        self.assertEqual(len(before), 1, before)
        frames = ", ".join([
            # another station claims this host's address, by request and by reply
            "req('02:66:00:00:00:01', '%s')" % GUEST_ADDR,
            "ARP(op=2, hwsrc='02:66:00:00:00:01', psrc='%s', hwdst='%s', pdst='%s')" % (GUEST_ADDR, GUEST_MAC, GUEST_ADDR),
            "req('02:66:00:00:00:02', '255.255.255.255')",
            "req('02:66:00:00:00:03', '10.77.0.255')",
            # the Linux side's address onto the broadcast hardware address, and a new one
            "req('ff:ff:ff:ff:ff:ff', '%s')" % HOST_ADDR,
            "req('ff:ff:ff:ff:ff:ff', '10.77.0.66')",
        ])
        script = (
            "from scapy.all import Ether, ARP, sendp\n"
            "def req(hw, ip): return ARP(op=1, hwsrc=hw, psrc=ip, pdst='%s')\n"
            "sendp([Ether(src='02:66:00:00:00:09', dst='ff:ff:ff:ff:ff:ff') / a for a in [%s]],"
            " iface='%s', verbose=0)\n" % (GUEST_ADDR, frames, self.bed.tap))
        self.bed.run(["/usr/bin/python3", "-c", script], timeout=60)
        # A probe (sender 0.0.0.0) for the address is answered.
        r = self.bed.run(["arping", "-0", "-c", "2", "-w", "5000000", "-i", self.bed.tap, GUEST_ADDR],
                         check=False, timeout=30)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.count("bytes from %s (%s)" % (GUEST_MAC, GUEST_ADDR)), 2, r.stdout)
        self.assertEqual(cache(), before)
        r = self.arping()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    import unittest
    unittest.main()
