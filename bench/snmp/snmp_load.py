#!/usr/bin/env python3
"""Get requests answered per second by the system's agent and by net-snmp's
snmpd, under the same load in the same run, in the interop bed (root).

    VEMONET=build/bin/vemonet bench/snmp/snmp_load.py [seconds]

Three loads, each bounded in count and time:
  - closed loop: one GetRequest of sysDescr.0 outstanding at a time;
  - snmpget -v1 started in a loop (the tool's start-up included);
  - snmpwalk -v1 of MIB-2 (GetNext requests, one per object).
The clients run in the bed's namespace; the system is behind its TAP device,
net-snmp's snmpd in a namespace of its own behind a veth pair, so both are
one link away.  The last lines are machine-readable (see bench/run)."""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import benchlib  # noqa: E402
from benchlib import B  # noqa: E402

COMMUNITY = "anotha"

LOOP = r'''
import socket, sys, time
host, seconds, limit = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
def wrap(tag, body):
    return bytes([tag, len(body)]) + body
vb = wrap(0x30, wrap(0x30, wrap(0x06, bytes([0x2b, 6, 1, 2, 1, 1, 1, 0])) + b"\x05\x00"))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
sent = answered = 0
start = time.monotonic()
while sent < limit and time.monotonic() - start < seconds:
    rid = 0x100 | (sent & 0x3fff)   # two content bytes, positive
    pdu = wrap(0xa0, bytes([2, 2, rid >> 8, rid & 255]) + b"\x02\x01\x00\x02\x01\x00" + vb)
    s.sendto(wrap(0x30, b"\x02\x01\x00" + wrap(0x04, b"anotha") + pdu), (host, 161))
    sent += 1
    try:
        while True:
            m = s.recv(3000)
            at = m.index(b"\xa2") + 1
            at += 1 + (m[at] & 0x7f if m[at] & 0x80 else 0)   # the PDU length
            n = m[at + 1]
            if int.from_bytes(m[at + 2:at + 2 + n], "big", signed=True) == rid:
                answered += 1
                break
    except socket.timeout:
        pass
print(sent, answered, time.monotonic() - start)
'''


WALK = r'''
import socket, sys, time
host, seconds, limit = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
ROOT, END = (1, 3, 6, 1, 2, 1), (1, 3, 6, 1, 2, 1, 8)   # MIB-2 groups system .. udp
def wrap(tag, body):
    n = len(body)
    head = bytes([n]) if n < 128 else bytes([0x81, n]) if n < 256 else bytes([0x82, n >> 8, n & 255])
    return bytes([tag]) + head + body
def enc(oid):
    out = bytearray([40 * oid[0] + oid[1]])
    for v in oid[2:]:
        part = [v & 127]
        v >>= 7
        while v:
            part.append(128 | (v & 127))
            v >>= 7
        out += bytes(reversed(part))
    return bytes(out)
def dec(b):
    oid, v = [b[0] // 40, b[0] % 40], 0
    for x in b[1:]:
        v = (v << 7) | (x & 127)
        if not x & 128:
            oid.append(v)
            v = 0
    return tuple(oid)
def tlv(m, at):
    tag, n, at = m[at], m[at + 1], at + 2
    if n & 128:
        k = n & 127
        n, at = int.from_bytes(m[at:at + k], "big"), at + k
    return tag, at, at + n
def first_oid(m):
    """The request id and the first binding's name of a response."""
    _, at, _ = tlv(m, 0)
    for _ in range(2):
        at = tlv(m, at)[2]
    _, at, _ = tlv(m, at)            # the PDU
    _, rs, re_ = tlv(m, at)
    rid = int.from_bytes(m[rs:re_], "big", signed=True)
    _, es, ee = tlv(m, re_)          # the error status
    err = m[es]
    at = tlv(m, ee)[2]               # past the error index
    _, at, _ = tlv(m, at)            # the bindings
    _, at, _ = tlv(m, at)            # the first binding
    _, os_, oe = tlv(m, at)
    return rid, err, dec(m[os_:oe])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
sent = answered = walks = 0
objects = set()
oid = ROOT
start = time.monotonic()
while sent < limit and time.monotonic() - start < seconds:
    rid = 0x100 | (sent & 0x3fff)
    vb = wrap(0x30, wrap(0x30, wrap(0x06, enc(oid)) + b"\x05\x00"))
    pdu = wrap(0xa1, bytes([2, 2, rid >> 8, rid & 255]) + b"\x02\x01\x00\x02\x01\x00" + vb)
    s.sendto(wrap(0x30, b"\x02\x01\x00" + wrap(0x04, b"anotha") + pdu), (host, 161))
    sent += 1
    try:
        while True:
            got, err, name = first_oid(s.recv(3000))
            if got == rid:
                break
    except socket.timeout:
        oid = ROOT
        continue
    answered += 1
    if err or name >= END or name <= oid:
        oid = ROOT          # the end of the groups: the next walk
        walks += 1
    else:
        objects.add(name)
        oid = name
print(sent, answered, time.monotonic() - start, len(objects), walks)
'''


