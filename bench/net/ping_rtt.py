#!/usr/bin/env python3
"""Ping round trip, Linux to the system on the bed's TAP device, beside
Linux to Linux over a veth pair, measured in the same run (needs root; all
inside namespaces this script makes and removes).

    bench/net/ping_rtt.py [count]      # default 500 pings each, 10 ms apart

The pings go in five rounds, the two sides taking turns.  Prints the mean
and the median round trip of each side and their ratios (the goal is at
most 3)."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "interop"))
os.environ.setdefault("VEMONET", os.path.join(HERE, "..", "..", "build", "bin", "vemonet"))
import bed  # noqa: E402


def rtts(out):
    """Every reply's round trip in ms."""
    times = [float(t) for t in re.findall(r"time=([\d.]+) ms", out)]
    if not times:
        raise SystemExit("no round-trip figures in:\n" + out)
    return times


def summary(times):
    times = sorted(times)
    return sum(times) / len(times), times[len(times) // 2]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    rounds = 5
    why = bed.namespaces_allowed()
    if why:
        raise SystemExit("ping_rtt: " + why)
    with bed.Bed() as b:
        m = b.machine(args=(), extra=["--set=ip address=" + bed.GUEST_ADDR])
        m.login(timeout=60)
        b.run(["ping", "-c", "3", "-W", "2", bed.GUEST_ADDR], timeout=30)   # ARP settled
        # A veth pair: the other end in a second namespace.
        peer = b.ns + "-v"
        subprocess.run(["ip", "netns", "add", peer], check=True, timeout=10)
        us, linux = [], []
        try:
            b.run(["ip", "link", "add", "vb0", "type", "veth", "peer", "name", "vb1", "netns", peer])
            b.run(["ip", "addr", "add", "10.79.0.1/24", "dev", "vb0"])
            b.run(["ip", "link", "set", "vb0", "up"])
            for cmd in (["ip", "addr", "add", "10.79.0.2/24", "dev", "vb1"],
                        ["ip", "link", "set", "vb1", "up"], ["ip", "link", "set", "lo", "up"]):
                subprocess.run(["ip", "netns", "exec", peer, *cmd], check=True, timeout=10)
            b.run(["ping", "-c", "3", "-W", "2", "10.79.0.2"], timeout=30)
            # Rounds taken in turn, so that a slow spell of the host falls on
            # both sides alike.
            n = max(1, count // rounds)
            ping = ["ping", "-c", str(n), "-i", "0.01", "-W", "2"]
            for _ in range(rounds):
                us += rtts(b.run(ping + [bed.GUEST_ADDR], timeout=n * 0.1 + 60).stdout)
                linux += rtts(b.run(ping + ["10.79.0.2"], timeout=n * 0.1 + 60).stdout)
        finally:
            subprocess.run(["ip", "netns", "del", peer], timeout=10)
        m.halt()
    (ua, um), (la, lm) = summary(us), summary(linux)
    print("ping rtt, Linux -> vemonet on TAP:    mean %.3f ms, median %.3f ms (%d pings)" % (ua, um, len(us)))
    print("ping rtt, Linux -> Linux over veth:   mean %.3f ms, median %.3f ms (%d pings)" % (la, lm, len(linux)))
    print("ratio:                                mean %.1f, median %.1f" % (ua / la, um / lm))


if __name__ == "__main__":
    main()
