// TCP against a scripted peer: opens, resets, retransmission, the persist
// timer, reassembly, urgent data, close, the listen queue and bad input.

#include <algorithm>
#include <string>

#include "tcpharness.h"

using namespace vemotest;

namespace {

constexpr std::uint8_t SYN = v::TCPF_SYN, ACK = v::TCPF_ACK, FIN = v::TCPF_FIN, RST = v::TCPF_RST,
                       PSH = v::TCPF_PSH, URG = v::TCPF_URG;

int g_r[8];
int g_dev;
int g_len;
const char *g_spec;
std::string g_text;
std::string g_got;

int opener() {
    g_r[0] = v::open(v::TCPMASTER, g_spec, 0);
    return v::OK;
}
int writer() {
    g_r[1] = v::write(g_dev, g_text.data(), static_cast<int>(g_text.size()));
    return v::OK;
}
int reader() {
    char buf[4096];
    g_r[2] = v::read(g_dev, buf, g_len);
    if (g_r[2] > 0)
        g_got.append(buf, static_cast<std::size_t>(g_r[2]));
    return v::OK;
}
// Reads until the end of the stream or an error, noting every result.
std::vector<int> g_reads;
int drainer() {
    char buf[4096];
    for (int i = 0; i < 64; i++) {
        int r = v::read(g_dev, buf, g_len);
        g_reads.push_back(r);
        if (r > 0)
            g_got.append(buf, static_cast<std::size_t>(r));
        else if (r == 0 || (r != v::TE_URGENT && r != v::TE_NORMAL))
            break;
    }
    return v::OK;
}
int closer() {
    g_r[3] = v::close(g_dev);
    return v::OK;
}
int acceptor() {
    g_r[4] = v::control(g_dev, v::TCPC_GETCONN);
    return v::OK;
}

}  // namespace

class Tcp : public TcpTest {
protected:
    std::uint32_t iss = 0;
    std::uint32_t pseq = 70000;   // the peer's next sequence
    std::uint16_t lport = 0;
    int slot = 0;

    void SetUp() override {
        TcpTest::SetUp();
        for (int &r : g_r)
            r = 12345;
        g_got.clear();
        g_reads.clear();
        g_len = 4096;
    }

    // An active open to PEER:7000 that the peer accepts with window.
    void connect(std::uint16_t window = 4096) {
        g_spec = "10.77.0.1:7000";
        user(opener);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].code, SYN);
        EXPECT_EQ(s[0].dport, 7000);
        EXPECT_EQ(s[0].src, US);
        ASSERT_EQ(s[0].opts.size(), 4u);   // the maximum segment size, 1460
        EXPECT_EQ(s[0].opts, (std::vector<std::uint8_t>{2, 4, 1460 >> 8, 1460 & 0xff}));
        iss = s[0].seq;
        lport = s[0].sport;
        EXPECT_GE(lport, 1);
        EXPECT_LE(lport, 1023);
        inject(from(7000, lport, pseq, iss + 1, SYN | ACK, "", window));
        pseq++;
        slot = g_r[0];
        ASSERT_EQ(slot, v::TCPSLOT0) << "open result";
        auto a = sent();
        ASSERT_GE(a.size(), 1u);
        EXPECT_EQ(a[0].code, ACK);
        EXPECT_EQ(a[0].ack, pseq);
        EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
        g_dev = slot;
    }

    v::tcb &tcb() { return v::tcptab[0]; }

    // A segment from the connected peer.
    tseg peer(std::uint8_t code, std::string data = "", std::uint16_t window = 4096) {
        return from(7000, lport, pseq, tcb().tc_snext, code, std::move(data), window);
    }

    // What a command routine prints when a user process runs it.
    std::string runout(int (*fn)()) {
        output();
        user(fn);
        idle(5);
        return output();
    }
    std::string netstat() {
        return runout(+[] { return v::tcpnetstat(0); });
    }

    void write(const std::string &text) {
        g_text = text;
        user(writer);
    }
};

TEST_F(Tcp, ClosedPortAnswersWithReset) {
    // A SYN: reset with acknowledgement of the SYN, sequence 0.
    inject(from(4000, 5000, 1000, 0, SYN));
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].code, RST | ACK);
    EXPECT_EQ(s[0].seq, 0u);
    EXPECT_EQ(s[0].ack, 1001u);
    EXPECT_EQ(s[0].sport, 5000);
    EXPECT_EQ(s[0].dport, 4000);
    EXPECT_EQ(s[0].dst, PEER);
    // An ACK with data: the reset's sequence is the acknowledgement.
    inject(from(4000, 5000, 1000, 777, ACK | FIN, "abc"));
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].code, RST);
    EXPECT_EQ(s[0].seq, 777u);
    // A reset is never answered.
    inject(from(4000, 5000, 1000, 777, RST | ACK));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(v::tcpInSegs, 3u);
    EXPECT_EQ(v::tcpOutSegs, 2u);
}

TEST_F(Tcp, ActiveOpenRefusedByResetGivesTeReset) {
    g_spec = "10.77.0.1:7000";
    user(opener);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    inject(from(7000, s[0].sport, 0, s[0].seq + 1, RST | ACK));
    EXPECT_EQ(g_r[0], v::TE_RESET);
    EXPECT_STREQ(v::tcperrors[-v::TE_RESET], "connection reset");
    EXPECT_EQ(tcb().tc_state, v::TCPS_FREE);
    EXPECT_EQ(v::tcpAttemptFails, 1u);
    EXPECT_EQ(v::tcpActiveOpens, 1u);
}

TEST_F(Tcp, OpenRefusesBadSpecsAndUnroutedHosts) {
    const char *bad[] = {"10.77.0.1:0", "10.77.0.1", "10.77.0.256:7", "10.77.0:7",
                         "10.77.0.1:7x", "172.31.99.4:80"};   // the last has no route: nothing is sent
    for (const char *b : bad) {
        g_spec = b;
        user(opener);
        EXPECT_EQ(g_r[0], v::SYSERR) << b;
    }
    EXPECT_TRUE(sent().empty());
    for (auto &t : v::tcptab)
        EXPECT_EQ(t.tc_state, v::TCPS_FREE);
    // A server needs a port.
    EXPECT_EQ(v::open(v::TCPMASTER, nullptr, 0), v::SYSERR);
}

