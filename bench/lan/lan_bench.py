#!/usr/bin/env python3
"""bench/lan - a LAN of N vemonet machines (default 250), by hand.

    sudo bench/lan/lan_bench.py [N] [--idle SECONDS]

Runs in a network namespace of its own (the bench re-enters itself with
unshare), so the LAN's TAP device, dnsmasq and traffic never leave it.
Prints:
  - the time from `tools/lan start N` to the Nth login prompt;
  - the idle LAN over a bounded window: processor time of every process
    start started (machines, switch, dnsmasq) as a share of one core, and
    their private and resident memory;
  - a full round of pings from vemo1 to every other machine by name, and
    how many were answered.
Goal: all N up and answering within 60 s, the idle LAN under 50 % of one
core.  Every process is stopped by `tools/lan stop` (by pid) at the end,
also when the bench fails.  Never part of the test suite.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAN = os.path.join(ROOT, "tools", "lan")
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return None


def memory_kib(pid):
    """(private, resident) KiB of pid."""
    priv = rss = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                k, v = line.split()[:2]
                if k in ("Private_Clean:", "Private_Dirty:"):
                    priv += int(v)
                elif k == "Rss:":
                    rss = int(v)
    except OSError:
        pass
    return priv, rss


def lan(d, *args, timeout=300):
    return subprocess.run(["/usr/bin/python3", LAN, *args, "--dir", d], capture_output=True,
                          text=True, timeout=timeout)


def log(d, k):
    with open(os.path.join(d, "vemo%d.log" % k), errors="replace") as f:
        return f.read()


def bench(n, idle, d):
    t0 = time.monotonic()
    r = lan(d, "start", str(n))
    up = time.monotonic() - t0
    if r.returncode != 0:
        print(r.stdout + r.stderr)
        raise SystemExit("lan_bench: start failed")
    missing = [k for k in range(1, n + 1) if "login: " not in log(d, k)]
    print("N = %d: %d at the login prompt %.1f s after start (%s)" % (
        n, n - len(missing), up, "all" if not missing else "missing %s" % missing[:10]))

    with open(os.path.join(d, "lan.json")) as f:
        procs = json.load(f)["procs"]
    time.sleep(3)  # the start-up's last frames settle
    before = {p["pid"]: cpu_seconds(p["pid"]) for p in procs}
    time.sleep(idle)
    after = {p["pid"]: cpu_seconds(p["pid"]) for p in procs}
    used = {r: 0.0 for r in ("machines", "switch", "dnsmasq")}
    priv = rss = 0
    for p in procs:
        role = "machines" if p["role"].startswith("vemo") else p["role"]
        b, a = before[p["pid"]], after[p["pid"]]
        if a is not None and b is not None:
            used[role] += a - b
        if role == "machines":
            pm, rm = memory_kib(p["pid"])
            priv += pm
            rss += rm
    total = sum(used.values())
    print("idle %d s: %.1f %% of one core in total (machines %.1f %%, %.3f %% each; "
          "switch %.2f %%, dnsmasq %.2f %%)" % (
              idle, 100 * total / idle, 100 * used["machines"] / idle,
              100 * used["machines"] / idle / n, 100 * used["switch"] / idle,
              100 * used["dnsmasq"] / idle))
    print("memory of the machines: private %.1f MiB (%.2f MiB each), resident %.1f MiB" % (
        priv / 1024, priv / 1024 / n, rss / 1024))

    lan(d, "type", "1", "pc")
    deadline = time.monotonic() + 30
    while "login: pc\n% " not in log(d, 1) and time.monotonic() < deadline:
        time.sleep(0.1)
    t1 = time.monotonic()
    for k in range(2, n + 1):
        lan(d, "type", "1", "ping vemo%d" % k)
    deadline = time.monotonic() + 60 + 2 * n
    done = 0
    while time.monotonic() < deadline:
        done = len(re.findall(r"received \d+/10 packets", log(d, 1)))
        if done >= n - 1:
            break
        time.sleep(0.2)
    text = log(d, 1)
    answered = sum(1 for k in range(2, n + 1)
                   if re.search(r"octets from 10\.78\.%d\.%d: " % ((10 + k) >> 8, (10 + k) & 255),
                                text))
    full = len(re.findall(r"received 10/10 packets", text))
    print("pings from vemo1: %d of %d machines answered (%d with 10/10), round %.1f s; "
          "up and answering %.1f s after start" % (
              answered, n - 1, full, time.monotonic() - t1, up + time.monotonic() - t1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("n", type=int, nargs="?", default=250)
    ap.add_argument("--idle", type=float, default=20.0, help="the idle window in seconds")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if not args.inside:
        if os.geteuid() != 0:
            raise SystemExit("lan_bench: run as root (the LAN's TAP and dnsmasq need it)")
        argv = [sys.executable, os.path.abspath(__file__), str(args.n), "--idle",
                str(args.idle), "--inside"]
        return subprocess.run(["unshare", "--net", "--", *argv], timeout=1800).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=20)
    with tempfile.TemporaryDirectory(prefix="vemo-lan-bench-") as tmp:
        d = os.path.join(tmp, "lan")
        try:
            bench(args.n, args.idle, d)
        finally:
            lan(d, "stop", timeout=600)
    return 0


if __name__ == "__main__":
    sys.exit(main())
