"""A LAN that spans hosts: two network namespaces stand in for two hosts,
joined only by a veth pair (their "real" network, 192.168.78.0/24).  Each
runs tools/lan with 3 machines whose switch is cabled to one vxvde://
network (UDP multicast over the veth); the first host starts the LAN as
site 1, the second joins it as site 2.  Every machine pings every other by
name, and fingers a machine on the other host, whose finger server answers
with the user logged in there."""
import os
import tempfile
import unittest

from bed import Bed, namespaces_allowed
from test_lan import Lan

N = 3
GROUP = "239.78.0.1"


def machines():
    """(site, k, name, address) of every machine of both hosts."""
    return [(s, k, "vemo%d" % (1000 * (s - 1) + k), "10.78.%d.%d" % (16 * (s - 1), 10 + k))
            for s in (1, 2) for k in range(1, N + 1)]


class LanHostsTest(unittest.TestCase):
    def setUp(self):
        why = namespaces_allowed()
        if why:
            self.skipTest(why)
        tmp = tempfile.TemporaryDirectory(prefix="vemo-lanhosts-")
        self.addCleanup(tmp.cleanup)
        self.beds = []
        for _ in range(2):
            bed = Bed()
            bed.__enter__()
            self.addCleanup(bed.close)
            self.beds.append(bed)
        a, b = self.beds
        va, vb = "vla%d" % (os.getpid() % 100000), "vlb%d" % (os.getpid() % 100000)
        veth = ["link", "add", va, "netns", a.ns, "type", "veth", "peer", "name", vb,
                  "netns", b.ns]
        a._ip(*veth)
        for bed, dev, host in ((a, va, 1), (b, vb, 2)):
            bed.run(["ip", "addr", "add", "192.168.78.%d/24" % host, "dev", dev])
            bed.run(["ip", "link", "set", dev, "up"])
            # The multicast wire goes out on the veth: the namespace's only
            # route for group addresses.
            bed.run(["ip", "route", "add", "224.0.0.0/4", "dev", dev])
        self.lans = [Lan(os.path.join(tmp.name, "host%d" % h), bed)
                     for h, bed in ((1, a), (2, b))]
        for lan in self.lans:
            self.addCleanup(lambda lan=lan: lan.lan("stop", timeout=60, check=False))

    def test_machines_on_two_hosts_ping_and_finger_each_other(self):
        url = "vxvde://" + GROUP
        first, second = self.lans
        first.lan("start", str(N), "--url", url)
        second.lan("join", url, str(N))
        everyone = machines()
        for s, k, name, addr in everyone:
            lan = self.lans[s - 1]
            self.assertIn("NIF[1] IP %s ETH 52:54:00:%02x:00:%02x " % (addr, 0x77 + s, k),
                          lan.log(k))
            lan.lan("type", str(k), "pc")
        for s, k, name, addr in everyone:
            lan = self.lans[s - 1]
            lan.wait_log(k, r"login: pc\n% ")
            for _, _, other, _ in everyone:
                if other != name:
                    lan.lan("type", str(k), "ping " + other)
        for s, k, name, addr in everyone:
            lan = self.lans[s - 1]
            lan.wait_log(k, r"received 10/10 packets \(0 % loss\)", count=len(everyone) - 1,
                         timeout=40)
            for _, _, other, oaddr in everyone:
                if other != name:
                    self.assertIn("octets from %s: icmp_seq 9" % oaddr, lan.log(k))
        # Across the hosts: machine k of each host fingers machine k of the other.
        for s, k, name, addr in everyone:
            self.lans[s - 1].lan("type", str(k), "finger @vemo%d" % (1000 * (2 - s) + k))
        for s, k, name, addr in everyone:
            self.lans[s - 1].wait_log(k, r"Login +Time\s+pc ", timeout=30)
        for lan in self.lans:
            status = lan.lan("status").stdout
            self.assertRegex(status, r"(?m)^cable +\d+ running")


if __name__ == "__main__":
    unittest.main()
