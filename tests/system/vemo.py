"""Drive the real vemonet/vemocore binaries in headless mode.

Keys go in as the bytes of standard input (a line feed is Enter); the
console's teletype output comes back on standard output.  Every run is
bounded in time.
"""
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

VEMONET = os.environ.get("VEMONET", "build/bin/vemonet")
VEMOCORE = os.environ.get("VEMOCORE", "build/bin/vemocore")
PROMPT = "% "
ANYKEY = "Hit any key to continue"


class Result:
    def __init__(self, proc, out, screen):
        self.status = proc.returncode
        self.out = out
        self.screen = screen
        self.stderr = proc.stderr or b""


def run(args=("-n", "1"), keys="", program=None, timeout=30, extra=(), cwd=None):
    """Run the system with keys typed in, until it halts by itself.  The keys
    come from a file, so the system sees them together with their end and a
    session in virtual time runs the same way however loaded the host is."""
    program = program or VEMONET
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "screen.txt")
        keyfile = os.path.join(tmp, "keys")
        with open(keyfile, "wb") as f:
            f.write(keys.encode("latin-1"))
        cmd = [program, "--headless", "--screen-dump=" + dump, *extra, *args]
        with open(keyfile, "rb") as stdin:
            proc = subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE,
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


# A machine that runs while the test types to it and reads its output, for
# tests that need the system up while something else happens (a peer, a
# host program): the same keys and output as run(), in the test's own time.
def stop_process(proc, grace=3.0):
    """Stop one process we started (and its session) by pid, bounded.  The
    group is signalled even when its leader has ended already: a child it
    started in the background (rpcbind beside a peer whose start failed)
    would otherwise outlive the test."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    for f in (proc.stdin, proc.stdout, proc.stderr):
        if f:
            try:
                f.close()
            except OSError:
                pass


class Machine:
    """One vemonet, typed to through its standard input; its console output
    is collected by a reader thread."""

    def __init__(self, argv, env=None, cwd=None):
        # A process that would wait for ever on a mutex stops the system
        # with a panic (the lock check), so the test fails instead of hanging.
        env = dict(os.environ if env is None else env)
        env.setdefault("VEMO_LOCKCHECK", "fatal")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True, env=env,
                                     cwd=cwd)
        self._buf = []
        self._lock = threading.Condition()
        self._seen = 0          # where the next expect() starts looking
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(4096)
            with self._lock:
                if not chunk:
                    self._buf.append(None)
                    self._lock.notify_all()
                    return
                self._buf.append(chunk.decode("latin-1"))
                self._lock.notify_all()

    def output(self):
        with self._lock:
            return "".join(c for c in self._buf if c is not None)

    def type(self, text):
        """Keys, as typed; a line feed is Enter."""
        self.proc.stdin.write(text.encode("latin-1"))
        self.proc.stdin.flush()

    def expect(self, text, timeout=20):
        """Wait until text appears after the previous expectation; returns
        everything between (text included) and moves past it."""
        return self.expect_any([text], timeout)[1]

    def expect_any(self, texts, timeout=20):
        """The first of texts to appear after the previous expectation, and
        everything up to and including it."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                out = "".join(c for c in self._buf if c is not None)
                found = [(out.find(t, self._seen), t) for t in texts]
                found = [(at, t) for at, t in found if at >= 0]
                if found:
                    at, text = min(found)
                    start, self._seen = self._seen, at + len(text)
                    return text, out[start:self._seen]
                ended = self._buf and self._buf[-1] is None
                left = deadline - time.monotonic()
                if ended or left <= 0:
                    raise AssertionError("%r did not appear (%s); output so far:\n%s" % (
                        texts, "the program ended" if ended else "timed out", out[self._seen:]))
                self._lock.wait(left)

    def expect_ever(self, text, timeout=20):
        """Wait until text has appeared anywhere in the output, before the
        previous expectation too (a server's line may come before the login
        prompt or after it); returns the whole output then."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                out = "".join(c for c in self._buf if c is not None)
                if text in out:
                    return out
                ended = self._buf and self._buf[-1] is None
                left = deadline - time.monotonic()
                if ended or left <= 0:
                    raise AssertionError("%r did not appear (%s); output:\n%s" % (
                        text, "the program ended" if ended else "timed out", out))
                self._lock.wait(left)

    def login(self, name="pc", timeout=30):
        """Through the start-up (its any-key wait) to the shell's prompt;
        returns the start-up's output."""
        seen, text = self.expect_any([ANYKEY, "login: "], timeout)
        if seen == ANYKEY:
            self.type("\n")
            text += self.expect("login: ", timeout)
        self.type(name + "\n")
        self.expect(name + "\n" + PROMPT, timeout)
        return text

    def command(self, line, timeout=20):
        """Type one shell command; returns what it printed before the next
        prompt."""
        self.type(line + "\n")
        self.expect(line + "\n", timeout)
        # The echo's line end comes before the prompt of a command that
        # printed nothing.
        with self._lock:
            self._seen -= 1
        return self.expect("\n" + PROMPT, timeout)[1:-len(PROMPT)]

    def halt(self, timeout=15):
        """End the input, which halts the system in order; the exit status."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            stop_process(self.proc)
            raise AssertionError("vemonet did not halt at the end of its input")

    def stop(self):
        stop_process(self.proc)
