// ip_test.cpp - IP input checks, local delivery, ICMP echo, fragmentation
// and reassembly with its limits, and the bad-input cases of small stacks.

#include "nettest.h"

namespace nettest {
namespace {

using namespace vemo;

class Ip : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        learnpeer();
    }
    static bytes echo(std::size_t n, std::uint16_t seq = 1) {
        return icmpecho(8, 0x4242, seq, pattern(n));
    }
    // The fragments of an IP payload split at the given byte offsets
    // (multiples of 8), each as (offset, length).
    static bytes frag(std::uint16_t id, const bytes &payload, int off, int len, bool more,
                      std::uint8_t proto = IPT_ICMP) {
        ipopts o;
        o.id = id;
        o.fragoff = static_cast<std::uint16_t>((more ? IP_MF : 0) | (off / 8));
        return ipdgram(PEERIP, OURIP, proto,
                       bytes(payload.begin() + off, payload.begin() + off + len), o);
    }
    // The reply's ICMP payload joined from the fragments sent back.
    static bytes joined(const std::vector<ipview> &frags) {
        bytes all;
        for (const ipview &v : frags) {
            std::size_t off = (v.fragoff() & IP_FRAGOFF) * 8;
            if (all.size() < off + v.total() - v.hlen())
                all.resize(off + v.total() - v.hlen());
            std::memcpy(&all[off], &v.f[v.data()], v.total() - v.hlen());
        }
        return all;
    }
    static void idleback() {
        EXPECT_EQ(freebufs(netpool), NETBUFS);
        EXPECT_EQ(freebufs(bigpool), BIGBUFS);
    }
    // The pools back at idle and the peer's ping answered.
    static void stillanswers() {
        idleback();
        frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, echo(56)));
        EXPECT_EQ(sentip().size(), 1u);
    }
};

TEST_F(Ip, AnEchoRequestIsAnsweredWithItsOwnData) {
    std::uint32_t echos = icmpInEchos;
    // 57 gives the checksum an odd byte at the end, and 1472 + 8 + 20 fills the 1500-byte MTU
    // exactly.
    for (std::size_t n : {56u, 57u, 1472u}) {
        bytes req = echo(n);
        frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, req));
        auto out = sentip();
        ASSERT_EQ(out.size(), 1u) << n;
        const ipview &r = out[0];
        EXPECT_TRUE(r.cksumok());
        EXPECT_EQ(r.src(), OURIP);
        EXPECT_EQ(r.dst(), PEERIP);
        EXPECT_EQ(r.total(), static_cast<int>(20 + req.size()));
        EXPECT_EQ(r.f[r.data()], 0);   // echo reply
        // Summing a message together with its own checksum gives zero when it is intact. The
        // comparison below skips the first four bytes, since type and checksum change in a reply;
        // identifier, sequence and data must not.
        EXPECT_EQ(cksum(&r.f[r.data()], static_cast<int>(req.size())), 0) << n;
        EXPECT_EQ(std::memcmp(&r.f[r.data() + 4], &req[4], req.size() - 4), 0);
    }
    EXPECT_EQ(icmpInEchos - echos, 3u);
    idleback();
}

// A process that says it waits for ICMP answers and ends without taking it
// back, as a killed ping does; and one that waits until it is killed.
int watches_and_ends() {
    icmpwatch(vemo::getpid(), true);
    return OK;
}
int watches_and_waits() {
    // The loop puts the process back to sleep if something resumes it, so it ends only by being
    // killed.
    icmpwatch(vemo::getpid(), true);
    for (;;)
        suspend(vemo::getpid());
    return OK;
}
int just_waits() {
    for (;;)
        suspend(vemo::getpid());
    return OK;
}

