#!/usr/bin/env python3
"""Ping round trip, Linux to the system on the bed's TAP device, beside
Linux to Linux over a veth pair and beside the floor for any program behind a
TAP device (tap_responder: ARP and echo replies from a poll loop, nothing
else), all measured in the same run (needs root; all inside namespaces this
script makes and removes).

    bench/net/ping_rtt.py [count]      # default 500 pings each, 10 ms apart

The pings go in five rounds, the three taking turns.  Prints the mean and the
median round trip of each and two result rows: the system against Linux over
veth, and the system against the bare responder (what is the system's own
share of the time)."""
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


FLOOR_HOST = "10.78.0.1"   # the bed's end of the responder's TAP device
FLOOR_ADDR = "10.78.0.2"   # the address the responder answers for
RESPONDER = os.path.join(benchlib.ROOT, "build", "bin", "tap_responder")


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
        # The floor: a second TAP device in the bed's namespace, its far end
        # held by the bare responder.
        ftap = b.tap + "f"
        b.run(["ip", "tuntap", "add", "dev", ftap, "mode", "tap"])
        b.run(["ip", "addr", "add", FLOOR_HOST + "/24", "dev", ftap])
        b.run(["ip", "link", "set", ftap, "up"])
        b.spawn([RESPONDER, ftap, FLOOR_ADDR])
        b.run(["ping", "-c", "3", "-W", "2", FLOOR_ADDR], timeout=30)
        us, linux, floor = [], [], []
        with benchlib.PeerLink(b) as peer:
            # Rounds taken in turn, so that a slow spell of the host falls on
            # all alike.
            n = max(1, count // rounds)
            ping = ["ping", "-c", str(n), "-i", "0.01", "-W", "2"]
            for _ in range(rounds):
                us += rtts(b.run(ping + [bed.GUEST_ADDR], timeout=n * 0.1 + 60).stdout)
                linux += rtts(b.run(ping + [peer.addr], timeout=n * 0.1 + 60).stdout)
                floor += rtts(b.run(ping + [FLOOR_ADDR], timeout=n * 0.1 + 60).stdout)
        m.halt()
    (ua, um), (la, lm), (fa, fm) = summary(us), summary(linux), summary(floor)
    print("ping rtt, Linux -> vemonet on TAP:    mean %.3f ms, median %.3f ms (%d pings)" % (ua, um, len(us)))
    print("ping rtt, Linux -> Linux over veth:   mean %.3f ms, median %.3f ms (%d pings)" % (la, lm, len(linux)))
    print("ping rtt, Linux -> bare TAP responder: mean %.3f ms, median %.3f ms (%d pings)" % (fa, fm, len(floor)))
    print("ratio to veth:                        mean %.1f, median %.1f" % (ua / la, um / lm))
    print("ratio to the bare responder:          mean %.1f, median %.1f" % (ua / fa, um / fm))
    for name, got in (("the system", us), ("the bare responder", floor)):
        if len(got) < count * 0.99:
            raise SystemExit("%s missed %d of %d pings" % (name, count - len(got), count))
    benchlib.result("ping median RTT", um * 1e3, lm * 1e3, "us", "lower",
                    "%d pings 10 ms apart, Linux to the system on TAP, turns with Linux to Linux "
                    "over veth" % len(us), "Linux over veth")
    benchlib.result("ping median RTT, TAP floor", um * 1e3, fm * 1e3, "us", "lower",
                    "the same pings, turns with a bare ARP and echo responder on a second TAP "
                    "device (bench/net/floor): the least any program behind TAP costs",
                    "tap_responder")


if __name__ == "__main__":
    main()
