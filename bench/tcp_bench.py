#!/usr/bin/env python3
"""TCP bulk transfer, both directions, beside Linux (root: it makes its own
network namespaces).

  python3 bench/tcp_bench.py [--build DIR] [--mib0 N] [--kib1 N] [--kib5 N] [--cap S] [--chunk B]

For each profile (the defaults: 4096-byte buffers, 5 s floor on the
time-out; modern: 65520-byte buffers, 20 cs floor) and each loss rate
(0, 1, 5 % of the frames dropped both ways by nftables) it measures, in the
same run:

- the system (tcppeer, writes of --chunk bytes, 1024 by default) sending
  to a Linux socket over the interop bed's TAP device, and a Linux socket
  sending to the system;
- Linux to Linux over a veth pair between two namespaces of its own, with
  the same window (TCP_WINDOW_CLAMP and SO_RCVBUF/SO_SNDBUF of the buffer
  size), the same segment size (no timestamps, route advmss 1460) and the
  same floor on the time-out (route rto_min), dropping the same share.

Every transfer is checked byte for byte by its receiver.  It prints the
rate of each, the ratio to Linux, and the bound that one window per round
trip allows (the window: the buffer, or for Linux sending to the system
the at most three segments the system offers), with the round trip Linux's
socket measured during that very transfer (ss -ti, median of the samples:
rtt for a Linux sender, rcv_rtt for a Linux receiver).  A transfer that does not end within --cap seconds
is reported as such (it would be a hang)."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))

PROFILES = [("defaults", 4096, 500), ("modern", 65520, 20)]

# Sender and receiver of the Linux side; the data is the pattern
# (i * 7 + i / 251) & 0xff, whose period is 64256 bytes.
PEER = r"""
import socket, sys, time
role, host, port, n, buf = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
period = bytes(((i * 7 + i // 251) & 0xff) for i in range(64256))
def opts(s):
    if buf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buf)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, buf)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_WINDOW_CLAMP, buf)
