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
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import benchlib  # noqa: E402
from benchlib import B as bed  # noqa: E402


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
        us, linux = [], []
        with benchlib.PeerLink(b) as peer:
            # Rounds taken in turn, so that a slow spell of the host falls on
            # both sides alike.
            n = max(1, count // rounds)
            ping = ["ping", "-c", str(n), "-i", "0.01", "-W", "2"]
            for _ in range(rounds):
                us += rtts(b.run(ping + [bed.GUEST_ADDR], timeout=n * 0.1 + 60).stdout)
                linux += rtts(b.run(ping + [peer.addr], timeout=n * 0.1 + 60).stdout)
        m.halt()
    (ua, um), (la, lm) = summary(us), summary(linux)
    print("ping rtt, Linux -> vemonet on TAP:    mean %.3f ms, median %.3f ms (%d pings)" % (ua, um, len(us)))
    print("ping rtt, Linux -> Linux over veth:   mean %.3f ms, median %.3f ms (%d pings)" % (la, lm, len(linux)))
    print("ratio:                                mean %.1f, median %.1f" % (ua / la, um / lm))
    if len(us) < count * 0.99:
        raise SystemExit("the system missed %d of %d pings" % (count - len(us), count))
    benchlib.result("ping median RTT", um * 1e3, lm * 1e3, "us", "lower",
                    "%d pings 10 ms apart, Linux to the system on TAP, turns with Linux to Linux "
                    "over veth" % len(us), "Linux over veth")


if __name__ == "__main__":
    main()
