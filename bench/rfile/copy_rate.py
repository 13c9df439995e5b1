#!/usr/bin/env python3
"""Remote files: cp of 1 MB from the remote prefix to a drive over the bed
(rfserver in the namespace, the system on the TAP device), in bytes per
second, beside the lock-step bound: 512 bytes per round trip, the round
trip measured with ping in the same run (needs root; the bed makes and
removes its own namespace).

    bench/rfile/copy_rate.py [megabytes]     # default 1"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "interop"))
os.environ.setdefault("VEMONET", os.path.join(ROOT, "build", "bin", "vemonet"))
RFSERVER = os.path.join(ROOT, "build", "bin", "rfserver")
import bed  # noqa: E402


def main():
    mb = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    why = bed.namespaces_allowed()
    if why:
        raise SystemExit("copy_rate: " + why)
    with bed.Bed() as b:
        served = os.path.join(b.dir, "served")
        drive = os.path.join(b.dir, "drive")
        os.makedirs(served)
        os.makedirs(drive)
        data = bytes(b"0123456789abcdefghijklmnopqrstuvwxyz"[i % 36] for i in range(mb << 20))
        with open(os.path.join(served, "big"), "wb") as f:
            f.write(data)
        b.spawn([RFSERVER, "--root", served, "--listen", bed.HOST_ADDR])
        m = b.machine(args=(), extra=["--set=ip address=" + bed.GUEST_ADDR,
                                      "--set=name server=none", "--drive=a:" + drive])
        m.login(timeout=60)
        time.sleep(0.5)
        m.command("rmount /r/ " + bed.HOST_ADDR)
        ping = b.run(["ping", "-q", "-A", "-c", "500", "-s", "600", bed.GUEST_ADDR],
                     timeout=60).stdout
        rtt_ms = float(re.search(r"= [\d.]+/([\d.]+)/", ping).group(1))
        t = time.monotonic()
        m.command("cp /r/big a:big", timeout=600)
        secs = time.monotonic() - t
        with open(os.path.join(drive, "big"), "rb") as f:
            if f.read() != data:
                raise SystemExit("copy_rate: the copy differs")
        rate = len(data) / secs
        bound = 512 / (rtt_ms / 1000)
        print("cp %d bytes from the remote prefix: %.3f s, %.0f bytes/s" % (len(data), secs, rate))
        print("ping -A round trip (600 bytes): %.3f ms; lock-step bound 512 B/RTT = %.0f bytes/s"
              % (rtt_ms, bound))
        print("ratio: %.2f of the bound" % (rate / bound))


if __name__ == "__main__":
    main()
