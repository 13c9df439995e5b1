"""The package check refuses a list that misses what the tests start."""
import os
import shutil
import subprocess
import sys
import tempfile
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

    def test_a_closed_folder_is_named(self):
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)
            closed = os.path.join(d, "closed")
            os.mkdir(closed, 0o700)
            prog = os.path.join(closed, "server")
            with open(prog, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(prog, 0o755)
            listed = os.path.join(d, "packages.txt")
            with open(listed, "w") as f:
                f.write("coreutils  env\nsomething  %s\n" % prog)
            r = subprocess.run([sys.executable, os.path.join(HERE, "check.py"), "--folders", listed],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, r.stdout)
            # Only the closed folder itself (a machine whose own root is
            # closed adds its line for that).
            self.assertIn("packages: folder %s (mode 700) is closed to other users, so a "
                          "server that drops to one cannot reach %s\n" % (closed, prog), r.stdout)
            self.assertNotIn("folder %s " % d, r.stdout)


if __name__ == "__main__":
    unittest.main()
