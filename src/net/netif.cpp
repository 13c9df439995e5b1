// netif.cpp - the interface table, the pools, and the demultiplexing of
// received frames by Ethernet type.
//
// Call chain: packet driver -> ethupcall -> ethrecv -> ifinput ->
// ipinput | arpinput | rarpinput.  ifinput runs at interrupt level with
// rescheduling suppressed: it never waits.

#include "bootpmsg.h"
#include "devices.h"
#include "kernel/io.h"
#include "kernel/ports.h"
#include "net/arp.h"
#include "net/ether.h"
#include "net/ip.h"
#include "net/netaddr.h"
#include "net/netif.h"
#include "net/udp.h"
#include "net_local.h"

namespace vemo {

std::array<ifent, NIF> iftab;
int nifs = 0;
std::int32_t ifNumber = 0;
int netpool = -1;
int bigpool = -1;
int netsem = -1;


namespace {

constexpr std::int16_t ifdevs[NIF] = {-1, EC0};

// A BOOTP reply: IP, protocol UDP, to the client port, operation reply, the
// UDP header taken to follow a 20-byte IP header.  The frame is as it came
// in: the headers are still in network order.
bool isbootpreply(const pkbuf *pkb, int len) {
    if (pkb->pk_type != PT_IP || len < EP_HLEN + IP_HLEN + UDP_HLEN + 1)
        return false;
    const iphdr *ip = pkip(pkb);
    const auto *udp = reinterpret_cast<const udphdr *>(ip->ip_data);
    return ip->ip_proto == IPT_UDP && bswap16(udp->u_dport) == BOOTP_CLIENTPORT &&
           udp->u_data[0] == BOOTP_REPLY;
}

// While a BOOTP request is outstanding only its reply is taken; every frame
// counts as unknown and is freed.
int bootpinput(ifent *ifp, pkbuf *pkb, int len) {
    if (isbootpreply(pkb, len) && bootp_parse(ifp, pkb) == OK && !isbadpid(bootppid)) {
        int pid = bootppid;
        bootppid = -1;
        send(pid, OK);
    }
    ifp->if_inunknown++;
    freebuf(pkb);
    return OK;
}

}  // namespace

int netifinit() {
    netpool = poolcreate(NETBUFSIZE, NETBUFS);
    bigpool = poolcreate(BIGBUFSIZE, BIGBUFS);
    netsem = semcreate(1);
    if (netpool == SYSERR || bigpool == SYSERR || netsem == SYSERR)
        return SYSERR;
    intmask m;
    nifs = NIF;
    for (int i = 0; i < nifs; i++) {
        ifent &f = iftab[i];
        f = ifent{};
        f.if_num = static_cast<std::uint8_t>(i);
        f.if_state = IFS_DOWN;
        f.if_dev = ifdevs[i];
        f.if_ipq = -1;
        f.if_outport = -1;
    }
    iftab[IF_LOCAL].if_mtu = IF_LOCALMTU;
    iftab[IF_LOCAL].if_ip = addr_any;
    for (int i = 0; i < nifs; i++) {
        ifent &f = iftab[i];
        if (f.if_dev != EC0)
            continue;
        ethblk &eb = eth[devtable[EC0].mdev];
        // The output port exists only once the device serves an interface:
        // a system started without the network takes none.
        if (eb.eb_outport < 0)
            eb.eb_outport = static_cast<std::int16_t>(pcreate(ETH_OUTQ));
        f.if_hwaddr.ha_len = EP_ALEN;
        std::memcpy(f.if_hwaddr.ha_addr, eb.eb_addr, EP_ALEN);
        f.if_hwbcast.ha_len = EP_ALEN;
        std::memcpy(f.if_hwbcast.ha_addr, eb.eb_bcast, EP_ALEN);
        f.if_descr = eb.eb_descr;
        f.if_type = 6;
        f.if_speed = 10000000;
        f.if_mtu = EP_DLEN;
        f.if_outport = eb.eb_outport;
        eb.eb_ifnum = static_cast<std::int16_t>(i);
        f.if_state = IFS_DOWN;
        f.if_admin = 2;
    }
    return OK;
}

int ifinput(ifent *ifp, pkbuf *pkb, int len) {
    if (bootpwait)
        return bootpinput(ifp, pkb, len);
    switch (pkb->pk_type) {
    case PT_IP:
    case PT_ARP:
    case PT_RARP:
        break;
    default:
        ifp->if_inunknown++;
        freebuf(pkb);
        return OK;
    }
    ifp->if_inoctets += static_cast<std::uint32_t>(len);
    if (hwsame(pkb->pk_dst, ifp->if_hwaddr.ha_addr))
        ifp->if_inucast++;
    else
        ifp->if_innucast++;
    switch (pkb->pk_type) {
    case PT_IP:
        return ipinput(ifp, pkb);
    case PT_ARP:
        return arpinput(ifp, pkb);
    default:
        return rarpinput(ifp, pkb);
    }
}

}  // namespace vemo
