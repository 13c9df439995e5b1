"""The package check refuses a list that misses what the tests start."""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


@unittest.skipUnless(shutil.which("dpkg"), "no dpkg here")
class CheckTest(unittest.TestCase):
    def test_each_fault_is_named(self):
        fixture = os.path.join(HERE, "fixture")
        r = subprocess.run([sys.executable, os.path.join(HERE, "check.py"),
                            os.path.join(fixture, "packages.txt"), fixture],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertRegex(r.stdout, r"packages.txt:3: nc \(\S+\) comes from netcat-openbsd, not from socat")
        self.assertIn("packages.txt:4: vemo-no-such-program is not installed (package coreutils)", r.stdout)
        self.assertRegex(r.stdout, r"unshare \(started by \S+starts.py\) is on no line")
        self.assertNotIn(" env ", r.stdout)


if __name__ == "__main__":
    unittest.main()
