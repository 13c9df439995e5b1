"""Tcl's open of a connection name against a real echo peer: socat echoing
on the Linux side of the TAP device, reached through the system's TCP
devices."""
from bed import GUEST_ADDR, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True


class TclTcpTest(InteropTest):
    def test_open_a_connection_to_an_echo_peer(self):
        self.bed.spawn(["socat", "TCP-LISTEN:7,bind=%s,reuseaddr,fork" % HOST_ADDR,
                        "EXEC:cat"])
        m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR])
        m.login(timeout=60)
        # tcpc comes with the TCP devices; until they are built the case waits.
        if "tcpc: not built" in m.command("tcpc"):
            self.skipTest("the TCP devices are not built in this tree")
        m.type("tcl\n")
        m.expect("tcl> ")
        m.type("set s [open %s:7]\n" % HOST_ADDR)
        self.assertRegex(m.expect("tcl> ", timeout=30), r"file(3[7-9]|4[0-4])\n")
        m.type("puts $s {hello peer}; gets $s\n")
        self.assertIn("hello peer\n", m.expect("tcl> ", timeout=30))
        m.type("puts $s again; gets $s line; set line\n")
        self.assertIn("again\n", m.expect("tcl> ", timeout=30))
        m.type("close $s\n")
        m.expect("tcl> ", timeout=30)
        m.type("catch {open %s:9} m; set m\n" % HOST_ADDR)
        self.assertIn("couldn't open \"%s:9\": connection " % HOST_ADDR,
                      m.expect("tcl> ", timeout=60))
        m.type("exit\n")
        m.expect("% ")
