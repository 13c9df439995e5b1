// rarp.cpp - learning the address by RARP, and by hand when nobody answers.
//
// ifgetaddr -> rarpask -> ethsend(ec0), recvtimeout ... -> manual entry
// ethrecv -> ifinput -> rarpinput -> message OK to rarpwaiter

#include <cstring>

#include "devices.h"
#include "kernel/kernel.h"
#include "text/kstring.h"

#include "dev/print.h"
#include "kernel/kernel.h"
#include "kernel/mesg.h"
#include "kernel/pools.h"
#include "kernel/sem.h"
#include "net/arp.h"
#include "net/dns.h"
#include "net/ether.h"
#include "net/ip.h"
#include "net/netaddr.h"
#include "net/route.h"

namespace vemo {

int rarpsem = -1;
std::int16_t rarpwaiter = -1;

namespace {

constexpr int RARP_TRIES = 4;
constexpr int RARP_WAIT = 10;           // ticks before the first retry; doubles
constexpr int RA_REQUEST = 3, RA_REPLY = 4;
constexpr int RARP_PKTLEN = ARP_HLEN + 2 * (EP_ALEN + IP_ALEN);   // 28
constexpr int MANUAL_MAX = 16;          // characters read at the console

bool isprocess(int pid) { return pid >= 1 && pid < NPROC; }

// The host routes a learnt address brings: the address itself and, for
// RARP, its class network, both delivered locally.
void hostroute(const ipaddr &a) { routeadd(a, addr_allones, a, 0, IF_LOCAL, RT_INF); }

int rarpsend(ifent &ifp) {
    auto *pkb = static_cast<pkbuf *>(getbuf(netpool));
    if (pkb == nullptr)
        return SYSERR;
    std::memcpy(pkb->pk_dst, ifp.if_hwbcast.ha_addr, EP_ALEN);
    pkb->pk_type = PT_RARP;
    auto *rp = reinterpret_cast<arppkt *>(pkb->pk_data);
    rp->ar_hwtype = bswap16(AR_HARDWARE);
    rp->ar_prtype = bswap16(PT_IP);
    rp->ar_hwlen = EP_ALEN;
    rp->ar_prlen = IP_ALEN;
    rp->ar_op = bswap16(RA_REQUEST);
    std::uint8_t *a = rp->ar_addrs;
    std::memcpy(a, ifp.if_hwaddr.ha_addr, EP_ALEN);                 // sender hardware
    std::memset(a + EP_ALEN, 0, IP_ALEN);                           // sender protocol
    std::memcpy(a + EP_ALEN + IP_ALEN, ifp.if_hwaddr.ha_addr, EP_ALEN);   // target hardware
    std::memset(a + 2 * EP_ALEN + IP_ALEN, 0, IP_ALEN);             // target protocol
    return ethsend(ifp.if_dev, pkb, EP_MINLEN) == SYSERR ? SYSERR : OK;
}

bool dotted(const char *s) {
    if (!*s)
        return false;
    for (; *s; s++)
        if ((*s < '0' || *s > '9') && *s != '.')
            return false;
    return true;
}

// The address typed at the console.  Without an address no name server can
// be asked, so only a dotted address is taken; anything else stops the
// system as an unanswered RARP does.
int manualentry(int ifnum) {
    ifent &ifp = iftab[static_cast<std::size_t>(ifnum)];
    oprint("No RARP response, enter IP addr: ");
    char text[MANUAL_MAX + 1];
    int n = read(CONSOLE, text, MANUAL_MAX);
    if (n < 1)
        n = 1;
    text[n - 1] = '\0';   // the line end
    ipaddr a;
    if (!dotted(text) || name2addr(a, text) == SYSERR) {
        panic("No response to RARP");
        return SYSERR;
    }
    ifp.if_ip = a;
    classnet(ifp.if_net, ifp.if_ip);
    ifp.if_ipvalid = 1;
    ipaddr mask;
    defaultmask(mask, ifp.if_ip);
    setifmask(ifnum, mask);
    {
        intmask m;
        if (isprocess(rarpwaiter))
            rarpwaiter = -1;
    }
    hostroute(ifp.if_ip);
    return OK;
}

}  // namespace

void rarpinit() {
    if (rarpsem < 0)
        rarpsem = semcreate(1);
    rarpwaiter = -1;
}

int rarpask(int ifnum) {
    ifent &ifp = iftab[static_cast<std::size_t>(ifnum)];
    for (int attempt = 0; attempt < RARP_TRIES; attempt++) {
        {
            intmask m;
            rarpwaiter = static_cast<std::int16_t>(getpid());
        }
        recvclear();
        if (rarpsend(ifp) == SYSERR)
            break;
        if (recvtimeout(RARP_WAIT << attempt) != TIMEOUT) {
            // rarpinput took the address; the mask and routes change the
            // routing table, which only a process may wait for.
            ipaddr mask;
            defaultmask(mask, ifp.if_ip);
            setifmask(ifnum, mask);
            hostroute(ifp.if_ip);
            ipaddr net;
            classnet(net, ifp.if_ip);
            routeadd(net, addr_allones, ifp.if_ip, 0, IF_LOCAL, RT_INF);
            return OK;
        }
    }
    return manualentry(ifnum);
}

int rarpinput(ifent * /*ifp*/, pkbuf *pkb) {
    auto *rp = reinterpret_cast<arppkt *>(pkb->pk_data);
    rp->ar_op = bswap16(rp->ar_op);
    rp->ar_hwtype = bswap16(rp->ar_hwtype);
    rp->ar_prtype = bswap16(rp->ar_prtype);
    int result = SYSERR;
    // Only a reply laid out for Ethernet and IP, whole within the frame.
    if (rp->ar_op == RA_REPLY && rp->ar_hwlen == EP_ALEN && rp->ar_prlen == IP_ALEN &&
        pkb->pk_len >= EP_HLEN + RARP_PKTLEN) {
        result = OK;
        const std::uint8_t *tha = rp->ar_addrs + EP_ALEN + IP_ALEN;
        const std::uint8_t *tpa = tha + EP_ALEN;
        ethblk &eb = eth[0];
        // Only the answer to our own outstanding request: a reply nobody asked
        // for would let any station on the LAN give this host another address.
        intmask m;
        if (std::memcmp(tha, eb.eb_addr, EP_ALEN) == 0 && eb.eb_ifnum > 0 &&
            isprocess(rarpwaiter)) {
            ifent &me = iftab[static_cast<std::size_t>(eb.eb_ifnum)];
            std::memcpy(me.if_ip.b, tpa, IP_ALEN);
            classnet(me.if_net, me.if_ip);
            me.if_ipvalid = 1;
            int pid = rarpwaiter;
            rarpwaiter = -1;
            send(pid, OK);
        }
    }
    freebuf(pkb);
    return result;
}

}  // namespace vemo
