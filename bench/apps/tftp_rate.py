#!/usr/bin/env python3
"""tftp get of 1 MB from tftpd-hpa over the interop bed, next to the
lock-step bound: 512 bytes per round trip, the round trip measured with
ping in the same run.  Needs root (a network namespace and a TAP device).

    VEMONET=build/bin/vemonet python3 bench/apps/tftp_rate.py
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "interop"))
import bed as B  # noqa: E402

SIZE = 1 << 20


def main():
    with B.Bed() as bed:
        root = os.path.join(bed.dir, "tftpboot")
        drive = os.path.join(bed.dir, "drive")
        os.makedirs(root)
        os.makedirs(drive)
        data = os.urandom(SIZE)
        with open(os.path.join(root, "mb.bin"), "wb") as f:
            f.write(data)
        bed.spawn(["in.tftpd", "--foreground", "--listen", "--address", B.HOST_ADDR + ":69",
                   "--secure", "--user", "root", root])
        time.sleep(0.5)
        m = bed.machine(extra=["--set=ip address=" + B.GUEST_ADDR, "--drive=a:" + drive,
                               "--set=name server=none"], args=())
        m.login(timeout=60)
        ping = bed.run(["ping", "-c", "50", "-i", "0.01", "-s", "516", B.GUEST_ADDR], timeout=60).stdout
        rtt = float(re.search(r"= [\d.]+/([\d.]+)/", ping).group(1)) / 1000.0
        rates = []
        for _ in range(3):
            start = time.monotonic()
            out = m.command("tftp get %s mb.bin a:mb.bin" % B.HOST_ADDR, timeout=300)
            took = time.monotonic() - start
            with open(os.path.join(drive, "mb.bin"), "rb") as f:
                if out or f.read() != data:
                    raise SystemExit("transfer failed: %r" % out)
            rates.append(SIZE / took)
        bound = 512 / rtt
        best = max(rates)
        print("ping round trip (516-byte payload): %.3f ms" % (rtt * 1000))
        print("lock-step bound: %.0f bytes/s" % bound)
        print("tftp get 1 MB: %s bytes/s (best %.0f, %.0f%% of the bound)"
              % (", ".join("%.0f" % r for r in rates), best, 100 * best / bound))


if __name__ == "__main__":
    main()
