#!/usr/bin/env python3
"""The receive curve: UDP echo datagrams answered per second against the
rate offered, from 1000/s up to as fast as a raw socket sends, for the
system on the bed's TAP device and, beside it, for Linux answering the same
load with a plain UDP echo server in a second namespace behind a veth pair.
Needs root; everything lives in namespaces this script makes and removes.

    bench/net/flood_bench.py [seconds-per-rate] [png]
    bench/net/flood_bench.py --floods [seconds]   # the flood tests, 20 s each

Prints a table (offered, sent, answered/s for each side) and writes the plot
to png (default bench/net/receive_curve.png; matplotlib).  The goal: at the
highest offered rate the system still answers at least half its best rate,
and it never exits.

The sender is floodsend (built beside vemonet); the answers are counted by
a UDP socket on the Linux side, on the port the datagrams come from."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "interop"))
os.environ.setdefault("VEMONET", os.path.join(ROOT, "build", "bin", "vemonet"))
os.environ.setdefault("VEMO_FLOODSEND", os.path.join(ROOT, "build", "bin", "floodsend"))
import bed  # noqa: E402
import test_flood as tf  # noqa: E402
sys.path.insert(0, os.path.join(HERE, ".."))
import benchlib  # noqa: E402

RATES = [1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 0]   # 0: as fast as it goes
SPORT = 40000


def echo_frames(srcmac, dstmac, src, dst):
    out = []
    for i in range(64):
        data = b"echo %05d" % i + b"." * 18
        seg = tf.struct.pack("!HHHH", SPORT, 7, 8 + len(data), 0) + data
        ph = tf.cksum(tf.ip4(src) + tf.ip4(dst) + tf.struct.pack("!BBH", 0, 17, len(seg)) + seg)
        seg = seg[:6] + tf.struct.pack("!H", ph or 0xFFFF) + seg[8:]
        hdr = tf.struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(seg), i, 0, 64, 17, 0,
                             tf.ip4(src), tf.ip4(dst))
        hdr = hdr[:10] + tf.struct.pack("!H", tf.cksum(hdr)) + hdr[12:]
        out.append(tf.mac(dstmac) + srcmac + b"\x08\x00" + hdr + seg)
    return out


def run_rate(b, ns, ifname, frames_path, rate, seconds):
    """(sent, answered) for one offered rate; the sender and the counter
    both run in namespace ns."""
    def inns(argv):
        return ["ip", "netns", "exec", ns] + argv
    counter = subprocess.Popen(inns([tf.FLOODSEND, "count", str(SPORT), str(seconds + 1.5)]),
                               stdout=subprocess.PIPE, text=True)
    argv = [tf.FLOODSEND, ifname, frames_path, str(seconds)] + ([str(rate)] if rate else [])
    r = subprocess.run(inns(argv), capture_output=True, text=True, timeout=seconds + 30)
    out, _ = counter.communicate(timeout=seconds + 30)
    sent = int(r.stdout.split()[1])
    answered = int(out.split()[1])
    return sent, answered


def curve(seconds, png):
    why = bed.namespaces_allowed()
    if why:
        raise SystemExit("flood_bench: " + why)
    rows = []
    exited = None
    with bed.Bed() as b:
        m = b.machine(args=(), extra=["--set=ip address=" + bed.GUEST_ADDR,
                                      "--set=name server=none"])
        m.login(timeout=60)
        b.run(["ping", "-c", "2", "-W", "2", bed.GUEST_ADDR], timeout=30)
        hostmac = tf.mac(b.run(["cat", "/sys/class/net/%s/address" % b.tap]).stdout.strip())
        ours = os.path.join(b.dir, "ours.frames")
        tf.write_frames(ours, echo_frames(hostmac, bed.GUEST_MAC, bed.HOST_ADDR, bed.GUEST_ADDR))
        # Linux: a UDP echo server in a second namespace behind a veth pair.
        with benchlib.PeerLink(b) as peer:
            vb0 = tf.mac(b.run(["cat", "/sys/class/net/vb0/address"]).stdout.strip())
            vb1 = peer.run(["cat", "/sys/class/net/vb1/address"]).stdout.strip()
            theirs = os.path.join(b.dir, "linux.frames")
            tf.write_frames(theirs, echo_frames(vb0, vb1, peer.host, peer.addr))
            total = len(RATES) * (seconds + 4) + 30
            peer.spawn([tf.FLOODSEND, "echo", "7", str(total)])
            for rate in RATES:
                s1, a1 = run_rate(b, b.ns, b.tap, ours, rate, seconds)
                if m.proc.poll() is not None and exited is None:
                    exited = rate
                s2, a2 = run_rate(b, b.ns, "vb0", theirs, rate, seconds)
                rows.append((rate, s1 / seconds, a1 / seconds, s2 / seconds, a2 / seconds))
                print("offered %8s/s: vemonet sent %9.0f/s answered %9.0f/s | "
                      "Linux sent %9.0f/s answered %9.0f/s" %
                      (rate or "max", *rows[-1][1:]), flush=True)
        alive = m.proc.poll() is None
        if alive:
            m.halt()
    report(rows, alive, exited, png)


def report(rows, alive, exited, png):
    print()
    print("%10s %12s %12s %12s %12s" % ("offered/s", "vemo sent/s", "vemo echo/s",
                                        "linux sent/s", "linux echo/s"))
    for rate, s1, a1, s2, a2 in rows:
        print("%10s %12.0f %12.0f %12.0f %12.0f" % (rate or "max", s1, a1, s2, a2))
    best = max(r[2] for r in rows)
    last = rows[-1][2]
    print()
    print("vemonet: best %.0f answered/s, at the highest offered rate %.0f/s (%.0f %% of best); %s"
          % (best, last, 100.0 * last / best if best else 0,
             "still running" if alive else "EXITED (first seen after offered %s)" % exited))
    # For bench/run: the unloaded rate, the best and the rate under the
    # heaviest flood, each beside Linux's (an exit is a figure of 0).
    how = ("UDP echo datagrams answered per second, counted on the Linux side, "
           "the system on TAP against a Linux echo server behind a veth")
    at10k = next(r for r in rows if r[0] == 10000)
    benchlib.result("UDP echo answered/s at 10k/s offered", at10k[2], at10k[4], "/s", "higher", how,
                    "Linux echo server")
    benchlib.result("UDP echo answered/s, best of the curve", best, max(r[4] for r in rows), "/s",
                    "higher", how, "Linux echo server")
    benchlib.result("UDP echo answered/s under the flood", last if alive else 0, rows[-1][4], "/s",
                    "higher", how + "; the highest rate a raw socket sends", "Linux echo server")
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no matplotlib: no plot")
        return
    xs1 = [r[1] for r in rows]
    xs2 = [r[3] for r in rows]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.loglog(xs1, [max(r[2], 1) for r in rows], "o-", label="vemonet on TAP")
    ax.loglog(xs2, [max(r[4], 1) for r in rows], "s-", label="Linux over veth")
    ax.set_xlabel("offered UDP echo datagrams/s (as sent)")
    ax.set_ylabel("answered datagrams/s")
    ax.set_title("Receive curve")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(png, dpi=100)
    print("plot: " + png)


def floods(seconds):
    env = dict(os.environ, VEMO_FLOOD_SECONDS=str(seconds), PYTHONDONTWRITEBYTECODE="1")
    rc = subprocess.call([sys.executable, os.path.join(ROOT, "tests", "interop", "run.py"),
                          "test_flood"], cwd=os.path.join(ROOT, "tests", "interop"), env=env)
    sys.exit(rc)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--floods":
        floods(float(args[1]) if len(args) > 1 else 20)
    seconds = float(args[0]) if args else 3
    png = args[1] if len(args) > 1 else os.path.join(HERE, "receive_curve.png")
    curve(seconds, png)


if __name__ == "__main__":
    main()
