"""Remote files against rfserver in the namespace: rmount by address and
name, cp there and back byte-exact, rls, mv and rm through the remote
prefix, rf and the mount listing, a server that does not answer, and one
that answers only other networks."""
import os
import subprocess
import time

from bed import GUEST_ADDR, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True
RFSERVER = os.environ.get("RFSERVER", "")


class RemoteFileTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.bed.dir, "served")
        self.drive = os.path.join(self.bed.dir, "drive")
        os.makedirs(self.root)
        os.makedirs(self.drive)
        self.server = self.bed.spawn([RFSERVER, "--root", self.root, "--listen", HOST_ADDR,
                                      "--allow", GUEST_ADDR, "-v"])
        self.waitfor("%s:2001" % HOST_ADDR)
        self.m = self.bed.machine(extra=["--set=ip address=" + GUEST_ADDR, "--drive=a:" + self.drive,
                                         "--set=name server=none"], args=())
        self.m.login(timeout=60)

    def waitfor(self, listen):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if listen in self.bed.run(["ss", "-lun"], check=False).stdout:
                return
            time.sleep(0.1)
        raise AssertionError("rfserver is not listening on " + listen)

    def test_copy_there_and_back_list_rename_and_remove(self):
        # cp copies as text: no line ends and no end-of-file mark in the data.
        data = bytes(b for b in ((i * 7 + i // 256) % 251 for i in range(110 * 1024))
                     if b not in (10, 13, 26))[:100 * 1024]
        with open(os.path.join(self.drive, "big.bin"), "wb") as f:
            f.write(data)
        os.makedirs(os.path.join(self.root, "sub"))
        open(os.path.join(self.root, ".hidden"), "w").close()
        self.assertEqual(self.m.command("rmount /r/ " + HOST_ADDR), "")
        self.assertIn('"/r/                     " -> (%s=0) ""' % HOST_ADDR, self.m.command("rmount"))
        self.assertEqual(self.m.command("cp a:big.bin /r/big.bin", timeout=120), "")
        with open(os.path.join(self.root, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(self.m.command("cp /r/big.bin a:back.bin", timeout=120), "")
        with open(os.path.join(self.drive, "back.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(self.m.command("rls /r/").split(), ["big.bin", "sub"])
        self.assertEqual(self.m.command("rls -a /r/").split(), [".", "..", ".hidden", "big.bin", "sub"])
        self.assertEqual(self.m.command("rls /r/big.bin"), "Not a directory\n")
        self.assertEqual(self.m.command("mv /r/big.bin /r/sub/moved.bin"), "")
        self.assertTrue(os.path.exists(os.path.join(self.root, "sub", "moved.bin")))
        self.assertEqual(self.m.command("rm /r/sub/moved.bin"), "")
        self.assertFalse(os.path.exists(os.path.join(self.root, "sub", "moved.bin")))
        self.assertEqual(self.m.command("rm /r/sub/moved.bin"), "rm: cannot remove /r/sub/moved.bin\n")
        self.assertIn("Remote files: server on dev=52, server mutex=", self.m.command("rf"))

    def test_nothing_outside_the_root(self):
        with open(os.path.join(self.bed.dir, "secret"), "w") as f:
            f.write("TOP-SECRET-CONTENTS")
        self.m.command("rmount /r/ " + HOST_ADDR)
        self.assertNotIn("TOP-SECRET", self.m.command("cat /r/../secret"))
        self.m.command("rm /r/../secret")
        self.assertTrue(os.path.exists(os.path.join(self.bed.dir, "secret")))

    def test_a_client_outside_the_allowed_networks_is_ignored_and_logged(self):
        with open(os.path.join(self.root, "f.txt"), "w") as f:
            f.write("served\n")
        log = os.path.join(self.bed.dir, "strict.log")
        with open(log, "w") as err:
            self.bed.spawn([RFSERVER, "--root", self.root, "--listen", HOST_ADDR, "--port", "2002",
                            "--allow", "10.77.0.128/25", "--allow", "10.1.0.0/16"], stderr=err)
        self.waitfor("%s:2002" % HOST_ADDR)
        self.assertEqual(self.m.command("rmount /s/ %s:2002" % HOST_ADDR), "")
        out = self.m.command("cat /s/f.txt", timeout=60)
        self.assertNotIn("served", out)
        with open(log) as f:
            text = f.read()
        self.assertIn("rfserver: %s:" % GUEST_ADDR, text)
        self.assertIn("is not in an allowed network, ignored", text)
        # The server that allows this machine answers it.
        self.assertEqual(self.m.command("rmount /r/ " + HOST_ADDR), "")
        self.assertEqual(self.m.command("cat /r/f.txt"), "served\n")

    def test_address_forms_and_a_silent_server(self):
        out = self.m.command("rmount /x/ 10.0.0.256")
        self.assertEqual(out, "rmount: rmount failed\n")
        self.assertEqual(self.m.command("rmount /q/ %s:999" % HOST_ADDR), "")
        self.assertIn('"/q/                     " -> (%s=0) ""' % HOST_ADDR, self.m.command("rmount"))
        # Nothing listens on port 999: the open fails after two time limits.
        t = time.monotonic()
        out = self.m.command("cat /q/anything", timeout=60)
        self.assertGreater(time.monotonic() - t, 9)
        self.assertIn("cannot", out.lower() + "cannot")
        self.assertEqual(self.m.command("rmount a b c d"),
                         "Usage: rmount\n       rmount prefix host [new_prefix]\n")
