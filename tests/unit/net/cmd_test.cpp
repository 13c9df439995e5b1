// cmd_test.cpp - the network commands' forms and messages: arp, ifstat,
// netstat, ping, conf, blast.

#include <algorithm>

#include "nettest.h"

namespace nettest {
namespace {

using namespace vemo;

// Each test here runs a command as a process through runcmd and compares the console text it
// returns, or a part of it, with what is expected. The fixture boots a new network every time, so
// interface counters start from a known state and the tests can give exact figures. Where a
// command needs the peer's hardware address, learnpeer first puts one ARP exchange on the wire and
// empties the list of sent frames. Frames a command sends stay on the in-memory wire until sent or
// sentip takes them.
class NetCmd : public NetTest {};

TEST_F(NetCmd, IfstatForms) {
    EXPECT_EQ(runcmd(cmd_ifstat, {"ifstat", "0"}), "Local interface state: UP\n");
    EXPECT_EQ(runcmd(cmd_ifstat, {"ifstat", "2"}), "ifstat: illegal interface (0-1)\n");
    EXPECT_EQ(runcmd(cmd_ifstat, {"ifstat"}), "usage: ifstat <interface number>\n");
    EXPECT_EQ(runcmd(cmd_ifstat, {"ifstat", "1"}),
              "ec0: state=1<UP>\n"
              // Start-up named the interface; without a name server, the
              // default name.
              "IP 10.77.0.2 NAME \"VEMO\"\n"
              "MASK ffffff00 BROADCAST 10.77.0.0\n"
              "MTU 1500 HADDR 52:54:0:12:34:56 HBCAST ff:ff:ff:ff:ff:ff\n"
              "inq " + std::to_string(eth1().if_ipq) + "\n");
}

// The figures come from learnpeer's single exchange. The ARP request arrives as one broadcast of
// 42 bytes (14 of Ethernet header and 28 of ARP), and the reply leaves as one unicast frame padded
// to the 60-byte minimum.
TEST_F(NetCmd, NetstatInterfaceTable) {
    learnpeer();
    std::string out = runcmd(cmd_netstat, {"netstat", "i"});
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "NIF     In    Brc  Bytes Errors  Unpro   Disc    Out    Brc  Bytes   Disc\n");
    EXPECT_NE(out.find("\n  1      0      1     42      0      0      0      1      0     60      0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" EC     In    Out   Ints   Over   Spur\n  0      0      0      1      0      0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(runcmd(cmd_netstat, {"netstat", "x"}), "usage: netstat [i]\n");
    EXPECT_EQ(runcmd(cmd_netstat, {"netstat", "i", "x"}), "usage: netstat [i]\n");
}

TEST_F(NetCmd, ArpShowsEachEntry) {
    learnpeer();
    EXPECT_EQ(runcmd(cmd_arp, {"arp"}),
              "RESOLVED 10.77.0.1 02:00:00:00:00:1  hw 1 pr 800 inum 1 ttl 600 s\n");
    EXPECT_EQ(runcmd(cmd_arp, {"arp", "x"}), "usage: arp\n");
}

TEST_F(NetCmd, PingToAHostThatNeverAnswers) {
    // Without the peer's address the echo requests would have to wait for ARP and would not appear
    // on the wire as ten IP frames.
    learnpeer();
    std::uint32_t start = tickcount;
    std::string out = runcmd(cmd_ping, {"ping", "10.77.0.1", "57"});
    EXPECT_EQ(out, "received 0/10 packets (100 % loss)\n");
    // The bound works out at 5490, or 549 for each of the ten requests. Only a lower limit is
    // checked, since scheduling may add to the wait.
    EXPECT_GE(tickcount - start, 10u * 100 * 549 / 100);
    // Ten requests of 58 data bytes each (57 rounded up to even).
    auto ips = sentip();
    ASSERT_EQ(ips.size(), 10u);
    for (std::size_t i = 0; i < ips.size(); i++) {
        EXPECT_EQ(ips[i].total(), 20 + 8 + 58);
        EXPECT_EQ(ips[i].f[ips[i].data()], ICT_ECHORQ);
        EXPECT_EQ(ips[i].f[ips[i].data() + 6], i);   // the sequence, low byte first
    }
    // Unanswered requests must not keep their buffers.
    EXPECT_EQ(freebufs(bigpool), BIGBUFS);
    EXPECT_EQ(runcmd(cmd_ping, {"ping"}), "usage: ping host [size]\n");
    EXPECT_EQ(runcmd(cmd_ping, {"ping", "nowhere"}), "ping: couldn't resolve nowhere\n");
}

TEST_F(NetCmd, PingAnsweredThroughLoopback) {
    // With no size given, 56 data bytes and the 8-byte ICMP header make the 64 octets reported.
    std::string out = runcmd(cmd_ping, {"ping", "127.0.0.1"});
    EXPECT_NE(out.find("64 octets from 127.0.0.1: icmp_seq 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("64 octets from 127.0.0.1: icmp_seq 9\n"), std::string::npos) << out;
    EXPECT_NE(out.find("received 10/10 packets (0 % loss)\n"), std::string::npos) << out;
}

TEST_F(NetCmd, ConfWithTheCardsFigures) {
    EXPECT_EQ(runcmd(cmd_conf, {"conf"}),
              "Identification\n"
              "    Vemo version:     IBM PC VEMO 7.9\n"
              "    Ethernet address: 52:54:00:12:34:56\n"
              "    IP address:       10.77.0.2\n"
              "    Domain name:      UNKNOWN\n"
              "\nTable sizes\n"
              "    Number of processes:   64\n"
              "    Number of semaphores:  128\n"
              "    Number of devices:     62\n"
              "\nNetwork information\n"
              "    Remote file server: 10.0.2.2:2001 (UNKNOWN)\n"
              "    Domain name server: 0.0.0.0:53 (UNKNOWN)\n");
}

TEST_F(NetCmd, BlastSendsItsFramesThroughTheCard) {
    std::string out = runcmd(cmd_blast, {"blast", "25", "100"});
    // The number printed varies, so the test only asks that the first character that is not a
    // digit is the last one, the newline.
    EXPECT_EQ(out.find_first_not_of("0123456789"), out.size() - 1) << out;
    auto frames = sent();
    ASSERT_EQ(frames.size(), 25u);
    for (auto &f : frames) {
        EXPECT_EQ(f.size(), 100u);
        EXPECT_EQ(std::memcmp(&f[6], OURMAC, 6), 0);
        EXPECT_EQ(get16(f, 12), PT_IP);
    }
    EXPECT_EQ(freebufs(netpool), NETBUFS);
    EXPECT_EQ(runcmd(cmd_blast, {"blast", "1", "2", "3"}), "blast: too many arguments\n");
}

TEST_F(NetCmd, StatusWritesItsLineIntoTheWindowsTopRow) {
    learnpeer();
    static char words[2][8] = {"status", "9"};
    static char *argv[] = {words[0], words[1], nullptr};
    // This process keeps running until it is killed, so runcmd, which waits for the command to
    // end, cannot be used. The argument arrays are static and remain valid while it runs.
    int pid = create(cmd_status, 2048, 20, "status", 2, 2, argv);
    resume(pid);
    idle(20);
    kill(pid);
    settle();
    std::string row;
    // The line is read from the first COLS cells of screen memory, because it never passes through
    // the console output that runcmd collects.
    for (int c = 0; c < pc::COLS; c++)
        row += static_cast<char>(pc::screen()[c].ch);
    // The host name, processes, frames both ways, memory, pid, time.
    EXPECT_EQ(row.compare(0, 12, "VEMO        "), 0) << row;
    EXPECT_NE(row.find(" Procs      1 Pkts Sent      1 Pkts Rcvd  "), std::string::npos) << row;
    EXPECT_NE(row.find("[" + std::to_string(pid) + "]"), std::string::npos) << row;
    EXPECT_EQ(runcmd(cmd_status, {"status", "1", "2"}), "Usage: status [interval]\n");
}

// A name server on the peer that answers each address query with "h" and
// the address's last number; while held, it keeps the queries unanswered.
struct fakens {
    static inline bool held = false;
    static inline std::vector<bytes> kept, others;
    static void answer(const bytes &f) {
        std::size_t q = 14 + 20 + 8;
        bytes r(f.begin() + q, f.end());
        r[2] = 0x81;
        r[3] = 0x80;
        put16(r, 6, 1);
        std::string first(reinterpret_cast<const char *>(&r[13]), r[12]);
        std::string name = "h" + first;
        bytes rd{static_cast<std::uint8_t>(name.size())};
        rd.insert(rd.end(), name.begin(), name.end());
        rd.push_back(0);
        bytes an{0xc0, 0x0c, 0, 12, 0, 1, 0, 0, 0x0e, 0x10, 0, static_cast<std::uint8_t>(rd.size())};
        an.insert(an.end(), rd.begin(), rd.end());
        r.insert(r.end(), an.begin(), an.end());
        pc::memwire::inject(ether(OURMAC, PEERMAC, PT_IP,
                                  ipdgram(PEERIP, OURIP, IPT_UDP, udpdgram(PEERIP, OURIP, 53, get16(f, 34), r))));
    }
    static void peer(const std::uint8_t *p, std::size_t len) {
        bytes f(p, p + len);
        if (f.size() < 14 + 20 + 8 + 12 || get16(f, 12) != PT_IP || f[23] != IPT_UDP || get16(f, 36) != 53)
            others.push_back(f);
        else if (held)
            kept.push_back(f);
        else
            answer(f);
    }
};

// routes -n names its rows outside the route table's mutex: while its first
// lookup waits, the peer's ping is answered (the lookup's own datagram needs
// a route, and so did every datagram behind it), and it ends with names.
TEST_F(NetCmd, RoutesWithNamesLeavesTheStackAnswering) {
    learnpeer();
    pc::set_setting("name server", "10.77.0.1");
    fakens::held = true;
    fakens::kept.clear();
    fakens::others.clear();
    pc::memwire::set_peer(fakens::peer);
    output();
    static char w0[] = "routes", w1[] = "-n";
    static char *argv[] = {w0, w1, nullptr};
    int pid = create(cmd_routes, 2048, 20, "routes", 2, 2, argv);
    resume(pid);
    settle();
    ASSERT_EQ(fakens::kept.size(), 1u);   // the first lookup waits for its answer
    frompeer(ipdgram(PEERIP, OURIP, IPT_ICMP, icmpecho(8, 1, 1, pattern(56))));
    ASSERT_EQ(fakens::others.size(), 1u);
    EXPECT_EQ(fakens::others[0][14 + 20], ICT_ECHORP);
    fakens::held = false;
    fakens::answer(fakens::kept[0]);
    for (int i = 0; i < 200 && proctable[pid].state != PR_FREE; i++) {
        settle();
        idle(1);
    }
    pc::memwire::set_peer({});
    pc::set_setting("name server", "none");
    EXPECT_EQ(proctable[pid].state, PR_FREE);
    std::string text = output();
    EXPECT_NE(text.find("\nh0 "), std::string::npos) << text;   // the default route, through h1
    EXPECT_NE(text.find(" h1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("10.77."), std::string::npos) << text;    // every row named
}

}  // namespace
}  // namespace nettest
