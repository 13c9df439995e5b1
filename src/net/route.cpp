// route.cpp - the routing table: lookup, add, delete, aging, and the
// reference counts that keep a route alive while a lookup holds it.
//
// Callers: the ip process (routefind for every datagram), UDP and TCP (the
// source address), start-up and setifmask (routeadd), ICMP redirects, the
// route command, slowtimer (routetimer).  Every operation holds rtmutex.

#include "kernel/pools.h"
#include "kernel/ports.h"
#include "net/ip.h"
#include "net/route.h"

namespace vemo {

rtent *rttab[RT_NHASH];
rtent *rtdefault = nullptr;
int rtmutex = -1;

namespace {

int rtpool = -1;
runmark rtmark;

int onebits(const ipaddr &m) {
    int n = 0;
    for (std::uint8_t b : m.b)
        n += __builtin_popcount(b);
    return n;
}

// Make what follows prev (or the chain's head when prev is null) be next.
void relink(rtent *&head, rtent *prev, rtent *next) {
    if (prev)
        setrtnext(prev, next);
    else
        head = next;
}

void rtfree(rtent *rt) {
    if (--rt->re_refcnt <= 0)
        freebuf(rt);
}

}  // namespace

int routehash(const ipaddr &dest) {
    int n = dest.b[0] < 128 ? 1 : dest.b[0] < 192 ? 2 : dest.b[0] < 224 ? 3 : 4;
    int sum = 0;
    for (int i = 0; i < n; i++)
        sum += dest.b[i];
    return sum % RT_NHASH;
}

// routeinit: the table on first use of a run: empty chains, the pool and the
// mutex, no default route.
int routeinit() {
    intmask m;
    if (ismarked(rtmark))
        return OK;
    if (setmark(&rtmark) == SYSERR)
        return SYSERR;
    for (rtent *&c : rttab)
        c = nullptr;
    rtdefault = nullptr;
    rtpool = poolcreate(sizeof(rtent), RT_NENTS);
    rtmutex = mutexcreate();
    return rtpool == SYSERR || rtmutex == SYSERR ? SYSERR : OK;
}

int routeadd(const ipaddr &dest, const ipaddr &mask, const ipaddr &nexthop, int metric, int intf,
             int ttl) {
    if (routeinit() != OK)
        return SYSERR;
    auto *rt = static_cast<rtent *>(getbuf(rtpool));
    if (!rt)
        return SYSERR;
    *rt = rtent{dest,
                mask,
                nexthop,
                static_cast<std::int16_t>(metric),
                static_cast<std::int16_t>(intf),
                static_cast<std::int16_t>(onebits(mask)),
                static_cast<std::int16_t>(ttl),
                {0, 0},
                1,
                0};
    semwait(rtmutex);
    if (dest == addr_any) {
        if (rtdefault)
            rtfree(rtdefault);
        rtdefault = rt;
        semsignal(rtmutex);
        return OK;
    }
    // Walk while the entries are at least as specific; prev is the entry
    // before the insertion place (null: the chain's head).
    rtent *&head = rttab[routehash(dest)];
    rtent *prev = nullptr;
    for (rtent *old = head; old && old->re_bits >= rt->re_bits; prev = old, old = rtnext(old)) {
        if (!(old->re_dest == dest && old->re_mask == mask))
            continue;
        if (old->re_nexthop == nexthop) {
            old->re_metric = rt->re_metric;
            rtfree(rt);
        } else if (rt->re_metric < old->re_metric) {
            setrtnext(rt, rtnext(old));
            relink(head, prev, rt);
            setrtnext(old, nullptr);
            rtfree(old);
        } else {
            rtfree(rt);
        }
        semsignal(rtmutex);
        return OK;
    }
    setrtnext(rt, prev ? rtnext(prev) : head);
    relink(head, prev, rt);
    semsignal(rtmutex);
    return OK;
}

int routedel(const ipaddr &dest, const ipaddr &mask) {
    if (!ismarked(rtmark))
        return SYSERR;
    semwait(rtmutex);
    if (rtdefault && dest == addr_any) {
        rtfree(rtdefault);
        rtdefault = nullptr;
        semsignal(rtmutex);
        return OK;
    }
    rtent *&head = rttab[routehash(dest)];
    for (rtent *prev = nullptr, *rt = head; rt; prev = rt, rt = rtnext(rt)) {
        if (rt->re_dest == dest && rt->re_mask == mask) {
            relink(head, prev, rtnext(rt));
            setrtnext(rt, nullptr);
            rtfree(rt);
            semsignal(rtmutex);
            return OK;
        }
    }
    semsignal(rtmutex);
    return SYSERR;
}

rtent *routefind(const ipaddr &dest, bool islocal) {
    if (routeinit() != OK)
        return nullptr;
    semwait(rtmutex);
    rtent *found = nullptr;
    for (rtent *rt = rttab[routehash(dest)]; rt; rt = rtnext(rt)) {
        if (rt->re_ttl > 0 && rt->re_metric < RT_UNREACH &&
            addrmatch(dest, rt->re_dest, rt->re_mask, islocal)) {
            found = rt;
            break;
        }
    }
    if (!found && rtdefault && rtdefault->re_metric < RT_UNREACH)
        found = rtdefault;
    if (found) {
        found->re_refcnt++;
        found->re_usecnt++;
    }
    semsignal(rtmutex);
    return found;
}

int routerelease(rtent *rt) {
    if (!rt || rtmutex < 0)
        return SYSERR;
    semwait(rtmutex);
    rtfree(rt);
    semsignal(rtmutex);
    return OK;
}

void routetimer(int seconds) {
    if (!ismarked(rtmark))
        return;
    semwait(rtmutex);
    for (rtent *&head : rttab) {
        for (rtent *prev = nullptr, *rt = head; rt;) {
            rtent *next = rtnext(rt);
            if (rt->re_ttl != RT_INF) {
                rt->re_ttl = static_cast<std::int16_t>(rt->re_ttl - seconds);
                if (rt->re_ttl <= 0) {
                    relink(head, prev, next);
                    setrtnext(rt, nullptr);
                    rtfree(rt);
                    rt = next;
                    continue;
                }
            }
            prev = rt;
            rt = next;
        }
    }
    if (rtdefault && rtdefault->re_ttl < RT_INF) {
        rtdefault->re_ttl = static_cast<std::int16_t>(rtdefault->re_ttl - seconds);
        if (rtdefault->re_ttl <= 0) {
            rtfree(rtdefault);
            rtdefault = nullptr;
        }
    }
    semsignal(rtmutex);
}

}  // namespace vemo
