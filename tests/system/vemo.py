"""Drive the real vemonet/vemocore binaries in headless mode.

Keys go in as the bytes of standard input (a line feed is Enter); the
console's teletype output comes back on standard output.  Every run is
bounded in time.
"""
import os
import subprocess
import tempfile
import unittest

VEMONET = os.environ.get("VEMONET", "build/bin/vemonet")
VEMOCORE = os.environ.get("VEMOCORE", "build/bin/vemocore")


class Result:
    def __init__(self, proc, out, screen):
        self.status = proc.returncode
        self.out = out
        self.screen = screen


def run(args=("-n", "1"), keys="", program=None, timeout=30, extra=(), cwd=None):
    """Run the system with keys typed in, until it halts by itself."""
    program = program or VEMONET
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "screen.txt")
        cmd = [program, "--headless", "--screen-dump=" + dump, *extra, *args]
        proc = subprocess.run(cmd, input=keys.encode("latin-1"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, cwd=cwd)
        screen = ""
        if os.path.exists(dump):
            with open(dump, encoding="latin-1") as f:
                screen = f.read()
        return Result(proc, proc.stdout.decode("latin-1"), screen)


class SystemTest(unittest.TestCase):
    maxDiff = None

    def assertInOrder(self, text, *parts):
        pos = 0
        for part in parts:
            found = text.find(part, pos)
            self.assertNotEqual(found, -1, "missing %r after position %d in:\n%s" % (part, pos, text))
            pos = found + len(part)


def session(commands, drives=None, args=("-n", "1"), login="pc", timeout=30, extra=(),
            program=None, cwd=None):
    """Log in and type the commands, one per line; returns (result, text after
    the login), the text starting at the first prompt."""
    keys = "\n" + login + "\n" + "".join(c + "\n" for c in commands)
    opts = list(extra)
    for letter, path in (drives or {}).items():
        opts.append("--drive=%s:%s" % (letter, path))
    r = run(args, keys=keys, timeout=timeout, extra=opts, program=program, cwd=cwd)
    start = r.out.find("login: " + login + "\n")
    text = r.out[start + len("login: " + login + "\n"):] if start >= 0 else r.out
    return r, text
