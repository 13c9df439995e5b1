// netif.h - the interface table: the local pseudo-interface and the
// Ethernet card, with the counters the management agent reports.
//
// Guarded by interrupt masking: the receive path updates the counters at
// interrupt level, everything else reads and writes with interrupts masked.
#pragma once

#include <array>

#include "kernel/netbuf.h"

namespace vemo {

inline constexpr int NIF = 2;        // interface table entries
inline constexpr int IF_LOCAL = 0;   // datagrams the host sends to itself
inline constexpr int IF_ETHER = 1;   // the Ethernet card (device ec0)

// Interface states; ifstat prints them by number (0 "DOWN", 1 "UP", 2 "UNUSED").
inline constexpr std::uint8_t IFS_UP = 1;
inline constexpr std::uint8_t IFS_DOWN = 2;

inline constexpr int IF_NAMELEN = 30;
inline constexpr int IF_LOCALMTU = 2028;
inline constexpr int IF_IPQSIZE = 30;     // if_ipq capacity

struct hwaddr {
    std::uint16_t ha_len;
    std::uint8_t ha_addr[14];
};

struct ifent {
    std::uint8_t if_num;
    char if_name[IF_NAMELEN];
    std::uint8_t if_state;
    ipaddr if_ip;
    ipaddr if_gateway;        // recorded only
    ipaddr if_timesrv;        // recorded only
    ipaddr if_namesrv;        // recorded only
    ipaddr if_net;            // class network of if_ip
    ipaddr if_subnet;         // if_ip AND if_mask
    ipaddr if_mask;
    ipaddr if_bcast;          // subnet broadcast (all-zeros form)
    ipaddr if_netbcast;       // class network broadcast
    std::int16_t if_mtu;
    std::int16_t if_hwtype;   // ARP hardware type, 1
    hwaddr if_hwaddr;
    hwaddr if_hwbcast;
    std::int16_t if_ipvalid;
    std::int16_t if_namevalid;
    std::int16_t if_maskvalid;
    std::int16_t if_dev;      // -1 for IF_LOCAL, EC0 for the Ethernet
    std::int16_t if_ipq;      // keyed queue of datagrams for the ip process
    std::int16_t if_outport;  // the driver's output port
    const char *if_descr;
    // Management (MIB-II interfaces group).
    std::int16_t if_type;
    std::uint32_t if_speed;
    std::uint8_t if_admin;    // 1 up, 2 down
    std::uint32_t if_lastchange;
    std::uint32_t if_inoctets;
    std::uint32_t if_innucast;    // not addressed to our own hardware address
    std::uint32_t if_inucast;     // addressed to it
    std::uint32_t if_indiscards;  // no receive buffer
    std::uint32_t if_inerrors;
    std::uint32_t if_inunknown;   // unknown Ethernet type
    std::uint32_t if_outoctets;
    std::uint32_t if_outnucast;   // sent to the hardware broadcast address
    std::uint32_t if_outucast;
    std::uint32_t if_outdiscards; // output port full
    std::uint32_t if_outerrors;
    std::uint32_t if_outqlen;
};

extern std::array<ifent, NIF> iftab;
extern int nifs;
extern std::int32_t ifNumber;   // network interfaces, not counting IF_LOCAL

// netifinit: the pools, netsem and the interface table; binds the Ethernet
// interface to ec0.  Called once by network start-up.  Results: OK/SYSERR.
int netifinit();

// ifinput: count and dispatch one received frame (interrupt level).  The
// buffer passes to the handler.  Results: the handler's result.
int ifinput(ifent *ifp, pkbuf *pkb, int len);

// ifsend: send a frame whose payload, pk_type and pk_nexthop are filled; len
// is header plus payload.  Resolves the next hop with ARP.  The buffer
// always passes on.  Results: OK/SYSERR.
int ifsend(ifent *ifp, pkbuf *pkb, int len);


}  // namespace vemo
