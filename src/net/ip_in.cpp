// ip_in.cpp - IP input: the interface queues, the ip process, and local
// delivery to the protocols.
//
// Call chain: ifinput -> ipinput (if_ipq, interrupt level) -> ip process ->
// routefind -> ipxmit -> ifsend(IF_LOCAL) -> iplocal -> ipreass ->
// icmpinput | udpinput | tcpinput.  Locally generated datagrams enter the
// same process through IF_LOCAL's queue (ipoutput).

#include "kernel/kqueue.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/route.h"
#include "net/udp.h"
#include "net_local.h"
#include "text/kstring.h"

namespace vemo {

std::uint32_t ipInReceives, ipInHdrErrors, ipInAddrErrors, ipForwDatagrams, ipInUnknownProtos,
    ipInDiscards, ipInDelivers, ipOutRequests, ipOutDiscards, ipOutNoRoutes, ipReasmReqds,
    ipReasmOKs, ipReasmFails, ipFragOKs, ipFragFails, ipFragCreates;
std::int32_t ipForwarding = 2;
std::int16_t ipprocid = -1;
std::int16_t ipnextif = 0;

pkbuf *ipreass(pkbuf *pkb);   // ipfrag.cpp

namespace {

// The next datagram from the interface queues, round robin from ipnextif,
// waiting for a message when all are empty.  Sets ifnum.
pkbuf *ipgetp(int &ifnum) {
    recvclear();
    for (;;) {
        for (int n = 0; n < nifs; n++) {
            int i = (ipnextif + n) % nifs;
            ifent &f = iftab[i];
            if (f.if_state == IFS_DOWN || f.if_ipq < 0 || kqlength(f.if_ipq) <= 0)
                continue;
            pkbuf *pkb = msgpk(kqdequeue(f.if_ipq));
            ipnextif = static_cast<std::int16_t>(i);
            if (pkb) {
                ifnum = i;
                return pkb;
            }
        }
        std::int32_t m = receive();
        if (m >= 0 && m < nifs)
            ipnextif = static_cast<std::int16_t>(m);
    }
}

// The checks a datagram from the wire must pass before its header is
// trusted: a whole header, a total length the frame holds.  The header is
// still in network order.
bool wellformed(const pkbuf *pkb) {
    const iphdr *ip = pkip(pkb);
    int have = pkb->pk_len - EP_HLEN;
    int hlen = iphlen(ip);
    int total = bswap16(ip->ip_len);
    return have >= IP_HLEN && hlen >= IP_HLEN && hlen <= have && total >= hlen && total <= have;
}

bool ismulticast(const ipaddr &a) { return a.b[0] >= 224 && a.b[0] <= 247; }

// A loopback address never comes from a wire: such a datagram would reach
// this host's own services as if sent by itself.
bool isloopback(const ipaddr &a) { return a.b[0] == 127; }

// Move the payload down over the options; upper layers see a 20-byte header.
void stripoptions(iphdr *ip) {
    int hlen = iphlen(ip);
    if (hlen <= IP_HLEN)
        return;
    int data = ip->ip_len - hlen;
    std::memmove(ip->ip_data, reinterpret_cast<std::uint8_t *>(ip) + hlen, data);
    ip->ip_len = static_cast<std::uint16_t>(ip->ip_len - (hlen - IP_HLEN));
    ip->ip_verlen = IP_VERLEN;
}

}  // namespace

int ipinput(ifent *ifp, pkbuf *pkb) {
    ipInReceives++;
    int key = pkip(pkb)->ip_tos >> 5;
    if (ifp->if_ipq < 0 || kqenqueue(ifp->if_ipq, pkmsg(pkb), key) == SYSERR) {
        ipInDiscards++;
        freebuf(pkb);
    }
    send(ipprocid, ifp->if_num);
    return OK;
}

int ipproc() {
    ipprocid = getpid();
    semsignal(netsem);
    for (;;) {
        int ifnum = 0;
        pkbuf *pkb = ipgetp(ifnum);
        iphdr *ip = pkip(pkb);
        bool fromlocal = ifnum == IF_LOCAL;
        if ((ip->ip_verlen >> 4) != 4) {
            drop(pkb, ipInHdrErrors);
            continue;
        }
        if (ismulticast(ip->ip_dst)) {
            drop(pkb, ipInAddrErrors);
            continue;
        }
        if (!fromlocal) {
            if (!wellformed(pkb) || inetsum(ip, iphlen(ip) / 2) != 0) {
                drop(pkb, ipInHdrErrors);
                continue;
            }
            ipnet2h(ip);
            if (isloopback(ip->ip_dst) || isloopback(ip->ip_src)) {
                drop(pkb, ipInAddrErrors);
                continue;
            }
        }
        rtent *rt = routefind(ip->ip_dst, fromlocal);
        if (!rt) {
            drop(pkb, ipOutNoRoutes);
            continue;
        }
        if (!fromlocal && rt->re_intf != IF_LOCAL) {
            drop(pkb, ipInAddrErrors);
            routerelease(rt);
            continue;
        }
        if (fromlocal && ip->ip_src == addr_any)
            ip->ip_src = rt->re_intf == IF_LOCAL ? ip->ip_dst : iftab[rt->re_intf].if_ip;
        if (ip->ip_ttl-- <= 1 && rt->re_intf != IF_LOCAL) {
            {
                intmask m;
                ipInHdrErrors++;
            }
            ip->ip_ttl = 0;
            icmpsend(ICT_TIMEX, ICC_TIMEX, ip->ip_src, pkb);
        } else {
            ipxmit(rt->re_intf, rt->re_metric ? rt->re_nexthop : ip->ip_dst, pkb);
        }
        routerelease(rt);
    }
}

int iplocal(pkbuf *pkb) {
    ipnet2h(pkip(pkb));
    pkb = ipreass(pkb);
    if (!pkb)
        return OK;
    iphdr *ip = pkip(pkb);
    stripoptions(ip);
    int r;
    switch (ip->ip_proto) {
    case IPT_ICMP:
        r = icmpinput(pkb);
        break;
    case IPT_TCP:
        r = tcpinput(pkb);
        break;
    case IPT_UDP:
        r = udpinput(pkb);
        break;
    default: {
        {
            intmask m;
            ipInUnknownProtos++;
        }
        icmpsend(ICT_DESTUR, ICC_PROTOUR, ip->ip_src, pkb);
        return OK;
    }
    }
    intmask m;
    ipInDelivers++;
    return r;
}

}  // namespace vemo