TEST_F(Tcp, ThroughARouterTheSegmentSizeIs536) {
    g_spec = "10.99.1.1:25";
    user(opener);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].opts, (std::vector<std::uint8_t>{2, 4, 536 >> 8, 536 & 0xff}));
}

TEST_F(Tcp, DataBothWaysAndTheWindowAdvertised) {
    connect();
    write("hello");
    EXPECT_EQ(g_r[1], 5);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data, "hello");
    EXPECT_EQ(s[0].code, ACK | PSH);
    EXPECT_EQ(s[0].seq, iss + 1);
    inject(peer(ACK | PSH, "world"));
    pseq += 5;
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ack, pseq);
    EXPECT_EQ(s[0].window, 4096 - 5);
    EXPECT_EQ(tcb().tc_suna, iss + 6);   // our data acknowledged by the peer's segment
    EXPECT_EQ(tcb().tc_sbcount, 0);
    user(reader);
    EXPECT_EQ(g_r[2], 5);
    EXPECT_EQ(g_got, "world");
}

// An output event waits in tcpout's port once per kind and connection, so
// no kick is ever refused: a kick lost to a full port once left queued data
// unsent for good (ten connections at once through the echo server).
TEST_F(Tcp, KicksAreNeverRefusedAndDataStillFlows) {
    connect();
    int lock = v::schedlock();   // tcpout takes nothing meanwhile
    for (int round = 0; round < 4; round++)
        for (v::tcb &t : v::tcptab)
            EXPECT_EQ(v::tcpkick(&t), v::OK) << round << " " << v::tcbnum(&t);
    EXPECT_EQ(v::pcount(v::tcpoutport), v::NTCB);
    v::schedunlock(lock);
    sent();
    write("hello");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data, "hello");
    EXPECT_EQ(v::pcount(v::tcpoutport), 0);
}

TEST_F(Tcp, TwelveRetransmissionsCappedAtTwentySecondsThenTimedOut) {
    connect();
    tcb().tc_flags |= v::TF_PROBED;   // the time-outs alone (the probe has its own test)
    write("payload");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    std::uint32_t t0 = s[0].when;
    std::vector<std::uint32_t> gaps;
    std::uint32_t last = t0;
    for (int i = 0; i < 30000 && v::tcptab[0].tc_error == 0; i++) {
        idle(1);
        for (auto &r : sent()) {
            EXPECT_EQ(r.data, "payload");
            EXPECT_EQ(r.seq, iss + 1);
            gaps.push_back(r.when - last);
            last = r.when;
        }
    }
    ASSERT_EQ(gaps.size(), 12u);
    // 5, 10, then 20 seconds each (within a tick of the TCP clock).
    std::uint32_t want[12] = {500, 1000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000};
    for (int i = 0; i < 12; i++) {
        EXPECT_GE(gaps[i], want[i]) << i;
        EXPECT_LE(gaps[i], want[i] + 30) << i;
    }
    EXPECT_EQ(tcb().tc_error, v::TE_TIMEDOUT);
    EXPECT_EQ(v::tcpRetransSegs, 12u);
    EXPECT_EQ(v::tcpCurrEstab, 0u);
    // The user sees the code.
    user(reader);
    EXPECT_EQ(g_r[2], v::TE_TIMEDOUT);
    write("more");
    EXPECT_EQ(g_r[1], v::TE_TIMEDOUT);
    user(closer);
    EXPECT_EQ(g_r[3], v::OK) << tcb().tc_state << " " << tcb().tc_error;
    EXPECT_EQ(tcb().tc_state, v::TCPS_FREE);
}

TEST_F(Tcp, ZeroWindowPersistsUpToSixtySecondsThenResumes) {
    connect(0);
    write("abcdef");
    EXPECT_EQ(g_r[1], 6);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);   // no data into a closed window
    EXPECT_EQ(s[0].data, "");
    EXPECT_EQ(tcb().tc_ostate, v::OS_PERSIST);
    std::vector<std::uint32_t> gaps;
    std::uint32_t last = s[0].when;
    while (gaps.size() < 9) {
        idle(10);
        for (auto &r : sent()) {
            EXPECT_EQ(r.data, "abcdef");   // a probe carries data, whatever the window
            gaps.push_back(r.when - last);
            last = r.when;
        }
    }
    std::uint32_t want[9] = {500, 1000, 2000, 4000, 6000, 6000, 6000, 6000, 6000};
    for (int i = 0; i < 9; i++) {
        EXPECT_GE(gaps[i], want[i]) << i;
        EXPECT_LE(gaps[i], want[i] + 30) << i;
    }
    EXPECT_EQ(tcb().tc_error, 0);
    // The peer opens its window: persisting stops and the data in flight is
    // covered by the retransmission timer again, not by 60-second probes.
    tcb().tc_flags |= v::TF_PROBED;   // (and not by a tail-loss probe here)
    tseg w = peer(ACK, "", 4096);
    w.ack = iss + 1;
    inject(w);
    EXPECT_EQ(tcb().tc_ostate, v::OS_TRANSMIT);
    idle(100);
    auto r = sent();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data, "abcdef");
    EXPECT_LE(r[0].when - last, 6000u);
    // Acknowledged, new data goes at once.
    w = peer(ACK, "", 4096);
    w.ack = iss + 7;
    inject(w);
    write("gh");
    r = sent();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data, "gh");
}

TEST_F(Tcp, OutOfOrderDataAndAnEarlyFinTakeEffectInOrder) {
    connect();
    g_len = 4096;
    user(drainer);
    // Bytes 10..19 with FIN, then 5..9, then 0..4.
    tseg late = peer(ACK | FIN, "KLMNOPQRST");
    late.seq = pseq + 10;
    inject(late);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);   // a duplicate acknowledgement
    EXPECT_EQ(s[0].ack, pseq);
    EXPECT_TRUE(g_reads.empty());
    EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
    tseg mid = peer(ACK, "FGHIJ");
    mid.seq = pseq + 5;
    inject(mid);
    EXPECT_TRUE(g_reads.empty());
    inject(peer(ACK, "ABCDE"));
    EXPECT_EQ(g_got, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(tcb().tc_state, v::TCPS_CLOSEWAIT);
    s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back().ack, pseq + 21);   // data and FIN
    ASSERT_EQ(g_reads.size(), 2u);
    EXPECT_EQ(g_reads[1], 0);   // the end of the stream
}

