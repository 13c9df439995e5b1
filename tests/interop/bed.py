"""The interop test bed: vemonet on a TAP device inside a network namespace
of its own, against real Linux peers started in the same namespace.

    with Bed() as bed:                      # namespace, TAP, Linux side 10.77.0.1/24
        peer = bed.spawn(["socat", ...])    # a peer in the namespace, stopped by pid
        m = bed.machine(["-n", "1"])        # vemonet --headless --net=tap:TAP
        m.login()
        out = m.command("arp")              # what the command printed
        bed.run(["arping", ...])            # a one-shot Linux command, bounded

Every process the bed starts is kept by pid and stopped at the end (its
own session, so its children go with it); the TAP device and the namespace
are deleted.  Every wait is bounded.  Nothing leaves the namespace: its
only links are the loopback and the TAP device that vemonet holds.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import vemo  # noqa: E402  (the headless driver of the system tests)

VEMONET = vemo.VEMONET
HOST_ADDR = "10.77.0.1"       # the Linux side of the TAP device
PREFIX = 24
GUEST_ADDR = "10.77.0.2"      # the address the tests give the system
GUEST_MAC = "52:54:00:12:34:56"
PROMPT = "% "
ANYKEY = "Hit any key to continue"


def namespaces_allowed():
    """None when this machine lets the test make network namespaces, else
    the reason why not."""
    if os.geteuid() != 0:
        return "needs root for network namespaces and TAP devices"
    probe = "vemo-probe-%d" % os.getpid()
    r = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        return "network namespaces are not allowed here: " + r.stderr.strip()
    subprocess.run(["ip", "netns", "del", probe], capture_output=True, timeout=10)
    return None


def stop_process(proc, grace=3.0):
    """Stop one process we started (and its session) by pid, bounded."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait(grace)
    for f in (proc.stdin, proc.stdout, proc.stderr):
        if f:
            try:
                f.close()
            except OSError:
                pass


class Machine:
    """One vemonet, typed to through its standard input; its console output
    is collected by a reader thread."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True, env=env)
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
        return self.expect("\n" + PROMPT, timeout)[:-len(PROMPT)]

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


class Bed:
    """A network namespace with one TAP device (Linux side HOST_ADDR/24)."""

    _count = 0

    def __init__(self, host_addr=HOST_ADDR):
        Bed._count += 1
        tag = "%d-%d" % (os.getpid() % 100000, Bed._count)
        self.ns = "vemo-" + tag
        self.tap = "vt" + tag.replace("-", "x")[:12]
        self.host_addr = host_addr
        self.procs = []
        self.tmp = None

    def __enter__(self):
        why = namespaces_allowed()
        if why:
            raise unittest.SkipTest("interop: " + why)
        self.tmp = tempfile.TemporaryDirectory(prefix="vemo-bed-")
        self.dir = self.tmp.name
        try:
            self._ip("netns", "add", self.ns)
            self.run(["ip", "link", "set", "lo", "up"])
            self.run(["ip", "tuntap", "add", "dev", self.tap, "mode", "tap"])
            self.run(["ip", "addr", "add", "%s/%d" % (self.host_addr, PREFIX), "dev", self.tap])
            self.run(["ip", "link", "set", self.tap, "up"])
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _ip(self, *args):
        subprocess.run(["ip", *args], check=True, capture_output=True, timeout=10)

    def run(self, argv, timeout=20, check=True, **kw):
        """One command inside the namespace, bounded in time."""
        r = subprocess.run(["ip", "netns", "exec", self.ns, *argv], capture_output=True,
                           text=True, timeout=timeout, **kw)
        if check and r.returncode != 0:
            raise AssertionError("%s failed (%d):\n%s%s" % (argv, r.returncode, r.stdout, r.stderr))
        return r

    def spawn(self, argv, **kw):
        """A long-running peer inside the namespace, stopped at the end."""
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
        p = subprocess.Popen(["ip", "netns", "exec", self.ns, *argv], start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def dnsmasq(self, hosts=None, bootp=True):
        """dnsmasq on the TAP device: BOOTP gives the system GUEST_ADDR (by
        its Ethernet address) and DNS answers from a hosts file, the Linux
        side under the name "linux" and the system under "vemo" unless hosts
        (address -> names) says otherwise.  Returns the process; it is ready
        when this returns."""
        hosts = hosts or {HOST_ADDR: ["linux"], GUEST_ADDR: ["vemo"]}
        hostfile = os.path.join(self.dir, "hosts")
        with open(hostfile, "w") as f:
            for addr, names in hosts.items():
                f.write("%s %s\n" % (addr, " ".join(names)))
        argv = ["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--interface=" + self.tap,
                "--bind-interfaces", "--listen-address=" + self.host_addr, "--no-resolv",
                "--no-hosts", "--addn-hosts=" + hostfile, "--log-facility=-", "--log-queries",
                "--pid-file=", "--user=root", "--dhcp-leasefile=" + os.path.join(self.dir, "leases")]
        if bootp:
            argv += ["--dhcp-range=%s,%s,255.255.255.0" % (GUEST_ADDR, GUEST_ADDR),
                     "--dhcp-host=%s,%s" % (GUEST_MAC, GUEST_ADDR), "--bootp-dynamic",
                     "--no-ping", "--dhcp-option=3," + self.host_addr]
        p = self.spawn(argv)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            r = self.run(["ss", "-lun"], check=False)
            if (self.host_addr + ":53") in r.stdout:
                return p
            if p.poll() is not None:
                raise AssertionError("dnsmasq did not start: " + p.stderr.read().decode())
            time.sleep(0.1)
        raise AssertionError("dnsmasq is not listening")

    def machine(self, args=("-n", "1"), extra=()):
        """vemonet on the TAP device, headless, inside the namespace."""
        argv = ["ip", "netns", "exec", self.ns, VEMONET, "--headless",
                "--net=tap:" + self.tap, *extra, *args]
        m = Machine(argv)
        self.procs.append(m.proc)
        return m

    def close(self):
        for p in reversed(self.procs):
            stop_process(p)
        self.procs = []
        subprocess.run(["ip", "-n", self.ns, "link", "del", self.tap], capture_output=True,
                       timeout=10)
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True, timeout=10)
        if self.tmp:
            self.tmp.cleanup()
            self.tmp = None


class VdeSwitch:
    """A vde_switch of our own (no root needed), stopped by pid."""

    def __init__(self, hub=False):
        self.tmp = tempfile.TemporaryDirectory(prefix="vemo-vde-")
        self.dir = os.path.join(self.tmp.name, "switch")
        argv = ["vde_switch", "--sock", self.dir] + (["--hub"] if hub else [])
        # Its console reads standard input: a pipe we hold keeps it running.
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.dir, "ctl")):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                err = self.proc.stderr.read().decode() if self.proc.poll() is not None else ""
                self.close()
                raise AssertionError("vde_switch did not start: " + err)
            time.sleep(0.05)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        stop_process(self.proc)
        self.tmp.cleanup()


class InteropTest(vemo.SystemTest):
    """A test case with a fresh bed per test: self.bed."""

    def setUp(self):
        self.bed = Bed()
        self.bed.__enter__()
        self.addCleanup(self.bed.close)
