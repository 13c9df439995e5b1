#!/usr/bin/env python3
"""Start-up time: from the program's start to the login prompt, with the
network learning its address by BOOTP, under the default libslirp network
and on the bed's TAP device with dnsmasq answering BOOTP and DNS (the bed
needs root; it makes and removes its own namespace).

    bench/names/startup_time.py [runs]     # default 5 runs each

Prints the median and the spread of each, in seconds.  The three BOOTP
waits of 50 ticks bound the worst case; an answered request ends the wait."""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "interop"))
os.environ.setdefault("VEMONET", os.path.join(HERE, "..", "..", "build", "bin", "vemonet"))
import bed  # noqa: E402


def to_login(m):
    """Seconds from the program's start until "login: " appears."""
    t0 = m.started
    seen, _ = m.expect_any([bed.ANYKEY, "login: "], 60)
    if seen == bed.ANYKEY:
        m.type("\n")
        m.expect("login: ", 60)
    return time.monotonic() - t0


def run_slirp():
    m = bed.vemo.Machine([bed.VEMONET, "--headless"])
    m.started = time.monotonic()
    try:
        return to_login(m)
    finally:
        m.stop()


def run_bed():
    with bed.Bed() as b:
        b.dnsmasq()
        m = b.machine(args=())
        m.started = time.monotonic()
        return to_login(m)


def report(name, figures):
    print("%-32s median %.3f s  (min %.3f, max %.3f, %d runs)" % (
        name, statistics.median(figures), min(figures), max(figures), len(figures)))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    report("default network (libslirp)", [run_slirp() for _ in range(runs)])
    why = bed.namespaces_allowed()
    if why:
        print("bed: skipped: " + why)
        return
    report("bed (TAP, dnsmasq BOOTP + DNS)", [run_bed() for _ in range(runs)])


if __name__ == "__main__":
    main()
