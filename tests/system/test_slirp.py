"""The default network, libslirp's private LAN, with no set-up on the host:
the card is up, and the system reaches the LAN's gateway."""
from vemo import SystemTest, session


class SlirpTest(SystemTest):
    def test_the_default_network_starts_and_ifstat_shows_the_card(self):
        r, text = session(["ifstat 1", "exit"], args=(), timeout=60)
        self.assertEqual(r.status, 0, r.out)
        self.assertInOrder(text, "ec0: state=1<UP>\n",
                           "MTU 1500 HADDR 52:54:0:12:34:56 HBCAST ff:ff:ff:ff:ff:ff\n")

    def test_the_gateway_answers_ping_and_arp(self):
        r, text = session(["ping 10.0.2.2", "arp", "exit"], args=(), timeout=60,
                          extra=["--set=ip address=10.0.2.15"])
        self.assertIn("64 octets from 10.0.2.2: icmp_seq 0\n", text)
        self.assertIn("received 10/10 packets (0 % loss)", text)
        # libslirp's gateway has the Ethernet address 52:55:0a:00:02:02.
        self.assertIn("RESOLVED 10.0.2.2 52:55:0a:00:02:2  hw 1 pr 800 inum 1", text)