TEST_F(Tcp, SynOptionsAreSkippedAndTheMssHonoured) {
    g_dev = v::open(v::TCPMASTER, nullptr, 80);
    ASSERT_EQ(g_dev, v::TCPSLOT0);
    tseg syn = from(3333, 80, 900, 0, SYN);
    // MSS 1000, NOP, window scale 7, SACK permitted, timestamps, end.
    syn.opts = {2, 4, 0x03, 0xe8, 1, 3, 3, 7, 4, 2, 8, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    inject(syn);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].code, SYN | ACK);
    EXPECT_EQ(s[0].ack, 901u);
    EXPECT_EQ(s[0].opts, (std::vector<std::uint8_t>{2, 4, 1460 >> 8, 1460 & 0xff}));
    v::tcb &c = v::tcptab[1];
    EXPECT_EQ(c.tc_state, v::TCPS_SYNRCVD);
    EXPECT_EQ(c.tc_smss, 980);   // the announced size less 20
    EXPECT_EQ(v::tcptab[0].tc_smss, 0);   // cleared on the listener
    user(acceptor);
    inject(from(3333, 80, 901, s[0].seq + 1, ACK));
    EXPECT_EQ(g_r[4], v::TCPSLOT0 + 1);
    EXPECT_EQ(c.tc_state, v::TCPS_ESTABLISHED);
    EXPECT_EQ(v::tcpPassiveOpens, 1u);
    EXPECT_EQ(v::tcpCurrEstab, 1u);
}

TEST_F(Tcp, SixthPendingConnectionIsDroppedWithoutReset) {
    g_dev = v::open(v::TCPMASTER, nullptr, 80);
    ASSERT_EQ(g_dev, v::TCPSLOT0);
    for (int i = 0; i < 6; i++) {
        auto port = static_cast<std::uint16_t>(2000 + i);
        inject(from(port, 80, 100, 0, SYN));
        auto s = sent();
        ASSERT_EQ(s.size(), 1u) << i;
        inject(from(port, 80, 101, s[0].seq + 1, ACK));
        EXPECT_TRUE(sent().empty()) << i;   // no reset for the sixth either
    }
    int live = 0;
    for (auto &t : v::tcptab)
        live += t.tc_state == v::TCPS_ESTABLISHED;
    EXPECT_EQ(live, 5);
    EXPECT_EQ(v::pcount(v::tcptab[0].tc_listenq), 5);
    EXPECT_EQ(v::tcpAttemptFails, 1u);
    // The netstat form lists the server.
    std::string out = netstat();
    EXPECT_NE(out.find(" tcp     0    0     80          0.0.0.0      0      LISTEN           37\n"),
              std::string::npos)
        << out;
}

// A SYN-ACK (or data, or an acknowledgement) that finds every buffer taken
// goes out once one is back: nothing is in flight, so no retransmission
// would ever send it, and the peer's repeated SYN only gets an ACK.
void *g_hogged;

TEST_F(Tcp, OutputThatFoundNoBufferGoesOutOnceOneIsBack) {
    g_dev = v::open(v::TCPMASTER, nullptr, 80);
    ASSERT_EQ(g_dev, v::TCPSLOT0);
    std::vector<void *> held;
    while (v::semcount(v::pooltab[v::netpool].bsem) > 1)
        held.push_back(v::trygetbuf(v::netpool));
    // The SYN takes the last buffer; a process above TCP's takes it back the
    // moment the input side frees it, before the output side can.
    int lock = v::schedlock();
    inject(from(2000, 80, 100, 0, SYN));
    g_hogged = nullptr;
    v::resume(v::create(+[] {
        g_hogged = v::getbuf(v::netpool);
        return v::OK;
    }, 1024, 200, "hog", 0));
    v::schedunlock(lock);
    idle(1);
    ASSERT_NE(g_hogged, nullptr);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(v::tcptab[1].tc_state, v::TCPS_SYNRCVD);
    held.push_back(g_hogged);
    for (void *b : held)
        v::freebuf(b);
    idle(3);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].code, SYN | ACK);
    EXPECT_EQ(s[0].ack, 101u);
    inject(from(2000, 80, 101, s[0].seq + 1, ACK));
    EXPECT_EQ(v::pcount(v::tcptab[0].tc_listenq), 1);
}

TEST_F(Tcp, NetstatShowsPortsAbove32767AsThemselves) {
    g_dev = v::open(v::TCPMASTER, nullptr, 40000);
    ASSERT_EQ(g_dev, v::TCPSLOT0);
    inject(from(50000, 40000, 100, 0, SYN));
    ASSERT_EQ(sent().size(), 1u);
    std::string out = netstat();
    EXPECT_NE(out.find(" tcp     0    0  40000        10.77.0.1  50000     SYNRCVD"), std::string::npos)
        << out;
}

TEST_F(Tcp, BufferedReadWaitsForTheLengthAPushOrTheEnd) {
    connect();
    ASSERT_EQ(v::control(slot, v::TCPC_SOPT, v::TF_BUFFER), v::OK);
    EXPECT_EQ(v::control(slot, v::TCPC_SOPT, v::TF_NEEDOUT), v::SYSERR);
    g_len = 100;
    user(reader);
    inject(peer(ACK, std::string(60, 'a')));
    pseq += 60;
    EXPECT_EQ(g_r[2], 12345);   // still waiting
    inject(peer(ACK, std::string(40, 'b')));
    pseq += 40;
    EXPECT_EQ(g_r[2], 100);
    g_r[2] = 12345;
    user(reader);
    inject(peer(ACK | PSH, "pushed"));
    pseq += 6;
    EXPECT_EQ(g_r[2], 6);
    g_r[2] = 12345;
    user(reader);
    inject(peer(ACK, "tail"));
    pseq += 4;
    EXPECT_EQ(g_r[2], 12345);
    inject(peer(ACK | FIN));
    EXPECT_EQ(g_r[2], 4);
    std::string out = netstat();
    EXPECT_NE(out.find("CLOSEWAIT     RB    37\n"), std::string::npos) << out;
}

