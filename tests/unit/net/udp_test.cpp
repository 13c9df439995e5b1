// udp_test.cpp - UDP and the datagram devices: opening, ports, modes,
// time-outs, the size limit and fragments on the wire, udpecho, bad input.

#include "nettest.h"

namespace nettest {
namespace {

using namespace vemo;

// Drives the datagram devices from both ends: hand-built datagrams come in from the wire peer,
// while open, read, write and control are called as a program would. Slot fields, counters and
// free buffer counts are checked afterwards; an unread datagram holds its buffer, so the pool
// counts also reveal leaks. TearDown closes the slots a test left open, even after a failed
// ASSERT, but spares the one on port 7, which udpecho needs. The last test uses another fixture
// and has no buffer pools.
class Udp : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        learnpeer();
    }
    void TearDown() override {
        for (int d = UDPSLOT0; d < UDPSLOT0 + NUDPDEVS; d++)
            if (udpslots[d - UDPSLOT0].us_state && udpslots[d - UDPSLOT0].us_lport != 7)
                vemo::close(d);
        NetTest::TearDown();
    }
    static bytes frompeerudp(std::uint16_t sport, std::uint16_t dport, const bytes &data,
                             bool sum = true) {
        bytes d = ipdgram(PEERIP, OURIP, IPT_UDP, udpdgram(PEERIP, OURIP, sport, dport, data, sum));
        frompeer(d);
        return d;
    }
};

TEST_F(Udp, OpenAllocatesPortsAndChecksTheForeignAddressAndPort) {
    int a = vemo::open(UDPMASTER, nullptr, 0), b = vemo::open(UDPMASTER, nullptr, 0);
    ASSERT_GE(a, UDPSLOT0);
    ASSERT_GE(b, UDPSLOT0);
    EXPECT_EQ(udpslots[a - UDPSLOT0].us_lport, 2051);
    EXPECT_EQ(udpslots[b - UDPSLOT0].us_lport, 2052);
    EXPECT_EQ(udpslots[a - UDPSLOT0].us_mode, UM_HEADER | UM_CKSUM);
    EXPECT_EQ(vemo::open(UDPMASTER, nullptr, 2052), SYSERR);   // in use
    // In turn: port zero, an octet over 255, no port, a trailing letter, three octets only, and a
    // port beyond 16 bits.
    for (const char *bad : {"10.77.0.1:0", "10.77.0.256:7", "10.77.0.1", "10.77.0.1:7x",
                            "10.77.1:7", "10.77.0.1:65536"})
        EXPECT_EQ(vemo::open(UDPMASTER, bad, 0), SYSERR) << bad;
    int c = vemo::open(UDPMASTER, "10.77.0.1:7", 0);
    ASSERT_GE(c, UDPSLOT0);
    EXPECT_EQ(udpslots[c - UDPSLOT0].us_faddr, PEERIP);
    EXPECT_EQ(udpslots[c - UDPSLOT0].us_fport, 7);
    // The next number after 2052: the refused opens above used up no port.
    EXPECT_EQ(udpslots[c - UDPSLOT0].us_lport, 2053);
    // Seven slots besides udpecho's: the eighth open fails, nothing leaks.
    std::vector<int> more;
    for (int d; (d = vemo::open(UDPMASTER, nullptr, 0)) != SYSERR;)
        more.push_back(d);
    // a, b and c hold three of the seven slots, which leaves four. A slot kept by one of the
    // refused opens would make this fewer.
    EXPECT_EQ(more.size(), 4u);
    for (int d : more)
        vemo::close(d);
}

TEST_F(Udp, HeaderAndDataModesAndTheirLimits) {
    int s = vemo::open(UDPMASTER, nullptr, 5000);
    frompeerudp(1234, 5000, pattern(100));
    char buf[200];
    // In header mode the result counts the data alone: 108 bytes are stored, 100 returned.
    ASSERT_EQ(vemo::read(s, buf, sizeof buf), 100);
    dghdr h;
    std::memcpy(&h, buf, sizeof h);
    EXPECT_EQ(h.dg_faddr, PEERIP);
    EXPECT_EQ(h.dg_fport, 1234);
    EXPECT_EQ(h.dg_lport, 5000);
    EXPECT_EQ(std::memcmp(buf + 8, pattern(100).data(), 100), 0);
    frompeerudp(1234, 5000, pattern(100));
    // 107 is one byte short of the 8 of header and 100 of data.
    EXPECT_EQ(vemo::read(s, buf, 107), SYSERR);   // too small for header and data
    vemo::control(s, UC_SETMODE, 0);
    frompeerudp(1234, 5000, pattern(100));
    EXPECT_EQ(vemo::read(s, buf, 30), 30);        // data mode truncates
    // Both the refused read and the truncated one gave their buffers back; neither left its
    // datagram queued.
    EXPECT_EQ(freebufs(netpool), NETBUFS);
    // The slot was opened without a foreign address, and in data mode the caller's bytes carry no
    // header to name one.
    EXPECT_EQ(vemo::write(s, buf, 10), SYSERR);   // data mode without a foreign port
    EXPECT_EQ(vemo::control(s, UC_SETTIMEOUT, 0), SYSERR);
    EXPECT_EQ(vemo::control(s, 99, 0), SYSERR);
    vemo::close(s);
}

