#!/usr/bin/env python3
"""Two benchmarks of one Google Benchmark program, run together, as one row
of bench/run: the system's and its peer's mean time per iteration.

    gbench_pair.py PROGRAM SYSTEM_BM PEER_BM FIGURE PEER_NAME HOW

PROGRAM is a name under build/bin (or a path).  A benchmark that reports an
error (SkipWithError) or is missing fails the row."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchlib  # noqa: E402


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    program, ours, theirs, figure, peer_name, how = sys.argv[1:]
    if os.sep not in program:
        program = os.path.join(benchlib.ROOT, "build", "bin", program)
    r = subprocess.run([program, "--benchmark_filter=^(%s|%s)(/.*)?$" % (ours, theirs),
                        "--benchmark_format=json", "--benchmark_min_time=0.3"],
                       capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        raise SystemExit("%s failed: %s" % (program, r.stderr[-2000:]))
    times = {}
    for b in json.loads(r.stdout)["benchmarks"]:
        name = b["name"].split("/")[0]
        if b.get("error_occurred"):
            raise SystemExit("%s: %s" % (b["name"], b.get("error_message")))
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        times[name] = b["real_time"] * scale
    if ours not in times or theirs not in times:
        raise SystemExit("missing %s or %s in %s" % (ours, theirs, sorted(times)))
    print("%s: %s %.3f us, %s %.3f us" % (figure, ours, times[ours], theirs, times[theirs]))
    benchlib.result(figure, times[ours], times[theirs], "us", "lower", how, peer_name)


if __name__ == "__main__":
    main()
