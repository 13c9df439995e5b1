"""tools/lan: four machines on one VDE switch (with dnsmasq on a TAP, as
root) come up with their own addresses and all ping each other; status
shows them and stop ends every process it started.  The LAN runs inside a
namespace of the test's own."""
import os
import re
import time

from bed import InteropTest

NEEDS_NAMESPACES = True
LAN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lan")
N = 4


def addr(k):
    return "10.78.0.%d" % (10 + k)


class LanTest(InteropTest):
    def lan(self, *args, timeout=180, check=True):
        return self.bed.run(["/usr/bin/python3", LAN, *args, "--dir", self.dir],
                            timeout=timeout, check=check, env=dict(os.environ))

    def log(self, k):
        with open(os.path.join(self.dir, "vemo%d.log" % k), errors="replace") as f:
            return f.read()

    def wait_log(self, k, pattern, count=1, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(re.findall(pattern, self.log(k))) >= count:
                return
            time.sleep(0.2)
        self.fail("vemo%d: %r x%d not in its log:\n%s" % (k, pattern, count, self.log(k)))

    def test_four_machines_come_up_and_ping_each_other(self):
        self.dir = os.path.join(self.bed.dir, "lan")
        self.addCleanup(lambda: self.lan("stop", timeout=60, check=False))
        self.lan("start", str(N))
        for k in range(1, N + 1):
            self.assertIn("NIF[1] IP %s ETH 52:54:00:78:00:%02x " % (addr(k), k), self.log(k))
            self.assertIn("login: ", self.log(k))
            self.lan("type", str(k), "pc")
        for k in range(1, N + 1):
            self.wait_log(k, r"login: pc\n% ")
            for j in range(1, N + 1):
                if j != k:
                    self.lan("type", str(k), "ping " + addr(j))
        for k in range(1, N + 1):
            self.wait_log(k, r"received 10/10 packets \(0 % loss\)", count=N - 1, timeout=120)
            for j in range(1, N + 1):
                if j != k:
                    self.assertIn("octets from %s: icmp_seq 9" % addr(j), self.log(k))

        status = self.lan("status").stdout
        pids = [int(line.split()[1]) for line in status.splitlines()[1:]]
        self.assertEqual(len(re.findall(r"^vemo\d+ +\d+ running", status, re.M)), N, status)
        self.assertRegex(status, r"(?m)^switch +\d+ running")
        self.assertRegex(status, r"(?m)^dnsmasq +\d+ running")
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
    import unittest
    unittest.main()
