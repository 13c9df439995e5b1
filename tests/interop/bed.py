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
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import vemo  # noqa: E402  (the headless driver of the system tests)
from vemo import ANYKEY, PROMPT, Machine, stop_process  # noqa: E402,F401

VEMONET = vemo.VEMONET
HOST_ADDR = "10.77.0.1"       # the Linux side of the TAP device
PREFIX = 24
GUEST_ADDR = "10.77.0.2"      # the address the tests give the system
GUEST_MAC = "52:54:00:12:34:56"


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


def netns_run(ns, argv, timeout=20, check=True, **kw):
    """One command inside namespace ns, bounded in time; with check, a
    failure is an AssertionError that carries its output."""
    r = subprocess.run(["ip", "netns", "exec", ns, *argv], capture_output=True,
                       text=True, timeout=timeout, **kw)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (argv, r.returncode, r.stdout, r.stderr))
    return r


def netns_spawn(ns, argv, procs, **kw):
    """A long-running process inside namespace ns in a session of its own,
    kept in procs so that its owner stops it by pid."""
    kw.setdefault("stdin", subprocess.DEVNULL)
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    p = subprocess.Popen(["ip", "netns", "exec", ns, *argv], start_new_session=True, **kw)
    procs.append(p)
    return p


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
        return netns_run(self.ns, argv, timeout, check, **kw)

    def spawn(self, argv, **kw):
        """A long-running peer inside the namespace, stopped at the end."""
        return netns_spawn(self.ns, argv, self.procs, **kw)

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

    def drop(self, percent):
        """Drop percent of the frames both ways on the TAP device."""
        rules = ("table inet vemoloss {\n"
                 " chain in { type filter hook input priority 0; iifname \"%s\" numgen random mod 100 < %d drop; }\n"
                 " chain out { type filter hook output priority 0; oifname \"%s\" numgen random mod 100 < %d drop; }\n"
                 "}\n" % (self.bed.tap, percent, self.bed.tap, percent))
        path = os.path.join(self.bed.dir, "loss.nft")
        with open(path, "w") as f:
            f.write(rules)
        self.bed.run(["nft", "-f", path])
