#!/usr/bin/env python3
"""TCP bulk transfer figures (root: it makes its own network namespace).

  python3 bench/tcp_bench.py [--bytes N] [--chunk BYTES] [--build DIR]

1. Over the interop bed's TAP device: the system (tcppeer) sends N bytes to
   a socat sink on Linux; beside the rate, the bound that a window of the
   send buffer (4096 bytes) over the measured round trip allows, both in
   the same run: the round trip is the mean of 50 pings from Linux to the
   idle system just before the transfer.  The writes are of the send
   buffer's size unless --chunk says otherwise: smaller writes wait for
   acknowledgements that Linux may delay (see docs/tcp.md).
2. Through the local pseudo-interface: the system sends N bytes to itself.

Prints one line per figure; times are host time from the open to the
return of the close (every byte acknowledged).  The sink's file is checked
against what was sent."""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))

SNDBUF = 4096


def pattern(n):
    return bytes(((i * 7 + i // 251) & 0xff) for i in range(n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bytes", type=int, default=16 << 20)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--chunk", type=int, default=4096,
                    help="bytes per write (4096, the send buffer, by default)")
    a = ap.parse_args()
    peer = os.path.join(a.build, "bin", "tcppeer")
    os.environ.setdefault("VEMONET", os.path.join(a.build, "bin", "vemonet"))
    from bed import Bed, GUEST_ADDR, HOST_ADDR  # noqa: E402

    with Bed() as bed:
        got = os.path.join(bed.dir, "got.bin")
        sink = bed.spawn(["socat", "-u", "TCP-LISTEN:7100,reuseaddr", "CREATE:" + got])
        for _ in range(100):
            if ":7100 " in bed.run(["ss", "-ltn"], check=False).stdout:
                break
        argv = [peer, "--net=tap:" + bed.tap, "--set=ip address=" + GUEST_ADDR,
                "--set=default gateway=" + HOST_ADDR]
        # The round trip of the idle system (a tcppeer that waits for a
        # connection that never comes), then the transfer.
        idle = bed.spawn(argv + ["sink", "7999"])
        ping = None
        for _ in range(40):
            ping = bed.run(["ping", "-c", "50", "-i", "0.01", "-W", "1", GUEST_ADDR], check=False,
                           timeout=60)
            if " 0% packet loss" in ping.stdout:
                break
        idle.kill()
        idle.wait()
        p = bed.spawn(argv + ["chunk=%d" % a.chunk, "send", "%s:7100" % HOST_ADDR, str(a.bytes)])
        out, err = p.communicate(timeout=900)
        sink.wait(30)
        m = re.search(r"= [\d.]+/([\d.]+)/", ping.stdout)
        r = out.decode().split()
        if not m or len(r) < 4 or r[1] != "ok":
            print("tap: no figure:", out.decode(), ping.stdout[-300:], err.decode()[-300:])
            return 1
        if os.path.getsize(got) != a.bytes:
            print("tap: the sink got %d bytes of %d" % (os.path.getsize(got), a.bytes))
            return 1
        with open(got, "rb") as f:
            if f.read() != pattern(a.bytes):
                print("tap: the sink got other bytes than were sent")
                return 1
        rtt = float(m.group(1)) / 1000.0
        secs = int(r[4]) / 1e6
        rate = a.bytes / secs / 1e6
        bound = SNDBUF / rtt / 1e6
        print("tcp tap (writes of %d): %d bytes in %.2f s = %.2f MB/s; round trip %.3f ms (ping of the idle "
              "system), bound %d B / rtt = %.2f MB/s; %.0f%% of the bound"
              % (a.chunk, a.bytes, secs, rate, rtt * 1e3, SNDBUF, bound, 100.0 * rate / bound))

    r = subprocess.run([peer, "--net=none", "--set=ip address=10.77.0.2", "chunk=%d" % a.chunk,
                        "loop", str(a.bytes * 4)], capture_output=True, text=True, timeout=600)
    f = r.stdout.split()
    if len(f) >= 4 and f[1] == "ok":
        secs = int(f[4]) / 1e6
        print("tcp loopback: %d bytes in %.2f s = %.1f MB/s" % (a.bytes * 4, secs,
                                                                a.bytes * 4 / secs / 1e6))
    else:
        print("loopback: no figure:", r.stdout, r.stderr[-300:])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
