// stack_shim.cpp - TEMPORARY: the few routines of the layers below TCP that
// TCP links against, until the stack's own implementations are merged.
// Delete this file at that merge.

#include "ip.h"
#include "print.h"
#include "route.h"

namespace vemo {

int netpool = -1;
int bigpool = -1;
int netsem = -1;
std::array<ifent, NIF> iftab;
int nifs = NIF;

// Takes ownership of pkb and frees it unsent, so the caller must not touch the buffer afterwards.
int ipoutput(ipaddr, pkbuf *pkb, int) {
    freebuf(pkb);
    return OK;
}

namespace {
rtent shimroutes[8];
int nshim = 0;
}

int routeadd(const ipaddr &dest, const ipaddr &mask, const ipaddr &nexthop, int metric, int intf,
             int ttl) {
    if (nshim >= 8)
        return SYSERR;
    shimroutes[nshim++] = rtent{dest, mask, nexthop, static_cast<std::int16_t>(metric),
                                static_cast<std::int16_t>(intf), 0, static_cast<std::int16_t>(ttl),
                                nullptr, 1, 0};
    return OK;
}
rtent *routefind(const ipaddr &dest, bool) {
    for (int i = 0; i < nshim; i++)
        if (ipand(dest, shimroutes[i].re_mask) == shimroutes[i].re_dest)
            return &shimroutes[i];
    return nullptr;
}
int routerelease(rtent *) { return OK; }
// The next routeadd overwrites slot 0, which an earlier routefind result may still point to.
int routeinit() {
    nshim = 0;
    return OK;
}

// Over a segment that carries its correct checksum the sum folds to 0xffff and the result is 0,
// which tcpsegment tests for.
std::uint16_t pseudosum(const ipaddr &src, const ipaddr &dst, std::uint8_t proto, const void *p,
                        int len) {
    std::uint32_t sum = 0;
    auto add = [&sum](const std::uint8_t *b, int n) {
        for (int i = 0; i + 1 < n; i += 2)
            sum += std::uint32_t(b[i]) << 8 | b[i + 1];
        if (n & 1)
            sum += std::uint32_t(b[n - 1]) << 8;
    };
    add(src.b, 4);
    add(dst.b, 4);
    sum += proto;
    sum += static_cast<std::uint32_t>(len);
    add(static_cast<const std::uint8_t *>(p), len);
    // One fold can carry again: 0x1ffff gives 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return bswap16(static_cast<std::uint16_t>(~sum));
}

// out needs 16 bytes for the longest address with its terminator.
char *ipfmt(char *out, const ipaddr &a) {
    sprint(out, "%d.%d.%d.%d", a.b[0], a.b[1], a.b[2], a.b[3]);
    return out;
}

}  // namespace vemo
