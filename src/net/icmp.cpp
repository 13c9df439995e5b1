// icmp.cpp - ICMP input, the message builder the rest of the stack uses,
// redirects and address-mask replies.
//
// Call chains: iplocal -> icmpinput -> (echo reply | ping's message |
// redirect -> routedel/routeadd); udpinput | iplocal | ipxmit | ip process |
// fragtimer | ping -> icmpsend -> ipoutput.

#include "net/icmp.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/route.h"
#include "net_local.h"

namespace vemo {

std::uint32_t icmpInMsgs, icmpInErrors, icmpInDestUnreachs, icmpInTimeExcds, icmpInParmProbs,
    icmpInSrcQuenchs, icmpInRedirects, icmpInEchos, icmpInEchoReps, icmpInTimestamps,
    icmpInTimestampReps, icmpInAddrMasks, icmpInAddrMaskReps, icmpOutMsgs, icmpOutErrors,
    icmpOutDestUnreachs, icmpOutTimeExcds, icmpOutParmProbs, icmpOutSrcQuenchs, icmpOutRedirects,
    icmpOutEchos, icmpOutEchoReps, icmpOutTimestamps, icmpOutTimestampReps, icmpOutAddrMasks,
    icmpOutAddrMaskReps;

namespace {

constexpr int REDIRECT_TTL = 300;
// The process, by its creation, that waits for ICMP answers under each pid
// (0: none).  A process that ends without saying it stopped waiting (a
// killed ping) leaves its creation here, which a later process with the
// same pid is not.
std::uint32_t watching[NPROC];

void count(std::uint32_t &c) {
    intmask m;
    c++;
}

icmphdr *pkicmp(pkbuf *pkb) { return reinterpret_cast<icmphdr *>(ippayload(pkb)); }

bool iserrortype(int t) {
    return t == ICT_DESTUR || t == ICT_SRCQ || t == ICT_REDIRECT || t == ICT_TIMEX ||
           t == ICT_PARAMP;
}

// The answer's source: the address of the network interface on whose
// subnet the answered datagram's destination lies, else 0.0.0.0 (the ip
// process then puts the outgoing interface's address).
ipaddr replysource(const ipaddr &dst) {
    for (int i = 1; i < nifs; i++) {
        const ifent &f = iftab[i];
        if (f.if_ipvalid && f.if_maskvalid && ipand(dst, f.if_mask) == f.if_subnet)
            return f.if_ip;
    }
    return addr_any;
}

// Whether a source address names one host: not 0.0.0.0, a broadcast, a
// multicast or a class E address.
bool onehost(const ipaddr &a) { return !(a == addr_any) && !isbcast(a) && a.b[0] < 224; }

// Whether the process pid is the one that said it waits for ICMP answers.
bool waits(int pid) {
    return !isbadpid(pid) && proctable[pid].state != PR_FREE &&
           watching[pid] == proctable[pid].serial;   // serials start at 1
}

// Send the message to a process only when it waits for ICMP answers.
bool deliver(int pid, std::int32_t msg) { return waits(pid) && send(pid, msg) == OK; }

void redirect(pkbuf *pkb, int len) {
    const iphdr *ip = pkip(pkb);
    const icmphdr *ic = pkicmp(pkb);
    if (len < ICMP_HLEN + IP_HLEN)
        return;
    ipaddr gw, d;
    std::memcpy(gw.b, &ic->ic_id, IP_ALEN);
    std::memcpy(d.b, ic->ic_data + 16, IP_ALEN);
    ipaddr mask;
    if (ic->ic_code == ICC_HOSTRD)
        mask = addr_allones;
    else
        defaultmask(mask, d);
    rtent *rt = routefind(d, true);
    if (!rt)
        return;
    if (ip->ip_src == rt->re_nexthop) {
        routedel(d, mask);
        routeadd(d, mask, gw, rt->re_metric, rt->re_intf, REDIRECT_TTL);
    }
    routerelease(rt);
}

}  // namespace

void icmpwatch(int pid, bool on) {
    if (!isbadpid(pid))
        watching[pid] = on ? proctable[pid].serial : 0;
}

int icmpsend(int type, int code, ipaddr dest, std::intptr_t ref, int size) {
    count(icmpOutMsgs);
    pkbuf *pkb = nullptr;
    std::uint32_t *counter = nullptr;
    switch (type) {
    case ICT_ECHORP:
        counter = &icmpOutEchoReps;
        break;
    case ICT_DESTUR:
        counter = &icmpOutDestUnreachs;
        break;
    case ICT_TIMEX:
        counter = &icmpOutTimeExcds;
        break;
    case ICT_ECHORQ:
        counter = &icmpOutEchos;
        break;
    default:
        break;
    }
    if (type == ICT_ECHORQ)
        pkb = static_cast<pkbuf *>(trygetbuf(bigpool));
    else
        pkb = reinterpret_cast<pkbuf *>(ref);
    if (!pkb || !counter) {
        if (pkb)
            freebuf(pkb);
        count(icmpOutErrors);
        return SYSERR;
    }
    count(*counter);
    iphdr *ip = pkip(pkb);
    icmphdr *ic = pkicmp(pkb);
    int len;
    if (type == ICT_DESTUR || type == ICT_TIMEX) {
        // Never about an ICMP error, a later fragment or a broadcast.
        int hlen = iphlen(ip);
        bool icmperror = ip->ip_proto == IPT_ICMP && ip->ip_len >= hlen + 1 &&
                         iserrortype(reinterpret_cast<std::uint8_t *>(ip)[hlen]);
        if (icmperror || (ip->ip_fragoff & IP_FRAGOFF) || isbcast(ip->ip_dst) ||
            !onehost(ip->ip_src)) {
            freebuf(pkb);
            return OK;
        }
        int quoted = ip->ip_len - hlen < 8 ? ip->ip_len - hlen : 8;
        ipaddr src = replysource(ip->ip_dst);
        iph2net(ip);
        std::memmove(ic->ic_data, ip, hlen + quoted);
        ip->ip_src = src;
        ic->ic_id = ic->ic_seq = 0;
        len = ICMP_HLEN + hlen + quoted;
    } else if (type == ICT_ECHORP) {
        len = ip->ip_len - IP_HLEN;
        ip->ip_src = replysource(ip->ip_dst);
    } else {
        if (size < 0)
            size = 0;
        if (size > ICMP_MAXDATA)
            size = ICMP_MAXDATA;
        ip->ip_src = addr_any;
        ic->ic_seq = static_cast<std::uint16_t>(ref);
        ic->ic_id = static_cast<std::uint16_t>(getpid());
        for (int i = 0; i < size; i++)
            ic->ic_data[i] = static_cast<std::uint8_t>(i);
        len = ICMP_HLEN + size;
    }
    ic->ic_type = static_cast<std::uint8_t>(type);
    ic->ic_code = static_cast<std::uint8_t>(code);
    ic->ic_cksum = 0;
    ic->ic_cksum = cksum(ic, len);
    ip->ip_proto = IPT_ICMP;
    return ipoutput(dest, pkb, len);
}

int icmpinput(pkbuf *pkb) {
    iphdr *ip = pkip(pkb);
    icmphdr *ic = pkicmp(pkb);
    int len = ip->ip_len - IP_HLEN;
    if (len < ICMP_HLEN || cksum(ic, len) != 0) {
        count(icmpInErrors);
        freebuf(pkb);
        return SYSERR;
    }
    count(icmpInMsgs);
    switch (ic->ic_type) {
    case ICT_ECHORP:
        count(icmpInEchoReps);
        if (!deliver(ic->ic_id, pkmsg(pkb)))
            freebuf(pkb);
        return OK;
    case ICT_ECHORQ:
        count(icmpInEchos);
        // A source that names no single host gets no answer: a forged
        // broadcast or multicast source would turn one request into replies
        // to everyone.
        if (!onehost(ip->ip_src))
            break;
        return icmpsend(ICT_ECHORP, 0, ip->ip_src, pkb);
    case ICT_REDIRECT:
        count(icmpInRedirects);
        redirect(pkb, len);
        break;
    case ICT_MASKRQ:
        count(icmpInAddrMasks);
        break;
    case ICT_MASKRP:
        // Taken only when a process waits for it: a mask nobody asked for
        // never changes an interface.
        count(icmpInAddrMaskReps);
        if (len >= ICMP_HLEN + IP_ALEN && waits(ic->ic_id)) {
            for (int i = 0; i < nifs; i++) {
                if (iftab[i].if_ipvalid && ip->ip_dst == iftab[i].if_ip) {
                    ipaddr mask;
                    std::memcpy(mask.b, ic->ic_data, IP_ALEN);
                    setifmask(i, mask);
                    deliver(ic->ic_id, ICT_MASKRP);
                    break;
                }
            }
        }
        break;
    case ICT_DESTUR:
        count(icmpInDestUnreachs);
        count(icmpInErrors);
        break;
    case ICT_SRCQ:
        count(icmpInSrcQuenchs);
        count(icmpInErrors);
        break;
    case ICT_TIMEX:
        count(icmpInTimeExcds);
        count(icmpInErrors);
        break;
    case ICT_PARAMP:
        count(icmpInParmProbs);
        count(icmpInErrors);
        break;
    case ICT_TIMERQ:
        count(icmpInTimestamps);
        count(icmpInErrors);
        break;
    case ICT_TIMERP:
        count(icmpInTimestampReps);
        count(icmpInErrors);
        break;
    default:
        count(icmpInErrors);
        break;
    }
    freebuf(pkb);
    return OK;
}

}  // namespace vemo
