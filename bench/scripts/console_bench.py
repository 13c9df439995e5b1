#!/usr/bin/env python3
"""Headless console: cat of a 1 MiB file, and a typed line to its prompt,
beside the host doing the same, in the same run.

  console_bench.py [PROGRAM] [--runs N]

One headless session stays up; every figure is timed from the moment the
command line is written to its standard input until the prompt after the
command's output has been read back from its standard output, so neither
the start-up nor the halt of a session is in it.  The output is checked:
the cat must bring back exactly the file's bytes, the echo its number.

  - cat: `cat a:big.txt` (1 MiB, 80-byte lines) against `cat FILE | cat >
    /dev/null` run by the host's sh;
  - echo: `echo N` against the same line typed to an interactive dash
    whose prompt is also "% ".

Medians of N runs (default 5).  The last lines are machine-readable (BENCH
followed by JSON, see bench/run)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
program = os.environ.get("VEMONET", os.path.join(HERE, "..", "..", "build", "bin", "vemonet"))
runs = 5
args = sys.argv[1:]
while args:
    a = args.pop(0)
    if a == "--runs":
        runs = int(args.pop(0))
    else:
        program = a

MIB = 1 << 20
PROMPT = b"% "


class Console:
    """A program read through a pipe: write a line, read until a marker."""

    def __init__(self, argv):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, bufsize=0)
        self.fd = self.p.stdout.fileno()

    def until(self, marker, deadline=60.0):
        """Everything read up to and including marker."""
        out = bytearray()
        end = time.monotonic() + deadline
        while True:
            chunk = os.read(self.fd, 1 << 16)
            if not chunk:
                raise RuntimeError("program ended; last output %r" % bytes(out[-200:]))
            out += chunk
            if out.endswith(marker) or marker in out[-len(chunk) - len(marker):]:
                return bytes(out)
            if time.monotonic() > end:
                raise RuntimeError("no %r within %.0f s" % (marker, deadline))

    def timed(self, line, marker):
        start = time.perf_counter()
        self.p.stdin.write(line)
        out = self.until(marker)
        return time.perf_counter() - start, out

    def close(self, last=b""):
        try:
            if last:
                self.p.stdin.write(last)
            self.p.stdin.close()
            self.p.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.p.kill()
            self.p.wait(timeout=10)


def body(out, line):
    """The command's output: after the echoed command line, before the prompt."""
    start = out.index(line) + len(line)
    if not out.endswith(PROMPT):
        raise RuntimeError("output does not end in the prompt: %r" % out[-80:])
    return out[start:-len(PROMPT)]


def host_cat(path):
    start = time.perf_counter()
    subprocess.run("cat '%s' | cat > /dev/null" % path, shell=True, check=True)
    return time.perf_counter() - start


def main():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "big.txt")
        data = b"x" * 79 + b"\n"
        data = data * (MIB // 80) + b"y" * (MIB % 80)
        with open(path, "wb") as f:
            f.write(data)
        vm = Console([program, "--headless", "-n", "1", "--drive=a:" + d])
        sh = Console(["env", "PS1=% ", "dash", "-i"])
        try:
            vm.p.stdin.write(b"\npc\n")
            vm.until(PROMPT)
            sh.until(PROMPT)
            cat, hostcat, echo, hostecho = [], [], [], []
            for i in range(runs):
                line = b"cat a:big.txt\n"
                t, out = vm.timed(line, data[-16:] + PROMPT)
                got = body(out, line)
                if got != data:
                    raise SystemExit("cat brought back %d bytes, not the file's %d" %
                                     (len(got), len(data)))
                cat.append(t)
                hostcat.append(host_cat(path))
                for s, into in ((vm, echo), (sh, hostecho)):
                    line = b"echo %d\n" % (1000 + i)
                    t, out = s.timed(line, b"%d\n" % (1000 + i) + PROMPT)
                    into.append(t)
        finally:
            vm.close(b"exit\n")
            sh.close(b"exit\n")
    figs = (("console cat 1 MiB", cat, hostcat, "host cat FILE | cat",
             "1 MiB cat from command line to the next prompt, output read and checked; "
             "peer cat FILE | cat > /dev/null run by sh"),
            ("console typed echo", echo, hostecho, "dash -i",
             "echo N written to stdin until N and the prompt are read back; peer an "
             "interactive dash through a pipe"))
    for name, ours, peer, peername, how in figs:
        s, p = statistics.median(ours) * 1e3, statistics.median(peer) * 1e3
        print("%-20s %9.3f ms   %-20s %9.3f ms   ratio %.2f" % (name, s, peername, p, s / p))
    for name, ours, peer, peername, how in figs:
        print("BENCH " + json.dumps({
            "figure": name, "unit": "ms", "better": "lower",
            "system": statistics.median(ours) * 1e3, "peer": statistics.median(peer) * 1e3,
            "peer_name": peername, "how": how}))


if __name__ == "__main__":
    main()
