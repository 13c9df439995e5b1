"""The back ends on real wires, below the protocol stack: the C++ program
interop_link_tests against a TAP device in our namespace (Linux answers its
hand-built ARP request) and against a vde_switch that the test starts."""
import os
import subprocess
import unittest

from bed import Bed, VdeSwitch, namespaces_allowed

LINK_TESTS = os.environ.get("VEMO_LINK_TESTS", "build/bin/interop_link_tests")


def run_link_tests(filt, env_extra, prefix=()):
    env = dict(os.environ, **env_extra)
    return subprocess.run([*prefix, LINK_TESTS, "--gtest_filter=" + filt], capture_output=True,
                          text=True, timeout=60, env=env)


class LinkTest(unittest.TestCase):
    def check(self, r):
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("SKIPPED", r.stdout, r.stdout)

    def test_tap(self):
        why = namespaces_allowed()
        if why:
            self.skipTest(why)
        with Bed() as b:
            self.check(run_link_tests("Tap.*", {"VEMO_TAP": b.tap},
                                      prefix=("ip", "netns", "exec", b.ns)))

    def test_vde(self):
        with VdeSwitch() as sw:
            self.check(run_link_tests("Vde.*", {"VEMO_VDE": sw.dir}))


if __name__ == "__main__":
    unittest.main()