TEST_F(Udp, ATimedReadTimesOutAndASecondTimedReaderIsRefused) {
    // Static because the process body must be a plain function: the unary + turns the inner lambda
    // into a pointer, which works only when it captures nothing.
    static int slot;
    static int result;
    slot = vemo::open(UDPMASTER, nullptr, 5001);
    vemo::control(slot, UC_SETMODE, UM_TIMED | UM_HEADER);
    auto reader = [] {
        result = 0;
        resume(create(+[] {
            char b[64];
            result = vemo::read(slot, b, sizeof b);
            return OK;
        }, 2048, 20, "reader", 0));
        settle();
    };
    reader();
    char b[64];
    EXPECT_EQ(vemo::read(slot, b, sizeof b), SYSERR);   // the first still waits
    // The two waits bracket the time-out: nothing at UDP_TIMEOUT - 2, the result by UDP_TIMEOUT +
    // 2.
    idle(UDP_TIMEOUT - 2);
    EXPECT_EQ(result, 0);
    idle(4);
    settle();
    EXPECT_EQ(result, TIMEOUT);
    // A datagram ends the wait at once.
    reader();
    frompeerudp(9, 5001, pattern(20));
    settle();
    EXPECT_EQ(result, 20);
    vemo::close(slot);
}

TEST_F(Udp, AnUnopenedPortGetsOnePortUnreachable) {
    std::uint32_t noports = udpNoPorts;
    bytes d = frompeerudp(1234, 4444, pattern(10));
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].f[out[0].data()], ICT_DESTUR);
    EXPECT_EQ(out[0].f[out[0].data() + 1], ICC_PORTUR);
    // The quoted UDP header is as it came, in network order.
    EXPECT_EQ(std::memcmp(&out[0].f[out[0].data() + 8 + 20], &d[20], 8), 0);
    EXPECT_EQ(udpNoPorts - noports, 1u);
}

TEST_F(Udp, BadChecksumsAndLengthsAreDropped) {
    int s = vemo::open(UDPMASTER, nullptr, 5002);
    std::uint32_t errs = udpInErrors, in = udpInDatagrams;
    bytes u = udpdgram(PEERIP, OURIP, 1, 5002, pattern(20));
    // Byte 10 is the third data byte, after the 8 of UDP header.
    u[10] ^= 0xff;   // data changed after the checksum
    frompeer(ipdgram(PEERIP, OURIP, IPT_UDP, u));
    bytes longer = udpdgram(PEERIP, OURIP, 1, 5002, pattern(20));
    // Offset 4 is the UDP length, really 28 here (8 + 20).
    put16(longer, 4, 60);   // claims more than the datagram holds
    frompeer(ipdgram(PEERIP, OURIP, IPT_UDP, longer));
    // Two bad datagrams went in, but just one counts as an error; neither counts as received.
    EXPECT_EQ(udpInErrors - errs, 1u);
    EXPECT_EQ(udpInDatagrams, in);
    frompeerudp(1, 5002, pattern(20), false);   // no checksum is accepted
    EXPECT_EQ(udpInDatagrams - in, 1u);
    // The accepted datagram is still unread and holds one buffer until the close below frees it.
    EXPECT_EQ(freebufs(netpool), NETBUFS - 1);
    vemo::close(s);
    EXPECT_EQ(freebufs(netpool), NETBUFS);
}

// A datagram waits for its reader in the buffer it came in.  Ports nobody
// reads must not take every receive buffer: the stack goes on answering.
TEST_F(Udp, UnreadPortsLeaveTheStackBuffersToAnswerWith) {
    int a = vemo::open(UDPMASTER, nullptr, 5003), b = vemo::open(UDPMASTER, nullptr, 5004);
    std::uint32_t in = udpInDatagrams, errs = udpInErrors;
    // Offers as many datagrams as there are buffers, in turn to both ports, so the limit is met by
    // the two queues together and not by one alone.
    for (int i = 0; i < NETBUFS; i++)
        frompeerudp(1234, static_cast<std::uint16_t>(i % 2 ? 5004 : 5003), pattern(50));
    int queued = static_cast<int>(udpInDatagrams - in);
    EXPECT_EQ(queued, NETBUFS - UDP_POOLRESERVE);
    // Each datagram refused to protect the reserve is counted as an error.
    EXPECT_EQ(udpInErrors - errs, static_cast<std::uint32_t>(UDP_POOLRESERVE));
    EXPECT_EQ(freebufs(netpool), UDP_POOLRESERVE);
    // The echo request and its reply have to manage with the reserve alone, as everything else is
    // queued.
    frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, icmpecho(8, 1, 1, pattern(8))));
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].proto(), IPT_ICMP);
    EXPECT_EQ(out[0].f[out[0].data()], ICT_ECHORP);
    // The queued datagrams are whole and in order, and reading gives their
    // buffers back.
    char buf[100];
    for (int i = 0; i < queued; i++) {
        // Even datagrams went to port 5003 and odd ones to 5004, so reading by the same parity
        // empties both queues.
        ASSERT_EQ(vemo::read(i % 2 ? b : a, buf, sizeof buf), 50) << i;
        dghdr h;
        std::memcpy(&h, buf, sizeof h);
        EXPECT_EQ(h.dg_lport, i % 2 ? 5004 : 5003);
        EXPECT_EQ(std::memcmp(buf + 8, pattern(50).data(), 50), 0);
    }
    EXPECT_EQ(freebufs(netpool), NETBUFS);
    vemo::close(a);
    vemo::close(b);
}

