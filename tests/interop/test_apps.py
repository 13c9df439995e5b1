"""The network applications against real peers in the namespace: tftp get
and put against tftpd-hpa (sizes around the block edges, a missing file,
a silent server, lost frames), tcp against a socat echo, our echo server
against socat, and finger both ways."""
import os
import shutil
import subprocess
import threading
import time
import unittest

from bed import GUEST_ADDR, HOST_ADDR, PROMPT, VEMONET, InteropTest

NEEDS_NAMESPACES = True
SIZES = (0, 1, 511, 512, 513, 1 << 20)


def pattern(n, seed=0):
    return bytes((i * 131 + seed + i // 509) % 256 for i in range(n))


class AppsTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.bed.dir, "tftpboot")
        self.drive = os.path.join(self.bed.dir, "drive")
        os.makedirs(self.root)
        os.makedirs(self.drive)
        os.chmod(self.root, 0o777)
        self.m = self.bed.machine(extra=["--set=ip address=" + GUEST_ADDR, "--drive=a:" + self.drive,
                                         "--set=name server=none"], args=())
        self.m.login(timeout=60)

    def tftpd(self, retransmit_us=1000000):
        # tftpd-hpa resends only on its own timer, doubling it, and ignores
        # a repeated ACK; its first wait decides how soon a lost DATA comes
        # again.
        p = self.bed.spawn(["in.tftpd", "--foreground", "--listen", "--address", HOST_ADDR + ":69",
                            "--secure", "--create", "--permissive", "--user", "root",
                            "--retransmit", str(retransmit_us), self.root])
        deadline = time.monotonic() + 10
        while ":69 " not in self.bed.run(["ss", "-lun"], check=False).stdout:
            self.assertLess(time.monotonic(), deadline, "tftpd is not listening")
            time.sleep(0.1)
        return p

    def listening(self, port, proto="-ltn"):
        deadline = time.monotonic() + 10
        while (":%d " % port) not in self.bed.run(["ss", proto], check=False).stdout:
            self.assertLess(time.monotonic(), deadline, "nothing listens on %d" % port)
            time.sleep(0.1)

    def test_tftp_get_and_put_are_byte_exact_at_every_block_edge(self):
        self.tftpd()
        for n in SIZES:
            data = pattern(n, 1)
            name = "g%d.bin" % n
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(data)
            self.assertEqual(self.m.command("tftp get %s %s a:%s" % (HOST_ADDR, name, name),
                                            timeout=180), "")
            with open(os.path.join(self.drive, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
            data = pattern(n, 2)
            name = "p%d.bin" % n
            with open(os.path.join(self.drive, name), "wb") as f:
                f.write(data)
            self.assertEqual(self.m.command("tftp put %s a:%s %s" % (HOST_ADDR, name, name),
                                            timeout=180), "")
            with open(os.path.join(self.root, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_tftp_errors_are_reported(self):
        self.tftpd()
        # tftpd-hpa answers with code 1 (file not found); only code 0
        # carries a text that is shown.
        self.assertEqual(self.m.command("tftp get %s nosuch.bin a:x.bin" % HOST_ADDR),
                         "Received error #1\ntftp: connection error\n")
        # A refused get makes no local file and leaves one of that name as
        # it was.
        self.assertFalse(os.path.exists(os.path.join(self.drive, "x.bin")))
        with open(os.path.join(self.drive, "keep.bin"), "wb") as f:
            f.write(b"kept")
        self.assertEqual(self.m.command("tftp get %s nosuch.bin a:keep.bin" % HOST_ADDR),
                         "Received error #1\ntftp: connection error\n")
        with open(os.path.join(self.drive, "keep.bin"), "rb") as f:
            self.assertEqual(f.read(), b"kept")
        self.assertEqual(self.m.command("tftp put %s a:missing.bin" % HOST_ADDR),
                         "tftp: a:missing.bin: file access error\n")
        self.assertEqual(self.m.command("tftp get %s" % HOST_ADDR),
                         "usage: tftp {put | get} ipaddr srcname [destname]\n")
        self.assertEqual(self.m.command("tftp fetch %s a b" % HOST_ADDR),
                         "usage: tftp {put | get} ipaddr srcname [destname]\n")

    def test_tftp_to_a_silent_server_gives_up_after_five_waits(self):
        # Nothing listens on 69: the port is closed, and ICMP tells nobody.
        start = time.monotonic()
        self.assertEqual(self.m.command("tftp get %s f.bin a:f.bin" % HOST_ADDR, timeout=60),
                         "timeout on read of block #1\ntftp: connection error\n")
        self.assertFalse(os.path.exists(os.path.join(self.drive, "f.bin")))
        self.assertGreater(time.monotonic() - start, 4.5)
        with open(os.path.join(self.drive, "p.bin"), "wb") as f:
            f.write(b"x")
        self.assertEqual(self.m.command("tftp put %s a:p.bin" % HOST_ADDR, timeout=60),
                         "timeout on ack of block #0\ntftp: connection error\n")

    def test_tftp_survives_lost_frames(self):
        # The server is dnsmasq's: tftpd-hpa doubles one retransmission
        # timer for the whole transfer and never resets it, so it gives up at
        # its third lost frame whoever the client is (Linux's tftp included).
        # dnsmasq resends a block after a second or two and starts again once
        # the block is acknowledged; a lost block or a lost ACK (the block
        # comes again and is acknowledged again) costs that wait.
        data = pattern(96 * 1024, 3)
        with open(os.path.join(self.root, "lossy.bin"), "wb") as f:
            f.write(data)
        self.bed.spawn(["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=0",
                        "--enable-tftp", "--tftp-root=" + self.root, "--interface=" + self.bed.tap,
                        "--bind-interfaces", "--listen-address=" + HOST_ADDR, "--user=root",
                        "--pid-file=", "--log-facility=-"])
        self.listening(69, "-lun")
        self.drop(5)
        out = self.m.command("tftp get %s lossy.bin a:lossy.bin" % HOST_ADDR, timeout=280)
        self.assertEqual(out, "")
        with open(os.path.join(self.drive, "lossy.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    @staticmethod
    def text(path):
        with open(path) as f:
            return f.read().strip()

    def test_tftp_against_a_misbehaving_server(self):
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tftpfake.py")
        # A second address on the Linux side, for a first answer from
        # another host.
        forger = "10.77.0.3"
        self.bed.run(["ip", "addr", "add", forger + "/24", "dev", self.bed.tap])
        whole = b"A" * 512 + b"end"
        failed = "tftp: connection error\n"
        # (scenario, what tftp prints, the local file (None: not made), what
        # the server saw)
        cases = (
            ("duplicate", "", whole, "ack1 ack1 ack2"),
            ("old", "", whole, "ack1 ack2"),
            ("oversize", "illegal TFTP packet\n" + failed, None, "error4"),
            ("short", "illegal TFTP packet\n" + failed, None, "error4"),
            ("otherport", "", whole, "ack1 intruder-got-error5 ack2"),
            ("forged", "", whole, "forger-got-error5 ack1 ack2"),
            ("errorstranger", "", whole, "ack1 intruder-got-error5 ack2"),
            ("errormid", "Received error #3\n" + failed, b"A" * 512, "ack1"),
            ("flood", "", whole, "ack1 resent ack2"),
        )
        for scenario, message, content, seen in cases:
            out_path = os.path.join(self.bed.dir, scenario + ".out")
            with open(out_path, "w") as log:
                self.bed.spawn(["python3", fake, HOST_ADDR, scenario, forger], stdout=log)
                self.listening(69, "-lun")
                out = self.m.command("tftp get %s f a:%s.bin" % (HOST_ADDR, scenario), timeout=60)
            self.assertEqual(out, message, scenario)
            local = os.path.join(self.drive, scenario + ".bin")
            if content is None:
                self.assertFalse(os.path.exists(local), scenario)
            else:
                with open(local, "rb") as f:
                    self.assertEqual(f.read(), content, scenario)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and not self.text(out_path):
                time.sleep(0.2)
            self.assertEqual(self.text(out_path), seen, scenario)
        self.assertEqual(self.m.command("echo usable"), "usable\n")

    def test_tcp_command_against_a_socat_echo(self):
        self.bed.spawn(["socat", "TCP-LISTEN:7,reuseaddr,fork", "EXEC:cat"])
        self.listening(7)
        self.m.type("tcp %s\n" % HOST_ADDR)
        self.m.expect("[%s:7]\n" % HOST_ADDR, timeout=30)
        self.m.type("hello there\n")
        self.m.expect("hello there\nhello there\n", timeout=20)
        # Control-D at the start of a line ends the keyboard side; the
        # echoed byte 4 ends the reader.  (The headless feed passes keys
        # on at a line end.)
        self.m.type("\x04\n")
        self.m.expect(PROMPT, timeout=20)
        self.assertEqual(self.m.command("tcp"), "usage: tcp hostname [port]\n")
        # A refused open comes back as the reset code, which is SYSERR:
        # the command ends without a further message.
        self.m.type("tcp %s 9\n" % HOST_ADDR)
        self.m.expect("tcp %s 9\n" % HOST_ADDR)
        self.assertEqual(self.m.expect(PROMPT, timeout=30), "[%s:9%s" % (HOST_ADDR, PROMPT))

    def socat_echo(self, data, results, i):
        r = subprocess.run(["ip", "netns", "exec", self.bed.ns, "socat", "-t", "30", "-T", "60", "STDIO",
                            "TCP:%s:7,connect-timeout=10" % GUEST_ADDR], input=data,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=200)
        results[i] = r.stdout

    def test_our_echo_server_is_byte_exact_and_serves_ten_at_once(self):
        big = pattern(1 << 20, 4)
        results = {}
        self.socat_echo(big, results, 0)
        self.assertEqual(results[0], big)
        small = [pattern(20000, 10 + i) for i in range(10)]
        threads = [threading.Thread(target=self.socat_echo, args=(small[i], results, i))
                   for i in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(220)
        for i in range(10):
            self.assertEqual(results[i], small[i], i)
        r = subprocess.run(["ip", "netns", "exec", self.bed.ns, "nc", "-N", "-w", "10", GUEST_ADDR, "7"],
                           input=b"through nc\n", stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(r.stdout, b"through nc\n")

    def test_linux_finger_against_our_server(self):
        r = self.bed.run(["finger", "@" + GUEST_ADDR], check=False, timeout=30)
        self.assertIn("Login       Time\npc       ", r.stdout)
        r = self.bed.run(["finger", "root@" + GUEST_ADDR], check=False, timeout=30)
        self.assertIn("Not implemented\n", r.stdout)
        # A request of 10 KB: only its start is read; the server goes on.
        subprocess.run(["ip", "netns", "exec", self.bed.ns, "nc", "-w", "5", GUEST_ADDR, "79"],
                       input=b"x" * 10240 + b"\r\n", stdout=subprocess.PIPE, timeout=60)
        r = self.bed.run(["finger", "@" + GUEST_ADDR], check=False, timeout=30)
        self.assertIn("Login       Time\n", r.stdout)

    def test_finger_against_linux_fingerd(self):
        conf = os.path.join(self.bed.dir, "inetd.conf")
        with open(conf, "w") as f:
            f.write("%s:finger stream tcp nowait nobody /usr/sbin/in.fingerd in.fingerd\n" % HOST_ADDR)
        self.bed.spawn(["inetd", "-d", conf])
        self.listening(79)
        out = self.m.command("finger @%s" % HOST_ADDR, timeout=30)
        self.assertTrue(out.startswith("[%s]\n" % HOST_ADDR), out)
        self.assertIn("No one logged on.", out)
        out = self.m.command("finger nosuchuser@%s" % HOST_ADDR, timeout=30)
        self.assertIn("finger: nosuchuser: no such user.", out)

    def rlogind(self):
        """in.rlogind under inetd, trusting root from us through /root/.rhosts
        and naming us in /etc/hosts, both overlays in a mount namespace of
        the server's own (the machine's files are not touched)."""
        d = self.bed.dir
        for x in ("rup", "rwork", "eup", "ework"):
            os.makedirs(os.path.join(d, x))
        rhosts = os.path.join(d, "rup", ".rhosts")
        with open(rhosts, "w") as f:
            f.write("%s root\n" % GUEST_ADDR)
        os.chmod(rhosts, 0o600)
        with open("/etc/hosts") as src, open(os.path.join(d, "eup", "hosts"), "w") as f:
            f.write(src.read() + "%s vemo\n" % GUEST_ADDR)
        conf = os.path.join(d, "inetd.conf")
        with open(conf, "w") as f:
            f.write("%s:login stream tcp nowait root /usr/sbin/in.rlogind in.rlogind\n" % HOST_ADDR)
        script = ("mount --make-rprivate / && "
                  "mount -t overlay overlay -o lowerdir=/root,upperdir={d}/rup,workdir={d}/rwork /root && "
                  "mount -t overlay overlay -o lowerdir=/etc,upperdir={d}/eup,workdir={d}/ework /etc && "
                  "exec inetd -d {conf}").format(d=d, conf=conf)
        self.bed.spawn(["unshare", "-m", "sh", "-c", script])
        self.listening(513)

    def test_rlogin_against_linux_rlogind(self):
        self.rlogind()
        self.m.type("rlogin %s root\n" % HOST_ADDR)
        self.m.expect("[%s]\n" % HOST_ADDR, timeout=30)
        self.m.expect("root@", timeout=30)        # the remote prompt in the window
        self.m.type("echo hi$((6*7))\n")
        self.m.expect("hi42\r\n", timeout=30)    # the command ran there
        self.m.type("exit\n")
        self.m.expect("logout", timeout=30)
        self.m.expect(PROMPT, timeout=30)
        # Back in cooked mode with echo: the line is shown as typed.
        self.assertEqual(self.m.command("echo back"), "back\n")
        self.assertEqual(self.m.command("rlogin %s" % HOST_ADDR), "usage: rlogin host user [-e]\n")
        self.assertEqual(self.m.command("rlogin nowhere.invalid root"), "rlogin: unknown host\n")

    def test_rlogin_survives_a_peer_sending_broken_sequences(self):
        # A peer that skips the connection start, then sends its zero byte,
        # positioned text, a scrolling region, a few broken sequences, and
        # ends inside one.
        reply = os.path.join(self.bed.dir, "reply.bin")
        with open(reply, "wb") as f:
            f.write(b"\0\x1b[2J\x1b[5;10HA\x1b[12;5HB\x1b[1;24r1234567\x1b[99;99HC"
                    b"\x1b[A\x1b\x1b[?\x1b[")
        self.bed.spawn(["socat", "TCP-LISTEN:513,reuseaddr",
                        "SYSTEM:head -c 18 >/dev/null; cat %s; sleep 1" % reply])   # 0, pc, pc, vt100/2400
        self.listening(513)
        self.m.type("rlogin %s pc\n" % HOST_ADDR)
        self.m.expect("[%s]\n" % HOST_ADDR, timeout=30)
        self.m.expect(PROMPT, timeout=30)
        self.assertEqual(self.m.command("echo usable"), "usable\n")
        # The window still takes commands and echoes them.
        self.assertEqual(self.m.command("echo again"), "again\n")

    def test_rlogin_answers_a_flood_of_window_requests_once_per_batch(self):
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rloginfake.py")
        log = os.path.join(self.bed.dir, "rlogin.out")
        with open(log, "w") as out:
            self.bed.spawn(["python3", fake, HOST_ADDR, "200"], stdout=out)
            self.listening(513)
            self.m.type("rlogin %s pc\n" % HOST_ADDR)
            self.m.expect("[%s]\n" % HOST_ADDR, timeout=30)
            self.m.expect("done", timeout=30)
            self.m.expect(PROMPT, timeout=30)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.text(log):
            time.sleep(0.2)
        # Two batches of requests: one record each, not one per request.
        self.assertEqual(self.text(log), "records 2")
        self.assertEqual(self.m.command("echo usable"), "usable\n")

    def test_local_finger_and_ours_against_linux(self):
        out = self.m.command("finger")
        self.assertRegex(out, r"^Login       Time\npc       [A-Z][a-z][a-z] [ \d]\d \d{4} [ \d]\d:\d\d:\d\d\n$")
        self.assertEqual(self.m.command("finger someone"), "Not implemented\n")
        self.bed.spawn(["socat", "TCP-LISTEN:79,reuseaddr,fork",
                        "SYSTEM:read line; echo \"asked for [$line]\""])
        self.listening(79)
        out = self.m.command("finger bob@%s" % HOST_ADDR, timeout=30)
        self.assertEqual(out, "[%s]\nasked for [bob\r]\n" % HOST_ADDR)
        self.assertEqual(self.m.command("finger @nowhere.invalid"), "unknown host\n")


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class RloginScreenTest(InteropTest):
    """rlogin on a real terminal (tmux): positioned output lands at its cells."""

    def setUp(self):
        super().setUp()
        self.sock = "vemoapps%d" % os.getpid()
        self.addCleanup(subprocess.run, ["tmux", "-L", self.sock, "kill-server"], capture_output=True,
                        timeout=10)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", *args], capture_output=True,
                              timeout=10, text=True).stdout

    def wait_for(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.tmux("capture-pane", "-p", "-t", "vemo")
            if text in s:
                return s
            time.sleep(0.1)
        self.fail("%r never appeared:\n%s" % (text, s))

    def test_cursor_movement_and_clearing_land_at_the_right_cells(self):
        reply = os.path.join(self.bed.dir, "reply.bin")
        with open(reply, "wb") as f:
            f.write(b"\0junk\x1b[2J\x1b[5;10HA\x1b[12;5HB\x1b[AC\x1b[HD")
        self.bed.spawn(["socat", "TCP-LISTEN:513,reuseaddr",
                        "SYSTEM:head -c 18 >/dev/null; cat %s; sleep 5" % reply])
        deadline = time.monotonic() + 10
        while ":513 " not in self.bed.run(["ss", "-ltn"], check=False).stdout:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        cmd = "ip netns exec %s env LANG=C.UTF-8 %s --net=tap:%s --set='ip address=%s' " \
              "--set='name server=none'; sleep 600" % (self.bed.ns, os.path.abspath(VEMONET),
                                                       self.bed.tap, GUEST_ADDR)
        self.tmux("new-session", "-d", "-s", "vemo", "-x", "80", "-y", "25", cmd)
        self.wait_for("Hit any key to continue . . .")
        self.tmux("send-keys", "-t", "vemo", "Enter")
        self.wait_for("login:")
        self.tmux("send-keys", "-t", "vemo", "-l", "pc")
        self.tmux("send-keys", "-t", "vemo", "Enter")
        self.wait_for("login: pc\n%")   # capture-pane drops the blank after the prompt
        self.tmux("send-keys", "-t", "vemo", "-l", "rlogin %s pc" % HOST_ADDR)
        self.tmux("send-keys", "-t", "vemo", "Enter")
        s = self.wait_for("B")
        time.sleep(1)
        rows = self.tmux("capture-pane", "-p", "-t", "vemo").split("\n")
        self.assertEqual(rows[0][:1], "D", rows)              # ESC [ H: home
        self.assertEqual(rows[4][9], "A", rows)               # ESC [ 5 ; 1 0 H
        self.assertEqual(rows[11][4:5], "B", rows)            # ESC [ 1 2 ; 5 H
        self.assertEqual(rows[10][5:6], "C", rows)            # ESC [ A: one row up
        self.assertNotIn("junk", "\n".join(rows))             # cleared by ESC [ 2 J
