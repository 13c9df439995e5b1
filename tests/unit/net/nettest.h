// nettest.h - a running network over the in-memory wire, in virtual time.
//
// The fixture boots a kernel whose packet driver drives the in-memory back
// end, runs netstart with the address 10.77.0.2/24 and gateway 10.77.0.1,
// and gives the test a peer at 10.77.0.1 (02:00:00:00:00:01) that speaks
// through frames built here.
#pragma once

#include <cstring>
#include <vector>

#include "dev/print.h"
#include "kernel/harness.h"
#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernel/kprint.h"
#include "kernel/kqueue.h"
#include "kernel/ports.h"
#include "kernel/sleep.h"
#include "net/arp.h"
#include "net/dns.h"
#include "net/ether.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net/net_local.h"
#include "net/netcmds.h"
#include "net/netif.h"
#include "net/netstart.h"
#include "net/route.h"
#include "net/udp.h"
#include "netboot.h"
#include "platform/net/memwire.h"
#include "platform/pktdrv.h"

namespace nettest {

using bytes = std::vector<std::uint8_t>;
using vemo::ipaddr;

// Builds raw frames from the inside out and exchanges them with a kernel running on an in-memory
// wire. A UDP or ICMP message becomes the payload of ipdgram, whose result becomes the payload of
// ether. NetTest injects the finished frame, lets the kernel settle, then collects what it
// transmitted as raw frames or as ipview, which reads fields at fixed offsets. Taking frames
// empties the wire, so a frame returned by one call is not seen by the next. The builders do not
// check their arguments, which lets a test form malformed packets.
inline const std::uint8_t OURMAC[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
inline const std::uint8_t PEERMAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const std::uint8_t BCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline constexpr ipaddr OURIP = vemo::mkipaddr(10, 77, 0, 2);
inline constexpr ipaddr PEERIP = vemo::mkipaddr(10, 77, 0, 1);

// Network byte order, written in place, so b must already hold at + 2 bytes: 0x0800 is stored as
// 08 then 00.
inline void put16(bytes &b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline std::uint16_t get16(const bytes &b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline void putip(bytes &b, std::size_t at, const ipaddr &a) { std::memcpy(&b[at], a.b, 4); }
inline ipaddr getip(const bytes &b, std::size_t at) {
    ipaddr a;
    std::memcpy(a.b, &b[at], 4);
    return a;
}

inline bytes ether(const std::uint8_t *dst, const std::uint8_t *src, std::uint16_t type,
                   const bytes &payload) {
    // No padding or frame check sequence is added, so a 28-byte ARP message makes a 42-byte frame.
    bytes f(14);
    std::memcpy(&f[0], dst, 6);
    std::memcpy(&f[6], src, 6);
    put16(f, 12, type);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

inline bytes arp(int op, const std::uint8_t *sha, const ipaddr &spa, const std::uint8_t *tha,
                 const ipaddr &tpa) {
    bytes a(28);
    put16(a, 0, 1);
    put16(a, 2, 0x0800);
    a[4] = 6;
    a[5] = 4;
    put16(a, 6, static_cast<std::uint16_t>(op));
    std::memcpy(&a[8], sha, 6);
    putip(a, 14, spa);
    std::memcpy(&a[18], tha, 6);
    putip(a, 24, tpa);
    return a;
}

struct ipopts {
    std::uint16_t id = 1;
    // For example, 0x2001 means more fragments follow and this one starts at byte 8.
    std::uint16_t fragoff = 0;   // flags and offset in 8-byte units
    std::uint8_t ttl = 64;
    bytes options;               // a multiple of 4 bytes
    int totaldelta = 0;          // added to the total length (bad lengths)
};

inline bytes ipdgram(const ipaddr &src, const ipaddr &dst, std::uint8_t proto,
                     const bytes &payload, const ipopts &o = {}) {
    int hlen = 20 + static_cast<int>(o.options.size());
    bytes d(hlen);
    // The low four bits count 4-byte words: 20 bytes give 0x45, 24 give 0x46. More than 40 bytes
    // of options would spill into the version bits.
    d[0] = static_cast<std::uint8_t>(0x40 | (hlen / 4));
    // With a 20-byte header, 8 bytes of payload and a totaldelta of -4, the field says 24 while 28
    // bytes are sent.
    put16(d, 2, static_cast<std::uint16_t>(hlen + payload.size() + o.totaldelta));
    put16(d, 4, o.id);
    put16(d, 6, o.fragoff);
    d[8] = o.ttl;
    d[9] = proto;
    putip(d, 12, src);
    putip(d, 16, dst);
    if (!o.options.empty())
        std::memcpy(&d[20], o.options.data(), o.options.size());
    // The sum covers the header and options only, and is taken after every other field is set,
    // while its own field is still zero.
    std::uint16_t s = vemo::cksum(d.data(), hlen);
    std::memcpy(&d[10], &s, 2);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

inline bytes icmpecho(int type, std::uint16_t id, std::uint16_t seq, const bytes &data) {
    bytes m(8);
    m[0] = static_cast<std::uint8_t>(type);
    std::memcpy(&m[4], &id, 2);   // host order, as the system writes them
    std::memcpy(&m[6], &seq, 2);
    m.insert(m.end(), data.begin(), data.end());
    // Unlike the IP sum, this one covers the data too, so the data must be appended first.
    std::uint16_t s = vemo::cksum(m.data(), static_cast<int>(m.size()));
    std::memcpy(&m[2], &s, 2);
    return m;
}

inline bytes udpdgram(const ipaddr &src, const ipaddr &dst, std::uint16_t sport,
                      std::uint16_t dport, const bytes &data, bool sum = true) {
    bytes u(8);
    put16(u, 0, sport);
    put16(u, 2, dport);
    put16(u, 4, static_cast<std::uint16_t>(8 + data.size()));
    u.insert(u.end(), data.begin(), data.end());
    if (sum) {
        std::uint16_t s = vemo::pseudosum(src, dst, 17, u.data(), static_cast<int>(u.size()));
        // Zero in this field means that no checksum was sent, so a computed zero goes out as
        // 0xffff, its equal in ones' complement. With sum false the field stays zero.
        if (!s)
            s = 0xffff;
        std::memcpy(&u[6], &s, 2);
    }
    return u;
}

inline bytes pattern(std::size_t n, int start = 0) {
    bytes b(n);
    for (std::size_t i = 0; i < n; i++)
        b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// The pieces of one IP datagram sent as frames.
struct ipview {
    // The whole Ethernet frame is kept, so each offset is the IP offset plus 14: the protocol,
    // byte 9 of the header, is f[23].
    bytes f;
    std::size_t ip() const { return 14; }
    int hlen() const { return (f[14] & 15) * 4; }
    int total() const { return get16(f, 16); }
    // The raw field, with the flag bits still in it.
    int fragoff() const { return get16(f, 20); }
    int proto() const { return f[23]; }
    ipaddr src() const { return getip(f, 26); }
    ipaddr dst() const { return getip(f, 30); }
    std::size_t data() const { return 14 + hlen(); }
    bool cksumok() const { return vemo::cksum(&f[14], hlen()) == 0; }
};

class NetTest : public vemotest::KernelTest {
protected:
    // KernelTest's own boot is replaced by boot_network's.
    void SetUp() override {
        vemo::panicexits = false;
        lockreports = vemo::lockreports;
        ASSERT_TRUE(vemotest::boot_network());
    }

    static void settle() { vemotest::settle(); }

    static void inject(const bytes &f) {
        pc::memwire::inject(f);
        settle();
    }
    static void frompeer(const bytes &ipd) { inject(ether(OURMAC, PEERMAC, vemo::PT_IP, ipd)); }

    // Every frame sent since the last call.
    static std::vector<bytes> sent() {
        settle();
        std::vector<bytes> out;
        pc::memwire::frame f;
        while (pc::memwire::take(f))
            out.push_back(f);
        return out;
    }
    static std::vector<ipview> sentip() {
        std::vector<ipview> out;
        for (auto &f : sent())
            if (f.size() >= 34 && get16(f, 12) == vemo::PT_IP)
                out.push_back({f});
        return out;
    }

    // Teach the system the peer's hardware address (its request for ours).
    static void learnpeer() {
        inject(ether(BCAST, PEERMAC, vemo::PT_ARP,
                     arp(1, PEERMAC, PEERIP, BCAST, OURIP)));
        // Discards the kernel's answer, so that a test's first sent() holds only its own traffic.
        sent();
    }

    // Run a command as a process on the console; its output as written.
    static std::string runcmd(int (*cmd)(int, char **), std::vector<std::string> words) {
        // Static, so the strings and pointers remain after this returns, even if the process is
        // still running then. The next call overwrites them.
        static std::vector<std::string> keep;
        static std::vector<char *> argv;
        keep = std::move(words);
        argv.clear();
        for (auto &w : keep)
            argv.push_back(keep.empty() ? nullptr : w.data());
        argv.push_back(nullptr);
        // Drops earlier console text, so the result holds this command's output alone.
        output();
        int pid = vemo::create(cmd, 2048, 20, "cmd", 2, static_cast<int>(keep.size()), argv.data());
        vemo::resume(pid);
        // The limit of 5000 passes keeps a command that never ends from hanging the test.
        for (int i = 0; i < 5000 && vemo::proctable[pid].state != vemo::PR_FREE; i++) {
            settle();
            idle(1);
        }
        settle();
        idle(2);
        return output();
    }

    static int freebufs(int pool) { return vemo::semcount(vemo::pooltab[pool].bsem); }
    static vemo::ifent &eth1() { return vemo::iftab[vemo::IF_ETHER]; }

    // Let seconds pass on the clock (the network timer runs once a second).
    static void seconds(int n) { idle(n * 182 / 10 + 1); }
};

}  // namespace nettest
