"""The 1 MB echo of test_tcp.py with 5% of the frames dropped both ways by
nftables on the TAP device, still byte-exact.  Every segment of ours that
is lost waits for the retransmission time-out (5 seconds at least), so
this takes minutes; its ctest time limit is longer than the others'."""
from bed import HOST_ADDR
from test_tcp import MB, TcpBed

NEEDS_NAMESPACES = True


class TcpLossTest(TcpBed):
    def test_five_percent_loss_both_ways_stays_byte_exact(self):
        self.drop(5)
        self.echo_server(7000)
        out, rc = self.result(self.peer("client", "%s:7000" % HOST_ADDR, str(MB)), timeout=1500)
        self.assertEqual(rc, 0, out)
        self.assertTrue(out.startswith("client ok %d " % MB), out)
