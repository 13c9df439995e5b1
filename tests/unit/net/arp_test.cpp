// arp_test.cpp - the ARP cache through frames: answering, learning,
// queueing behind a request, retries and time-out, a full cache, aging and
// a flood from another address range.

#include "nettest.h"

namespace nettest {
namespace {

using namespace vemo;

// Drives the ARP cache from outside: tests put hand-built frames on the in-memory wire or send UDP
// datagrams, then read back the frames that left, the shared table arptab and the free counts of
// the buffer pools. A datagram for an unknown address leaves a pending entry and a request, and a
// later packet from that address resolves the entry and releases what waits. sent() also serves to
// discard earlier output, so tests call it before the step whose frames they count. Pool counts
// back at their full size show that no buffer was lost.
class Arp : public NetTest {
protected:
    // Pending and resolved entries both count, since anything not AT_FREE occupies a slot.
    static int entries() {
        int n = 0;
        for (const arpent &e : arptab)
            n += e.at_state != AT_FREE;
        return n;
    }
    // A UDP datagram from this host to dst (through the ip process).
    static void sendudp(const ipaddr &dst, int n = 10) {
        // The buffer comes from bigpool, so a datagram still waiting for an address shows up as
        // one buffer missing from that pool. The n bytes of 'x' lie behind the room left for the
        // UDP header.
        auto *pkb = static_cast<pkbuf *>(getbuf(bigpool));
        std::memset(ippayload(pkb) + UDP_HLEN, 'x', n);
        udpsend(dst, 9, 2000, pkb, n, true);
        settle();
    }
};

TEST_F(Arp, AnswersARequestForItsOwnAddressAndLearnsTheSender) {
    inject(ether(BCAST, PEERMAC, PT_ARP, arp(1, PEERMAC, PEERIP, BCAST, OURIP)));
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    const bytes &r = out[0];
    // 14 bytes of Ethernet header and 28 of ARP make 42, padded to the 60-byte minimum.
    EXPECT_EQ(r.size(), 60u);   // 42 bytes sent as the minimum frame
    EXPECT_EQ(std::memcmp(&r[0], PEERMAC, 6), 0);
    EXPECT_EQ(get16(r, 12), PT_ARP);
    // Offsets after the 14-byte Ethernet header are those of the ARP packet: operation at 6 (2 is
    // a reply), sender hardware address at 8, sender IP at 14, target hardware address at 18,
    // target IP at 24.
    EXPECT_EQ(get16(r, 14 + 6), 2);
    EXPECT_EQ(std::memcmp(&r[14 + 8], OURMAC, 6), 0);
    EXPECT_EQ(getip(r, 14 + 14), OURIP);
    EXPECT_EQ(std::memcmp(&r[14 + 18], PEERMAC, 6), 0);
    EXPECT_EQ(getip(r, 14 + 24), PEERIP);
    arpent *e = arplookup(PEERIP, PT_IP, &eth1());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->at_state, AT_RESOLVED);
    EXPECT_EQ(e->at_ttl, ARP_TIMEOUT);
}

TEST_F(Arp, ARequestForAnotherHostCreatesNothingAndGetsNoAnswer) {
    inject(ether(BCAST, PEERMAC, PT_ARP, arp(1, PEERMAC, PEERIP, BCAST, mkipaddr(10, 77, 0, 3))));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(entries(), 0);
}

TEST_F(Arp, GratuitousArpUpdatesAKnownHostWithoutAReply) {
    learnpeer();
    const std::uint8_t moved[6] = {0x02, 0, 0, 0, 0, 0x99};
    // Sender and target IP are both PEERIP, which makes the request gratuitous. The entry must
    // exist beforehand, hence learnpeer(), because such a packet updates an entry but is not
    // addressed to this host.
    inject(ether(BCAST, moved, PT_ARP, arp(1, moved, PEERIP, BCAST, PEERIP)));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(std::memcmp(arplookup(PEERIP, PT_IP, &eth1())->at_hwaddr, moved, 6), 0);
}

TEST_F(Arp, QueuedDatagramsLeaveInOrderWhenTheReplyComes) {
    // The payload sizes 1, 2 and 3 act as tags by which the order of departure can be checked.
    for (int n = 1; n <= 3; n++)
        sendudp(PEERIP, n);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);   // one request, the datagrams wait
    EXPECT_EQ(get16(out[0], 12), PT_ARP);
    EXPECT_EQ(getip(out[0], 14 + 24), PEERIP);
    EXPECT_EQ(std::memcmp(&out[0][0], BCAST, 6), 0);
    inject(ether(OURMAC, PEERMAC, PT_ARP, arp(2, PEERMAC, PEERIP, OURMAC, OURIP)));
    auto ips = sentip();
    ASSERT_EQ(ips.size(), 3u);
    for (int n = 1; n <= 3; n++) {
        EXPECT_EQ(std::memcmp(&ips[n - 1].f[0], PEERMAC, 6), 0);
        // The UDP length field at offset 4 counts its own 8-byte header, so the datagrams must
        // show 9, 10 and 11 in turn.
        EXPECT_EQ(get16(ips[n - 1].f, ips[n - 1].data() + 4), 8 + n);
    }
    EXPECT_EQ(freebufs(bigpool), BIGBUFS);
}

