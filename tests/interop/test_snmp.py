"""The SNMP agent against net-snmp's tools, and the snmp command against
net-snmp's snmpd, in the bed's namespace.  Identifiers are numeric (Debian
ships no MIB files)."""
import os
import re
import time

from bed import GUEST_ADDR, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True
COMMUNITY = "anotha"
MIB2 = "1.3.6.1.2.1"

# The scalars of the MIB in order, below MIB-2.
SCALARS = (["1.%d.0" % i for i in (1, 2, 3)] + ["2.1.0"] + ["4.%d.0" % i for i in range(1, 20)]
           + ["5.%d.0" % i for i in range(1, 27)] + ["6.%d.0" % i for i in range(1, 13)]
           + ["7.%d.0" % i for i in range(1, 5)])


def ask(m, line):
    """One line at the snmp command's prompt; what it printed up to the next."""
    m.type(line + "\n")
    return m.expect("snmp > ")


def oidkey(oid):
    return [int(x) for x in oid.split(".") if x]


class AgentTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR, "--set=name server=none"])
        self.m.login(timeout=60)

    def tool(self, name, *args, community=COMMUNITY, check=True, timeout=60):
        argv = [name, "-v1", "-c", community, "-On", "-t", "2", "-r", "1", GUEST_ADDR, *args]
        r = self.bed.run(argv, check=False, timeout=timeout)
        if check:
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r

    def values(self, *oids):
        """oid -> (type, value) from snmpget."""
        out = self.tool("snmpget", *[MIB2 + "." + o for o in oids]).stdout
        got = {}
        for line in out.splitlines():
            m = re.match(r"\.%s\.(\S+) = (\S+): ?(.*)$" % re.escape(MIB2), line)
            if m:
                got[m[1]] = (m[2], m[3])
        return got

    def counter(self, oid):
        return int(self.values(oid)[oid][1])

    def test_walk_covers_the_mib_in_order(self):
        r = self.tool("snmpwalk", MIB2)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[-1], "End of MIB", r.stdout[-500:])
        oids = [re.match(r"\.1\.3\.6\.1\.2\.1\.(\S+) =", l)[1] for l in lines[:-1]]
        keys = [oidkey(o) for o in oids]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(len(set(oids)), len(oids))
        self.assertEqual([o for o in oids if o in SCALARS], SCALARS)
        # One Ethernet interface: 21 cells of row 1, its address row, the
        # routes, and nothing of the loopback interface.
        self.assertEqual([o for o in oids if o.startswith("2.2.1.")], ["2.2.1.%d.1" % c for c in range(1, 22)])
        self.assertEqual([o for o in oids if o.startswith("4.20.1.")],
                         ["4.20.1.%d.%s" % (c, GUEST_ADDR) for c in range(1, 5)])
        self.assertIn("4.21.1.7.0.0.0.0", oids)
        self.assertIn(".1.3.6.1.2.1.1.1.0 = STRING: \"IBM PC VEMO 7.9\"", r.stdout)
        self.assertIn(".1.3.6.1.2.1.1.2.0 = OID: .1.3.6.1.2.1.0", r.stdout)

    def test_get_set_and_the_wrong_community(self):
        v = self.values("1.1.0", "1.3.0", "2.2.1.2.1", "2.2.1.6.1", "4.2.0")
        self.assertEqual(v["1.1.0"], ("STRING", '"IBM PC VEMO 7.9"'))
        self.assertEqual(v["1.3.0"][0], "Timeticks")
        self.assertEqual(v["2.2.1.2.1"], ("STRING", '"PKTDRV"'))
        self.assertEqual(v["2.2.1.6.1"], ("Hex-STRING", "52 54 00 12 34 56 "))
        self.assertEqual(v["4.2.0"], ("INTEGER", "16"))
        up1 = int(re.search(r"\((\d+)\)", v["1.3.0"][1])[1])
        time.sleep(1.2)
        up2 = int(re.search(r"\((\d+)\)", self.values("1.3.0")["1.3.0"][1])[1])
        self.assertGreater(up2, up1)

        r = self.tool("snmpset", MIB2 + ".4.2.0", "i", "32")
        self.assertIn(".1.3.6.1.2.1.4.2.0 = INTEGER: 32", r.stdout)
        self.assertEqual(self.values("4.2.0")["4.2.0"], ("INTEGER", "32"))
        r = self.tool("snmpset", MIB2 + ".4.1.0", "i", "1", check=False)
        self.assertIn("noSuchName", r.stdout + r.stderr)
        r = self.tool("snmpset", MIB2 + ".4.2.0", "s", "x", check=False)
        self.assertIn("badValue", r.stdout + r.stderr)
        for ttl in ("0", "-2147483648", "256"):
            r = self.tool("snmpset", MIB2 + ".4.2.0", "i", ttl, check=False)
            self.assertIn("badValue", r.stdout + r.stderr, ttl)
        self.assertEqual(self.values("4.2.0")["4.2.0"], ("INTEGER", "32"))

        r = self.tool("snmpget", MIB2 + ".1.1.0", community="Anotha", check=False, timeout=30)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("Timeout", r.stdout + r.stderr)
        self.assertIn("1.1.0", self.values("1.1.0"))

    def test_counters_follow_the_traffic(self):
        before = self.values("5.8.0", "5.22.0", "7.1.0", "7.4.0", "4.3.0")
        r = self.bed.run(["ping", "-c", "5", "-i", "0.2", "-W", "2", GUEST_ADDR], check=False, timeout=30)
        self.assertIn("5 received", r.stdout)
        datagrams = 7
        script = ("import socket\n"
                  "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(3)\n"
                  "for i in range(%d):\n"
                  "    s.sendto(b'count %%d' %% i, ('%s', 7)); s.recvfrom(100)\n" % (datagrams, GUEST_ADDR))
        self.bed.run(["/usr/bin/python3", "-c", script], timeout=60)
        after = self.values("5.8.0", "5.22.0", "7.1.0", "7.4.0", "4.3.0")
        n = lambda k, v: int(v[k][1])
        self.assertEqual(n("5.8.0", after) - n("5.8.0", before), 5)      # icmpInEchos
        self.assertEqual(n("5.22.0", after) - n("5.22.0", before), 5)    # icmpOutEchoReps
        # The second get itself is one more datagram in; the first get's
        # answer one more out.
        self.assertEqual(n("7.1.0", after) - n("7.1.0", before), datagrams + 1)
        self.assertEqual(n("7.4.0", after) - n("7.4.0", before), datagrams + 1)
        self.assertGreaterEqual(n("4.3.0", after) - n("4.3.0", before), 5 + datagrams + 1)

    def test_bad_messages_get_no_answer_and_the_agent_goes_on(self):
        script = r'''
import socket
def wrap(tag, body):
    n = len(body)
    if n < 128: return bytes([tag, n]) + body
    if n < 256: return bytes([tag, 0x81, n]) + body
    return bytes([tag, 0x82, n >> 8, n & 255]) + body
def request(pdu, vb):
    return wrap(0x30, b"\x02\x01\x00" + wrap(0x04, b"anotha") + wrap(pdu, b"\x02\x01\x01\x02\x01\x00\x02\x01\x00" + vb))
good = request(0xa0, wrap(0x30, wrap(0x30, wrap(0x06, bytes([0x2b, 6, 1, 2, 1, 1, 1, 0])) + b"\x05\x00")))
bad = [good[:n] for n in range(len(good))]
bad += [b"\x30\x84\x00\x00\x00\x24" + good[2:], b"\x30\x82\xff\xff" + good[2:], good[:1] + bytes([good[1] + 1]) + good[2:]]
deep = b""
for i in range(200): deep = wrap(0x30, deep)
bad.append(deep)
oid33 = wrap(0x06, bytes([0x2b, 6, 1, 2, 1]) + bytes([1] * 33))
big = wrap(0x06, bytes([0x2b, 6, 1, 2, 1, 0x84, 0x80, 0x00]))
for name in (oid33, big, wrap(0x06, bytes([0x2b, 6, 1, 4, 1, 1]))):
    bad.append(request(0xa0, wrap(0x30, wrap(0x30, name + b"\x05\x00"))))
bad.append(request(0xa4, wrap(0x30, wrap(0x30, wrap(0x06, bytes([0x2b, 6, 1, 2, 1, 1, 1, 0])) + b"\x05\x00"))))
bad.append(request(0xa0, wrap(0x30, wrap(0x31, wrap(0x06, bytes([0x2b, 6, 1, 2, 1, 1, 1, 0])) + b"\x05\x00"))))
bad.append(good.replace(b"anotha", b"Anotha"))
# Responses are never answered (an answer to one would bounce between two
# agents), whatever their error status.
bad.append(b"\xa2".join(good.split(b"\xa0", 1)))
bad.append(b"\xa2".join(good.split(b"\xa0", 1)).replace(b"\x02\x01\x01\x02\x01\x00", b"\x02\x01\x01\x02\x01\x05"))
# Last: a set of ipDefaultTTL to a nine-byte integer, which decodes as 0,
# is refused (badValue) and is the one message answered.
bad.append(request(0xa3, wrap(0x30, wrap(0x30, wrap(0x06, bytes([0x2b, 6, 1, 2, 1, 4, 2, 0])) + b"\x02\x09" + b"\x7f" * 9))))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.3)
answered = 0
for m in bad:
    s.sendto(m, ("%s", 161))
    try:
        s.recvfrom(3000); answered += 1
    except socket.timeout:
        pass
print("answered", answered, "of", len(bad))
s.settimeout(3)
s.sendto(good, ("%s", 161))
print("good", len(s.recvfrom(3000)[0]) > 0)
''' % (GUEST_ADDR, GUEST_ADDR)
        r = self.bed.run(["/usr/bin/python3", "-c", script], timeout=120)
        m = re.search(r"answered (\d+) of (\d+)", r.stdout)
        self.assertIsNotNone(m, r.stdout + r.stderr)
        self.assertEqual(int(m[1]), 1, r.stdout)
        self.assertEqual(self.values("4.2.0")["4.2.0"], ("INTEGER", "16"))
        self.assertIn("good True", r.stdout)
        self.assertIn("IBM PC VEMO 7.9", self.values("1.1.0")["1.1.0"][1])


    def test_the_snmp_command_against_this_agent(self):
        m = self.m
        m.type("snmp 127.0.0.1\n")
        m.expect("snmp > ")
        self.assertIn("bad syntax\n", ask(m, "next"))
        self.assertIn("system.sysDescr {Octet Str} {IBM PC VEMO 7.9}\n", ask(m, "1.1.0"))
        self.assertIn("Received error 2 for object 1.1.0\n", ask(m, "set system.sysDescr str x"))
        self.assertIn("bad syntax\n", ask(m, "set system.sysDescr blob x"))
        self.assertIn("ip.ipDefaultTTL {Integer} 40\n", ask(m, "set ip.ipDefaultTTL int 40"))
        m.type("if.ifTable.ifEntry.2.1 if.ifTable.ifEntry.6.1 ip.ipAddrTable.ipAddrEntry.1.%s\n" % GUEST_ADDR)
        out = m.expect("snmp > ")
        self.assertIn("if.ifTable.ifEntry.2.1 {Octet Str} {PKTDRV}\n", out)
        self.assertIn("if.ifTable.ifEntry.6.1 {Octet Str} {0x52 0x54 0x00 0x12 0x34 0x56}\n", out)
        self.assertIn("ip.ipAddrTable.ipAddrEntry.1.%s {IP Address} %s\n" % (GUEST_ADDR, GUEST_ADDR), out)
        self.assertIn("Received error 2 for object 7.4.0\n", ask(m, "next udp.udpOutDatagrams"))
        m.type("zz\t\n")   # no match: the word stays as typed
        self.assertIn("zz\r\nunknown variable\n", m.expect("snmp > "))
        m.type("agent 10.77.0.300\n")
        self.assertIn("snmp: couldn't resolve 10.77.0.300\n", m.expect("\n% "))
        self.assertIn("snmp: couldn't resolve name nosuchhost\n", m.command("snmp nosuchhost"))
        self.assertEqual(self.values("4.2.0")["4.2.0"], ("INTEGER", "40"))