TEST_F(Tcp, UrgentDataIsReadInUrgentMode) {
    connect();
    g_len = 100;
    inject(peer(ACK, "0123456789"));
    pseq += 10;
    tseg u = peer(ACK | URG, "XYZabc");
    u.urgptr = 3;
    inject(u);
    pseq += 6;
    user(drainer);
    ASSERT_GE(g_reads.size(), 4u);
    EXPECT_EQ(g_reads[0], v::TE_URGENT);
    EXPECT_EQ(g_reads[1], 3);
    EXPECT_EQ(g_reads[2], v::TE_NORMAL);
    EXPECT_EQ(g_got, "XYZ0123456789abc");
    // An urgent pointer past the data takes only the data there is.
    g_got.clear();
    g_reads.clear();
    tseg far = peer(ACK | URG, "QQ");
    far.urgptr = 4000;
    inject(far);
    pseq += 2;
    inject(peer(ACK, "rest"));
    pseq += 4;
    ASSERT_GE(g_reads.size(), 3u);
    EXPECT_EQ(g_reads[0], v::TE_URGENT);
    EXPECT_EQ(g_got.substr(0, 2), "QQ");
    EXPECT_EQ(g_got.find("rest"), 2u);
}

// The urgent mark is the reading process's own: another reader meets the
// urgent data in normal mode too, and a process given the pid of one that
// died in urgent mode starts in normal mode.
TEST_F(Tcp, UrgentModeBelongsToTheReadingProcess) {
    connect();
    g_len = 100;
    tseg u = peer(ACK | URG, "XYZabc");
    u.urgptr = 3;
    inject(u);
    pseq += 6;
    int first = user(reader);
    EXPECT_EQ(g_r[2], v::TE_URGENT);
    g_r[2] = 12345;
    EXPECT_NE(user(reader), first);
    EXPECT_EQ(g_r[2], v::TE_URGENT);
    g_r[2] = 12345;
    v::nextpid = static_cast<std::int16_t>(first);
    ASSERT_EQ(user(reader), first);
    EXPECT_EQ(g_r[2], v::TE_URGENT);
    EXPECT_EQ(g_got, "");
}

TEST_F(Tcp, UrgentWriteGoesFirstWithTheUrgentPointer) {
    connect(4096);
    write("normal");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    // Nothing acknowledged yet: the urgent bytes go at once, ahead.
    g_text = "!!";
    user(+[] {
        g_r[1] = v::control(g_dev, v::TCPC_URGWRITE, reinterpret_cast<v::devarg>("!!"), 2);
        return v::OK;
    });
    EXPECT_EQ(g_r[1], 2);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].code & URG, URG);
    EXPECT_EQ(s[0].urgptr, 2);
    EXPECT_EQ(s[0].data, "!!");
    EXPECT_EQ(s[0].seq, iss + 1 + 6);
    tseg a = peer(ACK);
    a.ack = iss + 1 + 8;
    inject(a);
    EXPECT_EQ(tcb().tc_sbcount, 0);
}

TEST_F(Tcp, CloseSendsTheFinAfterTheLastQueuedByte) {
    connect(1000);
    std::string big(3000, 'x');
    write(big);
    EXPECT_EQ(g_r[1], 3000);
    user(closer);
    EXPECT_EQ(tcb().tc_state, v::TCPS_FINWAIT1);
    std::string got;
    bool fin = false;
    for (int round = 0; round < 20 && !fin; round++) {
        for (auto &s : sent()) {
            EXPECT_FALSE(fin) << "nothing after the FIN";
            EXPECT_EQ(s.seq, iss + 1 + got.size());
            got += s.data;
            if (s.has(FIN)) {
                fin = true;
                EXPECT_EQ(got.size(), 3000u);
            }
        }
        tseg a = peer(ACK, "", 1000);
        a.ack = iss + 1 + static_cast<std::uint32_t>(got.size()) + (fin ? 1 : 0);
        inject(a);
    }
    EXPECT_TRUE(fin);
    EXPECT_EQ(got, big);
    EXPECT_EQ(tcb().tc_state, v::TCPS_FINWAIT2);
    EXPECT_EQ(g_r[3], 0);   // the close has returned
    inject(peer(ACK | FIN));
    EXPECT_EQ(tcb().tc_state, v::TCPS_TIMEWAIT);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ack, pseq + 1);
    idle(2300);   // 120 seconds
    EXPECT_EQ(tcb().tc_state, v::TCPS_FREE);
}

TEST_F(Tcp, PeerClosesFirstThenWeCloseFromCloseWait) {
    connect();
    inject(peer(ACK | FIN));
    pseq++;
    EXPECT_EQ(tcb().tc_state, v::TCPS_CLOSEWAIT);
    user(reader);
    EXPECT_EQ(g_r[2], 0);
    user(closer);
    EXPECT_EQ(tcb().tc_state, v::TCPS_LASTACK);
    auto s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(s.back().has(FIN | ACK));
    EXPECT_EQ(g_r[3], 12345);
    tseg a = peer(ACK);
    a.ack = iss + 2;
    inject(a);
    EXPECT_EQ(g_r[3], 0);
    EXPECT_EQ(tcb().tc_state, v::TCPS_FREE);
    EXPECT_EQ(v::tcpCurrEstab, 0u);
}

TEST_F(Tcp, SimultaneousCloseEndsInTimeWaitAndTheCloseReturns) {
    connect();
    user(closer);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].has(FIN));
    inject(from(7000, lport, pseq, iss + 1, ACK | FIN));   // their FIN crosses ours
    EXPECT_EQ(tcb().tc_state, v::TCPS_CLOSING);
    inject(from(7000, lport, pseq + 1, iss + 2, ACK));
    EXPECT_EQ(tcb().tc_state, v::TCPS_TIMEWAIT);
    EXPECT_EQ(g_r[3], 0);
}