TEST_F(Ip, AnEchoReplyReachesTheWatcherAndNoLaterProcessWithItsPid) {
    // An echo reply finds its process by the ICMP identifier, so the pid is put there.
    auto reply = [](int pid) {
        frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP,
                         icmpecho(0, static_cast<std::uint16_t>(pid), 1, pattern(8))));
    };
    // The watcher gets the reply as its message (a buffer, given back here).
    int w = create(watches_and_waits, 4096, 30, "ping", 0);
    resume(w);
    reply(w);
    ASSERT_EQ(proctable[w].hasmessage, 1);
    freebuf(msgpk(proctable[w].message));
    // The process never receives the message itself. Clearing the flag keeps the kill from finding
    // a message whose buffer has already been freed.
    proctable[w].hasmessage = 0;
    kill(w);

    // One that ended still watching: the next process to get its pid, made
    // by going round the free ids, is sent nothing.
    int gone = create(watches_and_ends, 4096, 30, "ping", 0);
    resume(gone);
    ASSERT_EQ(proctable[gone].state, PR_FREE);
    std::vector<int> made;
    int again = SYSERR;
    // These processes are created but never resumed. Each one holds its table slot, which pushes
    // create on to another pid until the wanted one comes round again.
    for (int i = 0; i < NPROC && again != gone; i++) {
        int p = create(just_waits, 4096, 10, "other", 0);
        if (p == SYSERR)
            break;
        made.push_back(p);
        if (p == gone)
            again = p;
    }
    ASSERT_EQ(again, gone);
    reply(gone);
    EXPECT_EQ(proctable[gone].hasmessage, 0);
    for (int p : made)
        kill(p);
    idleback();
}

TEST_F(Ip, InputChecksDropAndCount) {
    struct {
        const char *what;
        void (*spoil)(bytes &);
        std::uint32_t *counter;
    } cases[] = {
        {"checksum", [](bytes &d) { d[10] ^= 1; }, &ipInHdrErrors},
        {"version", [](bytes &d) { d[0] = 0x65; }, &ipInHdrErrors},
        {"header length", [](bytes &d) { d[0] = 0x4f; }, &ipInHdrErrors},
        {"total length", [](bytes &d) { put16(d, 2, 10); }, &ipInHdrErrors},
        {"multicast", [](bytes &d) { d[16] = 224; }, &ipInAddrErrors},
        {"another host", [](bytes &d) { d[19] = 3; }, &ipInAddrErrors},
        {"loopback from the wire", [](bytes &d) { d[16] = 127; d[19] = 1; }, &ipInAddrErrors},
    };
    for (auto &c : cases) {
        bytes d = ipdgram(PEERIP, OURIP, IPT_ICMP, echo(8));
        c.spoil(d);
        if (d[0] != 0x65 && std::string(c.what) != "checksum") {
            // The header checksum is redone so that the damaged field itself has to be noticed.
            // Its two bytes are cleared first because the sum runs over them too.
            d[10] = d[11] = 0;
            std::uint16_t s = cksum(d.data(), 20);
            std::memcpy(&d[10], &s, 2);
        }
        std::uint32_t before = *c.counter;
        frompeer(d);
        EXPECT_EQ(*c.counter - before, 1u) << c.what;
        // Bad input is dropped silently, without an ICMP error going back.
        EXPECT_TRUE(sentip().empty()) << c.what;
    }
    idleback();
}

TEST_F(Ip, AnUnknownProtocolGetsProtocolUnreachable) {
    bytes d = ipdgram(PEERIP, OURIP, 99, pattern(12));
    std::uint32_t unknown = ipInUnknownProtos;
    frompeer(d);
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].f[out[0].data()], ICT_DESTUR);
    EXPECT_EQ(out[0].f[out[0].data() + 1], ICC_PROTOUR);
    // The quoted header is the offending one in network order.
    // (the time to live was counted down on the way in, the checksum redone)
    const std::uint8_t *q = &out[0].f[out[0].data() + 8];
    // The quoted header is compared in parts: bytes 0 to 7, then the protocol at 9, then the two
    // addresses with the first 8 data bytes. That leaves out byte 8, the time to live, and bytes
    // 10 and 11, the checksum.
    EXPECT_EQ(std::memcmp(q, d.data(), 8), 0);
    EXPECT_EQ(q[9], 99);
    EXPECT_EQ(std::memcmp(q + 12, &d[12], 16), 0);
    EXPECT_EQ(ipInUnknownProtos - unknown, 1u);
}

