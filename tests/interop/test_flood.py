"""Floods on the TAP bed: Linux sends frames as fast as a raw socket lets it
(floodsend) for a bounded time, of each kind in turn, at one running
system: UDP to the echo port, UDP to a closed port, IP with a bad header
checksum, an unknown Ethernet type, TCP SYNs, first fragments that never
complete, ARP requests.  After each the program is still running, the
buffer pools are back at their idle counts within 5 seconds, and Linux's
ping, UDP echo, TCP echo and SNMP are all answered.

VEMO_FLOOD_SECONDS sets each flood's length (3 by default; the 20-second
runs live in bench/net/flood_bench.py); VEMO_FLOOD_KINDS names the kinds to
run (comma-separated, all by default)."""
import os
import struct
import time

from bed import GUEST_ADDR, GUEST_MAC, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True
FLOODSEND = os.environ.get("VEMO_FLOODSEND", "build/bin/floodsend")
SECONDS = float(os.environ.get("VEMO_FLOOD_SECONDS", "3"))
SETTLE = 5          # seconds the pools may take to come back
IDLE = {"1526": 10, "2048": 5}   # buffer size -> buffers of an idle pool


def mac(text):
    return bytes(int(x, 16) for x in text.split(":"))


def ip4(text):
    return bytes(int(x) for x in text.split("."))


def cksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ether(src, ptype, payload, dst=GUEST_MAC):
    frame = mac(dst) + src + struct.pack("!H", ptype) + payload
    return frame + b"\0" * max(0, 60 - len(frame))


def ipv4(proto, payload, src=HOST_ADDR, ident=1, frag=0, badsum=False):
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident, frag, 64, proto, 0,
                      ip4(src), ip4(GUEST_ADDR))
    s = cksum(hdr) ^ (0x5A5A if badsum else 0)
    return hdr[:10] + struct.pack("!H", s) + hdr[12:] + payload


def pseudo(proto, seg, src=HOST_ADDR):
    return cksum(ip4(src) + ip4(GUEST_ADDR) + struct.pack("!BBH", 0, proto, len(seg)) + seg)


def udp(sport, dport, data):
    seg = struct.pack("!HHHH", sport, dport, 8 + len(data), 0) + data
    return seg[:6] + struct.pack("!H", pseudo(17, seg) or 0xFFFF) + seg[8:]


def syn(sport, dport, seq):
    seg = struct.pack("!HHIIBBHHH", sport, dport, seq, 0, 5 << 4, 0x02, 8192, 0, 0)
    return seg[:16] + struct.pack("!H", pseudo(6, seg)) + seg[18:]


def arp_request(sha, spa):
    return struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, sha, ip4(spa), b"\0" * 6,
                       ip4(GUEST_ADDR))


def flood_frames(kind, host):
    """256 frames of one kind from the Linux side (host: its MAC)."""
    out = []
    for i in range(256):
        if kind == "udp-echo":
            f = ether(host, 0x0800, ipv4(17, udp(20000 + i, 7, b"flood %03d" % i), ident=i))
        elif kind == "udp-closed":
            f = ether(host, 0x0800, ipv4(17, udp(20000 + i, 9999, b"closed"), ident=i))
        elif kind == "bad-ip-checksum":
            f = ether(host, 0x0800, ipv4(17, udp(20000 + i, 7, b"bad"), ident=i, badsum=True))
        elif kind == "unknown-type":
            f = ether(host, 0x88B5, b"\x01" * 46)
        elif kind == "syn":
            f = ether(host, 0x0800, ipv4(6, syn(30000 + i, 7, i * 7919), ident=i))
        elif kind == "fragments":
            # First fragments (more to come) whose rest never comes.
            f = ether(host, 0x0800, ipv4(17, udp(20000 + i, 7, b"f" * 800), ident=1000 + i,
                                         frag=0x2000))
        elif kind == "arp":
            sha = bytes([2, 0, 0, 0, 1, i % 64])
            f = ether(host, 0x0806, arp_request(sha, "10.77.0.%d" % (100 + i % 64)),
                      dst="ff:ff:ff:ff:ff:ff")
        else:
            raise ValueError(kind)
        out.append(f)
    return out


