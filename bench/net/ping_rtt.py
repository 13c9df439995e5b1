#!/usr/bin/env python3
"""Ping round trip, Linux to the system on the bed's TAP device, beside
Linux to Linux over a veth pair, measured in the same run (needs root; all
inside namespaces this script makes and removes).

    bench/net/ping_rtt.py [count]      # default 500 pings each, 10 ms apart

Prints both averages and their ratio (the goal is at most 3)."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "interop"))
os.environ.setdefault("VEMONET", os.path.join(HERE, "..", "..", "build", "bin", "vemonet"))
import bed  # noqa: E402


def avg_rtt(out):
    m = re.search(r"= [\d.]+/([\d.]+)/", out)
    if not m:
        raise SystemExit("no round-trip figures in:\n" + out)
    return float(m.group(1))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    why = bed.namespaces_allowed()
    if why:
        raise SystemExit("ping_rtt: " + why)
    with bed.Bed() as b:
        m = b.machine(args=(), extra=["--set=ip address=" + bed.GUEST_ADDR])
        m.login(timeout=60)
        b.run(["ping", "-c", "3", "-W", "2", bed.GUEST_ADDR], timeout=30)   # ARP settled
        ping = ["ping", "-q", "-c", str(count), "-i", "0.01", "-W", "2"]
        us = b.run(ping + [bed.GUEST_ADDR], timeout=count * 0.1 + 60).stdout
        # A veth pair inside the same namespace: the other end in a second one.
        peer = b.ns + "-v"
        subprocess.run(["ip", "netns", "add", peer], check=True, timeout=10)
        try:
            b.run(["ip", "link", "add", "vb0", "type", "veth", "peer", "name", "vb1", "netns", peer])
            b.run(["ip", "addr", "add", "10.79.0.1/24", "dev", "vb0"])
            b.run(["ip", "link", "set", "vb0", "up"])
            for cmd in (["ip", "addr", "add", "10.79.0.2/24", "dev", "vb1"],
                        ["ip", "link", "set", "vb1", "up"], ["ip", "link", "set", "lo", "up"]):
                subprocess.run(["ip", "netns", "exec", peer, *cmd], check=True, timeout=10)
            b.run(["ping", "-c", "3", "-W", "2", "10.79.0.2"], timeout=30)
            linux = b.run(ping + ["10.79.0.2"], timeout=count * 0.1 + 60).stdout
        finally:
            subprocess.run(["ip", "netns", "del", peer], timeout=10)
        m.halt()
    a, l = avg_rtt(us), avg_rtt(linux)
    print("ping rtt, Linux -> vemonet on TAP:    %.3f ms (%d pings)" % (a, count))
    print("ping rtt, Linux -> Linux over veth:   %.3f ms (%d pings)" % (l, count))
    print("ratio:                                %.1f" % (a / l))


if __name__ == "__main__":
    main()
