"""Network start-up and name resolution against Linux peers: dnsmasq as
BOOTP and DNS server, rarpd when BOOTP is silent, the address typed at the
console when nobody answers; ns forward, reverse and through the search
list of the host's own domain."""
import os
import shutil

from bed import ANYKEY, GUEST_ADDR, GUEST_MAC, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True
IDENT = "NIF[1] IP %s ETH %s " % (GUEST_ADDR, GUEST_MAC)


class BootpDnsTest(InteropTest):
    def test_bootp_address_name_and_lookups(self):
        self.bed.dnsmasq(hosts={HOST_ADDR: ["peer.d1.test"], GUEST_ADDR: ["vemo.d1.test"]})
        m = self.bed.machine(args=())
        startup = m.login(timeout=60)
        self.assertIn(IDENT + "vemo.d1.test\n", startup)
        self.assertNotIn("BOOTP failed", startup)
        # The search list: "peer" is tried as peer.d1.test first.
        self.assertEqual(m.command("ns peer"), 'peer.d1.test\n"peer": %s\n' % HOST_ADDR)
        self.assertEqual(m.command("ns peer.d1.test."), 'peer.d1.test\n"peer.d1.test.": %s\n' % HOST_ADDR)
        self.assertEqual(m.command("ns " + HOST_ADDR), 'peer.d1.test\n"%s": %s\n' % (HOST_ADDR, HOST_ADDR))
        self.assertEqual(m.command("ns nosuch"), '"nosuch": not resolved\n')
        # An address without a name answers with the address itself.
        self.assertEqual(m.command("ns 10.77.0.9"), '10.77.0.9\n"10.77.0.9": 10.77.0.9\n')
        conf = m.command("conf", timeout=30)
        self.assertIn("    IP address:       %s\n    Domain name:      vemo.d1.test\n" % GUEST_ADDR, conf)
        self.assertIn("    Domain name server: %s:53 (peer.d1.test)\n" % HOST_ADDR, conf)
        self.assertIn("64 octets from %s" % HOST_ADDR, m.command("ping peer", timeout=60))


class RarpTest(InteropTest):
    def test_rarp_when_bootp_is_silent(self):
        # rarpd reads the namespace's own ethers and hosts files.
        etc = "/etc/netns/" + self.bed.ns
        os.makedirs(etc, exist_ok=True)
        self.addCleanup(shutil.rmtree, etc, True)
        for f in ("ethers", "hosts"):
            if not os.path.exists("/etc/" + f):
                open("/etc/" + f, "a").close()
        with open(os.path.join(etc, "ethers"), "w") as f:
            f.write("%s vemo\n" % GUEST_MAC)
        with open(os.path.join(etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n%s vemo\n" % GUEST_ADDR)
        self.bed.spawn(["rarpd", "-d", "-e", self.bed.tap])
        m = self.bed.machine(args=(), extra=["--set=name server=" + HOST_ADDR])
        startup = m.login(timeout=90)
        self.assertInOrder(startup, "Netstart: BOOTP failed, trying RARP...\n", IDENT)
        self.assertNotIn("enter IP addr", startup)
        self.assertIn("64 octets from %s" % HOST_ADDR, m.command("ping " + HOST_ADDR, timeout=60))


class ManualEntryTest(InteropTest):
    def test_address_typed_at_the_console(self):
        m = self.bed.machine(args=(), extra=["--set=name server=" + HOST_ADDR])
        m.expect(ANYKEY, 30)
        m.type("\n")
        text = m.expect("No RARP response, enter IP addr: ", 90)
        self.assertIn("Netstart: BOOTP failed, trying RARP...\n", text)
        m.type(GUEST_ADDR + "\n")
        # Nobody answers names: the default host name.
        m.expect(IDENT + "VEMO\n", 60)
        m.expect("login: ", 30)
        m.type("pc\n")
        m.expect("pc\n% ", 30)
        r = self.bed.run(["ping", "-c", "2", "-W", "2", GUEST_ADDR], check=False, timeout=30)
        self.assertIn("2 received", r.stdout, r.stdout + r.stderr)


class StartupWaitTest(InteropTest):
    def test_a_set_address_on_tap_asks_no_name_server_but_libslirps(self):
        # 10.0.2.3 exists only on libslirp's LAN: here there is no server,
        # and start-up asks nobody (it waited 5.5 s for 10.0.2.3).
        m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR])
        startup = m.login(timeout=60)
        self.assertIn(IDENT + "VEMO\n", startup)
        self.assertNotIn("asking name server", startup)
        self.assertIn("    Domain name server: 0.0.0.0:53 (UNKNOWN)\n", m.command("conf", timeout=30))

    def test_start_up_says_which_name_server_it_waits_for(self):
        m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR,
                                    "--set=name server=" + HOST_ADDR])
        startup = m.login(timeout=60)
        self.assertInOrder(startup, "Netstart: asking name server %s for the host's name...\n"
                           % HOST_ADDR, IDENT + "VEMO\n")
