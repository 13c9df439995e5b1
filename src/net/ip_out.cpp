// ip_out.cpp - IP output: datagrams of this host into the ip process, and
// the transmission of a routed datagram with fragmentation to the MTU.
//
// Call chain: icmpsend | udpsend | TCP -> ipoutput -> IF_LOCAL's queue ->
// ip process -> ipxmit -> ifsend.

#include "kernel/kqueue.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net_local.h"
#include "text/kstring.h"

namespace vemo {

namespace {

std::uint16_t ipident = 1;

// Finish a header for the wire and hand the datagram to the interface.
int ipsendhdr(ifent &ifp, const ipaddr &nexthop, pkbuf *pkb) {
    iphdr *ip = pkip(pkb);
    int total = ip->ip_len;
    pkb->pk_nexthop = nexthop;
    ip->ip_cksum = 0;
    iph2net(ip);
    ip->ip_cksum = inetsum(ip, iphlen(ip) / 2);
    return ifsend(&ifp, pkb, EP_HLEN + total);
}

// The header of a fragment after the first: the options whose copy flag is
// set, single-byte no-operation and end-of-list bytes kept, padded with
// no-operation bytes to whole words.  Writes it to out; returns its length.
int laterheader(const iphdr *ip, std::uint8_t *out) {
    int hlen = iphlen(ip);
    std::memcpy(out, ip, IP_HLEN);
    const std::uint8_t *opt = reinterpret_cast<const std::uint8_t *>(ip);
    int o = IP_HLEN, n = IP_HLEN;
    while (o < hlen) {
        std::uint8_t type = opt[o];
        if (type == 0 || type == 1) {
            out[n++] = type;
            o++;
            continue;
        }
        if (o + 1 >= hlen || opt[o + 1] < 2 || o + opt[o + 1] > hlen)
            break;   // a length that leaves the header ends the walk
        int len = opt[o + 1];
        if (type & 0x80) {
            std::memcpy(out + n, opt + o, len);
            n += len;
        }
        o += len;
    }
    while (n % 4)
        out[n++] = 1;
    out[0] = static_cast<std::uint8_t>(0x40 | (n / 4));
    return n;
}

}  // namespace

int ipoutput(ipaddr dest, pkbuf *pkb, int datalen) {
    iphdr *ip = pkip(pkb);
    pkb->pk_type = PT_IP;
    ip->ip_verlen = IP_VERLEN;
    ip->ip_tos = 0;
    ip->ip_len = static_cast<std::uint16_t>(datalen + IP_HLEN);
    {
        intmask m;
        ip->ip_id = ipident++;
    }
    ip->ip_fragoff = 0;
    ip->ip_ttl = IP_TTL;
    ip->ip_dst = dest;
    if (ip->ip_proto != IPT_ICMP)
        ip->ip_src = addr_any;
    ifent &lo = iftab[IF_LOCAL];
    if (datalen < 0 || datalen + IP_HLEN > pkroom(pkb) || lo.if_ipq < 0 ||
        kqenqueue(lo.if_ipq, pkmsg(pkb), 0) == SYSERR) {
        drop(pkb, ipOutDiscards);
    } else {
        send(ipprocid, IF_LOCAL);
    }
    intmask m;
    ipOutRequests++;
    return OK;
}

int ipxmit(int ifnum, ipaddr nexthop, pkbuf *pkb) {
    ifent &ifp = iftab[ifnum];
    if (ifp.if_state == IFS_DOWN) {
        freebuf(pkb);
        return SYSERR;
    }
    iphdr *ip = pkip(pkb);
    if (ip->ip_len <= ifp.if_mtu)
        return ipsendhdr(ifp, nexthop, pkb);
    if (ip->ip_fragoff & IP_DF) {
        {
            intmask m;
            ipFragFails++;
        }
        icmpsend(ICT_DESTUR, ICC_FNADF, ip->ip_src, pkb);
        return OK;
    }
    int hlen = iphlen(ip);
    int maxdata = ((ifp.if_mtu - hlen) / 8) * 8;
    int offset = (ip->ip_fragoff & IP_FRAGOFF) * 8;
    int remaining = ip->ip_len - hlen;
    int sent = 0;
    std::uint8_t later[60];
    int laterlen = laterheader(ip, later);
    while (remaining > maxdata) {
        auto *f = static_cast<pkbuf *>(trygetbuf(netpool));
        if (!f)
            return drop(pkb, ipOutDiscards);
        f->pk_type = pkb->pk_type;
        iphdr *fip = pkip(f);
        int fhlen;
        if (offset == 0) {
            fhlen = hlen;
            std::memcpy(fip, ip, hlen);
        } else {
            fhlen = laterlen;
            std::memcpy(fip, later, laterlen);
        }
        // A later fragment's shorter header would leave room for more data;
        // every fragment carries the same maxdata so the offsets stay exact.
        fip->ip_fragoff = static_cast<std::uint16_t>(IP_MF | (offset / 8));
        fip->ip_len = static_cast<std::uint16_t>(fhlen + maxdata);
        std::memcpy(reinterpret_cast<std::uint8_t *>(fip) + fhlen,
                    reinterpret_cast<std::uint8_t *>(ip) + hlen + sent, maxdata);
        {
            intmask m;
            ipFragCreates++;
        }
        ipsendhdr(ifp, nexthop, f);
        remaining -= maxdata;
        sent += maxdata;
        offset += maxdata;
    }
    {
        intmask m;
        ipFragOKs++;
        ipFragCreates++;
    }
    std::uint16_t mf = ip->ip_fragoff & IP_MF;
    int lhlen = hlen;
    if (offset != 0) {
        std::memmove(reinterpret_cast<std::uint8_t *>(ip) + laterlen,
                     reinterpret_cast<std::uint8_t *>(ip) + hlen + sent, remaining);
        std::memcpy(ip, later, laterlen);
        lhlen = laterlen;
    } else {
        std::memmove(reinterpret_cast<std::uint8_t *>(ip) + hlen,
                     reinterpret_cast<std::uint8_t *>(ip) + hlen + sent, remaining);
    }
    ip->ip_fragoff = static_cast<std::uint16_t>(mf | (offset / 8));
    ip->ip_len = static_cast<std::uint16_t>(lhlen + remaining);
    return ipsendhdr(ifp, nexthop, pkb);
}

}  // namespace vemo
