// TCP over the real stack: connections through the local pseudo-interface
// and segments on the in-memory wire, network start-up included.

#include <string>

#include "net/tcp.h"
#include "nettest.h"

using namespace nettest;
namespace v = vemo;

namespace {

// Moves 200000 bytes through a connection between kernel processes that share descriptors, data
// and results in globals, since their bodies take no arguments; then answers one hand-built
// segment on the wire. SetUp fills g_res with 12345, so a slot still holding that has no result
// yet. The server must be open before connector runs, and g_client set before the reader and
// writer start.
constexpr int NBYTES = 200000;
std::string g_out, g_back, g_srvgot;
int g_server, g_conn, g_client;
int g_res[8];

// The i / 251 term keeps the pattern from repeating every 256 bytes: at(0) is 0 but at(256) is 1,
// so a shifted block shows up.
char at(int i) { return static_cast<char>((i * 7 + i / 251) & 0xff); }

// The server: accept one connection, echo it, close when the peer does.
int echoserver() {
    g_conn = v::control(g_server, v::TCPC_GETCONN);
    char buf[1500];
    for (;;) {
        int n = v::read(g_conn, buf, sizeof buf);
        // Zero is the peer's end of data, a negative value an error; g_res[0] keeps which.
        if (n <= 0) {
            g_res[0] = n;
            break;
        }
        g_srvgot.append(buf, static_cast<std::size_t>(n));
        int w = v::write(g_conn, buf, n);
        if (w != n) {
            g_res[1] = w;
            break;
        }
    }
    g_res[2] = v::close(g_conn);
    return v::OK;
}

int clientwriter() {
    for (int i = 0; i < NBYTES;) {
        int n = NBYTES - i < 1000 ? NBYTES - i : 1000;
        int w = v::write(g_client, g_out.data() + i, n);
        if (w != n) {
            g_res[3] = w;
            return v::OK;
        }
        i += n;
    }
    g_res[3] = NBYTES;
    return v::OK;
}

// Closes only once the whole echo is back: the writer shares g_client, and this close is what ends
// the server's read loop.
int clientreader() {
    char buf[2048];
    while (static_cast<int>(g_back.size()) < NBYTES) {
        int n = v::read(g_client, buf, sizeof buf);
        if (n <= 0) {
            g_res[4] = n;
            return v::OK;
        }
        g_back.append(buf, static_cast<std::size_t>(n));
    }
    g_res[4] = static_cast<int>(g_back.size());
    g_res[5] = v::close(g_client);
    return v::OK;
}

int connector() {
    g_client = v::open(v::TCPMASTER, "10.77.0.2:9000", 0);
    return v::OK;
}

}  // namespace

class TcpStack : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        g_out.clear();
        g_back.clear();
        g_srvgot.clear();
        for (int &r : g_res)
            r = 12345;
    }
    static int run(int (*fn)()) {
        int pid = v::create(fn, 8192, 20, "user", 0);
        v::resume(pid);
        return pid;
    }
};

TEST_F(TcpStack, LoopbackEchoIsByteExactAndClosesGracefully) {
    for (int i = 0; i < NBYTES; i++)
        g_out += at(i);
    g_server = v::open(v::TCPMASTER, nullptr, 9000);
    ASSERT_GE(g_server, v::TCPSLOT0);
    run(echoserver);
    run(connector);
    settle();
    ASSERT_GE(g_client, v::TCPSLOT0);
    run(clientreader);
    run(clientwriter);
    // The wait is bounded, so a stalled transfer fails the checks below instead of hanging the
    // test.
    for (int i = 0; i < 2000 && g_res[5] == 12345; i++)
        idle(1);
    EXPECT_EQ(g_res[3], NBYTES);
    EXPECT_EQ(g_res[4], NBYTES);
    EXPECT_TRUE(g_back == g_out) << g_back.size();
    EXPECT_EQ(g_res[5], 0);   // our close: the FIN acknowledged
    // The server closes only after seeing our end, so its result can come later than the client's.
    for (int i = 0; i < 200 && g_res[2] == 12345; i++)
        idle(1);
    EXPECT_EQ(g_res[0], 0);   // the server saw the end
    EXPECT_EQ(g_res[2], 0);
    EXPECT_EQ(v::tcpRetransSegs, 0u);
    // The client's side waits in TIME-WAIT, then is freed.
    int timewait = 0;
    for (auto &t : v::tcptab)
        timewait += t.tc_state == v::TCPS_TIMEWAIT;
    EXPECT_EQ(timewait, 1);
    seconds(125);
    int live = 0;
    for (auto &t : v::tcptab)   // the start-up's finger and echo servers aside
        live += t.tc_state != v::TCPS_FREE && (t.tc_type != v::TT_SERVER || t.tc_lport == 9000);
    EXPECT_EQ(live, 1);   // the server alone
    EXPECT_EQ(v::close(g_server), v::OK);
}

TEST_F(TcpStack, ASynFromTheWireToAClosedPortGetsAResetFrame) {
    learnpeer();
    bytes t(20);
    put16(t, 0, 4444);
    put16(t, 2, 23);
    t[7] = 9;   // sequence 9
    // The header length sits in the high four bits: 5 words, 20 bytes, no options.
    t[12] = 5 << 4;
    t[13] = v::TCPF_SYN;
    put16(t, 14, 1000);
    // Summed while bytes 16 and 17 are still zero, then copied in without a byte swap.
    std::uint16_t s = v::pseudosum(PEERIP, OURIP, 6, t.data(), 20);
    std::memcpy(&t[16], &s, 2);
    frompeer(ipdgram(PEERIP, OURIP, 6, t));
    auto out = sentip();
    ASSERT_EQ(out.size(), 1u);
    const ipview &r = out[0];
    EXPECT_EQ(r.proto(), 6);
    EXPECT_EQ(r.src(), OURIP);
    EXPECT_EQ(r.dst(), PEERIP);
    EXPECT_TRUE(r.cksumok());
    std::size_t d = r.data();
    EXPECT_EQ(get16(r.f, d), 23);
    EXPECT_EQ(get16(r.f, d + 2), 4444);
    EXPECT_EQ(r.f[d + 13], v::TCPF_RST | v::TCPF_ACK);
    // The SYN itself takes one sequence number, so 9 is acknowledged as 10.
    EXPECT_EQ(get16(r.f, d + 10), 10);   // low half of the acknowledgement
    // Summing a segment together with its own correct checksum gives 0.
    EXPECT_EQ(v::pseudosum(OURIP, PEERIP, 6, &r.f[d], r.total() - 20), 0);
}
