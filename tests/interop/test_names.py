"""Network start-up and name resolution against Linux peers: dnsmasq as
BOOTP and DNS server, rarpd when BOOTP is silent, the address typed at the
console when nobody answers; ns forward, reverse and through the search
list of the host's own domain; a lying name server."""
import os
import shutil
import time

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


class ForgedBootpTest(InteropTest):
    def test_only_the_first_good_reply_counts(self):
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bootpfake.py")
        p = self.bed.spawn(["python3", fake, self.bed.tap, HOST_ADDR, GUEST_ADDR])
        m = self.bed.machine(args=(), extra=["--set=name server=none"])
        startup = m.login(timeout=60)
        self.assertIn(IDENT, startup)
        self.assertNotIn("BOOTP failed", startup)
        self.assertEqual(p.wait(timeout=30), 0, p.stderr.read().decode())
        conf = m.command("conf", timeout=30)
        self.assertIn("    IP address:       %s\n" % GUEST_ADDR, conf)
        # The mask of the true reply, not the late forgery's.
        self.assertIn("\nMASK ffffff00 ", m.command("ifstat 1"))
        self.assertIn("64 octets from %s" % HOST_ADDR, m.command("ping " + HOST_ADDR, timeout=60))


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


class ForgedAnswersTest(InteropTest):
    """A name server that lies: replies with another identifier, from
    another port, for another question, the query echoed back, an alias
    without an address, an answer for another name.  None is believed; the
    true answer, sent last, still is."""

    def test_forged_replies_are_ignored(self):
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dnsfake.py")
        log = os.path.join(self.bed.dir, "queries")
        self.bed.spawn(["python3", fake, HOST_ADDR, log])
        deadline = time.monotonic() + 10
        while (HOST_ADDR + ":53 ") not in self.bed.run(["ss", "-lun"], check=False).stdout:
            self.assertLess(time.monotonic(), deadline, "the fake name server is not listening")
            time.sleep(0.1)
        m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR,
                                             "--set=name server=" + HOST_ADDR])
        m.login(timeout=60)
        cases = (
            ("wrongid.ex.", "10.77.0.50\n\"wrongid.ex.\": 10.77.0.50\n"),
            ("cname.ex.", "10.77.0.51\n\"cname.ex.\": 10.77.0.51\n"),
            ("dangling.ex.", "\"dangling.ex.\": not resolved\n"),
            ("other.ex.", "\"other.ex.\": not resolved\n"),
        )
        for name, want in cases:
            self.assertEqual(m.command("ns " + name, timeout=30), want, name)
        # Every query had an identifier and a source port of its own.
        with open(log) as f:
            seen = [line.split() for line in f if line.strip()]
        self.assertGreaterEqual(len(seen), 6, seen)
        self.assertEqual(len({q[2] for q in seen}), len(seen), seen)
        self.assertGreater(len({q[3] for q in seen}), len(seen) // 2, seen)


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