TEST_F(Tcp, ResetMidTransferAbortsReadersAndWriters) {
    connect();
    g_len = 100;
    user(reader);
    inject(peer(RST | ACK));
    EXPECT_EQ(g_r[2], v::TE_RESET);
    EXPECT_EQ(v::tcpEstabResets, 1u);
    EXPECT_EQ(v::tcpCurrEstab, 0u);
    write("x");
    EXPECT_EQ(g_r[1], v::TE_RESET);
    // The aborted connection answers with a reset, and counts nothing twice.
    inject(peer(ACK, "late"));
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].has(RST));
    inject(peer(RST | ACK));
    EXPECT_EQ(v::tcpEstabResets, 1u);
    user(closer);
    EXPECT_EQ(tcb().tc_state, v::TCPS_FREE);
}

TEST_F(Tcp, AWriteOfExactlyTheBufferSizeProceeds) {
    connect(65535);
    g_text = std::string(4096, 'f');
    user(writer);
    EXPECT_EQ(g_r[1], 4096);
    EXPECT_EQ(tcb().tc_sbcount, 4096);
    g_text = std::string(4097, 'g');
    user(writer);
    EXPECT_EQ(g_r[1], v::TE_NOBUFS);
    // A full buffer: the next write waits for room.
    g_text = "h";
    g_r[1] = 12345;
    user(writer);
    EXPECT_EQ(g_r[1], 12345);
    // Acknowledge what arrives until the writer is through.
    std::string got;
    for (int i = 0; i < 20 && got.size() < 4097; i++) {
        for (auto &s : sent())
            got += s.data;
        tseg a = peer(ACK, "", 65535);
        a.ack = iss + 1 + static_cast<std::uint32_t>(got.size());
        inject(a);
    }
    EXPECT_EQ(g_r[1], 1);
    EXPECT_TRUE(got == std::string(4096, 'f') + "h") << got.size();
}

TEST_F(Tcp, SegmentsOutsideTheWindowAndBadChecksumsChangeNothing) {
    connect();
    std::uint32_t rnext = tcb().tc_rnext;
    // Old data and data beyond the window: an acknowledgement, nothing taken.
    tseg old = peer(ACK, "old");
    old.seq = pseq - 100;
    inject(old);
    tseg ahead = peer(ACK, "ahead");
    ahead.seq = pseq + 5000;
    inject(ahead);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    for (auto &a : s) {
        EXPECT_EQ(a.code, ACK);
        EXPECT_EQ(a.ack, rnext);
    }
    EXPECT_EQ(tcb().tc_rbcount, 0);
    // A bad checksum: silently dropped, even a reset.
    g_badsum = true;
    inject(peer(RST | ACK));
    inject(peer(ACK, "data"));
    g_badsum = false;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
    EXPECT_EQ(tcb().tc_rbcount, 0);
    // Headers that lie about their length.
    tseg shortlen = peer(ACK, "xy");
    shortlen.opts = {1, 1, 1, 1};
    inject(shortlen);
    EXPECT_EQ(tcb().tc_rbcount, 2);
}

TEST_F(Tcp, OptionLengthsThatCannotBeWalkedEndTheOptions) {
    g_dev = v::open(v::TCPMASTER, nullptr, 80);
    const std::vector<std::vector<std::uint8_t>> cases = {
        {2, 0, 0, 0},        // MSS of length 0
        {2, 1, 5, 0},        // length 1
        {2, 40, 5, 0},       // past the header
        {1, 1, 1, 2},        // a kind with no length byte
        {2, 3, 0, 0},        // MSS of the wrong length
    };
    std::uint16_t port = 3000;
    for (auto &o : cases) {
        tseg syn = from(port++, 80, 500, 0, SYN);
        syn.opts = o;
        inject(syn);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].code, SYN | ACK);
        EXPECT_EQ(v::tcptab[port - 3000].tc_smss, 1460);
    }
}

TEST_F(Tcp, ASynFloodLeavesAnEstablishedConnectionWorking) {
    connect();
    int server = v::open(v::TCPMASTER, nullptr, 80);
    ASSERT_EQ(server, v::TCPSLOT0 + 1);
    for (int i = 0; i < 40; i++)
        inject(from(static_cast<std::uint16_t>(10000 + i), 80, 5, 0, SYN));
    int synrcvd = 0;
    for (auto &t : v::tcptab)
        synrcvd += t.tc_state == v::TCPS_SYNRCVD;
    EXPECT_EQ(synrcvd, 6);   // every TCB taken
    sent();
    // The connection still carries data both ways.
    write("still");
    inject(peer(ACK | PSH, "here"));
    pseq += 4;
    user(reader);
    EXPECT_EQ(g_got, "here");
    bool wrote = false;
    for (auto &s : sent())
        wrote |= s.data == "still";
    EXPECT_TRUE(wrote);
    // The half-open ones give up after their retransmissions and free their TCBs.
    tseg a = peer(ACK);
    a.ack = iss + 6;
    inject(a);
    for (int i = 0; i < 600; i++) {
        idle(10);
        // keep the real connection alive
    }
    for (int i = 0; i < 300; i++)
        idle(20);
    synrcvd = 0;
    for (auto &t : v::tcptab)
        synrcvd += t.tc_state == v::TCPS_SYNRCVD;
    EXPECT_EQ(synrcvd, 0);
    EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
    EXPECT_GE(v::tcpAttemptFails, 6u);
}

TEST_F(Tcp, TimerQueueListing) {
    auto timerq = +[] { return v::cmd_timerq(1, nullptr); };
    EXPECT_EQ(runout(timerq), "no entries\n");
    connect();
    write("x");
    std::string out = runout(timerq);
    EXPECT_NE(out.find("timeleft  time  port  portlen  msg\n"), std::string::npos) << out;
    EXPECT_NE(out.find("       20    3\n"), std::string::npos) << out;   // EV_RETRANSMIT of TCB 0
}