// A peer that answers the request before the sender has even queued its
// datagram (Linux on a TAP device does): the datagram still leaves.
TEST_F(Arp, AReplyFasterThanTheQueueingLosesNothing) {
    // Static, so that the lambda can use it without a capture; it therefore outlives the test and
    // is cleared first.
    static std::vector<bytes> got;
    got.clear();
    pc::memwire::set_peer([](const std::uint8_t *f, std::size_t len) {
        bytes b(f, f + len);
        // Operation 1 is a request. The reply is injected from inside the peer's callback, so it
        // is on the wire while the sender is still in the middle of its send.
        if (get16(b, 12) == PT_ARP && get16(b, 14 + 6) == 1)
            pc::memwire::inject(ether(OURMAC, PEERMAC, PT_ARP, arp(2, PEERMAC, PEERIP, OURMAC, OURIP)));
        else
            got.push_back(b);
    });
    sendudp(PEERIP, 5);
    settle();
    pc::memwire::set_peer({});
    // Requests are answered and not recorded, so the single frame must be the datagram itself.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(get16(got[0], 12), PT_IP);
    EXPECT_EQ(std::memcmp(&got[0][0], PEERMAC, 6), 0);
    EXPECT_EQ(freebufs(bigpool), BIGBUFS);
}

TEST_F(Arp, AnUnansweredRequestIsRepeatedFiveTimesThenItsDatagramsAreFreed) {
    ipaddr silent = mkipaddr(10, 77, 0, 50);
    sendudp(silent);
    sendudp(silent);
    // Both datagrams are held behind one pending entry.
    EXPECT_EQ(freebufs(bigpool), BIGBUFS - 2);
    int requests = static_cast<int>(sent().size());
    // Seven rounds of one second outlast the retries, so an extra request beyond the limit would
    // be counted too. The first request went out during sendudp and is already in the total.
    for (int s = 0; s < 7; s++) {
        seconds(1);
        requests += static_cast<int>(sent().size());
    }
    EXPECT_EQ(requests, ARP_MAXRETRY);
    EXPECT_EQ(arplookup(silent, PT_IP, &eth1()), nullptr);
    EXPECT_EQ(freebufs(bigpool), BIGBUFS);
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

TEST_F(Arp, AFullCacheGivesTheRoverEntryToANewHop) {
    for (int i = 0; i < ARP_TSIZE; i++) {
        std::uint8_t mac[6] = {2, 0, 0, 0, 1, static_cast<std::uint8_t>(i)};
        inject(ether(BCAST, mac, PT_ARP, arp(1, mac, mkipaddr(10, 77, 1, i), BCAST, OURIP)));
    }
    sent();
    EXPECT_EQ(entries(), ARP_TSIZE);
    sendudp(PEERIP);
    EXPECT_EQ(entries(), ARP_TSIZE);
    // The first address learnt is the one that gave up its slot; the total stays at ARP_TSIZE.
    EXPECT_EQ(arplookup(mkipaddr(10, 77, 1, 0), PT_IP, &eth1()), nullptr);
    ASSERT_NE(arplookup(PEERIP, PT_IP, &eth1()), nullptr);
    // No peer answers here, so the new entry is still waiting for its reply.
    EXPECT_EQ(arplookup(PEERIP, PT_IP, &eth1())->at_state, AT_PENDING);
}

TEST_F(Arp, AResolvedEntryIsForgottenAfterItsLifetime) {
    learnpeer();
    // Ageing is called directly instead of waiting. A fresh entry holds ARP_TIMEOUT, so this
    // leaves one unit and the next call uses it up.
    arpage(ARP_TIMEOUT - 1);
    EXPECT_NE(arplookup(PEERIP, PT_IP, &eth1()), nullptr);
    arpage(1);
    EXPECT_EQ(arplookup(PEERIP, PT_IP, &eth1()), nullptr);
}

TEST_F(Arp, AFloodFromAnotherRangeLeavesTheCacheBoundedAndTheHostAnswering) {
    for (int i = 0; i < 600; i++) {
        // The index is split over two bytes to keep the senders distinct: i = 300 gives a hardware
        // address ending in 1, 44 and the IP address 192.168.1.44.
        std::uint8_t mac[6] = {2, 1, 0, 0, static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i)};
        ipaddr from = mkipaddr(192, 168, i >> 8, i & 255);
        // Odd senders ask for this host and even ones for a stranger, so both the learning and the
        // ignoring path are loaded.
        ipaddr to = i % 2 ? OURIP : mkipaddr(192, 168, 9, 9);
        pc::memwire::inject(ether(BCAST, mac, PT_ARP, arp(1, mac, from, BCAST, to)));
        // Output is collected after i = 0, 8, 16 and so on, so frames arrive in bursts of eight.
        if (i % 8 == 0)
            sent();
    }
    sent();
    EXPECT_LE(entries(), ARP_TSIZE);
    EXPECT_EQ(freebufs(netpool), NETBUFS);
    // After the flood an ordinary request must still get its one answer, even if a slot has to be
    // taken for it.
    inject(ether(BCAST, PEERMAC, PT_ARP, arp(1, PEERMAC, PEERIP, BCAST, OURIP)));
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(getip(out[0], 14 + 24), PEERIP);
}

