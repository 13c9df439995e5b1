"""Transfers through a lossy TAP: nftables drops a share of the frames both
ways, and every transfer must still finish byte for byte.  1 MB each way
at once (the system's client against a socat echo) at 1 % and at 5 % with
the modern settings (a 64 KiB buffer and a 20 cs floor on the time-out,
so that a loss costs a fast retransmit or a short time-out), and with the
defaults (4 KiB, 5 s floor) a smaller transfer at 5 %, which must not hang
however slow it is.  Each run is bounded by its own time limit."""
from bed import HOST_ADDR
from test_tcp import MB, TcpBed

NEEDS_NAMESPACES = True
MODERN = ("--set=tcp buffer size=65520", "--set=tcp minimum rto=20")


class TcpLossTest(TcpBed):
    def echo_through_loss(self, percent, n, settings=(), timeout=120):
        self.drop(percent)
        self.echo_server(7000)
        p = self.peer(*settings, "client", "%s:7000" % HOST_ADDR, str(n))
        out, rc = self.result(p, timeout=timeout)
        self.assertEqual(rc, 0, out)
        self.assertTrue(out.startswith("client ok %d " % n), out)

    def test_one_percent_loss_modern_settings(self):
        self.echo_through_loss(1, MB, MODERN)

    def test_five_percent_loss_modern_settings(self):
        self.echo_through_loss(5, MB, MODERN)

    def test_five_percent_loss_default_settings_does_not_hang(self):
        self.echo_through_loss(5, 64 * 1024, timeout=240)