TEST_F(Tcp, DelayedAcknowledgementWaitsASecondOrRidesOnData) {
    connect();
    ASSERT_EQ(v::control(slot, v::TCPC_SOPT, v::TF_DELACK), v::OK);
    inject(peer(ACK, "abc"));
    pseq += 3;
    EXPECT_TRUE(sent().empty());
    idle(15);   // 82 centiseconds
    EXPECT_TRUE(sent().empty());
    idle(5);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ack, pseq);
    // Without the option the acknowledgement goes at once.
    ASSERT_EQ(v::control(slot, v::TCPC_CLROPT, v::TF_DELACK), v::OK);
    inject(peer(ACK, "de"));
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Tcp, GetcPutcAndTheStatusRecord) {
    connect();
    user(+[] {
        g_r[1] = v::putc(g_dev, 'Q');
        return v::OK;
    });
    EXPECT_EQ(g_r[1], v::OK);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data, "Q");
    inject(peer(ACK, "z"));
    pseq++;
    user(+[] {
        g_r[2] = v::getc(g_dev);
        return v::OK;
    });
    EXPECT_EQ(g_r[2], 'z');
    unsigned char st[26] = {};   // type, addresses, ports, windows, state, tc_suna, 0
    ASSERT_EQ(v::control(slot, v::TCPC_GETSTAT, reinterpret_cast<v::devarg>(st)), v::OK);
    std::int16_t type, state;
    std::uint16_t lp, rp, rwin;
    std::memcpy(&type, st, 2);
    std::memcpy(&lp, st + 6, 2);
    std::memcpy(&rp, st + 12, 2);
    std::memcpy(&rwin, st + 14, 2);
    std::memcpy(&state, st + 18, 2);
    EXPECT_EQ(type, v::TT_CONN);
    EXPECT_EQ(std::memcmp(st + 2, US.b, 4), 0);
    EXPECT_EQ(lp, lport);
    EXPECT_EQ(std::memcmp(st + 8, PEER.b, 4), 0);
    EXPECT_EQ(rp, 7000);
    EXPECT_EQ(rwin, 4096);
    EXPECT_EQ(state, v::TCPS_ESTABLISHED);
    EXPECT_EQ(v::control(slot, 99), v::SYSERR);
    EXPECT_EQ(v::control(slot, v::TCPC_GETCONN), v::SYSERR);   // not a server
    EXPECT_EQ(v::control(v::TCPMASTER, v::TCPC_SETLQ, 3), v::OK);
    EXPECT_EQ(v::tcplqdefault, 3);
    EXPECT_EQ(v::control(v::TCPMASTER, v::TCPC_GETCONN, 3), v::SYSERR);
    // At the end of the stream getc gives EOF.
    inject(peer(ACK | FIN));
    user(+[] {
        g_r[2] = v::getc(g_dev);
        return v::OK;
    });
    EXPECT_EQ(g_r[2], v::EOF);
}

TEST_F(Tcp, LocalPortsWrapFrom1023To1AndSkipThoseInUse) {
    for (int p : {1023, 1, 2})
        ASSERT_GE(v::open(v::TCPMASTER, nullptr, p), v::TCPSLOT0);
    v::tcplastport = 1022;
    g_spec = "10.77.0.1:7000";
    user(opener);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].sport, 3);
    EXPECT_EQ(v::tcplastport, 3);
    // A given local port is refused only for the very same connection.
    inject(from(7000, 3, 10, s[0].seq + 1, SYN | ACK));
    ASSERT_EQ(g_r[0], v::TCPSLOT0 + 3);
    sent();
    user(+[] {
        g_r[0] = v::open(v::TCPMASTER, "10.77.0.1:7000", 3);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::SYSERR);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Tcp, TcpcDiscardsConnectionsAndServers) {
    connect();
    inject(peer(ACK | FIN));   // CLOSEWAIT: discarded without a close
    pseq++;
    int server = v::open(v::TCPMASTER, nullptr, 80);
    ASSERT_EQ(server, v::TCPSLOT0 + 1);
    static char a0[] = "tcpc", a1[] = "37", a2[] = "38", a3[] = "12";
    EXPECT_EQ(runout(+[] {
                  char *argv[] = {a0, nullptr};
                  return v::cmd_tcpc(1, argv);
              }),
              "usage: tcpc devnum\n");
    runout(+[] {
        char *argv[] = {a0, a3, nullptr};
        return v::cmd_tcpc(2, argv);
    });
    runout(+[] {
        char *argv[] = {a0, a1, nullptr};
        return v::cmd_tcpc(2, argv);
    });
    EXPECT_EQ(v::tcptab[0].tc_state, v::TCPS_FREE);
    EXPECT_EQ(v::tcpCurrEstab, 0u);
    EXPECT_EQ(v::tcptab[1].tc_state, v::TCPS_LISTEN);
    runout(+[] {
        char *argv[] = {a0, a2, nullptr};
        return v::cmd_tcpc(2, argv);
    });
    EXPECT_EQ(v::tcptab[1].tc_state, v::TCPS_FREE);
}

TEST_F(Tcp, SlotsAreCountedAndAFreedSlotHoldsNoReference) {
    EXPECT_EQ(v::devtable[v::TCPSLOT0].refct, 0);
    connect();
    EXPECT_EQ(v::devtable[slot].refct, 1);   // the open's reference
    inject(peer(ACK | FIN));                 // CLOSE-WAIT: tcpc frees it without a close
    pseq++;
    static char a0[] = "tcpc", a1[] = "37";
    runout(+[] {
        char *argv[] = {a0, a1, nullptr};
        return v::cmd_tcpc(2, argv);
    });
    ASSERT_EQ(tcb().tc_state, v::TCPS_FREE);
    EXPECT_EQ(v::devtable[slot].refct, 0);
    // The slot's next connection: its one close sends the FIN.
    sent();   // what the discard sent
    pseq += 1000;
    connect();
    user(closer);
    EXPECT_EQ(tcb().tc_state, v::TCPS_FINWAIT1);
    auto s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(s.back().has(FIN));
}

TEST_F(Tcp, ASmallerListenQueueTakesEffectOnTheServer) {
    g_dev = v::open(v::TCPMASTER, nullptr, 80);
    ASSERT_EQ(v::control(g_dev, v::TCPC_SETLQ, 1), v::OK);
    for (int i = 0; i < 2; i++) {
        auto port = static_cast<std::uint16_t>(2000 + i);
        inject(from(port, 80, 100, 0, SYN));
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        inject(from(port, 80, 101, s[0].seq + 1, ACK));
    }
    EXPECT_EQ(v::pcount(v::tcptab[0].tc_listenq), 1);
    EXPECT_EQ(v::tcpAttemptFails, 1u);
    user(acceptor);
    EXPECT_EQ(g_r[4], v::TCPSLOT0 + 1);
    // Closing the server frees it; a waiting accept fails.
    user(acceptor);
    user(closer);
    EXPECT_EQ(g_r[3], v::OK);
    EXPECT_EQ(g_r[4], v::SYSERR);
    EXPECT_EQ(v::tcptab[0].tc_state, v::TCPS_FREE);
}

