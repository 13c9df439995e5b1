// tcpseg.h - segments as a peer would send them, handed to TCP the way
// IP's local delivery does (tests and fuzzers).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "net/ip.h"
#include "net/tcp.h"

namespace vemotest {

namespace v = vemo;

struct tseg {
    v::ipaddr src, dst;
    std::uint16_t sport = 0, dport = 0;
    std::uint32_t seq = 0, ack = 0;
    std::uint8_t code = 0;
    std::uint16_t window = 4096, urgptr = 0;
    std::vector<std::uint8_t> opts;
    std::string data;
    std::uint32_t when = 0;   // tcpclock when TCP sent it
    bool has(std::uint8_t bits) const { return (code & bits) == bits; }
};

inline bool g_badsum = false;   // corrupt the checksum of what inject sends

// Hand a segment to TCP as IP's local delivery would.
inline int inject(const tseg &s) {
    int hlen = 20 + static_cast<int>(s.opts.size());
    int len = hlen + static_cast<int>(s.data.size());
    if (len > v::PK_NETDATA - v::IP_HLEN)
        return v::SYSERR;   // more than a netpool buffer holds
    auto *pkb = static_cast<v::pkbuf *>(v::trygetbuf(v::netpool));
    if (!pkb)
        return v::SYSERR;
    v::iphdr *ip = v::pkip(pkb);
    ip->ip_verlen = 0x45;
    ip->ip_len = static_cast<std::uint16_t>(20 + len);
    ip->ip_proto = v::IPT_TCP;
    ip->ip_src = s.src;
    ip->ip_dst = s.dst;
    auto *b = v::ippayload(pkb);
    b[0] = static_cast<std::uint8_t>(s.sport >> 8);
    b[1] = static_cast<std::uint8_t>(s.sport);
    b[2] = static_cast<std::uint8_t>(s.dport >> 8);
    b[3] = static_cast<std::uint8_t>(s.dport);
    for (int i = 0; i < 4; i++) {
        b[4 + i] = static_cast<std::uint8_t>(s.seq >> (24 - 8 * i));
        b[8 + i] = static_cast<std::uint8_t>(s.ack >> (24 - 8 * i));
    }
    b[12] = static_cast<std::uint8_t>((hlen / 4) << 4);
    b[13] = s.code;
    b[14] = static_cast<std::uint8_t>(s.window >> 8);
    b[15] = static_cast<std::uint8_t>(s.window);
    b[16] = b[17] = 0;
    b[18] = static_cast<std::uint8_t>(s.urgptr >> 8);
    b[19] = static_cast<std::uint8_t>(s.urgptr);
    // An empty vector's data() may be null, which memcpy may not be given.
    if (!s.opts.empty())
        std::memcpy(b + 20, s.opts.data(), s.opts.size());
    if (!s.data.empty())
        std::memcpy(b + hlen, s.data.data(), s.data.size());
    std::uint16_t sum = v::pseudosum(s.src, s.dst, 6, b, len);
    if (g_badsum)
        sum = static_cast<std::uint16_t>(sum ^ 0x0101);
    std::memcpy(b + 16, &sum, 2);
    return v::tcpinput(pkb);
}

}  // namespace vemotest