TEST_F(Ip, FragmentsAreReassembledWhateverTheirOrder) {
    bytes payload = echo(2000 - 8);   // 2000 bytes of IP data
    struct piece {
        int off, len;
        bool more;
    };
    std::vector<std::vector<piece>> orders = {
        {{0, 1480, true}, {1480, 520, false}},                     // in order
        {{1480, 520, false}, {0, 1480, true}},                     // reversed
        {{0, 1480, true}, {0, 1480, true}, {1480, 520, false}},    // duplicated
        {{0, 1000, true}, {800, 800, true}, {8, 16, true}, {1600, 400, false}},   // overlapping
    };
    std::uint16_t id = 100;
    std::uint32_t oks = ipReasmOKs;
    for (auto &order : orders) {
        // Each order gets its own identification, so its pieces cannot join up with those of an
        // earlier round.
        id++;
        for (const piece &p : order)
            frompeer(frag(id, payload, p.off, p.len, p.more));
        auto out = sentip();
        ASSERT_EQ(out.size(), 2u) << id;   // the reply leaves as two fragments
        // A full fragment carries 1500 - 20 = 1480 data bytes, which leaves 520 for the second.
        EXPECT_EQ(out[0].total(), 1500);
        EXPECT_EQ(out[0].fragoff(), IP_MF | 0);
        EXPECT_EQ(out[1].fragoff(), 1480 / 8);
        EXPECT_EQ(out[1].total(), 20 + 520);
        bytes reply = joined(out);
        ASSERT_EQ(reply.size(), payload.size());
        EXPECT_EQ(reply[0], ICT_ECHORP);
        EXPECT_EQ(std::memcmp(&reply[8], &payload[8], payload.size() - 8), 0) << id;
    }
    EXPECT_EQ(ipReasmOKs - oks, 4u);
    idleback();
}

TEST_F(Ip, ADatagramTooLargeToReassembleIsDroppedAndTheNextAnswered) {
    bytes big = echo(4000 - 8);
    std::uint32_t fails = ipReasmFails;
    for (int off = 0; off < 4000; off += 1480)
        frompeer(frag(7, big, off, std::min(1480, 4000 - off), off + 1480 < 4000));
    EXPECT_TRUE(sentip().empty());
    EXPECT_GE(ipReasmFails - fails, 2u);
    stillanswers();
}

TEST_F(Ip, AFragmentReachingPast65535IsDropped) {
    bytes data = pattern(64);
    std::uint32_t fails = ipReasmFails;
    ipopts o;
    o.id = 9;
    // With all 13 offset bits set the fragment starts at 8191 * 8 = 65528 and would end at 65592.
    o.fragoff = IP_FRAGOFF;   // offset 65528, 64 more bytes
    frompeer(ipdgram(PEERIP, OURIP, IPT_UDP, data, o));
    EXPECT_EQ(ipReasmFails - fails, 1u);
    idleback();
}

TEST_F(Ip, UnfinishedDatagramsTimeOutWithTimeExceeded) {
    bytes payload = echo(1600);
    std::uint32_t fails = ipReasmFails;
    // This is the fragment at offset zero. ICMP reports a reassembly timeout only when that piece
    // has arrived, so a later one would bring no message.
    frompeer(frag(33, payload, 0, 800, true));
    EXPECT_EQ(freebufs(netpool), NETBUFS - 1);
    // The clock stops two seconds short of the limit, then moves to two seconds past it.
    seconds(IP_REASMTIMEOUT - 2);
    EXPECT_TRUE(sentip().empty());
    seconds(4);
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].f[out[0].data()], ICT_TIMEX);
    EXPECT_EQ(out[0].f[out[0].data() + 1], ICC_FTIMEX);
    EXPECT_EQ(ipReasmFails - fails, 1u);
    idleback();
}

TEST_F(Ip, AFullTableAndAFloodOfFragmentsLeaveTheHostAnswering) {
    bytes payload = echo(1600);
    std::uint32_t memory = memcheck();
    for (std::uint16_t id = 1; id <= 200; id++) {
        pc::memwire::inject(ether(OURMAC, PEERMAC, PT_IP, frag(id, payload, 0, 800, true)));
        if (id % 4 == 0)
            settle();
    }
    settle();
    EXPECT_GE(freebufs(netpool), NETBUFS / 2);
    frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, echo(56)));
    EXPECT_EQ(sentip().size(), 1u);
    // Tiny overlapping fragments that never complete.
    for (int i = 0; i < 100; i++)
        frompeer(frag(500, payload, (i % 10) * 8, 16, true));
    EXPECT_GE(freebufs(netpool), NETBUFS / 2);
    frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, echo(56)));
    EXPECT_EQ(sentip().size(), 1u);
    // Room ran out: what the flood left behind goes within seconds.
    seconds(5);
    sentip();
    idleback();
    EXPECT_EQ(memcheck(), memory);   // every fragment queue given back
}

TEST_F(Ip, ABadIcmpChecksumIsCountedAndNotAnswered) {
    bytes req = echo(56);
    // The bit is flipped in the data after the checksum was computed. The IP header is still
    // correct, so the datagram gets as far as ICMP.
    req[20] ^= 1;
    std::uint32_t errors = icmpInErrors;
    frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, req));
    EXPECT_TRUE(sentip().empty());
    EXPECT_EQ(icmpInErrors - errors, 1u);
    idleback();
}

