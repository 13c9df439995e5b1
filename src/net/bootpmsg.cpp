// bootpmsg.cpp - BOOTP request and reply records.

#include "bootpmsg.h"

#include <cstring>

namespace vemo {
namespace {

constexpr std::uint8_t COOKIE[4] = {99, 130, 83, 99};
constexpr int OFF_OP = 0, OFF_XID = 4, OFF_YIADDR = 16, OFF_CHADDR = 28;
constexpr int IPHLEN = 20, UDPHLEN = 8;

inline int get16(const std::uint8_t *p) { return p[0] << 8 | p[1]; }

// An address a host can have: not "this network" (0.x), not loopback, not
// multicast, experimental or broadcast.
bool hostaddr(const std::uint8_t *a) { return a[0] != 0 && a[0] != 127 && a[0] < 224; }

// A subnet mask: ones from the top, then zeros, and not all zeros.
bool maskok(const std::uint8_t *m) {
    std::uint32_t v = std::uint32_t(m[0]) << 24 | std::uint32_t(m[1]) << 16 |
                      std::uint32_t(m[2]) << 8 | m[3];
    return v != 0 && (v & (~v >> 1)) == 0;
}

}  // namespace

void bootprequest(std::uint8_t *msg, const std::uint8_t chaddr[6]) {
    std::memset(msg, 0, BOOTP_MSGLEN);
    msg[OFF_OP] = BOOTP_REQUEST;
    msg[1] = 1;   // Ethernet
    msg[2] = 6;
    std::memcpy(msg + OFF_XID, BOOTP_XID, 4);
    std::memcpy(msg + OFF_CHADDR, chaddr, 6);
    std::uint8_t *v = msg + BOOTP_VENDOFF;
    std::memcpy(v, COOKIE, 4);
    const std::uint8_t asked[3] = {1, 3, 6};   // subnet mask, router, name server
    for (int i = 0; i < 3; i++) {
        v[4 + 6 * i] = asked[i];
        v[5 + 6 * i] = 4;   // four zero bytes follow
    }
}

bootpstatus bootpreply(const std::uint8_t *msg, int len, const std::uint8_t chaddr[6],
                       bootpinfo &out) {
    std::memset(&out, 0, sizeof out);
    if (len < BOOTP_VENDOFF + 4)
        return bootpstatus::truncated;
    // Every machine on a LAN asks with the same transaction number, so only
    // the station address tells whose reply this is.
    if (msg[OFF_OP] != BOOTP_REPLY || std::memcmp(msg + OFF_XID, BOOTP_XID, 4) != 0 ||
        std::memcmp(msg + OFF_CHADDR, chaddr, 6) != 0)
        return bootpstatus::notours;
    const std::uint8_t *v = msg + BOOTP_VENDOFF;
    if (std::memcmp(v, COOKIE, 4) != 0)
        return bootpstatus::badcookie;
    if (!hostaddr(msg + OFF_YIADDR))
        return bootpstatus::badaddress;
    std::memcpy(out.yiaddr, msg + OFF_YIADDR, 4);

    int end = len - BOOTP_VENDOFF;
    if (end > BOOTP_VENDLEN)
        end = BOOTP_VENDLEN;
    int at = 4;
    while (at < end) {
        std::uint8_t code = v[at];
        if (code == 0) {
            at++;
            continue;
        }
        if (code == 255 || at + 1 >= end)
            break;
        int n = v[at + 1];
        if (at + 2 + n > end)
            break;
        std::uint8_t *dst = nullptr;
        bool *has = nullptr;
        switch (code) {
        case 1: dst = out.mask, has = &out.hasmask; break;
        case 3: dst = out.gateway, has = &out.hasgateway; break;
        case 4: dst = out.timesrv, has = &out.hastimesrv; break;
        case 6: dst = out.namesrv, has = &out.hasnamesrv; break;
        default: break;
        }
        const std::uint8_t *val = v + at + 2;
        if (dst && n >= 4 && (code == 1 ? maskok(val) : hostaddr(val))) {
            std::memcpy(dst, val, 4);
            *has = true;
        }
        at += 2 + n;
    }
    return bootpstatus::ok;
}

int bootpdatagram(const std::uint8_t *ip, int len) {
    if (len < IPHLEN + UDPHLEN)
        return -1;
    // Version 4 and no options; the fixed BOOTP header follows fixed offsets.
    if (ip[0] != 0x45 || ip[9] != 17)
        return -1;
    int total = get16(ip + 2);
    if (total < IPHLEN + UDPHLEN || total > len || (get16(ip + 6) & 0x3fff) != 0)
        return -1;   // more than arrived, or a fragment (more-fragments or an offset)
    const std::uint8_t *u = ip + IPHLEN;
    int ulen = get16(u + 4);
    if (get16(u) != BOOTP_SERVERPORT || get16(u + 2) != BOOTP_CLIENTPORT || ulen < UDPHLEN || ulen > total - IPHLEN)
        return -1;
    return ulen - UDPHLEN;
}

}  // namespace vemo