TEST_F(Tcp, SimultaneousOpenReachesEstablished) {
    g_spec = "10.77.0.1:7000";
    user(opener);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    iss = s[0].seq;
    lport = s[0].sport;
    // Their SYN crosses ours.
    inject(from(7000, lport, pseq, 0, SYN));
    EXPECT_EQ(tcb().tc_state, v::TCPS_SYNRCVD);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ack, pseq + 1);
    // Our SYN, retransmitted, carries the acknowledgement.
    idle(100);
    s = sent();
    ASSERT_GE(s.size(), 1u);
    EXPECT_EQ(s[0].code, SYN | ACK);
    EXPECT_EQ(s[0].seq, iss);
    inject(from(7000, lport, pseq + 1, iss + 1, ACK));
    EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
    EXPECT_EQ(g_r[0], v::TCPSLOT0);
}

// The receive window re-opens in steps of min(half the buffer, the segment
// size) as the reader drains it; smaller growth is not advertised.
TEST_F(Tcp, TheWindowReopensInStepsAsTheReaderDrains) {
    connect();
    for (int n : {1460, 1460, 1176}) {
        inject(peer(ACK, std::string(static_cast<std::size_t>(n), 'd')));
        pseq += static_cast<std::uint32_t>(n);
    }
    auto s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back().window, 0);
    g_len = 1000;
    user(reader);
    EXPECT_EQ(g_r[2], 1000);
    EXPECT_TRUE(sent().empty());   // 1000 bytes free: less than a segment
    user(reader);
    s = sent();
    ASSERT_EQ(s.size(), 1u);   // 2000 free: the window update
    EXPECT_EQ(s[0].window, 2000);
    EXPECT_EQ(s[0].ack, pseq);
}

// Every segment the connection does not accept, but a reset, gets an
// acknowledgement: an empty one from before the window (a probe of a
// closed window) and one byte into a closed window alike.
TEST_F(Tcp, ProbesAndOtherUnacceptableSegmentsAreAnswered) {
    connect();
    tseg probe = peer(ACK);
    probe.seq = pseq - 1;
    inject(probe);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ack, pseq);
    EXPECT_EQ(s[0].window, 4096);
    for (int n : {1460, 1460, 1176}) {
        inject(peer(ACK, std::string(static_cast<std::size_t>(n), 'f')));
        pseq += static_cast<std::uint32_t>(n);
    }
    sent();
    inject(peer(ACK, "x"));   // a probe with a byte, into the closed window
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ack, pseq);
    EXPECT_EQ(s[0].window, 0);
    tseg rst = peer(RST);
    rst.seq = pseq + 10000;   // outside the window: dropped without an answer
    inject(rst);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
}

// A reset ends a connection only at exactly the next sequence expected; one
// elsewhere in the window, and any SYN, gets a challenge acknowledgement.
TEST_F(Tcp, OnlyAnExactResetEndsTheConnection) {
    connect();
    struct {
        std::uint8_t code;
        std::uint32_t off;
    } doubtful[] = {{RST, 100}, {RST | ACK, 1}, {SYN, 0}, {SYN | ACK, 50}};
    for (auto &d : doubtful) {
        tseg x = peer(d.code);
        x.seq = pseq + d.off;
        inject(x);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u) << int(d.code) << " " << d.off;
        EXPECT_EQ(s[0].code, ACK);
        EXPECT_EQ(s[0].ack, pseq);
        EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
    }
    EXPECT_EQ(v::tcpEstabResets, 0u);
    inject(peer(RST));
    EXPECT_EQ(tcb().tc_error, v::TE_RESET);
    EXPECT_EQ(v::tcpEstabResets, 1u);
}

// A close that leaves received data unread resets the connection at once.
TEST_F(Tcp, CloseWithUnreadDataResets) {
    connect();
    inject(peer(ACK, "never read"));
    pseq += 10;
    sent();
    user(closer);
    EXPECT_EQ(g_r[3], v::OK);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].has(RST | ACK));
    EXPECT_EQ(s[0].seq, iss + 1);
    EXPECT_EQ(s[0].ack, pseq);
    EXPECT_EQ(tcb().tc_state, v::TCPS_FREE);
    EXPECT_EQ(v::tcpCurrEstab, 0u);
}

// After our close nobody reads: new data is answered with a reset and ends
// the connection; a peer that never sends its FIN holds FIN-WAIT-2 for 120 s.
TEST_F(Tcp, FinWait2EndsOnNewDataOrAfterItsLimit) {
    for (bool data : {true, false}) {
        pseq = 70000;
        connect();
        user(closer);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_TRUE(s[0].has(FIN));
        tseg a = peer(ACK);
        a.ack = iss + 2;
        inject(a);
        EXPECT_EQ(tcb().tc_state, v::TCPS_FINWAIT2);
        if (data) {
            inject(peer(ACK, "too late"));
            s = sent();
            ASSERT_EQ(s.size(), 1u);
            EXPECT_TRUE(s[0].has(RST));
        } else {
            idle(2100);   // a little less than 120 s
            EXPECT_EQ(tcb().tc_state, v::TCPS_FINWAIT2);
            idle(300);
        }
        EXPECT_EQ(tcb().tc_state, v::TCPS_FREE) << data;
        sent();
    }
}