class ClientTest(InteropTest):
    """The snmp command against net-snmp's snmpd on the Linux side."""

    def setUp(self):
        super().setUp()
        conf = os.path.join(self.bed.dir, "snmpd.conf")
        with open(conf, "w") as f:
            f.write("agentaddress udp:%s:161\n" % HOST_ADDR)
            f.write("rwcommunity %s %s/24\n" % (COMMUNITY, GUEST_ADDR))
            # An identifier below MIB-2, which is all the client decodes.
            f.write("sysobjectid .1.3.6.1.2.1.0\n")
            f.write("sysdescr Linux in the bed\n")
        persist = os.path.join(self.bed.dir, "persist")
        os.mkdir(persist)
        self.snmpd = self.bed.spawn(["env", "SNMP_PERSISTENT_DIR=" + persist, "snmpd", "-f", "-Lf", os.path.join(self.bed.dir, "snmpd.log"),
                                     "-C", "-c", conf, "-I", "system_mib,snmpv3mibs,vacm_vars"])
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if (HOST_ADDR + ":161") in self.bed.run(["ss", "-lun"], check=False).stdout:
                break
            time.sleep(0.1)
        self.m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR, "--set=name server=none"])
        self.m.login(timeout=60)

    def test_get_next_step_and_set(self):
        m = self.m
        m.type("snmp %s\n" % HOST_ADDR)
        m.expect("snmp > ")
        self.assertIn("system.sysDescr {Octet Str} {Linux in the bed}\n", ask(m, "system.sysDescr"))
        self.assertIn("system.sysObjectID {Object ID} 0\n", ask(m, "next system.sysDescr"))
        # The step key: the next object after the last.  Headless input
        # goes in a line at a time, so each step is followed by an empty line.
        self.assertIn("system.sysUpTime {Timeticks} ", ask(m, "\x0e"))
        m.expect("snmp > ")
        self.assertIn("1.4.0 {Octet Str} ", ask(m, "\x0e"))
        m.expect("snmp > ")
        self.assertIn("1.4.0 {Octet Str} {vemo@bed}\n", ask(m, "set 1.4.0 str vemo@bed"))
        self.assertIn("1.4.0 {Octet Str} {vemo@bed}\n", ask(m, "1.4.0"))
        self.assertIn("Received error 2 for object 1.1.0.0\n", ask(m, "system.sysDescr.0"))
        self.assertIn("unknown variable\n", ask(m, "sysDescr"))
        self.assertIn("system.sysUpTime {Timeticks} ", ask(m, "sysU\t"))
        m.type("exit\n")
        m.expect("\n% ")
