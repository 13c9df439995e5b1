#!/usr/bin/env python3
"""tftp get of 1 MB from tftpd-hpa over the interop bed, beside tftp-hpa's
client fetching the same file from the same server in the same run, from a
namespace of its own behind a veth pair (so both clients are one link
away), and beside the lock-step bound: 512 bytes per round trip, the round
trip measured with ping.  Needs root (namespaces, a TAP device).  The last
line is machine-readable (see bench/run).

    VEMONET=build/bin/vemonet python3 bench/apps/tftp_rate.py
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402
from benchlib import B  # noqa: E402

SIZE = 1 << 20


def main():
    with B.Bed() as bed, benchlib.PeerLink(bed) as peer:
        root = os.path.join(bed.dir, "tftpboot")
        drive = os.path.join(bed.dir, "drive")
        os.makedirs(root)
        os.makedirs(drive)
        data = os.urandom(SIZE)
        with open(os.path.join(root, "mb.bin"), "wb") as f:
            f.write(data)
        bed.spawn(["in.tftpd", "--foreground", "--listen", "--address", ":69",
                   "--secure", "--user", "root", root])
        time.sleep(0.5)
        m = bed.machine(extra=["--set=ip address=" + B.GUEST_ADDR, "--drive=a:" + drive,
                               "--set=name server=none"], args=())
        m.login(timeout=60)
        ping = bed.run(["ping", "-c", "50", "-i", "0.01", "-s", "516", B.GUEST_ADDR], timeout=60).stdout
        rtt = float(re.search(r"= [\d.]+/([\d.]+)/", ping).group(1)) / 1000.0
        rates, peers = [], []
        for _ in range(3):
            start = time.monotonic()
            out = m.command("tftp get %s mb.bin a:mb.bin" % B.HOST_ADDR, timeout=300)
            took = time.monotonic() - start
            with open(os.path.join(drive, "mb.bin"), "rb") as f:
                if out or f.read() != data:
                    raise SystemExit("transfer failed: %r" % out)
            rates.append(SIZE / took)
            got = os.path.join(bed.dir, "peer.bin")
            start = time.monotonic()
            peer.run(["tftp", "-m", "binary", peer.host, "-c", "get", "mb.bin", got], timeout=300)
            took = time.monotonic() - start
            with open(got, "rb") as f:
                if f.read() != data:
                    raise SystemExit("tftp-hpa's transfer differs")
            os.unlink(got)
            peers.append(SIZE / took)
        bound = 512 / rtt
        best = max(rates)
        print("ping round trip (516-byte payload): %.3f ms" % (rtt * 1000))
        print("lock-step bound: %.0f bytes/s" % bound)
        print("tftp get 1 MB: %s bytes/s (best %.0f, %.0f%% of the bound)"
              % (", ".join("%.0f" % r for r in rates), best, 100 * best / bound))
        print("tftp-hpa client over veth: %s bytes/s" % ", ".join("%.0f" % r for r in peers))
        rates.sort()
        peers.sort()
        benchlib.result("tftp get 1 MB", rates[1] / 1e3, peers[1] / 1e3, "kB/s", "higher",
                        "median of 3 gets of 1 MB from tftpd-hpa, the file checked; peer the "
                        "tftp-hpa client over veth", "tftp-hpa client")


if __name__ == "__main__":
    main()
