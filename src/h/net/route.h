// route.h - the routing table: hash chains ordered by mask length, a default
// route held apart, lifetimes and reference counts.
//
// Guarded by rtmutex.  A route returned by routefind stays valid until
// released with routerelease, even when it is deleted meanwhile.
#pragma once

#include "kernel/netbuf.h"

namespace vemo {

inline constexpr int RT_NHASH = 512;
inline constexpr int RT_NENTS = 100;     // rtpool entries
inline constexpr int RT_INF = 999;       // lifetime that never runs out
inline constexpr int RT_UNREACH = 16;    // metrics from here on are unreachable

struct rtent {
    ipaddr re_dest;
    ipaddr re_mask;
    ipaddr re_nexthop;
    std::int16_t re_metric;
    std::int16_t re_intf;
    std::int16_t re_bits;     // one bits of re_mask; chains are ordered by it, largest first
    std::int16_t re_ttl;      // seconds; RT_INF = infinite
    std::uint16_t re_next[2]; // next in the chain (rtnext): low, high word; 0 = none
    std::int16_t re_refcnt;   // 1 for the table, one more per unreleased lookup
    std::int16_t re_usecnt;   // lookups that returned it
};

static_assert(alignof(rtent) == 2, "rtent lives in a pool buffer, which is 2-aligned");

// The chain link is the next entry's linear address in the arena (where the
// route pool lives): 4 bytes, so the record needs no more than 2-alignment.
inline rtent *rtnext(const rtent *rt) {
    std::uint32_t lin = rt->re_next[0] | (std::uint32_t(rt->re_next[1]) << 16);
    auto base = static_cast<char *>(pc::para_to_ptr(static_cast<std::uint16_t>(lin >> 4)));
    return lin && base ? reinterpret_cast<rtent *>(base + (lin & 15)) : nullptr;
}
inline void setrtnext(rtent *rt, const rtent *next) {
    std::uint32_t lin = next ? pc::linear(next) : 0;
    rt->re_next[0] = static_cast<std::uint16_t>(lin);
    rt->re_next[1] = static_cast<std::uint16_t>(lin >> 16);
}

extern rtent *rttab[RT_NHASH];
extern rtent *rtdefault;
extern int rtmutex;

int routeinit();
int routeadd(const ipaddr &dest, const ipaddr &mask, const ipaddr &nexthop, int metric, int intf,
             int ttl);
int routedel(const ipaddr &dest, const ipaddr &mask);
rtent *routefind(const ipaddr &dest, bool islocal);
int routerelease(rtent *rt);
void routetimer(int seconds);
int routehash(const ipaddr &dest);

}  // namespace vemo