TEST_F(Udp, TwoThousandBytesLeaveAsTwoFragmentsAndTwoThousandAndOneFail) {
    int s = vemo::open(UDPMASTER, "10.77.0.1:9", 0);
    // Without UM_HEADER the bytes written are all data, and the destination is the one given to
    // open.
    vemo::control(s, UC_SETMODE, UM_CKSUM);
    bytes data = pattern(2001);
    EXPECT_EQ(vemo::write(s, reinterpret_cast<const char *>(data.data()), 2001), SYSERR);
    EXPECT_EQ(vemo::write(s, reinterpret_cast<const char *>(data.data()), 2000), OK);
    auto out = sentip();
    ASSERT_EQ(out.size(), 2u);
    // With its header the datagram is 2008 bytes. A 1500-byte packet has room for 1480 after its
    // IP header, which leaves 528 for the second.
    EXPECT_EQ(out[0].total() - 20, 1480);
    EXPECT_EQ(out[0].fragoff(), IP_MF);
    EXPECT_EQ(out[1].total() - 20, 528);
    // Offsets count units of 8 bytes: 1480 / 8 = 185. The last fragment has no IP_MF.
    EXPECT_EQ(out[1].fragoff(), 185);
    EXPECT_EQ(out[0].f[23], IPT_UDP);
    EXPECT_TRUE(out[0].cksumok() && out[1].cksumok());
    // 34 is 14 of Ethernet header plus 20 of IP. The UDP checksum covers the whole datagram, so it
    // can be verified only once the fragments are joined.
    bytes u(out[0].f.begin() + 34, out[0].f.end());
    u.insert(u.end(), out[1].f.begin() + 34, out[1].f.end());
    EXPECT_EQ(pseudosum(OURIP, PEERIP, IPT_UDP, u.data(), 2008), 0);
    EXPECT_EQ(freebufs(bigpool), BIGBUFS);
    vemo::close(s);
}

TEST_F(Udp, UdpechoReturnsADatagramUnchanged) {
    bytes data = pattern(300, 7);
    frompeerudp(4321, 7, data);
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    const ipview &r = out[0];
    EXPECT_EQ(r.dst(), PEERIP);
    // The ports come back swapped, and the length is 308: 8 of header and 300 of data.
    EXPECT_EQ(get16(r.f, r.data()), 7);
    EXPECT_EQ(get16(r.f, r.data() + 2), 4321);
    EXPECT_EQ(get16(r.f, r.data() + 4), 308);
    EXPECT_EQ(std::memcmp(&r.f[r.data() + 8], data.data(), data.size()), 0);
    EXPECT_EQ(pseudosum(OURIP, PEERIP, IPT_UDP, &r.f[r.data()], 308), 0);
}

TEST_F(Udp, TheCommandsAgainstUdpechoOverLoopback) {
    std::string out = runcmd(cmd_udp, {"udp", "127.0.0.1", "16"});
    EXPECT_EQ(out, "udp: sent 16 bytes 127.0.0.1:7 Vemo UDP echo test\n"
                   "udp: rcvd 16 bytes 127.0.0.1:7 Vemo\n");
    EXPECT_EQ(runcmd(cmd_udp, {"udp"}), "usage: udp hostname [len]\n");
    EXPECT_EQ(runcmd(cmd_udp, {"udp", "no.such.host"}), "udp: unknown host no.such.host \n");
    // The xport number is read from the slot, since this test does not fix it.
    EXPECT_EQ(runcmd(cmd_dgstat, {"dgstat"}),
              "Dev=28: lport=   7, fport=   0, mode=011, xport=" +
                  std::to_string(udpslots[0].us_port) + " addr=0.0.0.0\n");
}

}  // namespace
}  // namespace nettest

// A system started without its network (-n) has no buffers: no slot opens,
// so a client fails at once instead of in the first write.
class UdpWithoutNetwork : public vemotest::KernelTest {};

TEST_F(UdpWithoutNetwork, OpenFails) {
    // Sets by hand the state of a system without its network: both pool ids invalid before any
    // open.
    vemo::netpool = vemo::bigpool = -1;
    EXPECT_EQ(vemo::open(vemo::UDPMASTER, nullptr, 0), vemo::SYSERR);
    EXPECT_EQ(vemo::open(vemo::UDPMASTER, "127.0.0.1:161", 0), vemo::SYSERR);
}
