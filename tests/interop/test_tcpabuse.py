"""TCP of the whole system under peers that misbehave, over the TAP bed:
a flood of SYNs from an address that never answers, finger queries of
10 KB that are never read to their end, requests ended by a bare LF, and
resets in the window that are not exact.  After each, a Linux client
still gets its answer from the echo and finger servers."""
import os
import textwrap

from bed import GUEST_ADDR, HOST_ADDR, InteropTest

NEEDS_NAMESPACES = True

# The Linux client: echo a line through port 7 and finger with a request
# line; prints what came back.  Every wait is bounded.
CLIENT = textwrap.dedent("""
    import socket, sys
    def talk(port, data):
        s = socket.create_connection((%(guest)r, port), timeout=3)
        s.sendall(data)
        got = b""
        while True:
            try:
                c = s.recv(4096)
            except socket.timeout:
                break
            if not c:
                break
            got += c
            if port == 7 and got.endswith(b"\\n"):
                break
        s.close()
        return got
    print(repr(talk(7, b"echo me\\n")))
    print(repr(talk(79, sys.argv[1].encode().decode("unicode_escape").encode())))
""") % {"guest": GUEST_ADDR}


class TcpAbuseTest(InteropTest):
    def setUp(self):
        super().setUp()
        self.m = self.bed.machine(extra=["--set=ip address=" + GUEST_ADDR, "--set=name server=none"],
                                  args=())
        self.m.login(timeout=60)

    def script(self, text, *args, timeout=60):
        """Run a Python script in the namespace; its output."""
        path = os.path.join(self.bed.dir, "script.py")
        with open(path, "w") as f:
            f.write(text)
        r = self.bed.run(["/usr/bin/python3", path, *args], timeout=timeout, check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def assert_servers_answer(self, request="\\r\\n", reply=b"Login       Time\n"):
        out = self.script(CLIENT, request).splitlines()
        self.assertEqual(out[0], repr(b"echo me\n"))
        self.assertIn(reply, eval(out[1]))

    def test_syns_from_a_silent_address_leave_room_for_a_real_client(self):
        # Twenty half-open connections from an address of the Linux side
        # that drops everything the system sends it (no reset, no answer):
        # the real client's SYN recycles the oldest of them.
        self.assert_servers_answer()
        self.bed.run(["ip", "addr", "add", "10.77.0.99/24", "dev", self.bed.tap])
        path = os.path.join(self.bed.dir, "silent.nft")
        with open(path, "w") as f:
            f.write("table inet vemosilent {\n chain in { type filter hook input priority 0; "
                    "ip daddr 10.77.0.99 tcp flags != 0 drop; }\n}\n")
        self.bed.run(["nft", "-f", path])
        self.script(textwrap.dedent("""
            from scapy.all import IP, TCP, conf, send
            conf.verb = 0
            send([IP(src="10.77.0.99", dst=%r) / TCP(sport=40000 + i, dport=(7, 79)[i %% 2],
                  flags="S", seq=1000 * i) for i in range(20)])
        """) % GUEST_ADDR)
        self.assertIn("SYNRCVD", self.m.command("netstat"))
        self.assert_servers_answer()

    def test_six_long_finger_queries_leave_finger_and_echo_working(self):
        self.script(textwrap.dedent("""
            import socket
            for i in range(6):
                s = socket.create_connection((%r, 79), timeout=5)
                try:
                    s.sendall(b"x" * 10240 + b"\\r\\n")
                    while s.recv(4096):
                        pass
                except OSError:
                    pass   # the server resets what it does not read
                s.close()
        """) % GUEST_ADDR)
        self.assert_servers_answer()

    def test_a_finger_request_ended_by_a_bare_lf(self):
        self.assert_servers_answer("\\n")
        self.assert_servers_answer("someone\\n", b"Not implemented\n")

    def test_only_an_exact_reset_ends_a_connection(self):
        out = self.script(textwrap.dedent("""
            import socket, time
            from scapy.all import IP, TCP, AsyncSniffer, conf, send
            conf.verb = 0
            guest, host, tap = %r, %r, %r
            sn = AsyncSniffer(iface=tap, filter="tcp and src host %%s and dst port 7" %% host)
            sn.start()
            time.sleep(0.5)
            s = socket.create_connection((guest, 7), timeout=5)
            s.sendall(b"first\\n")
            print(s.recv(100))
            time.sleep(0.3)
            sn.stop()
            def end(p):
                ip, t = p[IP], p[TCP]
                return t.seq + ip.len - ip.ihl * 4 - t.dataofs * 4 + (1 if t.flags & 2 else 0)
            nxt = max(end(p) for p in sn.results)
            port = s.getsockname()[1]
            send(IP(src=host, dst=guest) / TCP(sport=port, dport=7, flags="R", seq=nxt + 1000))
            time.sleep(0.5)
            s.sendall(b"second\\n")
            print(s.recv(100))
            send(IP(src=host, dst=guest) / TCP(sport=port, dport=7, flags="R", seq=nxt + 7))
            time.sleep(0.5)
            try:
                s.sendall(b"third\\n")
                print(s.recv(100))
            except OSError as e:
                print(type(e).__name__)
        """) % (GUEST_ADDR, HOST_ADDR, self.bed.tap)).splitlines()
        self.assertEqual(out[:2], ["b'first\\n'", "b'second\\n'"])
        self.assertIn(out[2], ("b''", "ConnectionResetError"))
