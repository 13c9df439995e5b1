// bootp.cpp - learning the address by BOOTP.
//
// bootp -> bootprequest -> ethsend(ec0)        (no routing, no ARP)
// ethrecv -> ifinput (bootpwait set) -> bootp_parse -> message OK to bootppid

#include <cstring>

#include "devices.h"
#include "kernel/kernel.h"
#include "text/kstring.h"

#include "bootpmsg.h"
#include "kernel/kprint.h"
#include "kernel/mesg.h"
#include "kernel/pools.h"
#include "net/ether.h"
#include "net/ip.h"
#include "net/netaddr.h"
#include "net/udp.h"

namespace vemo {

// Obtains the host's IP address by broadcasting BOOTP requests through EC0 with hand-built IP and
// UDP headers. bootp records the calling process in bootppid and waits for a message, while
// bootp_parse checks a received packet through bootpreply and stores the results in the interface
// entry. bootpwait and bootppid are the state shared with the receive path, and both are set
// before a request goes out.
std::int16_t bootpwait = 0;
std::int16_t bootppid = -1;

namespace {

constexpr int BOOTP_TRIES = 3;
constexpr int BOOTP_WAIT = 50;   // ticks per request
constexpr int BOOTP_FRAMELEN = EP_HLEN + IP_HLEN + UDP_HLEN + BOOTP_MSGLEN;   // 342

// Build and send one request.  Results: OK, or SYSERR when ec0 refuses it.
int bootpsend() {
    auto *pkb = static_cast<pkbuf *>(getbuf(netpool));
    if (pkb == nullptr)
        return SYSERR;
    std::memset(pkb->pk_dst, 0xff, EP_ALEN);
    pkb->pk_type = PT_IP;

    iphdr *ip = pkip(pkb);
    std::memset(ip, 0, IP_HLEN);
    ip->ip_verlen = IP_VERLEN;
    ip->ip_len = IP_HLEN + UDP_HLEN + BOOTP_MSGLEN;   // 328
    ip->ip_ttl = 16;
    ip->ip_proto = IPT_UDP;
    ip->ip_src = addr_any;
    ip->ip_dst = addr_allones;
    iph2net(ip);
    ip->ip_cksum = inetsum(ip, IP_HLEN / 2);

    auto *udp = reinterpret_cast<udphdr *>(ippayload(pkb));
    udp->u_sport = bswap16(BOOTP_CLIENTPORT);
    udp->u_dport = bswap16(BOOTP_SERVERPORT);
    udp->u_len = bswap16(UDP_HLEN + BOOTP_MSGLEN);   // 308
    udp->u_cksum = 0;
    bootprequest(ippayload(pkb) + UDP_HLEN, eth[0].eb_addr);

    bootpwait = 1;
    return ethsend(EC0, pkb, BOOTP_FRAMELEN) == SYSERR ? SYSERR : OK;
}

}  // namespace

int bootp(int /*ifnum*/) {
    bootppid = getpid();
    int result = SYSERR;
    for (int i = 0; i < BOOTP_TRIES; i++) {
        // A message left from earlier would otherwise end the wait at once and pass for this
        // request's result.
        recvclear();
        if (bootpsend() == SYSERR)
            break;
        std::int32_t msg = recvtimeout(BOOTP_WAIT);
        if (msg != TIMEOUT) {
            result = static_cast<int>(msg);
            break;
        }
    }
    bootppid = -1;
    bootpwait = 0;
    return result;
}

int bootp_parse(ifent *ifp, pkbuf *pkb) {
    // Only the first good reply counts: once it has woken the waiting
    // process, a later one (from another server, or a forger) must not
    // change what the first one set.
    if (isbadpid(bootppid))
        return SYSERR;
    int len = bootpdatagram(pkb->pk_data, pkb->pk_len - EP_HLEN);
    if (len < 0)
        return SYSERR;
    bootpinfo b;
    switch (bootpreply(ippayload(pkb) + UDP_HLEN, len, eth[0].eb_addr, b)) {
    case bootpstatus::badcookie:
        kprint("bootp_parse: Incorrect RFC 1084 magic cookie in BOOTP reply.\n");
        return SYSERR;
    case bootpstatus::notours:
    case bootpstatus::truncated:
    case bootpstatus::badaddress:
        return SYSERR;
    case bootpstatus::ok:
        break;
    }
    std::memcpy(ifp->if_ip.b, b.yiaddr, IP_ALEN);
    ifp->if_ipvalid = 1;
    if (b.hasmask)
        std::memcpy(ifp->if_mask.b, b.mask, IP_ALEN);
    if (b.hasgateway)
        std::memcpy(ifp->if_gateway.b, b.gateway, IP_ALEN);
    if (b.hastimesrv)
        std::memcpy(ifp->if_timesrv.b, b.timesrv, IP_ALEN);
    if (b.hasnamesrv)
        std::memcpy(ifp->if_namesrv.b, b.namesrv, IP_ALEN);
    return OK;
}

}  // namespace vemo
