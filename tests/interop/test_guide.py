"""The guide test: the commands README.md and docs/networking.md show, run
as the guide gives them, step by step, on the sandbox network and on the TAP
bed, so that the guide cannot drift from the programs.

A command is taken from the guide's own text (shown() fails when the guide
no longer shows it) and changed only where the machine running the test
must differ: build/bin/ is the build's folder, host ports are free ones,
/tmp paths are the test's temporary folder, vemo0 is the bed's TAP device,
and commands that run until stopped (ping) get a count.  Every command of
the guide's code blocks is in GUIDE, with the test that runs it or the
reason it is not run here; a command added to the guide without a test
fails test_every_command_of_the_guide_is_accounted_for."""
import os
import re
import shlex
import socket
import subprocess
import tempfile
import time
import unittest

from bed import GUEST_ADDR, HOST_ADDR, VEMONET, InteropTest, Machine, namespaces_allowed
import vemo

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.dirname(os.path.abspath(VEMONET))
README = os.path.join(ROOT, "README.md")
NETWORKING = os.path.join(ROOT, "docs", "networking.md")

SANDBOX = "SandboxGuideTest"
TAP = "TapGuideTest"
NOT_HERE = "not run here: "

# Every command of the guide's code blocks: the test (class.method) that
# runs it, or why it is not run.
GUIDE = {
    README: {
        "scripts/run.sh": NOT_HERE + "a terminal session; its build steps are the test suite's own",
        "bash scripts/test.sh": NOT_HERE + "the test suite itself",
        "build/bin/vemonet --headless -n 1 < keys.txt": SANDBOX + ".test_readme_headless_runs",
        "build/bin/vemocore --headless < keys.txt": SANDBOX + ".test_readme_headless_runs",
        "cd some/source/dir && K2T=/path/to/vemo /path/to/vemo/build/bin/genmake":
            SANDBOX + ".test_readme_genmake",
    },
    NETWORKING: {
        "build/bin/vemonet": SANDBOX + ".test_the_sandbox_network",
        "build/bin/vemonet --net=slirp:open": NOT_HERE + "it reaches the host's own network",
        "build/bin/vemonet --forward=udp:7777:7 --forward=tcp:7979:79": SANDBOX + ".test_forwards",
        "echo hello | nc -u -w1 127.0.0.1 7777": SANDBOX + ".test_forwards",
        "nc -C 127.0.0.1 7979": SANDBOX + ".test_forwards",
        "build/bin/vemonet --forward=udp:1161:161": SANDBOX + ".test_snmp_through_a_forward",
        "snmpwalk -v1 -c anotha 127.0.0.1:1161 1.3.6.1.2.1.1": SANDBOX + ".test_snmp_through_a_forward",
        "build/bin/vemonet_rpcpeer --forward=udp:1111:111": TAP + ".test_rpcinfo_through_a_forward",
        "rpcinfo -n 1111 -u 127.0.0.1 100000 2": TAP + ".test_rpcinfo_through_a_forward",
        "mkdir /tmp/tftp && echo hello > /tmp/tftp/hello.txt": SANDBOX + ".test_tftp_from_the_gateway",
        'build/bin/vemonet --set="slirp tftp=/tmp/tftp"': SANDBOX + ".test_tftp_from_the_gateway",
        "tftp get 10.0.2.2 hello.txt": SANDBOX + ".test_tftp_from_the_gateway",
        "build/bin/rfserver --root /tmp/shared": TAP + ".test_remote_files_on_the_sandbox",
        "rmount /h/ 10.0.2.2": TAP + ".test_remote_files_on_the_sandbox",
        "build/bin/rfserver --root /tmp/shared --listen 10.77.0.1 --allow 10.77.0.2":
            TAP + ".test_remote_files_on_tap",
        "rmount /h/ 10.77.0.1": TAP + ".test_remote_files_on_tap",
        'build/bin/vemonet --net=tap:vemo0 --set="ip address=10.77.0.2" '
        '--set="tcp buffer size=65520" --set="tcp minimum rto=20"': TAP + ".test_tcp_settings",
        "sudo ip tuntap add vemo0 mode tap user $USER": TAP + " (the bed makes the device so)",
        "sudo ip addr add 10.77.0.1/24 dev vemo0": TAP + " (the bed makes the device so)",
        "sudo ip link set vemo0 up": TAP + " (the bed makes the device so)",
        'build/bin/vemonet --net=tap:vemo0 --set="ip address=10.77.0.2"': TAP + ".test_tap_and_real_peers",
        "ping 10.77.0.2": TAP + ".test_tap_and_real_peers",
        "arping -i vemo0 10.77.0.2": TAP + ".test_tap_and_real_peers",
        "snmpwalk -v1 -c anotha 10.77.0.2 1.3.6.1.2.1.1": TAP + ".test_tap_and_real_peers",
        "sudo dnsmasq --no-daemon --interface=vemo0 --bind-interfaces "
        "--dhcp-range=10.77.0.2,10.77.0.2,255.255.255.0 --bootp-dynamic --no-ping "
        "--dhcp-host=52:54:00:12:34:56,10.77.0.2": TAP + ".test_bootp_from_dnsmasq",
        "vde_switch --sock /tmp/lan/switch --daemon": NOT_HERE + "VDE: tests/interop/test_link.py, test_lan.py",
        'build/bin/vemonet --net=vde:/tmp/lan/switch --set="ethernet address=52:54:00:78:00:01" '
        '--set="ip address=10.78.0.11"': NOT_HERE + "VDE: tests/interop/test_lan.py",
        'build/bin/vemonet --net=vde:/tmp/lan/switch --set="ethernet address=52:54:00:78:00:02" '
        '--set="ip address=10.78.0.12"': NOT_HERE + "VDE: tests/interop/test_lan.py",
        'sudo ip netns add router': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        "sudo ip netns exec router sh -c '": NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'ip link set lo up; sysctl -w net.ipv4.ip_forward=1': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'tools/lan start 2 --dir /tmp/net78': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        "tools/lan start 2 --subnet 79 --dir /tmp/net79'": NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'tools/lan type 1 pc --dir /tmp/net78': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'tools/lan type 1 "route add 10.79.0.0 255.255.0.0 10.78.0.1 1 999" --dir /tmp/net78': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'tools/lan type 1 routes --dir /tmp/net78': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'tools/lan type 1 "ping 10.79.0.11" --dir /tmp/net78': NOT_HERE + "two LANs and a router: tests/interop/test_lan_route.py",
        'sudo tools/lan start 30 --url vxvde://239.78.0.1': NOT_HERE + "a LAN over two hosts: tests/interop/test_lan_hosts.py",
        'sudo tools/lan join vxvde://239.78.0.1 30': NOT_HERE + "a LAN over two hosts: tests/interop/test_lan_hosts.py",
        'sudo tools/lan join vxvde://239.78.0.1 30 --site 3': NOT_HERE + "a LAN over two hosts: tests/interop/test_lan_hosts.py",
        "tools/lan start 4": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "tools/lan status": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "tools/lan type 1 pc": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "tools/lan type 1 ping vemo2": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "tail -f /tmp/vemo-lan-$(id -u)/vemo1.log": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "echo 'arp' > /tmp/vemo-lan-$(id -u)/vemo1.in": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "tools/lan stop": NOT_HERE + "tools/lan: tests/interop/test_lan.py",
        "build/bin/vemonet --capture=/tmp/wire.pcap": SANDBOX + ".test_capture",
        "tshark -r /tmp/wire.pcap": SANDBOX + ".test_capture",
        "tshark -r /tmp/wire.pcap -Y arp -T fields -e arp.opcode -e arp.src.proto_ipv4":
            SANDBOX + ".test_capture",
    },
}


