#!/usr/bin/env python3
"""Headless console throughput and typed-line latency, against the host.

  console_bench.py [PROGRAM] [--runs N]

Output: cat of a 1 MiB file to the headless console, as the extra time of a
session that runs it over the same session without it (start-up and the
halt's pause cancel out), against `cat FILE | cat > /dev/null` on the host,
measured in the same run; and the time from a typed `echo` line to its
prompt coming back.  Medians of N runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

program = "build/bin/vemonet"
runs = 7
args = sys.argv[1:]
while args:
    a = args.pop(0)
    if a == "--runs":
        runs = int(args.pop(0))
    else:
        program = a

MIB = 1 << 20


def session(drive, keys):
    start = time.perf_counter()
    subprocess.run([program, "--headless", "-n", "1", "--drive=a:" + drive], input=keys,
                   stdout=subprocess.DEVNULL, check=False, timeout=120)
    return time.perf_counter() - start


def host_cat(path):
    start = time.perf_counter()
    subprocess.run("cat '%s' | cat > /dev/null" % path, shell=True, check=True)
    return time.perf_counter() - start


def echo_latency():
    """Seconds from an echo line written to the program until the next prompt."""
    p = subprocess.Popen([program, "--headless", "-n", "1"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, bufsize=0)
    out = b""

    def until(marker):
        nonlocal out
        while marker not in out:
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                raise RuntimeError("program ended")
            out += chunk

    p.stdin.write(b"\npc\n")
    until(b"% ")
    times = []
    for i in range(20):
        out = b""
        start = time.perf_counter()
        p.stdin.write(b"echo %d\n" % i)
        until(b"%d\n%% " % i)
        times.append(time.perf_counter() - start)
    p.stdin.close()
    p.wait(timeout=30)
    return statistics.median(times)


with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "big.txt")
    line = b"x" * 79 + b"\n"
    with open(path, "wb") as f:
        f.write(line * (MIB // 80) + b"y" * (MIB % 80))
    with_cat, without, host = [], [], []
    for _ in range(runs):
        without.append(session(d, b"\npc\nexit\n"))
        with_cat.append(session(d, b"\npc\ncat a:big.txt\nexit\n"))
        host.append(host_cat(path))
    system = statistics.median(with_cat) - statistics.median(without)
    hostt = statistics.median(host)
    print("console cat 1 MiB: %.1f ms   host cat | cat: %.1f ms   ratio %.1f" %
          (system * 1e3, hostt * 1e3, system / hostt))
print("typed echo line to its prompt: %.3f ms" % (echo_latency() * 1e3))
