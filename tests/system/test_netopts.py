"""The network card's platform options: --help lists them, a bad value is
refused before the system starts, and only the networked build has them."""
import os
import subprocess

from vemo import SystemTest, VEMOCORE, VEMONET, run


def start(program, *args):
    return subprocess.run([program, "--headless", *args], input=b"", capture_output=True,
                          timeout=30)


class NetOptionsTest(SystemTest):
    def test_help_lists_the_card_options(self):
        r = start(VEMONET, "--help")
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        for opt in ("--net=slirp ", "--net=slirp:open", "--net=tap:NAME", "--net=vde:DIR",
                    "--net=none", "--forward=udp|tcp:HOSTPORT:PORT", "--capture=FILE"):
            self.assertIn(opt, out)
        core = start(VEMOCORE, "--help").stdout.decode()
        self.assertIn("--drive=X:DIR", core)
        self.assertNotIn("--net", core)

    def test_bad_values_are_refused_before_the_system_starts(self):
        cases = [
            (["--net=ethernet"], 'unknown network "ethernet"'),
            (["--net=slirp:wide"], 'unknown network "slirp:wide"'),
            (["--net=tap:"], 'unknown network "tap:"'),
            (["--forward=tcp:0:23"], "bad forward tcp:0:23"),
            (["--forward=sctp:1:2"], "bad forward sctp:1:2"),
            (["--capture="], "--capture needs a file name"),
            (["--net=tap:vemo-nosuch"], "vemonet: tap: no device vemo-nosuch"),
        ]
        # libvdeplug loads its plug modules with RTLD_DEEPBIND, which the
        # sanitizer runtime refuses: the VDE case runs in ordinary builds.
        if os.environ.get("VEMO_SANITIZE") != "1":
            cases.append((["--net=vde:/nonexistent/switch"], "vde: /nonexistent/switch"))
            # A URL may name a wire, never a module that runs a command or
            # nests other URLs.
            for url in ("cmd://touch /tmp/vemo-vde-cmd", "multi://{cmd://true}", "x://y"):
                cases.append((["--net=vde:" + url], "vde: %s: only a switch directory" % url))
        for args, text in cases:
            r = start(VEMONET, *args, "-n", "1")
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(text, r.stderr.decode(), args)
            self.assertNotIn(b"login:", r.stdout, args)

    def test_the_compact_build_has_no_card_options(self):
        r = start(VEMOCORE, "--net=none")
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown option --net=none", r.stderr.decode())

    def test_a_capture_file_is_written_even_without_traffic(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            f = os.path.join(d, "wire.pcap")
            r = run(keys="\npc\nexit\n", extra=["--net=none", "--capture=" + f])
            self.assertIn("% exit", r.out)
            with open(f, "rb") as pcap:
                head = pcap.read(24)
            # The pcap magic and link type 1 (Ethernet).
            self.assertEqual(head[:4], bytes.fromhex("d4c3b2a1"))
            self.assertEqual(int.from_bytes(head[20:24], "little"), 1)
