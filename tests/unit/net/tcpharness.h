// tcpharness.h - TCP against a scripted peer, in virtual time.
//
// The three TCP processes run as network start-up makes them; every
// segment TCP sends is caught at its IP hand-over and kept (header in host
// order) for the test, and the test's own segments enter through
// tcpinput as local IP delivery hands them over.  User-side calls that
// wait (open, read, write, close) run in processes of their own.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kernel/harness.h"
#include "kernel/ports.h"
#include "net/ip.h"
#include "net/route.h"
#include "net/tcp.h"
#include "tcpseg.h"

namespace vemotest {

namespace v = vemo;

inline std::vector<tseg> g_sent;

inline const v::ipaddr US = v::mkipaddr(10, 77, 0, 2);
inline const v::ipaddr PEER = v::mkipaddr(10, 77, 0, 1);

inline int capture(const v::ipaddr &, v::pkbuf *pkb, int len) {
    const v::iphdr *ip = v::pkip(pkb);
    const auto *b = reinterpret_cast<const std::uint8_t *>(v::ippayload(pkb));
    tseg s;
    s.src = ip->ip_src;
    s.dst = ip->ip_dst;
    EXPECT_EQ(ip->ip_proto, v::IPT_TCP);
    EXPECT_EQ(v::pseudosum(ip->ip_src, ip->ip_dst, 6, b, len), 0) << "checksum";
    s.sport = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    s.dport = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
    s.seq = std::uint32_t(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7];
    s.ack = std::uint32_t(b[8]) << 24 | b[9] << 16 | b[10] << 8 | b[11];
    int hlen = (b[12] >> 4) * 4;
    s.code = b[13];
    s.window = static_cast<std::uint16_t>(b[14] << 8 | b[15]);
    s.urgptr = static_cast<std::uint16_t>(b[18] << 8 | b[19]);
    s.opts.assign(b + 20, b + hlen);
    s.data.assign(reinterpret_cast<const char *>(b + hlen), static_cast<std::size_t>(len - hlen));
    s.when = v::tcpclock;
    g_sent.push_back(s);
    v::freebuf(pkb);
    return v::OK;
}

class TcpTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        savedsend = v::tcpsendfn;
        g_sent.clear();
        g_badsum = false;
        v::tcpsendfn = capture;
        v::netpool = v::poolcreate(v::NETBUFSIZE, v::NETBUFS);
        v::netsem = v::semcreate(0);
        v::iftab = {};
        v::iftab[0].if_mtu = v::IF_LOCALMTU;
        v::iftab[1].if_mtu = 1500;
        v::iftab[1].if_ip = US;
        v::routeinit();
        v::routeadd(v::mkipaddr(10, 77, 0, 0), v::mkipaddr(255, 255, 255, 0), US, 0, 1, 999);
        v::routeadd(v::mkipaddr(10, 99, 0, 0), v::mkipaddr(255, 255, 0, 0), PEER, 1, 1, 999);
        v::tcpActiveOpens = v::tcpPassiveOpens = v::tcpAttemptFails = v::tcpEstabResets = 0;
        v::tcpCurrEstab = v::tcpInSegs = v::tcpOutSegs = v::tcpRetransSegs = 0;
        startproc(v::tcptimer, 1024);
        startproc(v::tcpinp, 2048);
        startproc(v::tcpout, 2048);
    }

    void TearDown() override {
        v::tcpsendfn = savedsend;
        KernelTest::TearDown();
    }
    int (*savedsend)(const v::ipaddr &, v::pkbuf *, int) = nullptr;

    static void startproc(int (*fn)(), unsigned stack) {
        v::resume(v::create(fn, stack, 100, "tcp", 0));
        v::semwait(v::netsem);
    }

    // A segment from the peer at PEER:pport to us at lport.
    static tseg from(std::uint16_t pport, std::uint16_t lport, std::uint32_t seq, std::uint32_t ack,
                     std::uint8_t code, std::string data = "", std::uint16_t window = 4096) {
        tseg s;
        s.src = PEER;
        s.dst = US;
        s.sport = pport;
        s.dport = lport;
        s.seq = seq;
        s.ack = ack;
        s.code = code;
        s.data = std::move(data);
        s.window = window;
        return s;
    }

    // The segments sent since the last call.
    static std::vector<tseg> sent() {
        std::vector<tseg> r;
        r.swap(g_sent);
        return r;
    }
};

// Run fn as a user process (priority 20): it runs at once until it waits.
inline int user(int (*fn)()) {
    int pid = v::create(fn, 8192, 20, "user", 0);
    v::resume(pid);
    return pid;
}

}  // namespace vemotest
