// udp.cpp - UDP input and output and the port table.
//
// Call chains: iplocal -> udpinput -> udpports[i].upt_queue (a reader's
// port) | icmpsend(port unreachable); udpwrite | applications -> udpsend ->
// ipoutput.  udptabmutex guards udpports; udpinput runs in the ip process.

#include "kernel/ports.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/route.h"
#include "net/udp.h"

namespace vemo {

// Matches incoming UDP datagrams to ports and builds outgoing ones. A datagram that passes the
// length and checksum tests is looked up in udpports, put in host byte order and queued for the
// entry's reader. Both directions take over the packet buffer, so a caller must not touch it
// afterwards, even on SYSERR. udpinit must run first, as it creates the table's mutex.
udpport udpports[UPPS];
std::uint16_t udpautoport = UDP_FIRSTAUTO;
int udptabmutex = -1;
std::uint32_t udpInDatagrams, udpNoPorts, udpInErrors, udpOutDatagrams;

namespace {

udphdr *pkudp(pkbuf *pkb) { return reinterpret_cast<udphdr *>(ippayload(pkb)); }

void count(std::uint32_t &c) {
    intmask m;
    c++;
}

}  // namespace

void udpinit() {
    for (udpport &u : udpports) {
        u.upt_valid = 0;
        u.upt_port = -1;
        u.upt_pid = -1;
        u.upt_queue = -1;
    }
    udptabmutex = mutexcreate();
}

int udpinput(pkbuf *pkb) {
    iphdr *ip = pkip(pkb);
    udphdr *u = pkudp(pkb);
    int have = ip->ip_len - IP_HLEN;
    int ulen = have >= UDP_HLEN ? bswap16(u->u_len) : 0;
    // The claimed length must cover the UDP header and fit in what IP delivered. With 28 bytes
    // after the IP header, a u_len of 30 is refused, while 20 passes and the last 8 bytes are
    // ignored.
    if (ulen < UDP_HLEN || ulen > have) {
        count(udpInErrors);
        freebuf(pkb);
        return SYSERR;
    }
    // A zero checksum field means the sender computed none.
    if (u->u_cksum && pseudosum(ip->ip_src, ip->ip_dst, IPT_UDP, u, ulen) != 0) {
        freebuf(pkb);
        return SYSERR;
    }
    std::uint16_t dport = bswap16(u->u_dport);
    semwait(udptabmutex);
    udpport *p = nullptr;
    for (udpport &e : udpports)
        if (e.upt_valid && e.upt_port == static_cast<std::int16_t>(dport)) {
            p = &e;
            break;
        }
    if (!p) {
        semsignal(udptabmutex);
        count(udpNoPorts);
        icmpsend(ICT_DESTUR, ICC_PORTUR, ip->ip_src, pkb);
        return OK;
    }
    // Swapped only after the port lookup, so icmpsend above gets the UDP header still in network
    // order. udpread relies on the host order set here.
    u->u_sport = bswap16(u->u_sport);
    u->u_dport = dport;
    u->u_len = static_cast<std::uint16_t>(ulen);
    // The datagram waits in the buffer it came in: ports nobody reads must
    // leave the rest of the stack buffers to receive and answer with.
    int pool = bufpool(pkb);
    if (pcount(p->upt_queue) >= UPP_QSIZE || pool == SYSERR ||
        semcount(pooltab[pool].bsem) < UDP_POOLRESERVE ||
        psendnb(p->upt_queue, pkmsg(pkb)) != OK) {
        semsignal(udptabmutex);
        count(udpInErrors);
        freebuf(pkb);
        return SYSERR;
    }
    count(udpInDatagrams);
    {
        // With interrupts off, the reader's wait cannot end between the test and the send.
        intmask m;
        if (!isbadpid(p->upt_pid)) {
            send(p->upt_pid, OK);
            p->upt_pid = -1;
        }
    }
    semsignal(udptabmutex);
    return OK;
}

int udpsend(ipaddr faddr, std::uint16_t fport, std::uint16_t lport, pkbuf *pkb, int datalen,
            bool docksum) {
    iphdr *ip = pkip(pkb);
    udphdr *u = pkudp(pkb);
    ip->ip_proto = IPT_UDP;
    int ulen = datalen + UDP_HLEN;
    u->u_sport = bswap16(lport);
    u->u_dport = bswap16(fport);
    u->u_len = bswap16(static_cast<std::uint16_t>(ulen));
    u->u_cksum = 0;
    if (docksum) {
        // The checksum covers the source address, which depends on the outgoing interface, so the
        // route is needed before ipoutput.
        rtent *rt = routefind(faddr, true);
        if (!rt) {
            count(ipOutNoRoutes);
            freebuf(pkb);
            return SYSERR;
        }
        ip->ip_dst = faddr;
        ip->ip_src = rt->re_intf == IF_LOCAL ? faddr : iftab[rt->re_intf].if_ip;
        routerelease(rt);
        std::uint16_t s = pseudosum(ip->ip_src, faddr, IPT_UDP, u, ulen);
        // Zero would mean no checksum, so a computed 0 goes out as 0xffff.
        u->u_cksum = s ? s : 0xffff;
    }
    count(udpOutDatagrams);
    return ipoutput(faddr, pkb, ulen);
}

}  // namespace vemo
