// The libslirp back end on its own: its gateway answers ARP and BOOTP with
// the documented addresses, host port forwards on 127.0.0.1 reach the
// system's address, and the slirp thread sleeps while nothing is due.
// Nothing here leaves the machine: the LAN is restricted and the forwards
// are driven from loopback.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "frames.h"
#include "platform/net/forward.h"
#include "platform/net/link.h"
#include "platform/pc.h"
#include "threadstat.h"

namespace {

using namespace frames;

// ME and GUEST are the sender in the frames these tests build by hand. GUEST is also the address
// that BOOTP hands out first and that host forwards lead to, so most tests can use it without
// asking for an address.
const mac ME{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const ip4 GUEST{10, 0, 2, 15}, GATEWAY{10, 0, 2, 2};

// Each entry of /proc/self/task is the id of one thread of this process, so comparing two
// snapshots names a thread that was started between them.
std::set<int> tasks() {
    std::set<int> out;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            out.insert(std::atoi(e->d_name));
    closedir(d);
    return out;
}

// Only the difference between two readings is of use: it tells how often the thread was switched
// in or out in the meantime.
long switches(int tid) { return ctxt_switches("/proc/self/task/" + std::to_string(tid) + "/status"); }

// A loopback port nobody listens on now.
std::uint16_t free_port(int type) {
    // The port in the address stays 0, which makes bind() pick an unused one, and getsockname()
    // reads back which. The socket is closed before returning so that the back end can bind the
    // same port itself.
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// A test first puts its settings in place, then calls start(), then usually greet(), and reads
// what the back end sends from wire. Members are destroyed in reverse order, wire before l, which
// is why TearDown stops the link while the collector still exists.
class Slirp : public ::testing::Test {
protected:
    // Settings outlive a single test, so the forwards are cleared on both sides of each one; a
    // leftover entry would make the next start() try to bind its host port.
    void SetUp() override { pc::set_setting("forward", ""); }
    void TearDown() override {
        // l is null in a test that makes its own link. It is set but not running after a refused
        // start, so stop() is also called on a link whose start() failed.
        if (l)
            l->stop();
        pc::set_setting("forward", "");
    }
    void start(const std::string &form = "") {
        std::string err;
        l = pc::net::make_slirp(form);
        ASSERT_TRUE(l);
        ASSERT_TRUE(l->start(wire, err)) << err;
    }
    void tx(const bytes &f) { l->send(f.data(), f.size()); }
    // Make the gateway learn our address, as the system's first ARP does.
    void greet() {
        // Waiting for the reply (ARP operation 2) shows that the request has been handled before
        // the test sends anything else.
        tx(arp_request(ME, GUEST, GATEWAY));
        ASSERT_TRUE(wire.wait_for([](const bytes &f) { return is_arp(f, 2); }, 2000));
    }
    std::unique_ptr<pc::net::link> l;
    collector wire;
};

TEST_F(Slirp, TheGatewayAnswersArp) {
    start();
    tx(arp_request(ME, GUEST, GATEWAY));
    bytes r;
    ASSERT_TRUE(wire.wait_for([](const bytes &f) { return is_arp(f, 2); }, 2000, &r));
    // The reply turns the request round: the gateway is now the sender, and the frame goes
    // straight to the asker's MAC instead of to everyone.
    EXPECT_EQ(arp_spa(r), GATEWAY);
    EXPECT_EQ((get<6>(r, 0)), ME);
    EXPECT_EQ(arp_tpa(r), GUEST);
}

// Both forms name the gateway as router and 10.0.2.3 as name server; in
// the restricted one nothing passes them (Restricted.* below).
TEST_F(Slirp, BootpGivesTheFirstAddressTheGatewayAndTheNameServer) {
    for (const char *form : {"", "open"}) {
        SCOPED_TRACE(form);
        // Each form gets its own collector and link, so a reply to the first cannot satisfy the
        // wait for the second. The collector is declared first and therefore outlives the link
        // that writes to it.
        collector fresh;
        std::string err;
        auto link = pc::net::make_slirp(form);
        ASSERT_TRUE(link->start(fresh, err)) << err;
        bytes bp(300, 0);
        bp[0] = 1;   // request
        // Hardware type 1 is Ethernet and the next byte its address length, 6. The address itself
        // goes to offset 28.
        bp[1] = 1;
        bp[2] = 6;
        bp[4] = 0x12, bp[5] = 0x34, bp[6] = 0x56, bp[7] = 0x78;   // xid
        std::memcpy(&bp[28], ME.data(), 6);
        // The four cookie bytes open the option area at offset 236, and 255 ends it at once. With
        // no DHCP message type in it, this is a plain BOOTP request.
        const std::uint8_t cookie[] = {99, 130, 83, 99, 255};
        std::memcpy(&bp[236], cookie, sizeof cookie);
        bytes req = udp_frame(BCAST, ME, ip4{0, 0, 0, 0}, ip4{255, 255, 255, 255}, 68, 67, bp);
        link->send(req.data(), req.size());
        bytes r;
        ASSERT_TRUE(fresh.wait_for(
            [](const bytes &f) { return is_ip(f, 17) && l4_dport(f) == 68; }, 2000, &r));
        link->stop();
        // The 8 skips the UDP header, so b is where the BOOTP message starts. Its options begin at
        // b + 240: 236 fixed bytes and the 4-byte cookie.
        std::size_t b = l4_at(r) + 8;
        ASSERT_GE(r.size(), b + 240);
        EXPECT_EQ(r[b], 2);                                     // a reply
        EXPECT_EQ(get16(r, b + 4), 0x1234);                     // our transaction
        EXPECT_EQ((get<4>(r, b + 16)), GUEST);                  // yiaddr
        EXPECT_EQ((get<6>(r, b + 28)), ME);
        std::map<int, ip4> opt;
        // Options are a tag, a length and a value, except for tag 0, a single padding byte, and
        // 255, the end. Only values of four bytes or more are kept, and of those the first four:
        // with length 4 at i + 1 the value is i + 2 to i + 5 and the next tag is at i + 6.
        for (std::size_t i = b + 240; i + 1 < r.size() && r[i] != 255;)
            if (r[i] == 0) {
                i++;
            } else {
                if (r[i + 1] >= 4 && i + 6 <= r.size())
                    opt[r[i]] = get<4>(r, i + 2);
                i += 2u + r[i + 1];
            }
        // Tag 1 is the subnet mask, 54 the server's identifier, 3 the router and 6 the name
        // server.
        EXPECT_EQ(opt[1], (ip4{255, 255, 255, 0}));
        EXPECT_EQ(opt[54], GATEWAY);
        EXPECT_EQ(opt[3], GATEWAY);
        EXPECT_EQ(opt[6], (ip4{10, 0, 2, 3}));
    }
}

// The restricted LAN's name server refuses at once: the question comes
// back with response code 5 and no answer, from 10.0.2.3 port 53.
TEST_F(Slirp, TheRestrictedNameServerRefusesAtOnce) {
    start();
    greet();
    // The header holds identifier 0x1234, flags 0x0100 (recursion desired) and a count of one
    // question. The question is the name "vemo", type A, class IN: 10 bytes, at offsets 12 to 21.
    bytes q = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
               4, 'v', 'e', 'm', 'o', 0, 0, 1, 0, 1};
    // libslirp's own hosts have the MAC 52:55 followed by their four IPv4 address bytes.
    const mac NSMAC{0x52, 0x55, 10, 0, 2, 3};
    tx(udp_frame(NSMAC, ME, GUEST, ip4{10, 0, 2, 3}, 1055, 53, q));
    bytes r;
    ASSERT_TRUE(wire.wait_for(
        [](const bytes &f) { return is_ip(f, 17) && l4_dport(f) == 1055; }, 2000, &r));
    EXPECT_EQ((get<6>(r, 0)), ME);
    // Offset 26 is the IP source address: 14 bytes of Ethernet header and 12 into the IP header.
    EXPECT_EQ((get<4>(r, 26)), (ip4{10, 0, 2, 3}));
    EXPECT_EQ(ip_dst(r), GUEST);
    EXPECT_EQ(inet_sum(r.data() + 14, 20), 0);     // a valid header checksum
    std::size_t d = l4_at(r) + 8;
    EXPECT_EQ(get16(r, l4_at(r)), 53);
    EXPECT_EQ(get16(r, d), 0x1234);                // the query's identifier
    EXPECT_EQ(r[d + 2], 0x81);                     // a response, recursion desired kept
    EXPECT_EQ(r[d + 3] & 0x0f, 5);                 // refused
    EXPECT_EQ(get16(r, d + 4), 1);
    EXPECT_EQ(get16(r, d + 6), 0);                 // no answers
    EXPECT_EQ(bytes(r.begin() + static_cast<long>(d + 12), r.begin() + static_cast<long>(d) + 22),
              bytes(q.begin() + 12, q.end()));     // the question echoed
}

// dns_refusal is called directly on frames, with no link running. It returns the reply frame, or
// nothing when the frame is not its concern; each refused row departs from the good query in one
// respect.
TEST(DnsRefusal, OnlyWholeQueriesToTheNameServerAreAnswered) {
    const ip4 NS{10, 0, 2, 3};
    bytes q = {0, 7, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'x', 0, 0, 1, 0, 1};
    auto query = [&](ip4 dst, std::uint16_t dport, const bytes &payload) {
        return udp_frame(BCAST, ME, GUEST, dst, 1024, dport, payload);
    };
    bytes answer = q;
    // The top bit of the third byte marks a response, turning 0x01 into 0x81.
    answer[2] |= 0x80;
    bytes truncated = query(NS, 53, q);
    // Only 4 of the 12 DNS header bytes remain, while the IP and UDP lengths still describe the
    // whole query.
    truncated.resize(14 + 20 + 8 + 4);
    bytes lying = query(NS, 53, q);
    lying[14 + 2] = 0x05, lying[14 + 3] = 0xdc;   // IP length 1500, past the frame
    bytes fragment = query(NS, 53, q);
    fragment[14 + 6] = 0x20;                      // more fragments
    struct row {
        const char *what;
        bytes frame;
        bool answered;
    } rows[] = {
        {"a query", query(NS, 53, q), true},
        {"another port", query(NS, 54, q), false},
        {"another address", query(GATEWAY, 53, q), false},
        {"an answer, not a query", query(NS, 53, answer), false},
        {"shorter than a DNS header", query(NS, 53, bytes(11, 0)), false},
        {"cut short", truncated, false},
        {"an IP length past the frame", lying, false},
        {"a fragment", fragment, false},
        {"ARP", arp_request(ME, GUEST, NS), false},
    };
    for (const row &r : rows)
        EXPECT_EQ(pc::net::dns_refusal(r.frame.data(), r.frame.size()).empty(), !r.answered)
            << r.what;
}

// The "slirp tftp" setting names the directory the gateway serves by TFTP,
// and the restricted LAN lets the transfer through.
TEST_F(Slirp, TheGatewayServesTheTftpDirectory) {
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vemo-tftp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, file = dir + "/boot.txt";
    { std::ofstream(file) << "hello from tftp"; }
    // The setting is needed only while start() makes and starts the link. It is cleared right
    // after, because TearDown does not reset it and a failed assertion further down would
    // otherwise leave it to later tests.
    pc::set_setting("slirp tftp", dir.c_str());
    start();
    pc::set_setting("slirp tftp", "");
    greet();
    // A read request is opcode 1, the file name and the transfer mode, each of the two strings
    // ended by a zero byte.
    bytes rrq = {0, 1};
    for (char c : std::string("boot.txt"))
        rrq.push_back(static_cast<std::uint8_t>(c));
    rrq.push_back(0);
    for (char c : std::string("octet"))
        rrq.push_back(static_cast<std::uint8_t>(c));
    rrq.push_back(0);
    const mac GWMAC{0x52, 0x55, 10, 0, 2, 2};
    tx(udp_frame(GWMAC, ME, GUEST, GATEWAY, 2001, 69, rrq));
    bytes r;
    ASSERT_TRUE(wire.wait_for(
        [](const bytes &f) { return is_ip(f, 17) && l4_dport(f) == 2001; }, 2000, &r));
    std::size_t d = l4_at(r) + 8;
    EXPECT_EQ(get16(r, d), 3);          // DATA
    EXPECT_EQ(get16(r, d + 2), 1);      // block 1
    // The file's 15 characters follow the 2-byte opcode and 2-byte block number, hence offsets 4
    // to 19.
    EXPECT_EQ(std::string(r.begin() + static_cast<long>(d) + 4,
                          r.begin() + static_cast<long>(d) + 19),
              "hello from tftp");
    unlink(file.c_str());
    rmdir(dir.c_str());
}

TEST_F(Slirp, HostForwardsOnLoopbackReachTheSystemsAddress) {
    std::uint16_t up = free_port(SOCK_DGRAM), tp = free_port(SOCK_STREAM);
    // The text has the form "udp:5555:7 tcp:2323:23": protocol, host port, then the system's port.
    // It must be set before start(), which opens the host ports.
    pc::set_setting("forward",
                    ("udp:" + std::to_string(up) + ":7 tcp:" + std::to_string(tp) + ":23").c_str());
    start();
    greet();

    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(up);
    ASSERT_EQ(sendto(u, "hello", 5, 0, reinterpret_cast<sockaddr *>(&a), sizeof a), 5);
    bytes r;
    ASSERT_TRUE(wire.wait_for(
        [](const bytes &f) { return is_ip(f, 17) && l4_dport(f) == 7; }, 2000, &r));
    EXPECT_EQ(ip_dst(r), GUEST);
    EXPECT_EQ(std::string(r.begin() + static_cast<long>(l4_at(r)) + 8,
                          r.begin() + static_cast<long>(l4_at(r)) + 13),
              "hello");
    // The system's answer goes back to the host program that asked.
    ip4 from = get<4>(r, 26);
    // The answer must mirror the addresses and ports of the datagram that arrived, as they are
    // what ties it to the host socket that asked.
    std::uint16_t sport = get16(r, l4_at(r));
    tx(udp_frame(get<6>(r, 6), ME, GUEST, from, 7, sport, bytes{'o', 'l', 'l', 'e', 'h'}));
    // Zero-filled and longer than the answer, so the five bytes received end as a C string for the
    // comparison below.
    char back[16] = {};
    // Two seconds at most, so a lost answer fails the test instead of blocking it.
    timeval tv{2, 0};
    setsockopt(u, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_EQ(recv(u, back, sizeof back, 0), 5);
    EXPECT_STREQ(back, "olleh");
    close(u);

    // Non-blocking, so connect() cannot hold up the test. Its result is not looked at: the proof
    // is the SYN that shows up on the wire.
    int t = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    a.sin_port = htons(tp);
    connect(t, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ASSERT_TRUE(wire.wait_for(
        [](const bytes &f) {
            // Byte 13 of the TCP header holds the flags, and 0x02 is SYN.
            return is_ip(f, 6) && l4_dport(f) == 23 && (f[l4_at(f) + 13] & 0x02);
        },
        2000, &r));
    EXPECT_EQ(ip_dst(r), GUEST);
    close(t);
}

TEST_F(Slirp, ABusyHostPortFailsTheStart) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The socket stays open until the end of the test, which keeps the port taken while start()
    // tries to bind it.
    listen(s, 1);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    pc::set_setting("forward", ("tcp:" + std::to_string(ntohs(a.sin_port)) + ":23").c_str());
    l = pc::net::make_slirp("");
    std::string err;
    EXPECT_FALSE(l->start(wire, err));
    // The error has to name the port, so that a user with several forwards can tell which one is
    // busy.
    EXPECT_NE(err.find(std::to_string(ntohs(a.sin_port))), std::string::npos) << err;
    close(s);
}

TEST_F(Slirp, TheThreadSleepsWhileNothingIsDue) {
    // Taken before start(), so the thread id that is new afterwards belongs to the link.
    std::set<int> before = tasks();
    start();
    greet();
    int tid = 0;
    for (int t : tasks())
        if (!before.count(t))
            tid = t;
    ASSERT_NE(tid, 0);
    // Lets the work that follows the ARP exchange settle before the first reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long s0 = switches(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // One switch in three seconds is tolerated. A thread that polled even once a second would make
    // about three and fail.
    EXPECT_LE(switches(tid) - s0, 1) << "the slirp thread woke up with nothing to do";
}

TEST(SlirpForms, OnlyTheOpenFormIsKnown) {
    EXPECT_TRUE(pc::net::make_slirp(""));
    EXPECT_TRUE(pc::net::make_slirp("open"));
    EXPECT_FALSE(pc::net::make_slirp("closed"));
}

// Ports run from 1 to 65535 and must be plain digits: 0, 65536, a sign, a stray letter, an empty
// or extra field and a number too big for 64 bits are all turned down. In those rows the remaining
// columns are not compared.
TEST(Forwards, Parse) {
    struct row {
        const char *text;
        bool ok;
        bool udp;
        int hostport, port;
    } rows[] = {
        {"udp:5555:7", true, true, 5555, 7},   {"tcp:2323:23", true, false, 2323, 23},
        {"tcp:65535:1", true, false, 65535, 1}, {"tcp:0:23", false, false, 0, 0},
        {"tcp:65536:23", false, false, 0, 0},  {"icmp:1:2", false, false, 0, 0},
        {"udp:5555", false, false, 0, 0},      {"udp:5555:", false, false, 0, 0},
        {"udp::7", false, false, 0, 0},        {"udp:55x:7", false, false, 0, 0},
        {"udp:5:7:9", false, false, 0, 0},     {"udp:-5:7", false, false, 0, 0},
        {"udp:99999999999999999999:7", false, false, 0, 0},
    };
    for (const row &r : rows) {
        auto f = pc::net::parse_forward(r.text);
        ASSERT_EQ(f.has_value(), r.ok) << r.text;
        if (f) {
            EXPECT_EQ(f->udp, r.udp) << r.text;
            EXPECT_EQ(f->hostport, r.hostport) << r.text;
            EXPECT_EQ(f->port, r.port) << r.text;
        }
    }
    // Spaces and tabs separate entries and may also lead or trail. One bad entry refuses the whole
    // list, while an empty text is a valid list of none.
    auto all = pc::net::parse_forwards("  udp:1:2\ttcp:3:4 ");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    EXPECT_FALSE(pc::net::parse_forwards("udp:1:2 bad"));
    EXPECT_TRUE(pc::net::parse_forwards("")->empty());
}

}  // namespace

namespace {

// Exactly one of the two results is expected: a link with err left empty, or no link and a reason
// in err. A colon with nothing after it is refused even for "slirp", which is fine without one.
// The links are only made, not started.
TEST(MakeLink, NamesEveryBackEndAndNothingElse) {
    struct row {
        const char *net;
        bool ok;
    } rows[] = {
        {"none", true},     {"slirp", true},  {"slirp:open", true}, {"tap:vemo0", true},
        {"vde:/tmp/sw", true}, {"", false},   {"foo", false},       {"slirp:closed", false},
        {"slirp:", false},  {"tap:", false},  {"vde:", false},      {"none:x", false},
        {"mem", false},     {"tap", false},
    };
    for (const row &r : rows) {
        std::string err;
        auto l = pc::net::make_link(r.net, err);
        EXPECT_EQ(static_cast<bool>(l), r.ok) << r.net;
        EXPECT_EQ(err.empty(), r.ok) << r.net << ": " << err;
    }
}

}  // namespace

namespace {

// The restricted LAN's rule, as a table: only the frames listed pass to
// libslirp, so no test needs to send one that would leave the machine.
TEST(Restricted, OnlyWhatTheGatewayServesAndForwardAnswersPass) {
    // A UDP forward to the system's port 161 and a TCP one to port 23. An answer is recognised by
    // protocol and source port together, so UDP from port 23 does not pass.
    std::vector<pc::net::forward> fwds{{true, 5161, 161}, {false, 2323, 23}};
    auto udp = [](ip4 dst, std::uint16_t sport, std::uint16_t dport) {
        return udp_frame(BCAST, ME, GUEST, dst, sport, dport, bytes{1, 2, 3});
    };
    auto tcp = [](std::uint16_t sport, std::uint8_t flags) {
        // UDP and TCP both start with the two ports, so a UDP frame can be reshaped: its 8-byte
        // header and 12 zero bytes make the 20 bytes of a TCP header. Offset 34 is where that
        // starts, and 0x50 gives its length as five 32-bit words.
        bytes f = udp_frame(BCAST, ME, GUEST, GATEWAY, sport, 40000, bytes(12, 0));
        f[23] = 6;        // protocol TCP (the checksum is not judged)
        f[34 + 12] = 0x50;
        f[34 + 13] = flags;
        return f;
    };
    auto icmp = [&](ip4 dst) {
        // The source port's place becomes the ICMP type and code: 0x0800 is type 8, code 0, an
        // echo request.
        bytes f = udp(dst, 0x0800, 0);
        f[23] = 1;
        return f;
    };
    const ip4 NS{10, 0, 2, 3}, OUT{192, 0, 2, 1}, LANBC{10, 0, 2, 255}, ALLBC{255, 255, 255, 255};
    bytes frag = udp(GATEWAY, 161, 1234);
    // The offset counts units of 8 bytes, so 16 means byte 128 of the datagram. A later fragment
    // has no UDP header, and the bytes where ports would be must not be taken for a forward's
    // answer, though here they read 161.
    frag[20] = 0x00, frag[21] = 0x10;   // fragment offset 16
    struct row {
        const char *what;
        bytes frame;
        bool passes;
    } rows[] = {
        {"ARP", arp_request(ME, GUEST, GATEWAY), true},
        {"BOOTP broadcast", udp(ALLBC, 68, 67), true},
        {"BOOTP to the LAN broadcast", udp(LANBC, 68, 67), true},
        {"BOOTP to the gateway", udp(GATEWAY, 68, 67), true},
        {"TFTP to the gateway", udp(GATEWAY, 3000, 69), true},
        {"ping the gateway", icmp(GATEWAY), true},
        {"a UDP forward's answer", udp(GATEWAY, 161, 50000), true},
        {"a TCP forward's answer", tcp(23, 0x10), true},
        {"a TCP forward's SYN-ACK", tcp(23, 0x12), true},
        {"a new connection from a forwarded port", tcp(23, 0x02), false},
        {"TCP from another port", tcp(1024, 0x10), false},
        {"UDP from a TCP forward's port", udp(GATEWAY, 23, 50000), false},
        {"UDP from another port to the gateway", udp(GATEWAY, 1024, 7), false},
        {"the host's remote-file server", udp(GATEWAY, 2050, 2001), true},
        {"its port at another LAN address", udp(ip4{10, 0, 2, 99}, 2050, 2001), false},
        {"UDP to another LAN address", udp(ip4{10, 0, 2, 99}, 161, 7), false},
        {"UDP to the LAN broadcast", udp(LANBC, 161, 7), false},
        {"DNS to the name server", udp(NS, 1024, 53), false},
        {"ping the name server", icmp(NS), false},
        {"UDP off the LAN", udp(OUT, 161, 53), false},
        {"ping off the LAN", icmp(OUT), false},
        {"host loopback", udp(ip4{127, 0, 0, 1}, 161, 7), false},
        {"a later fragment", frag, false},
        {"IPv6", ether(BCAST, ME, 0x86dd), false},
        {"RARP", ether(BCAST, ME, 0x8035), false},
        {"a header only", ether(BCAST, ME, 0x0800), false},
        {"shorter than a header", bytes(13, 0), false},
    };
    for (const row &r : rows)
        EXPECT_EQ(pc::net::stays_on_lan(r.frame.data(), r.frame.size(), fwds), r.passes) << r.what;
}

}  // namespace