def guide_commands(path):
    """The commands of a guide's code blocks (fenced, or indented by four),
    continuation lines joined, comments and blank lines left out."""
    out = []
    fenced = False
    pending = ""
    with open(path) as f:
        for raw in f.read().split("\n"):
            if raw.startswith("```"):
                fenced = not fenced
                continue
            if not (fenced or raw.startswith("    ")):
                continue
            text = re.sub(r"\s+#.*$", "", raw.strip())
            if not text or text.startswith("#"):
                continue
            if text.endswith("\\"):
                pending += text[:-1].strip() + " "
                continue
            out.append(pending + text)
            pending = ""
    return out


def shown(path, command):
    """command, after checking that the guide at path still shows it."""
    if command not in guide_commands(path) and "`%s`" % command not in open(path).read():
        raise AssertionError("%s no longer shows: %s" % (os.path.basename(path), command))
    return command


def free_port(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def here(command, subs=()):
    """The guide's command for this machine: the build's folder, and subs."""
    command = re.sub(r"(/path/to/vemo/)?build/bin/", BIN + "/", command)
    for old, new in subs:
        command = command.replace(old, new)
    return command


def host(command, timeout=30, stdin=None):
    """A host command of the guide, through the shell as a user types it."""
    return subprocess.run(command, shell=True, capture_output=True, text=True, timeout=timeout,
                          input=stdin)


class GuideCoverageTest(unittest.TestCase):
    def test_every_command_of_the_guide_is_accounted_for(self):
        for path, table in GUIDE.items():
            with self.subTest(guide=os.path.basename(path)):
                self.assertEqual(sorted(set(guide_commands(path))), sorted(table))
                for command, where in table.items():
                    if where.startswith(NOT_HERE):
                        continue
                    cls, _, method = where.split(" ")[0].partition(".")
                    self.assertTrue(not method or hasattr(globals()[cls], method), where)


class SandboxGuideTest(vemo.SystemTest):
    def machine(self, command, subs=(), cwd=None):
        m = Machine(shlex.split(here(command, subs)), cwd=cwd)
        self.addCleanup(vemo.stop_process, m.proc)
        return m

    def test_readme_headless_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            keys = os.path.join(tmp, "keys.txt")
            for command, text, want in (
                    ("build/bin/vemonet --headless -n 1 < keys.txt", "\npc\necho hello\n", "% echo hello\nhello\n"),
                    ("build/bin/vemocore --headless < keys.txt", "echo hello\n", "echo hello\nhello\n")):
                with self.subTest(command=command):
                    with open(keys, "w") as f:
                        f.write(text)
                    r = subprocess.run(here(shown(README, command)), shell=True, cwd=tmp,
                                       capture_output=True, text=True, timeout=60)
                    self.assertIn(want, r.stdout, r.stderr)

    def test_readme_genmake(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "some", "source", "dir")
            os.makedirs(src)
            with open(os.path.join(src, "LIBFILE"), "w") as f:
                f.write("LIB = dir.lib\n")
            with open(os.path.join(src, "a.c"), "w") as f:
                f.write("#include <kernel/kernel.h>\nint f(void) { return 0; }\n")
            command = shown(README, "cd some/source/dir && K2T=/path/to/vemo /path/to/vemo/build/bin/genmake")
            r = subprocess.run(here(command, [("K2T=/path/to/vemo", "K2T=" + ROOT)]), shell=True,
                               cwd=tmp, capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(src, "makefile")) as f:
                self.assertRegex(f.read(), r"\na\.obj: .*kernel\.h.* a\.c\n")
            with open(os.path.join(src, "xmodules")) as f:
                self.assertEqual(f.read().split(), ["a"])

    def test_the_sandbox_network(self):
        m = self.machine(shown(NETWORKING, "build/bin/vemonet"))
        startup = m.login(timeout=60)
        self.assertIn("NIF[1] IP 10.0.2.15 ETH 52:54:00:12:34:56 ", startup)   # BOOTP's address
        self.assertIn("received 10/10 packets", m.command(shown(NETWORKING, "ping 10.0.2.2"), timeout=60))
        self.assertIn("couldn't resolve", m.command(shown(NETWORKING, "ping somehost"), timeout=60))
        self.assertIn("64 octets from 127.0.0.1", m.command("ping localhost", timeout=60))
        self.assertEqual(m.halt(), 0)

    def test_forwards(self):
        udp, tcp = free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_STREAM)
        subs = [("7777", str(udp)), ("7979", str(tcp))]
        m = self.machine(shown(NETWORKING, "build/bin/vemonet --forward=udp:7777:7 --forward=tcp:7979:79"),
                         subs)
        m.login(timeout=60)
        echo = here(shown(NETWORKING, "echo hello | nc -u -w1 127.0.0.1 7777"), subs)
        for _ in range(5):   # the first may wait for the system's ARP
            r = host(echo)
            if r.stdout:
                break
        self.assertEqual(r.stdout, "hello\n")
        # finger: an empty line typed at nc lists who is logged in.
        r = host(here(shown(NETWORKING, "nc -C 127.0.0.1 7979"), subs) + " -w 5", stdin="\n")
        self.assertRegex(r.stdout, r"^Login +Time\npc ")
        self.assertEqual(m.halt(), 0)

    def test_snmp_through_a_forward(self):
        port = free_port(socket.SOCK_DGRAM)
        subs = [("1161", str(port))]
        m = self.machine(shown(NETWORKING, "build/bin/vemonet --forward=udp:1161:161"), subs)
        m.login(timeout=60)
        r = host(here(shown(NETWORKING, "snmpwalk -v1 -c anotha 127.0.0.1:1161 1.3.6.1.2.1.1"), subs))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"(sysDescr|\.1\.1\.1)\.0 = STRING: \"IBM PC VEMO")
        self.assertEqual(m.halt(), 0)

    def test_tftp_from_the_gateway(self):
        with tempfile.TemporaryDirectory() as tmp:
            subs = [("/tmp/tftp", os.path.join(tmp, "tftp"))]
            r = host(here(shown(NETWORKING, "mkdir /tmp/tftp && echo hello > /tmp/tftp/hello.txt"), subs))
            self.assertEqual(r.returncode, 0, r.stderr)
            drive = os.path.join(tmp, "here")
            os.mkdir(drive)
            m = self.machine(shown(NETWORKING, 'build/bin/vemonet --set="slirp tftp=/tmp/tftp"'), subs,
                             cwd=drive)
            m.login(timeout=60)
            out = m.command(shown(NETWORKING, "tftp get 10.0.2.2 hello.txt"), timeout=60)
            self.assertNotIn("tftp:", out)
            self.assertEqual(m.command("cat hello.txt"), "hello\n")
            self.assertEqual(m.halt(), 0)
            with open(os.path.join(drive, "hello.txt")) as f:
                self.assertEqual(f.read(), "hello\n")

    def test_capture(self):
        with tempfile.TemporaryDirectory() as tmp:
            subs = [("/tmp/wire.pcap", os.path.join(tmp, "wire.pcap"))]
            m = self.machine(shown(NETWORKING, "build/bin/vemonet --capture=/tmp/wire.pcap"), subs)
            m.login(timeout=60)
            m.command("ping 10.0.2.2", timeout=60)
            self.assertEqual(m.halt(), 0)
            r = host(here(shown(NETWORKING, "tshark -r /tmp/wire.pcap"), subs))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, r"0\.0\.0\.0 \S+ 255\.255\.255\.255 BOOTP .*Boot Request")
            self.assertRegex(r.stdout, r"10\.0\.2\.15 \S+ 10\.0\.2\.2 +ICMP .*Echo \(ping\) request")
            r = host(here(shown(NETWORKING, "tshark -r /tmp/wire.pcap -Y arp -T fields -e arp.opcode "
                                            "-e arp.src.proto_ipv4"), subs))
            self.assertIn("1\t10.0.2.15\n", r.stdout)   # our request
            self.assertIn("2\t10.0.2.2\n", r.stdout)    # the gateway's reply