TEST_F(Ip, OptionsAreRemovedBeforeDelivery) {
    // A record-route-like option (not copied), a no-operation, end of list;
    // then options of length 0 and past the header.
    std::vector<bytes> options = {{7, 3, 4, 1}, {1, 1, 1, 0}, {7, 0, 0, 0}, {7, 40, 0, 0}};
    // Four option bytes make a 24-byte header, and the reply must come back with a plain one of
    // 20. A length of 0 would hold an option walk in one place, and 40 would carry it beyond the
    // header; both datagrams are still answered.
    for (const bytes &opt : options) {
        ipopts o;
        o.options = opt;
        bytes req = echo(56);
        frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, req, o));
        auto out = sentip();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].hlen(), 20);
        EXPECT_EQ(out[0].total(), static_cast<int>(20 + req.size()));
    }
    idleback();
}

TEST_F(Ip, OurOwnDatagramToTheSubnetBroadcastLeavesWithoutComingBack) {
    auto *pkb = static_cast<pkbuf *>(getbuf(bigpool));
    std::uint32_t delivers = ipInDelivers;
    udpsend(mkipaddr(10, 77, 0, 0), 9, 2000, pkb, 4, true);
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::memcmp(&out[0].f[0], BCAST, 6), 0);
    EXPECT_EQ(ipInDelivers, delivers);
}

TEST_F(Ip, LoopbackGoesThroughTheLocalInterface) {
    auto *pkb = static_cast<pkbuf *>(getbuf(bigpool));
    std::uint32_t delivers = ipInDelivers, noports = udpNoPorts;
    udpsend(addr_loopback, 9, 2000, pkb, 4, true);
    // Loopback traffic is handled once the system gets to run, so the counters are read only after
    // settling.
    settle();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(udpNoPorts - noports, 1u);   // no one listens on 9; the error loops back too
    EXPECT_GE(ipInDelivers - delivers, 1u);
}

// Sources that name no single host: no echo reply, no error message.
TEST_F(Ip, NoAnswerGoesToABroadcastOrMulticastSource) {
    for (ipaddr src : {mkipaddr(255, 255, 255, 255), mkipaddr(10, 77, 0, 255),
                       mkipaddr(224, 0, 0, 1), mkipaddr(0, 0, 0, 0)}) {
        frompeer(ipdgram(src, OURIP, IPT_ICMP, echo(56)));
        EXPECT_TRUE(sentip().empty()) << int(src.b[0]) << "." << int(src.b[3]);
        frompeer(ipdgram(src, OURIP, 99, pattern(8)));   // would be protocol unreachable
        EXPECT_TRUE(sentip().empty()) << int(src.b[0]) << "." << int(src.b[3]);
    }
    stillanswers();
}

// Every entry holding a datagram given up (a fragment past what a buffer
// holds): a new fragmented datagram is still reassembled and answered, and
// the given-up entries end soon, not after the full reassembly time.
TEST_F(Ip, GivenUpDatagramsDoNotKeepTheTableFromNewOnes) {
    bytes payload = echo(1600);
    std::uint32_t fails = ipReasmFails;
    for (std::uint16_t id = 100; id < 110; id++) {
        frompeer(frag(id, payload, 0, 800, true));
        ipopts o;
        o.id = id;
        o.fragoff = static_cast<std::uint16_t>(IP_MF | (2400 / 8));   // ends past 2048 bytes
        frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, pattern(800), o));
    }
    EXPECT_GE(ipReasmFails - fails, 20u);
    idleback();
    auto whole = [&](std::uint16_t id) {
        frompeer(frag(id, payload, 0, 800, true));
        frompeer(frag(id, payload, 800, static_cast<int>(payload.size()) - 800, false));
        return joined(sentip());
    };
    bytes reply = whole(200);
    ASSERT_EQ(reply.size(), payload.size());
    EXPECT_EQ(reply[0], ICT_ECHORP);
    // A given-up datagram's fragments are swallowed until its last one has
    // come, or for a few seconds: then the same id starts afresh.
    EXPECT_TRUE(whole(102).empty());
    frompeer(frag(101, payload, 800, static_cast<int>(payload.size()) - 800, false));
    EXPECT_EQ(whole(101).size(), payload.size());
    seconds(6);
    EXPECT_EQ(whole(103).size(), payload.size());
    seconds(IP_REASMTIMEOUT + 2);
    sentip();
    idleback();
}

}  // namespace
}  // namespace nettest
