// ether_test.cpp - the receive path and ec0 at the packet-driver boundary:
// demultiplexing by type, the counters, a full netpool, the output port.

#include "nettest.h"

namespace nettest {
namespace {

using namespace vemo;

class Ether : public NetTest {};

TEST_F(Ether, FramesAreCountedAndDemultiplexedByType) {
    std::uint32_t ipin = ipInReceives;
    ifent before = eth1();
    std::uint32_t ints = eth[0].eb_rcvcount;
    bytes ping = ipdgram(PEERIP, OURIP, IPT_ICMP, icmpecho(8, 1, 1, pattern(8)));
    frompeer(ping);
    inject(ether(BCAST, PEERMAC, PT_ARP, arp(1, PEERMAC, PEERIP, BCAST, mkipaddr(10, 77, 0, 9))));
    auto drv = pc::pkt_figures();
    inject(ether(OURMAC, PEERMAC, 0x86dd, pattern(60)));   // a type nobody took
    EXPECT_EQ(pc::pkt_figures().rx_no_taker - drv.rx_no_taker, 1u);
    // A frame of another type that does reach the interface (as in the
    // BOOTP window) counts as unknown and never as octets.
    auto *odd = static_cast<pkbuf *>(getbuf(netpool));
    odd->pk_type = 0x86dd;
    ifinput(&eth1(), odd, 60);
    EXPECT_EQ(eth[0].eb_rcvcount - ints, 2u);
    EXPECT_EQ(ipInReceives - ipin, 1u);
    EXPECT_EQ(eth1().if_inucast - before.if_inucast, 1u);
    EXPECT_EQ(eth1().if_innucast - before.if_innucast, 1u);
    EXPECT_EQ(eth1().if_inunknown - before.if_inunknown, 1u);
    EXPECT_EQ(eth1().if_inoctets - before.if_inoctets, 14 + ping.size() + 42);
    // The echo reply waited for the peer's address, which the ARP packet
    // brought: it has gone, and every buffer is back.
    EXPECT_EQ(sentip().size(), 1u);
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

TEST_F(Ether, RuntAndTruncatedDatagramsAreHeaderErrors) {
    std::uint32_t hdr = ipInHdrErrors;
    bytes whole = ipdgram(PEERIP, OURIP, IPT_UDP, pattern(40));
    inject(ether(OURMAC, PEERMAC, PT_IP, bytes(whole.begin(), whole.begin() + 10)));
    ipopts longer;
    longer.totaldelta = 100;   // claims more than the frame holds
    frompeer(ipdgram(PEERIP, OURIP, IPT_UDP, pattern(40), longer));
    ipopts shorthdr;
    bytes bad = ipdgram(PEERIP, OURIP, IPT_UDP, pattern(40), shorthdr);
    bad[0] = 0x44;   // a header length below 20
    frompeer(bad);
    EXPECT_EQ(ipInHdrErrors - hdr, 3u);
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

TEST_F(Ether, FullNetpoolDropsAndCountsWithoutBlocking) {
    std::vector<void *> held;
    while (void *b = trygetbuf(netpool))
        held.push_back(b);
    ASSERT_EQ(held.size(), static_cast<std::size_t>(NETBUFS));
    std::uint32_t disc = eth1().if_indiscards, in = ipInReceives;
    bytes ping = ipdgram(PEERIP, OURIP, IPT_ICMP, icmpecho(8, 1, 1, pattern(8)));
    frompeer(ping);
    EXPECT_EQ(eth1().if_indiscards - disc, 1u);
    EXPECT_EQ(ipInReceives, in);
    freebuf(held.back());
    held.pop_back();
    frompeer(ping);
    EXPECT_EQ(ipInReceives - in, 1u);
    for (void *b : held)
        freebuf(b);
}

TEST_F(Ether, SendBoundsAndTheMinimumFrame) {
    struct {
        int len;
        int result;
        std::size_t wire;
    } cases[] = {{42, 60, 60}, {60, 60, 60}, {1514, 1514, 1514}, {1515, SYSERR, 0}, {0, SYSERR, 0}};
    for (auto &c : cases) {
        int before = freebufs(netpool);
        auto *pkb = static_cast<pkbuf *>(getbuf(netpool));
        std::memcpy(pkb->pk_dst, PEERMAC, 6);
        pkb->pk_type = PT_IP;
        EXPECT_EQ(ethsend(EC0, pkb, c.len), c.result) << c.len;
        auto out = sent();
        ASSERT_EQ(out.size(), c.wire ? 1u : 0u) << c.len;
        if (c.wire) {
            EXPECT_EQ(out[0].size(), c.wire);
            EXPECT_EQ(std::memcmp(&out[0][6], OURMAC, 6), 0);
            EXPECT_EQ(get16(out[0], 12), PT_IP);
        }
        EXPECT_EQ(freebufs(netpool), before) << c.len;
    }
}

TEST_F(Ether, TheEleventhQueuedFrameIsDroppedAndCounted) {
    std::uint32_t disc = eth1().if_outdiscards;
    int lock = schedlock();   // ethout cannot run: the port fills
    int results[11];
    for (int &r : results) {
        auto *pkb = static_cast<pkbuf *>(trygetbuf(bigpool));
        if (!pkb)
            pkb = static_cast<pkbuf *>(trygetbuf(netpool));
        pkb->pk_type = PT_IP;
        std::memcpy(pkb->pk_dst, PEERMAC, 6);
        r = ethsend(EC0, pkb, 100);
    }
    schedunlock(lock);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(results[i], 100);
    EXPECT_EQ(results[10], SYSERR);
    EXPECT_EQ(eth1().if_outdiscards - disc, 1u);
    EXPECT_EQ(sent().size(), 10u);
    EXPECT_EQ(eth1().if_outucast >= 10, true);
}

}  // namespace
}  // namespace nettest
