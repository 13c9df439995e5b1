"""Two subnets and a router: two tools/lan LANs in one network namespace,
10.78.0.0/16 and 10.79.0.0/16, each with its TAP device on its switch; the
namespace forwards between the TAP devices, so it is the router between
the two VDE networks.  A machine of each LAN is given a route to the other
subnet through its own LAN's router address with the system's own
`route add`; `routes` lists it, and then ping and finger reach the machine
on the other subnet (which has the route back)."""
import os
import re
import tempfile
import unittest

from bed import Bed, namespaces_allowed
from test_lan import Lan

N = 2
NETS = (78, 79)


class LanRouteTest(unittest.TestCase):
    def test_a_route_through_the_namespace_joins_two_lans(self):
        why = namespaces_allowed()
        if why:
            self.skipTest(why)
        tmp = tempfile.TemporaryDirectory(prefix="vemo-lanroute-")
        self.addCleanup(tmp.cleanup)
        bed = Bed()
        bed.__enter__()
        self.addCleanup(bed.close)
        bed.run(["sysctl", "-q", "-w", "net.ipv4.ip_forward=1"])
        lans = [Lan(os.path.join(tmp.name, "net%d" % b), bed) for b in NETS]
        for lan, b in zip(lans, NETS):
            self.addCleanup(lambda lan=lan: lan.lan("stop", timeout=60, check=False))
            lan.lan("start", str(N), "--subnet", str(b))
        for lan, b in zip(lans, NETS):
            other = NETS[1] if b == NETS[0] else NETS[0]
            lan.lan("type", "1", "pc")
            lan.wait_log(1, r"login: pc\n% ")
            lan.lan("type", "1", "route add 10.%d.0.0 255.255.0.0 10.%d.0.1 1 999" % (other, b))
            lan.lan("type", "1", "routes")
        for lan, b in zip(lans, NETS):
            other = NETS[1] if b == NETS[0] else NETS[0]
            # The route is listed: destination, mask and gateway.
            lan.wait_log(1, r"10\.%d\.0\.0 +ffff0000 10\.%d\.0\.1 " % (other, b), timeout=20)
            lan.lan("type", "1", "ping 10.%d.0.11" % other)
            lan.lan("type", "1", "finger @10.%d.0.11" % other)
        for lan, b in zip(lans, NETS):
            other = NETS[1] if b == NETS[0] else NETS[0]
            lan.wait_log(1, r"received 10/10 packets \(0 % loss\)", timeout=40)
            self.assertIn("octets from 10.%d.0.11: icmp_seq 9" % other, lan.log(1))
        # A TCP connection both ways through the router: the other machine's
        # finger server answers with the user logged in there.
        for lan in lans:
            lan.wait_log(1, r"Login +Time\s+pc ", timeout=30)


if __name__ == "__main__":
    unittest.main()
