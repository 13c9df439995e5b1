#!/usr/bin/env python3
"""Get requests answered per second by the system's agent and by net-snmp's
snmpd, under the same load in the same run, in the interop bed (root).

    VEMONET=build/bin/vemonet bench/snmp/snmp_load.py [seconds]

Three loads, each bounded in count and time:
  - closed loop: one GetRequest of sysDescr.0 outstanding at a time;
  - snmpget -v1 started in a loop (the tool's start-up included);
  - snmpwalk -v1 of MIB-2 (GetNext requests, one per object).
net-snmp's snmpd listens on the Linux side of the TAP device, the system on
its own address; both are reached from the same namespace."""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "interop"))
import bed as B  # noqa: E402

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
    with B.Bed() as bed:
        conf = os.path.join(bed.dir, "snmpd.conf")
        with open(conf, "w") as f:
            f.write("agentaddress udp:%s:161\nrocommunity %s\n" % (B.HOST_ADDR, COMMUNITY))
        persist = os.path.join(bed.dir, "persist")
        os.mkdir(persist)
        bed.spawn(["env", "SNMP_PERSISTENT_DIR=" + persist, "snmpd", "-f", "-Lf", "/dev/null", "-C", "-c", conf])
        m = bed.machine(args=(), extra=["--set=ip address=" + B.GUEST_ADDR, "--set=name server=none"])
        m.login(timeout=60)
        deadline = time.monotonic() + 15
        while (B.HOST_ADDR + ":161") not in bed.run(["ss", "-lun"], check=False).stdout:
            if time.monotonic() > deadline:
                raise SystemExit("snmpd did not start")
            time.sleep(0.1)
        rows = []
        for name, host in (("vemonet agent", B.GUEST_ADDR), ("net-snmp snmpd", B.HOST_ADDR)):
            rate, sent, answered = closed_loop(bed, host, seconds)
            trate, tok = tool_loop(bed, host, 50)
            wrate, wn = walk(bed, host)
            rows.append((name, rate, sent, answered, trate, tok, wrate, wn))
        print("%-16s %14s %10s %14s %16s" % ("agent", "get/s (loop)", "answered", "snmpget/s", "walk getnext/s"))
        for name, rate, sent, answered, trate, tok, wrate, wn in rows:
            print("%-16s %14.0f %4d/%-5d %14.1f %10.0f (%d objects)" % (name, rate, answered, sent, trate,
                                                                      wrate, wn))
        print("ratio vemonet/net-snmp: loop %.2f, snmpget %.2f, walk %.2f" % (
            rows[0][1] / rows[1][1], rows[0][4] / rows[1][4], rows[0][6] / rows[1][6]))


if __name__ == "__main__":
    main()