NO_BED = namespaces_allowed()


@unittest.skipIf(NO_BED, "the TAP bed: %s" % NO_BED)
class TapGuideTest(InteropTest):
    def machine(self, command, subs=()):
        argv = shlex.split(here(command, [("vemo0", self.bed.tap), *subs]))
        m = Machine(["ip", "netns", "exec", self.bed.ns, *argv])
        self.bed.procs.append(m.proc)
        return m

    def linux(self, command, subs=(), timeout=30):
        """A Linux command of the guide, in the bed's namespace."""
        argv = shlex.split(here(command, [("vemo0", self.bed.tap), *subs]))
        return self.bed.run(argv, check=False, timeout=timeout)

    def test_tap_and_real_peers(self):
        m = self.machine(shown(NETWORKING, 'build/bin/vemonet --net=tap:vemo0 --set="ip address=10.77.0.2"'))
        startup = m.login(timeout=60)
        self.assertIn("NIF[1] IP %s ETH " % GUEST_ADDR, startup)
        r = self.linux(shown(NETWORKING, "ping 10.77.0.2") + " -c 2 -W 2")
        self.assertIn("2 received", r.stdout, r.stderr)
        r = self.linux(shown(NETWORKING, "arping -i vemo0 10.77.0.2") + " -c 2 -w 5")
        self.assertIn("52:54:00:12:34:56", r.stdout.lower(), r.stderr)
        r = self.linux(shown(NETWORKING, "snmpwalk -v1 -c anotha 10.77.0.2 1.3.6.1.2.1.1"))
        self.assertRegex(r.stdout, r"(sysDescr|\.1\.1\.1)\.0 = STRING: \"IBM PC VEMO")
        self.assertIn("64 octets from %s" % HOST_ADDR,
                      m.command(shown(NETWORKING, "ping 10.77.0.1"), timeout=60))
        mac = self.bed.run(["cat", "/sys/class/net/%s/address" % self.bed.tap]).stdout.strip()
        arp = m.command(shown(NETWORKING, "arp"))
        b = mac.split(":")   # arp shows the last byte without its leading 0
        want = ":".join(b[:5]) + ":%x" % int(b[5], 16)
        self.assertIn("RESOLVED %s %s " % (HOST_ADDR, want), arp)

    def remote_files(self, server, machine, rmount, listen):
        """The guide's file server and rmount: a file put in the served
        folder is read at the system's shell through the mount."""
        shared = os.path.join(self.bed.dir, "shared")
        os.mkdir(shared)
        with open(os.path.join(shared, "hello.txt"), "w") as f:
            f.write("hello\n")
        self.bed.spawn(shlex.split(here(shown(NETWORKING, server), [("/tmp/shared", shared)])))
        deadline = time.monotonic() + 10
        while listen not in self.bed.run(["ss", "-lun"], check=False).stdout:
            self.assertLess(time.monotonic(), deadline, "rfserver is not listening on " + listen)
            time.sleep(0.1)
        m = self.machine(shown(NETWORKING, machine))
        m.login(timeout=60)
        self.assertEqual(m.command(shown(NETWORKING, rmount), timeout=30), "")
        self.assertEqual(m.command("cat /h/hello.txt", timeout=30), "hello\n")

    def test_remote_files_on_the_sandbox(self):
        # In the bed's namespace, so that port 2001 of its loopback is ours.
        self.remote_files("build/bin/rfserver --root /tmp/shared", "build/bin/vemonet",
                          "rmount /h/ 10.0.2.2", "127.0.0.1:2001")

    def test_remote_files_on_tap(self):
        self.remote_files("build/bin/rfserver --root /tmp/shared --listen 10.77.0.1 --allow 10.77.0.2",
                          'build/bin/vemonet --net=tap:vemo0 --set="ip address=10.77.0.2"',
                          "rmount /h/ 10.77.0.1", HOST_ADDR + ":2001")

    def test_tcp_settings(self):
        # The modern settings are taken, and 256 KiB go through the echo
        # server and back unchanged.
        m = self.machine(shown(NETWORKING, 'build/bin/vemonet --net=tap:vemo0 --set="ip address=10.77.0.2" '
                                           '--set="tcp buffer size=65520" --set="tcp minimum rto=20"'))
        m.login(timeout=60)
        echo = ("import socket,sys\n"
                "data=bytes(i*7%251 for i in range(262144))\n"
                "s=socket.create_connection(('GUEST',7),timeout=20)\n"
                "s.sendall(data); s.shutdown(socket.SHUT_WR)\n"
                "got=b''\n"
                "while True:\n"
                "  b=s.recv(65536)\n"
                "  if not b: break\n"
                "  got+=b\n"
                "sys.exit(0 if got==data else 1)\n").replace("GUEST", GUEST_ADDR)
        r = self.bed.run(["python3", "-c", echo], check=False, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_rpcinfo_through_a_forward(self):
        # The sandbox network, in the bed's namespace: Linux rpcinfo asks the
        # host's own rpcbind first, which runs here in a private /run.
        script = ("mount -t tmpfs tmpfs /run && mkdir -p /run/rpcbind && "
                  "exec rpcbind -f -w")
        self.bed.spawn(["unshare", "-m", "--propagation", "private", "sh", "-c", script])
        port = free_port(socket.SOCK_DGRAM)
        subs = [("1111", str(port))]
        m = self.machine(shown(NETWORKING, "build/bin/vemonet_rpcpeer --forward=udp:1111:111"), subs)
        m.login(timeout=60)
        command = shown(NETWORKING, "rpcinfo -n 1111 -u 127.0.0.1 100000 2")
        deadline = time.monotonic() + 10
        while True:   # until rpcbind is up
            r = self.linux(command, subs)
            if "ready and waiting" in r.stdout or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertIn("program 100000 version 2 ready and waiting", r.stdout, r.stderr)

    def test_bootp_from_dnsmasq(self):
        command = shown(NETWORKING, GUIDE_DNSMASQ)
        argv = shlex.split(here(command, [("vemo0", self.bed.tap)]))
        self.assertEqual(argv[0], "sudo")   # the test runs as root already
        # Kept from the host's own set-up: its configuration, pid and lease files.
        self.bed.spawn(argv[1:] + ["--conf-file=/dev/null", "--pid-file=", "--user=root",
                                   "--dhcp-leasefile=" + os.path.join(self.bed.dir, "leases")])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:   # until dnsmasq listens for BOOTP
            if ":0043 " in self.bed.run(["cat", "/proc/net/udp"]).stdout:
                break
            time.sleep(0.1)
        # The guide's TAP command without the address setting: BOOTP gives it.
        m = self.machine("build/bin/vemonet --net=tap:vemo0")
        startup = m.login(timeout=60)
        self.assertIn("Netstart: asking BOOTP for the address...\n", startup)
        self.assertNotIn("BOOTP failed", startup)
        self.assertIn("NIF[1] IP %s ETH 52:54:00:12:34:56 " % GUEST_ADDR, startup)


GUIDE_DNSMASQ = [c for c in GUIDE[NETWORKING] if c.startswith("sudo dnsmasq")][0]

if __name__ == "__main__":
    unittest.main()