KINDS = ["udp-echo", "udp-closed", "bad-ip-checksum", "unknown-type", "syn", "fragments", "arp"]


def write_frames(path, frames):
    with open(path, "wb") as f:
        for fr in frames:
            f.write(struct.pack("!H", len(fr)) + fr)


class FloodTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.m = self.bed.machine(args=(), extra=["--set=ip address=" + GUEST_ADDR,
                                                  "--set=name server=none"])
        self.m.login(timeout=60)
        r = self.bed.run(["cat", "/sys/class/net/%s/address" % self.bed.tap])
        self.host = mac(r.stdout.strip())

    def alive(self, what):
        self.assertIsNone(self.m.proc.poll(), "the program ended during %s:\n%s" %
                          (what, self.m.output()[-2000:] if hasattr(self.m, "output") else ""))

    def pools_idle(self, what):
        """bpool shows every pool at its idle count within SETTLE seconds."""
        deadline = time.monotonic() + SETTLE
        out = ""
        while True:
            out = self.m.command("bpool", timeout=30)
            counts = {}
            for line in out.splitlines():
                for size, n in IDLE.items():
                    if "bsize=%s," % size in line:
                        counts[size] = line.rstrip().endswith("count=%d" % n)
            if counts and all(counts.values()) and len(counts) == len(IDLE):
                return
            if time.monotonic() > deadline:
                self.fail("%s: pools not back at idle after %d s:\n%s\n%s" %
                          (what, SETTLE, out, self.m.command("netstat i", timeout=30)))
            time.sleep(0.5)

    def retry(self, what, attempt, tries=3):
        for _ in range(tries):
            ok, detail = attempt()
            if ok:
                return
        self.fail("%s: %s" % (what, detail))

    def answers(self, what):
        """Linux's ping, UDP echo, TCP echo and SNMP are answered."""
        def ping():
            r = self.bed.run(["ping", "-c", "1", "-W", "2", GUEST_ADDR], check=False, timeout=20)
            return "1 received" in r.stdout, "ping: " + r.stdout + r.stderr

        def udpecho():
            r = self.bed.run(["socat", "-T", "2", "-", "UDP4:%s:7" % GUEST_ADDR],
                             input="after the flood\n", check=False, timeout=20)
            return r.stdout == "after the flood\n", "udp echo: %r %s" % (r.stdout, r.stderr)

        def tcpecho():
            r = self.bed.run(["nc", "-N", "-w", "5", GUEST_ADDR, "7"], input="tcp after\n",
                             check=False, timeout=30)
            return r.stdout == "tcp after\n", "tcp echo: %r %s" % (r.stdout, r.stderr)

        def snmp():
            r = self.bed.run(["snmpget", "-v1", "-c", "anotha", "-On", "-t", "2", "-r", "1",
                              GUEST_ADDR, "1.3.6.1.2.1.1.3.0"], check=False, timeout=30)
            return "Timeticks" in r.stdout, "snmp: " + r.stdout + r.stderr

        for name, attempt in (("ping", ping), ("udp echo", udpecho), ("tcp echo", tcpecho),
                              ("snmp", snmp)):
            self.retry("%s: %s" % (what, name), attempt)

    def flood(self, kind):
        path = os.path.join(self.bed.dir, kind + ".frames")
        write_frames(path, flood_frames(kind, self.host))
        r = self.bed.run([FLOODSEND, self.bed.tap, path, str(SECONDS)], timeout=SECONDS + 30)
        return r.stdout.strip()

    def test_each_flood_leaves_the_system_answering(self):
        kinds = os.environ.get("VEMO_FLOOD_KINDS")
        kinds = kinds.split(",") if kinds else KINDS
        self.answers("before")
        for kind in kinds:
            with self.subTest(kind):
                sent = self.flood(kind)
                print("flood %s: %s" % (kind, sent))
                self.alive(kind)
                self.pools_idle(kind)
                self.answers(kind)
                self.alive(kind)
        self.assertEqual(self.m.halt(), 0)