// A SYN that finds the table full recycles the oldest half-open connection,
// never an established one; a half-open one gives up after four SYN+ACK
// retransmissions.
TEST_F(Tcp, SynsRecycleTheOldestHalfOpenConnection) {
    connect();
    ASSERT_EQ(v::open(v::TCPMASTER, nullptr, 80), v::TCPSLOT0 + 1);
    for (int i = 0; i < 8; i++)
        inject(from(static_cast<std::uint16_t>(20000 + i), 80, 5, 0, SYN));
    std::vector<int> ports;
    for (auto &t : v::tcptab)
        if (t.tc_state == v::TCPS_SYNRCVD)
            ports.push_back(t.tc_rport);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{20002, 20003, 20004, 20005, 20006, 20007}));
    EXPECT_EQ(tcb().tc_state, v::TCPS_ESTABLISHED);
    // Keep the real connection's data acknowledged; count the SYN+ACKs of one.
    sent();
    int synacks = 0;
    for (int i = 0; i < 2000; i++) {
        idle(10);
        for (auto &s : sent())
            synacks += s.dport == 20007 && s.has(SYN | ACK);
    }
    EXPECT_EQ(synacks, v::TCP_SYNRETRIES);
    for (auto &t : v::tcptab)
        EXPECT_NE(t.tc_state, v::TCPS_SYNRCVD);
}

// Duplicate acknowledgements repair a loss at once: three of them, or with
// fewer segments in flight and nothing new to send, one less than in flight
// (early retransmit); the acknowledgement of the whole flight ends recovery.
class TcpFast : public Tcp {
protected:
    void TearDown() override {
        v::tcpbufsize = v::TCPSBS;
        Tcp::TearDown();
    }
    void lose(int bufsize, int bytes, int dups) {
        v::tcpbufsize = bufsize;
        connect(static_cast<std::uint16_t>(bufsize));
        tcb().tc_cwnd = 60000;
        write(std::string(static_cast<std::size_t>(bytes), 'z'));
        int total = 0;
        for (auto &x : sent())
            total += static_cast<int>(x.data.size());
        ASSERT_EQ(total, bytes);
        std::uint32_t before = v::tcpRetransSegs;
        tseg dup = peer(ACK, "", static_cast<std::uint16_t>(bufsize));
        dup.ack = iss + 1;
        for (int i = 1; i < dups; i++) {
            inject(dup);
            EXPECT_TRUE(sent().empty()) << i;
        }
        inject(dup);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].seq, iss + 1);
        EXPECT_EQ(s[0].data.size(), 1460u);
        EXPECT_EQ(v::tcpRetransSegs, before + 1);
        EXPECT_TRUE(tcb().tc_flags & v::TF_FASTREC);
        dup.ack = iss + 1 + static_cast<std::uint32_t>(bytes);
        inject(dup);
        EXPECT_FALSE(tcb().tc_flags & v::TF_FASTREC);
        EXPECT_EQ(tcb().tc_sbcount, 0);
    }
};

TEST_F(TcpFast, ThreeDuplicateAcknowledgementsRetransmitAtOnce) { lose(16384, 8760, 3); }
TEST_F(TcpFast, ThreeSegmentsInFlightRetransmitAfterTwoDuplicates) { lose(4096, 4096, 2); }

// The round trip of a timed segment sets the time-out to SRTT + 4 RTTVAR,
// kept above the floor; a retransmitted segment is never timed (Karn).
TEST_F(Tcp, RoundTripSetsTheTimeoutAndRetransmissionsAreNotTimed) {
    v::tcpminrxt = 200;
    connect();
    EXPECT_EQ(tcb().tc_rexmt, 200);   // a round trip of 0 gives the floor
    tcb().tc_flags |= v::TF_PROBED;   // no tail-loss probe to cancel the timing
    write("x");
    sent();
    idle(18);   // about a second
    std::uint32_t rtt = v::tcpclock - tcb().tc_rttime;
    tseg a = peer(ACK);
    a.ack = iss + 2;
    inject(a);
    EXPECT_EQ(tcb().tc_srt, static_cast<std::int16_t>(8 * rtt));
    EXPECT_EQ(tcb().tc_rtde, static_cast<std::int16_t>(2 * rtt));
    EXPECT_EQ(tcb().tc_rexmt, static_cast<std::int16_t>(3 * rtt));
    std::int16_t srt = tcb().tc_srt;
    tcb().tc_flags |= v::TF_PROBED;
    write("y");
    sent();
    int rexmts = 0;
    for (int i = 0; i < 200 && rexmts == 0; i++) {
        idle(1);
        rexmts += static_cast<int>(sent().size());
    }
    EXPECT_EQ(rexmts, 1);
    a.ack = iss + 3;
    inject(a);
    EXPECT_EQ(tcb().tc_srt, srt);
    v::tcpminrxt = v::TCP_MINRXT;
}

// The settings take whole numbers within their ranges; anything else keeps
// the default.
TEST_F(Tcp, BufferAndTimeoutSettings) {
    struct {
        const char *buf, *rto;
        int wantbuf, wantrto;
    } cases[] = {{"", "", 4096, 500},          {"16384", "20", 16384, 20},
                 {"100000", "5", 65520, 20},    {"512", "900", 1024, 500},
                 {"lots", "20cs", 4096, 500}};
    for (auto &c : cases) {
        pc::set_setting("tcp buffer size", c.buf);
        pc::set_setting("tcp minimum rto", c.rto);
        v::tcpsettings();
        EXPECT_EQ(v::tcpbufsize, c.wantbuf) << c.buf;
        EXPECT_EQ(v::tcpminrxt, c.wantrto) << c.rto;
    }
    pc::set_setting("tcp buffer size", "");
    pc::set_setting("tcp minimum rto", "");
    v::tcpsettings();
}

// A flight whose tail is lost is probed after two round trips (a delayed
// acknowledgement more for a lone segment): its last segment goes again
// long before the time-out, once per flight.
TEST_F(Tcp, TheTailOfAFlightIsProbedBeforeTheTimeout) {
    connect();
    write("payload");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    std::uint32_t t0 = s[0].when;
    std::vector<tseg> again;
    for (int i = 0; i < 200 && again.size() < 2; i++) {
        idle(1);
        for (auto &r : sent())
            again.push_back(r);
    }
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].data, "payload");
    EXPECT_EQ(again[0].seq, iss + 1);
    EXPECT_LE(again[0].when - t0, static_cast<std::uint32_t>(v::TCP_PROBEMIN + 20 + 22));
    EXPECT_GE(again[1].when - t0, 500u);   // then the time-out, as before
    EXPECT_EQ(v::tcpRetransSegs, 2u);
}
