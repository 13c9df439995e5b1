"""The default network, libslirp's private LAN, with no set-up on the host:
the card is up, start-up learns its address from libslirp's BOOTP, the
system reaches the LAN's gateway, and a host program reaches the system
through a port forward on the loopback address."""
import socket

from vemo import VEMONET, Machine, SystemTest, session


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

    def test_start_up_learns_the_address_by_bootp(self):
        r, text = session(["ifstat 1", "exit"], args=(), timeout=60)
        # The sandbox's name server refuses every name: the host is named by
        # its address.
        self.assertIn("NIF[1] IP 10.0.2.15 ETH 52:54:00:12:34:56 10.0.2.15\n", r.out)
        self.assertNotIn("BOOTP failed", r.out)
        self.assertIn("IP 10.0.2.15 NAME \"10.0.2.15\"\n", text)

    def test_start_up_in_virtual_time_waits_for_libslirps_answers(self):
        # libslirp answers on its own thread, in real time: virtual time may
        # not pass BOOTP's waits meanwhile.  One lost race in a few runs was
        # the fault, so the start-up is repeated.
        for run in range(5):
            with self.subTest(run=run):
                r, text = session(["ifstat 1", "exit"], args=(), timeout=60,
                                  extra=["--clock=virtual"])
                self.assertEqual(r.status, 0, r.out)
                self.assertNotIn("BOOTP failed", r.out)
                self.assertIn("NIF[1] IP 10.0.2.15 ETH 52:54:00:12:34:56 10.0.2.15\n", r.out)

    def test_localhost_is_this_host_without_a_name_server(self):
        # The sandbox's name server refuses every name: localhost is known
        # without it, both ways.
        r, text = session(["ns localhost", "ns 127.0.0.1", "finger @localhost", "exit"], args=(),
                          timeout=60)
        self.assertIn('% ns localhost\nlocalhost\n"localhost": 127.0.0.1\n', text)
        self.assertIn('% ns 127.0.0.1\nlocalhost\n"127.0.0.1": 127.0.0.1\n', text)
        self.assertIn("% finger @localhost\n[localhost]\nLogin       Time\npc       ", text)

    def test_a_udp_forward_reaches_the_echo_server_and_its_answer_comes_back(self):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        m = Machine([VEMONET, "--headless", "--forward=udp:%d:7" % port,
                     "--set=ip address=10.0.2.15"])
        self.addCleanup(m.stop)
        m.login(timeout=60)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(s.close)
        s.settimeout(2)
        got = None
        for _ in range(5):      # the first may wait for the system's ARP
            s.sendto(b"hello vemo", ("127.0.0.1", port))
            try:
                got = s.recv(100)
                break
            except socket.timeout:
                pass
        self.assertEqual(got, b"hello vemo")
        self.assertEqual(m.halt(), 0)
