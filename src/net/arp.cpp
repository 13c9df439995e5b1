// arp.cpp - the ARP cache, the interface output routine that resolves next
// hops through it, ARP input and the once-a-second aging.
//
// Call chains:
//   out: ipxmit -> ifsend -> (arplookup | arpnew + arprequest + queue) -> ethsend
//   in:  ifinput -> arpinput -> arplearn / arpflush -> ifsend; reply -> ethsend
//   timer: slowtimer -> arpage -> arprequest | arpdrop
//
// The cache is guarded by masking interrupts (arpinput runs at interrupt
// level); nothing here waits.

#include "dev/print.h"
#include "kernel/kqueue.h"
#include "net/arp.h"
#include "net/ether.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/udp.h"
#include "net_local.h"

namespace vemo {

arpent arptab[ARP_TSIZE];
int arprover = 0;

namespace {

// Offsets of the four addresses after the fixed part, for 6-byte hardware
// and 4-byte protocol addresses (the only ones taken).
constexpr int SHA = 0, SPA = 6, THA = 10, TPA = 16;
constexpr int ARP_PKTLEN = ARP_HLEN + 2 * (EP_ALEN + IP_ALEN);   // 28
constexpr int ARP_FRAMELEN = EP_HLEN + ARP_PKTLEN;               // 42

arppkt *pkarp(pkbuf *pkb) { return reinterpret_cast<arppkt *>(pkb->pk_data); }

int devsend(ifent *ifp, pkbuf *pkb, int len) { return ethsend(ifp->if_dev, pkb, len); }

void arpdrop(arpent &e) {
    if (e.at_queue < 0)
        return;
    // This host is no gateway: queued datagrams are simply freed.
    while (kqlength(e.at_queue) > 0)
        freebuf(msgpk(kqdequeue(e.at_queue)));
    kqdelete(e.at_queue);
    e.at_queue = -1;
}

void arpflush(arpent &e) {
    if (e.at_queue < 0)
        return;
    int q = e.at_queue;
    e.at_queue = -1;
    while (kqlength(q) > 0) {
        pkbuf *pkb = msgpk(kqdequeue(q));
        if (pkb)
            ifsend(e.at_ifp, pkb, pkb->pk_len);
    }
    kqdelete(q);
}

arpent &arpnew() {
    for (int i = 0; i < ARP_TSIZE && arptab[arprover].at_state != AT_FREE; i++)
        arprover = (arprover + 1) % ARP_TSIZE;
    arpent &e = arptab[arprover];
    arprover = (arprover + 1) % ARP_TSIZE;
    if (e.at_state == AT_PENDING)
        arpdrop(e);
    e.at_queue = -1;
    e.at_state = AT_PENDING;
    e.at_ttl = 1;
    return e;
}

int arprequest(arpent &e) {
    auto *pkb = static_cast<pkbuf *>(trygetbuf(netpool));
    if (!pkb)
        return SYSERR;
    ifent *ifp = e.at_ifp;
    std::memcpy(pkb->pk_dst, ifp->if_hwbcast.ha_addr, EP_ALEN);
    pkb->pk_type = PT_ARP;
    arppkt *a = pkarp(pkb);
    a->ar_hwtype = bswap16(AR_HARDWARE);
    a->ar_prtype = bswap16(PT_IP);
    a->ar_hwlen = e.at_hwlen;
    a->ar_prlen = e.at_prlen;
    a->ar_op = bswap16(AR_REQUEST);
    std::memcpy(a->ar_addrs + SHA, ifp->if_hwaddr.ha_addr, EP_ALEN);
    std::memcpy(a->ar_addrs + SPA, ifp->if_ip.b, IP_ALEN);
    std::memset(a->ar_addrs + THA, 0, EP_ALEN);
    std::memcpy(a->ar_addrs + TPA, e.at_praddr.b, IP_ALEN);
    return devsend(ifp, pkb, ARP_FRAMELEN);
}

arpent &arplearn(ifent *ifp, const arppkt *a) {
    arpent &e = arpnew();
    e.at_hwtype = static_cast<std::int16_t>(a->ar_hwtype);
    e.at_prtype = a->ar_prtype;
    e.at_hwlen = a->ar_hwlen;
    e.at_prlen = a->ar_prlen;
    e.at_ifp = ifp;
    e.at_queue = -1;
    std::memcpy(e.at_hwaddr, a->ar_addrs + SHA, EP_ALEN);
    std::memcpy(e.at_praddr.b, a->ar_addrs + SPA, IP_ALEN);
    e.at_ttl = ARP_TIMEOUT;
    e.at_state = AT_RESOLVED;
    return e;
}

// Whether a datagram may wait for its next hop's address in the buffer it
// is in: only while half of its pool stays free.  The waiting datagrams of
// an address that never answers (echo replies to a forged source) would
// otherwise hold the last receive buffers, and nobody else's datagrams
// could be taken in or answered until the entry timed out.
bool mayqueue(const pkbuf *pkb) {
    int pool = bufpool(pkb);
    if (pool == SYSERR)
        return false;
    int reserve = pool == netpool ? NETBUFS / 2 : pool == bigpool ? BIGBUFS / 2 : UDP_POOLRESERVE;
    return semcount(pooltab[pool].bsem) >= reserve;
}

}  // namespace

arpent *arplookup(const ipaddr &addr, std::uint16_t prtype, const ifent *ifp) {
    for (arpent &e : arptab)
        if (e.at_state != AT_FREE && e.at_prtype == prtype && e.at_ifp == ifp &&
            std::memcmp(e.at_praddr.b, addr.b, e.at_prlen < IP_ALEN ? e.at_prlen : IP_ALEN) == 0)
            return &e;
    return nullptr;
}

int ifsend(ifent *ifp, pkbuf *pkb, int len) {
    if (ifp->if_state != IFS_UP) {
        freebuf(pkb);
        return SYSERR;
    }
    pkb->pk_len = static_cast<std::uint16_t>(len);
    if (ifp->if_num == IF_LOCAL)
        return iplocal(pkb);
    if (isbcast(pkb->pk_nexthop)) {
        std::memcpy(pkb->pk_dst, ifp->if_hwbcast.ha_addr, EP_ALEN);
        devsend(ifp, pkb, len);
        return OK;
    }
    ps_t ps = disable();
    bool first = false;
    arpent *e = arplookup(pkb->pk_nexthop, pkb->pk_type, ifp);
    if (e && e->at_state == AT_RESOLVED) {
        std::memcpy(pkb->pk_dst, e->at_hwaddr, e->at_hwlen);
        restore(ps);
        devsend(ifp, pkb, len);
        return OK;
    }
    if (!e) {
        e = &arpnew();
        e->at_hwtype = AR_HARDWARE;
        e->at_prtype = PT_IP;
        e->at_hwlen = EP_ALEN;
        e->at_prlen = IP_ALEN;
        e->at_ifp = ifp;
        e->at_queue = -1;
        e->at_praddr = pkb->pk_nexthop;
        e->at_tries = 0;
        e->at_ttl = 1;
        first = true;
    }
    if (e->at_queue < 0) {
        int q = kqcreate(ARP_QSIZE, KQMASK);
        e->at_queue = static_cast<std::int16_t>(q < 0 ? -1 : q);
    }
    if (e->at_queue < 0 || !mayqueue(pkb) || kqenqueue(e->at_queue, pkmsg(pkb), 0) == SYSERR) {
        ifp->if_outdiscards++;
        freebuf(pkb);
    }
    if (first)
        arprequest(*e);
    restore(ps);
    return OK;
}

namespace {

// May the sender's mapping enter the cache?  Not for a broadcast address
// (0.0.0.0, the sender of a probe, included: datagrams to those never use
// the cache), not for this host's own address (anyone could claim it), and
// not onto the broadcast hardware address (every datagram for that host
// would go to every station).
bool learnable(const ifent *ifp, const ipaddr &spa, const std::uint8_t *sha) {
    if (isbcast(spa) || (ifp->if_ipvalid && spa == ifp->if_ip))
        return false;
    return std::memcmp(sha, ifp->if_hwbcast.ha_addr, EP_ALEN) != 0;
}

}  // namespace

int arpinput(ifent *ifp, pkbuf *pkb) {
    intmask m;
    arppkt *a = pkarp(pkb);
    a->ar_hwtype = bswap16(a->ar_hwtype);
    a->ar_prtype = bswap16(a->ar_prtype);
    a->ar_op = bswap16(a->ar_op);
    // Only Ethernet/IP mappings, whole: the address lengths place the
    // addresses, and a packet whose lengths are not 6 and 4 or that ends
    // before its addresses do is not one this host can hold.
    if (a->ar_hwtype != static_cast<std::uint16_t>(ifp->if_hwtype) || a->ar_prtype != PT_IP ||
        a->ar_hwlen != EP_ALEN || a->ar_prlen != IP_ALEN || pkb->pk_len < ARP_FRAMELEN) {
        freebuf(pkb);
        return OK;
    }
    ipaddr spa, tpa;
    std::memcpy(spa.b, a->ar_addrs + SPA, IP_ALEN);
    std::memcpy(tpa.b, a->ar_addrs + TPA, IP_ALEN);
    const bool learn = learnable(ifp, spa, a->ar_addrs + SHA);
    arpent *e = learn ? arplookup(spa, a->ar_prtype, ifp) : nullptr;
    if (e) {
        std::memcpy(e->at_hwaddr, a->ar_addrs + SHA, EP_ALEN);
        e->at_ttl = ARP_TIMEOUT;
        // The address is known now, whoever the packet was for: a pending
        // entry would otherwise hold its datagrams, unrequested, for the
        // whole lifetime just given it.
        if (e->at_state == AT_PENDING) {
            e->at_state = AT_RESOLVED;
            arpflush(*e);
        }
    }
    // A probe (sender 0.0.0.0) for this host's address is answered, as a
    // host defends its address; other packets whose sender cannot be
    // learnt are not.
    const bool probe = spa == addr_any;
    if (!ifp->if_ipvalid || !(tpa == ifp->if_ip) || (!learn && !probe)) {
        freebuf(pkb);
        return OK;
    }
    if (learn) {
        if (!e)
            e = &arplearn(ifp, a);
        if (e->at_state == AT_PENDING) {
            e->at_state = AT_RESOLVED;
            arpflush(*e);
        }
    }
    if (a->ar_op != AR_REQUEST) {
        freebuf(pkb);
        return OK;
    }
    a->ar_op = AR_REPLY;
    std::memcpy(a->ar_addrs + TPA, a->ar_addrs + SPA, IP_ALEN);
    std::memcpy(a->ar_addrs + THA, a->ar_addrs + SHA, EP_ALEN);
    std::memcpy(pkb->pk_dst, a->ar_addrs + THA, EP_ALEN);
    std::memcpy(a->ar_addrs + SHA, ifp->if_hwaddr.ha_addr, EP_ALEN);
    std::memcpy(a->ar_addrs + SPA, ifp->if_ip.b, IP_ALEN);
    a->ar_hwtype = bswap16(a->ar_hwtype);
    a->ar_prtype = bswap16(a->ar_prtype);
    a->ar_op = bswap16(a->ar_op);
    devsend(ifp, pkb, ARP_FRAMELEN);
    return OK;
}

void arpage(int seconds) {
    intmask m;
    for (arpent &e : arptab) {
        if (e.at_state == AT_FREE)
            continue;
        e.at_ttl = static_cast<std::int16_t>(e.at_ttl - seconds);
        if (e.at_ttl > 0)
            continue;
        if (e.at_state == AT_RESOLVED) {
            e.at_state = AT_FREE;
            continue;
        }
        if (++e.at_tries < ARP_MAXRETRY) {
            e.at_ttl = 1;
            arprequest(e);
        } else {
            e.at_state = AT_FREE;
            arpdrop(e);
        }
    }
}

void arpreset() {
    intmask m;
    for (arpent &e : arptab) {
        e.at_state = AT_FREE;
        e.at_queue = -1;
    }
    arprover = 0;
}

int arpshow(int dev) {
    for (arpent &e : arptab) {
        if (e.at_state == AT_FREE)
            continue;
        dwrite(dev, e.at_state == AT_RESOLVED ? "RESOLVED " : "PENDING  ");
        for (int i = 0; i < IP_ALEN - 1; i++)
            dprint(dev, "%u.", e.at_praddr.b[i]);
        dprint(dev, "%u ", e.at_praddr.b[IP_ALEN - 1]);
        for (int i = 0; i < EP_ALEN - 1; i++)
            dprint(dev, "%02x:", e.at_hwaddr[i]);
        dprint(dev, "%x  hw %d pr %x inum %d ttl %d s\n", e.at_hwaddr[EP_ALEN - 1], e.at_hwtype,
               e.at_prtype, e.at_ifp ? ifnumof(e.at_ifp) : -1, e.at_ttl);
    }
    return OK;
}

}  // namespace vemo