def getnext_loop(bed, host, seconds):
    """GetNext requests answered per second walking MIB-2's groups system
    to udp again and again, one request outstanding; and the objects seen."""
    r = bed.run(["/usr/bin/python3", "-c", WALK, host, str(seconds), "400000"], timeout=seconds + 60)
    sent, answered, took, objects, walks = r.stdout.split()
    if int(walks) < 1:
        raise SystemExit("no walk of %s ended within %s s" % (host, seconds))
    return int(answered) / float(took), int(objects), int(walks)


def closed_loop(bed, host, seconds):
    r = bed.run(["/usr/bin/python3", "-c", LOOP, host, str(seconds), "200000"], timeout=seconds + 60)
    sent, answered, took = r.stdout.split()
    return int(answered) / float(took), int(sent), int(answered)


def tool_loop(bed, host, count):
    start = time.monotonic()
    ok = 0
    for _ in range(count):
        r = bed.run(["snmpget", "-v1", "-c", COMMUNITY, "-t", "2", "-r", "0", host, "1.3.6.1.2.1.1.1.0"],
                    check=False, timeout=30)
        ok += r.returncode == 0
    return ok / (time.monotonic() - start), ok


def walk(bed, host):
    start = time.monotonic()
    r = bed.run(["snmpwalk", "-v1", "-c", COMMUNITY, "-t", "2", "-r", "1", "-On", host, "1.3.6.1.2.1"],
                check=False, timeout=300)
    took = time.monotonic() - start
    n = len([l for l in r.stdout.splitlines() if l.startswith(".")])
    return (n + 1) / took, n


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    with B.Bed() as bed, benchlib.PeerLink(bed) as peer:
        conf = os.path.join(bed.dir, "snmpd.conf")
        with open(conf, "w") as f:
            f.write("agentaddress udp:%s:161\nrocommunity %s\n" % (peer.addr, COMMUNITY))
        persist = os.path.join(bed.dir, "persist")
        os.mkdir(persist)
        peer.spawn(["env", "SNMP_PERSISTENT_DIR=" + persist, "snmpd", "-f", "-Lf", "/dev/null", "-C", "-c", conf])
        m = bed.machine(args=(), extra=["--set=ip address=" + B.GUEST_ADDR, "--set=name server=none"])
        m.login(timeout=60)
        deadline = time.monotonic() + 15
        while (peer.addr + ":161") not in peer.run(["ss", "-lun"], check=False).stdout:
            if time.monotonic() > deadline:
                raise SystemExit("snmpd did not start")
            time.sleep(0.1)
        # Both answer before anything is timed (ARP settled on both links).
        for host in (B.GUEST_ADDR, peer.addr):
            bed.run(["snmpget", "-v1", "-c", COMMUNITY, "-t", "2", "-r", "2", host, "1.3.6.1.2.1.1.1.0"],
                    timeout=30)
        rows = []
        for name, host in (("vemonet agent", B.GUEST_ADDR), ("net-snmp snmpd", peer.addr)):
            rate, sent, answered = closed_loop(bed, host, seconds)
            trate, tok = tool_loop(bed, host, 50)
            wrate, wn = walk(bed, host)
            grate, gn, gw = getnext_loop(bed, host, seconds)
            rows.append((name, rate, sent, answered, trate, tok, wrate, wn, grate, gn, gw))
        print("%-16s %14s %10s %14s %16s" % ("agent", "get/s (loop)", "answered", "snmpget/s", "walk getnext/s"))
        for name, rate, sent, answered, trate, tok, wrate, wn, grate, gn, gw in rows:
            print("%-16s %14.0f %4d/%-5d %14.1f %10.0f (%d objects)" % (name, rate, answered, sent, trate,
                                                                      wrate, wn))
            print("%-16s getnext/s walking groups 1-7: %.0f (%d objects, %d walks)" % (name, grate, gn, gw))
        print("ratio vemonet/net-snmp: loop %.2f, snmpget %.2f, walk %.2f" % (
            rows[0][1] / rows[1][1], rows[0][4] / rows[1][4], rows[0][6] / rows[1][6]))
        if rows[0][7] < 20 or rows[0][3] < rows[0][2] * 0.99:
            raise SystemExit("the agent lost requests or walked too few objects")
        benchlib.result("SNMP Get/s, closed loop", rows[0][1], rows[1][1], "/s", "higher",
                        "one GetRequest sysDescr.0 outstanding at a time for %g s; peer snmpd over veth"
                        % seconds, "snmpd")
        benchlib.result("SNMP snmpget runs/s", rows[0][4], rows[1][4], "/s", "higher",
                        "snmpget -v1 started 50 times (its start-up included); peer snmpd over veth",
                        "snmpd")
        benchlib.result("SNMP walk GetNext/s", rows[0][8], rows[1][8], "/s", "higher",
                        "GetNext closed loop walking MIB-2 groups system..udp over and over "
                        "(ours %d, snmpd %d objects); peer snmpd over veth" % (rows[0][9], rows[1][9]),
                        "snmpd")
        benchlib.result("SNMP snmpwalk MIB-2", rows[0][6], rows[1][6], "/s", "higher",
                        "objects/s of one snmpwalk -v1 run, its start-up included (ours %d, snmpd %d "
                        "objects)" % (rows[0][7], rows[1][7]), "snmpd")


if __name__ == "__main__":
    main()
