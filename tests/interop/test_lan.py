"""tools/lan: four machines on one VDE switch (with dnsmasq on a TAP, as
root, inside a namespace of the test's own) come up with their own
addresses and names and all ping and finger each other by name (dnsmasq
answers DNS for vemo1 ... vemoN); status shows them and stop ends every process it
started.  The fixed-address form needs neither root nor a namespace: its
LAN is the switch alone, reached through Unix sockets, with no name server,
so its machines ping each other by address."""
import os
import re
import subprocess
import time

import tempfile
import unittest

from bed import Bed, namespaces_allowed
LAN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lan")
N = 4


def addr(k):
    return "10.78.0.%d" % (10 + k)


class Lan:
    """One tools/lan LAN kept in dir, run inside bed's namespace (or on the
    host when bed is None)."""

    def __init__(self, d, bed=None):
        self.dir = d
        self.bed = bed

    def lan(self, *args, timeout=180, check=True):
        argv = ["/usr/bin/python3", LAN, *args, "--dir", self.dir]
        if self.bed:
            return self.bed.run(argv, timeout=timeout, check=check, env=dict(os.environ))
        r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise AssertionError("%s failed:\n%s%s" % (argv, r.stdout, r.stderr))
        return r

    def log(self, k):
        with open(os.path.join(self.dir, "vemo%d.log" % k), errors="replace") as f:
            return f.read()

    def wait_log(self, k, pattern, count=1, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(re.findall(pattern, self.log(k))) >= count:
                return
            time.sleep(0.2)
        raise AssertionError("%s vemo%d: %r x%d not in its log:\n%s" % (
            self.dir, k, pattern, count, self.log(k)))


class LanTest(unittest.TestCase):
    def setUp(self):
        self.bed = None
        tmp = tempfile.TemporaryDirectory(prefix="vemo-lan-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def lan(self, *args, **kw):
        return Lan(self.dir, self.bed).lan(*args, **kw)

    def log(self, k):
        return Lan(self.dir).log(k)

    def wait_log(self, k, pattern, count=1, timeout=90):
        Lan(self.dir).wait_log(k, pattern, count, timeout)

    def test_four_machines_come_up_and_ping_each_other(self):
        why = namespaces_allowed()
        if why:
            self.skipTest(why)
        self.bed = Bed()
        self.bed.__enter__()
        self.addCleanup(self.bed.close)
        self.check_lan(N, served=True)

    def test_without_a_server_the_addresses_are_fixed(self):
        self.check_lan(2, served=False)

    def check_lan(self, n, served):
        self.dir = os.path.join(self.tmp, "lan")
        self.addCleanup(lambda: self.lan("stop", timeout=60, check=False))
        self.lan("start", str(n), *([] if served else ["--fixed"]))
        for k in range(1, n + 1):
            ident = "NIF[1] IP %s ETH 52:54:00:78:00:%02x " % (addr(k), k)
            if served:
                # The start-up identity line ends with the machine's own
                # name, which the name server gives for its address (or the
                # default name when, with every machine asking at once, the
                # answer came after the lookup's time limit).
                self.assertRegex(self.log(k), re.escape(ident) + "(vemo%d|VEMO)\n" % k)
            else:
                self.assertIn(ident, self.log(k))
            self.assertIn("login: ", self.log(k))
            self.lan("type", str(k), "pc")
        for k in range(1, n + 1):
            self.wait_log(k, r"login: pc\n% ")
            for j in range(1, n + 1):
                if j != k:
                    self.lan("type", str(k), "ping " + (("vemo%d" % j) if served else addr(j)))
        for k in range(1, n + 1):
            self.wait_log(k, r"received 10/10 packets \(0 % loss\)", count=n - 1, timeout=120)
            for j in range(1, n + 1):
                if j != k:
                    self.assertIn("octets from %s: icmp_seq 9" % addr(j), self.log(k))
        if served:
            # Each machine fingers the next one by name: its finger server
            # answers with the user logged in there.
            for k in range(1, n + 1):
                self.lan("type", str(k), "finger @vemo%d" % (k % n + 1))
            for k in range(1, n + 1):
                self.wait_log(k, r"Login +Time\s+pc ", timeout=60)

        status = self.lan("status").stdout
        pids = [int(line.split()[1]) for line in status.splitlines()[1:]]
        self.assertEqual(len(re.findall(r"^vemo\d+ +\d+ running", status, re.M)), n, status)
        self.assertRegex(status, r"(?m)^switch +\d+ running")
        self.assertEqual(bool(re.search(r"(?m)^dnsmasq +\d+ running", status)), served, status)
        self.lan("stop", timeout=60)
        for pid in pids:
            # Gone, or a zombie waiting for its parent (an empty command line).
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    self.assertEqual(f.read(), b"", "pid %d still runs" % pid)
            except FileNotFoundError:
                pass
        self.assertIn("nothing started", self.lan("status", timeout=30, check=False).stdout)


if __name__ == "__main__":
    unittest.main()