TEST_F(Arp, MalformedPacketsAreIgnored) {
    bytes a = arp(1, PEERMAC, PEERIP, BCAST, OURIP);
    bytes hw8 = a;
    hw8[4] = 8;   // hardware length the cache cannot hold
    bytes ptype = a;
    // Offset 2 is the protocol type; 0x86dd is IPv6, where the cache expects IPv4.
    put16(ptype, 2, 0x86dd);
    // 20 of the 28 bytes: the sender's fields are whole, but the target IP at offset 24 is gone.
    bytes cut(a.begin(), a.begin() + 20);
    for (const bytes &p : {hw8, ptype, cut})
        pc::memwire::inject(ether(BCAST, PEERMAC, PT_ARP, p));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

// Packets whose sender mapping no host may hold: they never create or change
// an entry; a probe for this host's address is still answered.
TEST_F(Arp, ImpossibleSendersNeitherCreateNorChangeEntries) {
    const std::uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x77};
    const ipaddr any = mkipaddr(0, 0, 0, 0), all = mkipaddr(255, 255, 255, 255);
    const ipaddr newhost = mkipaddr(10, 77, 0, 9), subnetbcast = mkipaddr(10, 77, 0, 255);
    struct Case {
        const char *what;
        bytes pkt;
        bool answered;
    } cases[] = {
        {"a request claiming this host's own address", arp(1, other, OURIP, BCAST, OURIP), false},
        {"a reply mapping this host's own address", arp(2, other, OURIP, OURMAC, OURIP), false},
        {"a probe for this host's address (sender 0.0.0.0)", arp(1, other, any, BCAST, OURIP), true},
        {"a probe for another address", arp(1, other, any, BCAST, newhost), false},
        {"a sender of 255.255.255.255", arp(1, other, all, BCAST, OURIP), false},
        {"a sender of the subnet broadcast", arp(2, other, subnetbcast, OURMAC, OURIP), false},
        {"a known host moved to the broadcast hardware address", arp(1, BCAST, PEERIP, BCAST, OURIP), false},
        {"a new host at the broadcast hardware address", arp(2, BCAST, newhost, OURMAC, OURIP), false},
    };
    for (const Case &c : cases) {
        // Every case starts from a table holding just the peer, so a leftover from the case before
        // cannot hide a change.
        for (arpent &e : arptab)
            e.at_state = AT_FREE;
        learnpeer();
        (void)sent();
        // The table is compared as raw bytes, so a changed address, state or remaining lifetime
        // fails the case, not just a changed count.
        std::vector<std::uint8_t> before(reinterpret_cast<const std::uint8_t *>(arptab),
                                         reinterpret_cast<const std::uint8_t *>(arptab + ARP_TSIZE));
        inject(ether(BCAST, other, PT_ARP, c.pkt));
        std::vector<std::uint8_t> after(reinterpret_cast<const std::uint8_t *>(arptab),
                                        reinterpret_cast<const std::uint8_t *>(arptab + ARP_TSIZE));
        EXPECT_EQ(entries(), 1) << c.what;
        EXPECT_TRUE(before == after) << c.what;
        auto out = sent();
        EXPECT_EQ(out.size(), c.answered ? 1u : 0u) << c.what;
        if (c.answered && out.size() == 1) {
            // The answer goes to the prober, for the address it asked about.
            EXPECT_EQ(std::memcmp(&out[0][0], other, 6), 0) << c.what;
            EXPECT_EQ(get16(out[0], 14 + 6), 2) << c.what;
            EXPECT_EQ(getip(out[0], 14 + 14), OURIP) << c.what;
            EXPECT_EQ(getip(out[0], 14 + 24), any) << c.what;
        }
    }
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

using namespace vemo;

// Unlike an unknown sender, one with a pending entry is learnt from a request meant for somebody
// else, and its waiting datagram leaves at once.
TEST_F(Arp, APendingEntryResolvedByAPacketForAnotherHostSendsItsDatagrams) {
    sendudp(PEERIP);
    ASSERT_EQ(sent().size(), 1u);   // the request
    // The peer asks for someone else: its address is learnt all the same.
    inject(ether(BCAST, PEERMAC, PT_ARP, arp(1, PEERMAC, PEERIP, BCAST, mkipaddr(10, 77, 0, 3))));
    auto ips = sentip();
    ASSERT_EQ(ips.size(), 1u);
    EXPECT_EQ(std::memcmp(&ips[0].f[0], PEERMAC, 6), 0);
    EXPECT_EQ(arplookup(PEERIP, PT_IP, &eth1())->at_state, AT_RESOLVED);
}

// Echo requests from an address that never answers ARP: their replies wait
// for it in their own buffers, but never in the half of the receive pool the
// others' datagrams need, and the peer's ping and UDP still get through.
TEST_F(Arp, RepliesToAnAddressThatNeverResolvesLeaveHalfThePool) {
    ipaddr silent = mkipaddr(10, 77, 0, 60);
    // The counter is cumulative, so its value beforehand is subtracted later.
    std::uint32_t outdisc = eth1().if_outdiscards;
    for (int i = 0; i < 12; i++)
        inject(ether(OURMAC, PEERMAC, PT_IP,
                     ipdgram(silent, OURIP, IPT_ICMP, icmpecho(8, 7, static_cast<std::uint16_t>(i), pattern(56)))));
    sent();
    EXPECT_GE(freebufs(netpool), NETBUFS / 2);
    // At most half the pool may wait, so of the 12 replies at least 12 minus that half must be
    // counted as discarded.
    EXPECT_GE(eth1().if_outdiscards - outdisc, 12u - NETBUFS / 2);
    // With the peer resolved, its echo reply needs no waiting place and must leave although the
    // silent address still holds buffers.
    learnpeer();
    inject(ether(OURMAC, PEERMAC, PT_IP, ipdgram(PEERIP, OURIP, IPT_ICMP, icmpecho(8, 7, 1, pattern(56)))));
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dst(), PEERIP);
    // Two seconds more than the number of retries lets the pending entry give up and return its
    // buffers.
    for (int s = 0; s < ARP_MAXRETRY + 2; s++)
        seconds(1);
    sent();
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

}  // namespace
}  // namespace nettest
