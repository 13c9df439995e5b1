#!/usr/bin/env python3
"""bench/lan - LANs of N vemonet machines (250, 500 and 1000 by default), by hand.

    sudo bench/lan/lan_bench.py [N ...] [--idle SECONDS] [--round] [--png FILE]

Runs in a network namespace of its own (the bench re-enters itself with
unshare), so the LAN's TAP device, dnsmasq and traffic never leave it.
For each N, one LAN after the other:
  - login: seconds from `tools/lan start N` until every machine shows its
    login prompt (start returns then);
  - answering: seconds from the start until every machine has answered a
    ping from the host side (the LAN's TAP, up to 200 pings at once);
  - the idle LAN over a bounded window that opens a minute after the
    start (--idle seconds long): processor time of every process
    start started (machines, switch, dnsmasq) as a share of one core, in
    total and per machine;
  - memory per machine: private (smaps_rollup Private_*) and resident;
  - with --round, a round of pings by name from vemo1 to every other machine.
Then a table of all N and a PNG plot of the figures against N (matplotlib,
Debian's python3-matplotlib).  Goal: 1000 machines up and answering within
60 s, the idle LAN under 50 % of one core, at most 1.0 MiB private memory a
machine.  The table's load column is the host's 1-minute load average as
each LAN started (other work on the host slows the start).  Every process
is stopped by `tools/lan stop` (by pid) after each LAN, also when the bench
fails.  Never part of the test suite.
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


SETTLE = 60.0


def cpu_seconds(pid):
    """Processor time of every thread of pid, from the scheduler's own count
    (schedstat, in ns).  The utime and stime of /proc/PID/stat are sampled
    at the host's scheduler tick: for a thousand processes that wake at the
    same moments for some microseconds each they are off by a factor of two
    or three either way."""
    try:
        total = 0
        for t in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, t)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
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


def addr(k):
    return "10.78.%d.%d" % ((10 + k) >> 8, (10 + k) & 255)


def sweep(n, rounds=20, width=200):
    """Ping every machine from the host side (the LAN's TAP) until each has
    answered once; returns the machines that never did."""
    left = list(range(1, n + 1))
    for r in range(rounds):
        if not left:
            break
        if r:
            print("  ping round %d: %d machines still silent" % (r + 1, len(left)))
        missed = []
        for i in range(0, len(left), width):
            batch = left[i:i + width]
            ps = [(k, subprocess.Popen(["ping", "-n", "-q", "-c", "1", "-W", "1", addr(k)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                  for k in batch]
            missed += [k for k, p in ps if p.wait(timeout=30) != 0]
        left = missed
    return left


def bench(n, idle, d, rounds):
    """One LAN of n machines: start, sweep, idle, (vemo1's round), stop."""
    row = {"n": n, "load": os.getloadavg()[0]}
    t0 = time.monotonic()
    r = lan(d, "start", str(n), timeout=600)
    row["login"] = time.monotonic() - t0
    if r.returncode != 0:
        print(r.stdout + r.stderr)
        raise SystemExit("lan_bench: start failed")
    missing = [k for k in range(1, n + 1) if "login: " not in log(d, k)]
    left = sweep(n)
    row["answer"] = time.monotonic() - t0
    row["silent"] = len(left)
    print("N = %d: %d at the login prompt %.1f s after start%s; %d of %d answered a ping "
          "%.1f s after start" % (n, n - len(missing), row["login"],
                                  "" if not missing else " (missing %s)" % missing[:10],
                                  n - len(left), n, row["answer"]))

    with open(os.path.join(d, "lan.json")) as f:
        procs = json.load(f)["procs"]
    # The idle window opens a minute after the start (and at least 3 s after
    # the last answer), so every N is measured at the same age: in their
    # first half minute the machines still finish their start-up.
    time.sleep(max(3.0, SETTLE - (time.monotonic() - t0)))
    before = {p["pid"]: cpu_seconds(p["pid"]) for p in procs}
    time.sleep(idle)
    after = {p["pid"]: cpu_seconds(p["pid"]) for p in procs}
    used = {r: 0.0 for r in ("machines", "switch", "dnsmasq")}
    priv = rss = 0
    for p in procs:
        role = "machines" if p["role"].startswith("vemo") else p["role"]
        b, a = before[p["pid"]], after[p["pid"]]
        if a is not None and b is not None:
            used[role] = used.get(role, 0.0) + a - b
        if role == "machines":
            pm, rm = memory_kib(p["pid"])
            priv += pm
            rss += rm
    total = sum(used.values())
    row.update(cpu=100 * total / idle, cpu_each=100 * used["machines"] / idle / n,
               priv_each=priv / 1024 / n, rss_each=rss / 1024 / n)
    print("idle %d s: %.1f %% of one core in total (machines %.1f %%, %.4f %% each; "
          "switch %.2f %%, dnsmasq %.2f %%)" % (
              idle, row["cpu"], 100 * used["machines"] / idle, row["cpu_each"],
              100 * used["switch"] / idle, 100 * used["dnsmasq"] / idle))
    print("memory of the machines: private %.1f MiB (%.2f MiB each), resident %.1f MiB "
          "(%.1f MiB each)" % (priv / 1024, row["priv_each"], rss / 1024, row["rss_each"]))
    if rounds:
        ping_round(d, n)
    return row


def ping_round(d, n):
    """A full round of pings by name from vemo1 to every other machine."""
    lan(d, "type", "1", "pc")
    deadline = time.monotonic() + 30
    while "login: pc\n% " not in log(d, 1) and time.monotonic() < deadline:
        time.sleep(0.1)
    t1 = time.monotonic()
    for k in range(2, n + 1):
        lan(d, "type", "1", "ping vemo%d" % k)
    deadline = time.monotonic() + 60 + 2 * n
    while time.monotonic() < deadline:
        if len(re.findall(r"received \d+/10 packets", log(d, 1))) >= n - 1:
            break
        time.sleep(0.2)
    text = log(d, 1)
    answered = sum(1 for k in range(2, n + 1)
                   if re.search(r"octets from %s: " % re.escape(addr(k)), text))
    full = len(re.findall(r"received 10/10 packets", text))
    print("pings by name from vemo1: %d of %d machines answered (%d with 10/10), round %.1f s"
          % (answered, n - 1, full, time.monotonic() - t1))


def report(rows, png):
    print()
    print("%6s %9s %11s %10s %12s %13s %9s %6s" % (
        "N", "login s", "answering s", "idle cpu %", "per machine %", "private MiB", "rss MiB",
        "load"))
    for r in rows:
        print("%6d %9.1f %11.1f %10.1f %12.4f %13.2f %9.1f %6.1f" % (
            r["n"], r["login"], r["answer"], r["cpu"], r["cpu_each"], r["priv_each"],
            r["rss_each"], r["load"]))
    if not png:
        return
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("lan_bench: no matplotlib (Debian: python3-matplotlib), no plot")
        return
    ns = [r["n"] for r in rows]
    fig, ax = plt.subplots(1, 3, figsize=(13, 4))
    ax[0].plot(ns, [r["login"] for r in rows], "o-", label="all at login")
    ax[0].plot(ns, [r["answer"] for r in rows], "s-", label="all answering a ping")
    ax[0].axhline(60, color="grey", ls=":", label="goal 60 s")
    ax[0].set(xlabel="machines", ylabel="seconds after start", title="Start-up")
    ax[1].plot(ns, [r["cpu"] for r in rows], "o-", label="whole LAN")
    ax[1].axhline(50, color="grey", ls=":", label="goal 50 %")
    ax[1].set(xlabel="machines", ylabel="% of one core", title="Idle LAN")
    ax[2].plot(ns, [r["priv_each"] for r in rows], "o-", label="private")
    ax[2].axhline(1.0, color="grey", ls=":", label="goal 1.0 MiB")
    ax[2].set(xlabel="machines", ylabel="MiB per machine", title="Memory", ylim=(0, None))
    for a in ax:
        a.legend()
        a.set_xlim(0, None)
        a.set_ylim(0, None)
    ax[2].set_ylim(0, 1.5)
    fig.tight_layout()
    fig.savefig(png, dpi=90)
    print("plot: %s" % png)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("n", type=int, nargs="*", default=[250, 500, 1000])
    ap.add_argument("--idle", type=float, default=20.0, help="the idle window in seconds")
    ap.add_argument("--round", action="store_true",
                    help="also a round of pings by name from vemo1 to every other machine")
    ap.add_argument("--png", default="lan_bench.png", help="the plot's file ('' for none)")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if not args.inside:
        if os.geteuid() != 0:
            raise SystemExit("lan_bench: run as root (the LAN's TAP and dnsmasq need it)")
        argv = [sys.executable, os.path.abspath(__file__), *map(str, args.n), "--idle",
                str(args.idle), "--png", os.path.abspath(args.png) if args.png else "",
                "--inside"] + (["--round"] if args.round else [])
        return subprocess.run(["unshare", "--net", "--", *argv], timeout=3600).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=20)
    rows = []
    for n in args.n:
        with tempfile.TemporaryDirectory(prefix="vemo-lan-bench-") as tmp:
            d = os.path.join(tmp, "lan")
            try:
                rows.append(bench(n, args.idle, d, args.round))
            finally:
                lan(d, "stop", timeout=600)
    report(rows, args.png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