if role == "recv":
    l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); opts(l)
    l.bind((host, port)); l.listen(1); print("listening", flush=True)
    c, _ = l.accept(); got = 0; ok = True; t0 = time.monotonic()
    while True:
        d = c.recv(65536)
        if not d:
            break
        off = got % 64256
        want = (period * (2 + len(d) // 64256))[off:off + len(d)]
        ok = ok and d == want
        got += len(d)
    print("recv", got, "ok" if ok else "bad", time.monotonic() - t0, flush=True)
else:
    data = (period * (n // 64256 + 1))[:n]
    deadline = time.monotonic() + 30
    while True:
        try:
            s = socket.socket(); opts(s); s.settimeout(5); s.connect((host, port)); break
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
    s.settimeout(None); t0 = time.monotonic(); s.sendall(data); s.shutdown(socket.SHUT_WR)
    s.recv(1); print("sent", n, time.monotonic() - t0, flush=True)
"""


def ns(name, *argv, **kw):
    return subprocess.run(["ip", "netns", "exec", name, *argv], capture_output=True, text=True,
                          timeout=kw.get("timeout", 30), check=kw.get("check", True))


def spawn(name, *argv):
    return subprocess.Popen(["ip", "netns", "exec", name, *argv], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)


def lossrules(dev, percent):
    return ("table inet benchloss {\n"
            " chain in { type filter hook input priority 0; iifname \"%s\" numgen random mod 100 < %d drop; }\n"
            " chain out { type filter hook output priority 0; oifname \"%s\" numgen random mod 100 < %d drop; }\n"
            "}\n" % (dev, percent, dev, percent))


def setloss(name, dev, percent, tmp):
    ns(name, "nft", "delete", "table", "inet", "benchloss", check=False)
    if percent:
        path = os.path.join(tmp, "loss.nft")
        with open(path, "w") as f:
            f.write(lossrules(dev, percent))
        ns(name, "nft", "-f", path)


class RttWatch:
    """Samples ss -ti in a namespace for one port while a transfer runs."""

    def __init__(self, name, port, field):
        self.name, self.port, self.field = name, port, field
        self.samples, self.stop = [], False
        self.t = threading.Thread(target=self.run, daemon=True)
        self.t.start()

    def run(self):
        pat = re.compile(r"\b%s:([\d.]+)" % self.field)
        here = re.compile(r":%d\b" % self.port)
        while not self.stop:
            r = ns(self.name, "ss", "-tin", check=False)
            lines = r.stdout.splitlines()
            for i, line in enumerate(lines):
                if here.search(line) and i + 1 < len(lines):
                    m = pat.search(lines[i + 1])
                    if m:
                        self.samples.append(float(m.group(1)))
            time.sleep(0.05)

    def median_ms(self):
        self.stop = True
        self.t.join(5)
        return statistics.median(self.samples) if self.samples else None


def finish(p, cap):
    try:
        out, err = p.communicate(timeout=cap)
        return out, err, False
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        out, err = p.communicate()
        return out, err, True


def linux_pair(tag, buf, rto, loss, n, cap, tmp):
    """Linux to Linux over veth; (rate MB/s or None, rtt ms, note)."""
    a, b = "vbA" + tag, "vbB" + tag
    for x in (a, b):
        subprocess.run(["ip", "netns", "add", x], check=True)
    try:
        subprocess.run(["ip", "link", "add", "va" + tag, "netns", a, "type", "veth", "peer", "name",
                        "vb" + tag, "netns", b], check=True)
        for x, dev, addr in ((a, "va" + tag, "10.78.9.1"), (b, "vb" + tag, "10.78.9.2")):
            ns(x, "sysctl", "-qw", "net.ipv4.tcp_timestamps=0")
            ns(x, "ip", "link", "set", "lo", "up")
            ns(x, "ip", "addr", "add", addr + "/24", "dev", dev)
            ns(x, "ip", "link", "set", dev, "up")
            ns(x, "ip", "route", "replace", "10.78.9.0/24", "dev", dev, "advmss", "1460",
               "rto_min", "%dms" % (rto * 10))
        setloss(b, "vb" + tag, loss, tmp)
        r = spawn(b, sys.executable, "-c", PEER, "recv", "10.78.9.2", "7200", "0", str(buf))
        r.stdout.readline()
        s = spawn(a, sys.executable, "-c", PEER, "send", "10.78.9.2", "7200", str(n), str(buf))
        w = RttWatch(a, 7200, "rtt")
        out, err, hung = finish(r, cap)
        rtt = w.median_ms()
        finish(s, 10)
        f = out.split()
        if hung or len(f) < 4 or f[2] != "ok" or int(f[1]) != n:
            return None, rtt, "did not finish in %d s" % cap if hung else "failed: " + out + err[-200:]
        return n / float(f[3]) / 1e6, rtt, ""
    finally:
        for x in (a, b):
            subprocess.run(["ip", "netns", "del", x], capture_output=True)


def system_run(bed, peer, settings, direction, buf, loss, n, cap, chunk=1024):
    """The system and Linux over the bed's TAP; (rate, rtt ms, note)."""
    from bed import GUEST_ADDR, HOST_ADDR
    setloss(bed.ns, bed.tap, loss, bed.dir)
    argv = [peer, "--net=tap:" + bed.tap, "--set=ip address=" + GUEST_ADDR,
            "--set=default gateway=" + HOST_ADDR, *settings, "chunk=%d" % chunk]
    if direction == "system->linux":
        r = spawn(bed.ns, sys.executable, "-c", PEER, "recv", HOST_ADDR, "7300", "0", str(buf))
        r.stdout.readline()
        p = spawn(bed.ns, *argv, "send", "%s:7300" % HOST_ADDR, str(n))
        w = RttWatch(bed.ns, 7300, "rcv_rtt")
        out, err, hung = finish(r, cap)
        rtt = w.median_ms()
        pout, _, _ = finish(p, 20)
        f = out.split()
        if hung or len(f) < 4 or f[2] != "ok" or int(f[1]) != n:
            return None, rtt, "did not finish in %d s" % cap if hung else "failed: " + out + pout
        return n / float(f[3]) / 1e6, rtt, ""
    p = spawn(bed.ns, *argv, "sink", "7301")
    s = spawn(bed.ns, sys.executable, "-c", PEER, "send", GUEST_ADDR, "7301", str(n), str(buf))
    w = RttWatch(bed.ns, 7301, "rtt")
    out, err, hung = finish(p, cap)
    rtt = w.median_ms()
    finish(s, 10)
    f = out.split()
    if hung or len(f) < 5 or f[1] != "ok" or int(f[2]) != n:
        return None, rtt, "did not finish in %d s" % cap if hung else "failed: " + out
    return n / (int(f[4]) / 1e6) / 1e6, rtt, ""


def fmt(x, form="%7.2f"):
    return form % x if x is not None else "%7s" % "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--mib0", type=int, default=8, help="MiB per transfer without loss")
    ap.add_argument("--kib1", type=int, default=1024, help="KiB per transfer at 1 %% loss")
    ap.add_argument("--kib5", type=int, default=256, help="KiB per transfer at 5 %% loss")
    ap.add_argument("--cap", type=int, default=300, help="seconds a transfer may take")
    ap.add_argument("--chunk", type=int, default=1024, help="bytes per write of the system (up to 4096)")
    a = ap.parse_args()
    peer = os.path.join(os.path.abspath(a.build), "bin", "tcppeer")
    os.environ.setdefault("VEMONET", os.path.join(a.build, "bin", "vemonet"))
    from bed import Bed
    sys.path.insert(0, HERE)
    import benchlib
    sizes = {0: a.mib0 << 20, 1: a.kib1 << 10, 5: a.kib5 << 10}
    tag = str(os.getpid() % 100000)
    print("%-8s %4s %-14s %8s %8s %7s %8s %9s %7s  %s" % (
        "profile", "loss", "direction", "bytes", "system", "linux", "ratio", "rtt ms", "bound",
        "of bound (MB/s; bound = window / rtt of the transfer)"))
    with Bed() as bed:
        for name, buf, rto in PROFILES:
            settings = ("--set=tcp buffer size=%d" % buf, "--set=tcp minimum rto=%d" % rto)
            for loss in (0, 1, 5):
                n = sizes[loss]
                lrate, lrtt, lnote = linux_pair(tag, buf, rto, loss, n, a.cap, bed.dir)
                for d in ("system->linux", "linux->system"):
                    rate, rtt, note = system_run(bed, peer, settings, d, buf, loss, n, a.cap, a.chunk)
                    ratio = rate / lrate if rate and lrate else None
                    # The system offers at most three segments of window.
                    win = buf if d == "system->linux" else min(buf, max(4096, 3 * 1460))
                    bound = win / (rtt / 1e3) / 1e6 if rtt else None
                    share = 100.0 * rate / bound if rate and bound else None
                    benchlib.result("TCP %s %d %% loss, %s" % (d, loss, name), rate or 0.0,
                                    lrate or 0.0, "MB/s", "higher",
                                    "%d bytes checked byte for byte, %d-byte buffers, floor %d cs, "
                                    "against Linux to Linux over veth with the same window, MSS "
                                    "and floor" % (n, buf, rto), "Linux over veth")
                    print("%-8s %3d%% %-14s %8d %8s %7s %8s %9s %7s %7s  %s" % (
                        name, loss, d, n, fmt(rate), fmt(lrate), fmt(ratio, "%7.3f"),
                        fmt(rtt, "%7.3f"), fmt(bound), fmt(share, "%6.0f%%"),
                        "; ".join(x for x in (note, "linux: " + lnote if lnote else "") if x)),
                        flush=True)
                print("%-8s %3d%% %-14s %8d %8s %7s %8s %9s" % (
                    name, loss, "linux->linux", n, "", fmt(lrate), "", fmt(lrtt, "%7.3f")), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
