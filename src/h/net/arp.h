// arp.h - the ARP cache and the routines around it.
//
// Guarded by interrupt masking: arpinput runs at interrupt level, ifsend and
// arpage mask interrupts while they read or change the cache.
#pragma once

#include "net/netif.h"

namespace vemo {

inline constexpr int ARP_TSIZE = 50;
inline constexpr int ARP_TIMEOUT = 600;   // seconds a resolved entry lives
inline constexpr int ARP_MAXRETRY = 5;    // requests before a pending entry is freed
inline constexpr int ARP_QSIZE = 10;      // frames waiting on one pending entry

inline constexpr std::int16_t AT_FREE = 0, AT_PENDING = 1, AT_RESOLVED = 2;
inline constexpr int AR_HARDWARE = 1;   // Ethernet
inline constexpr int AR_REQUEST = 1, AR_REPLY = 2;

struct arpent {
    std::int16_t at_state;
    std::int16_t at_hwtype;
    std::uint16_t at_prtype;
    std::uint8_t at_hwlen;
    std::uint8_t at_prlen;
    ifent *at_ifp;
    std::int16_t at_queue;    // keyed queue of waiting frames, -1 when none
    std::int16_t at_tries;    // requests sent after the first
    std::int16_t at_ttl;
    std::uint8_t at_hwaddr[EP_ALEN];
    ipaddr at_praddr;
};

// The fixed part of an ARP packet; the addresses follow, placed by the
// length fields.
struct [[gnu::may_alias]] arppkt {
    std::uint16_t ar_hwtype;
    std::uint16_t ar_prtype;
    std::uint8_t ar_hwlen;
    std::uint8_t ar_prlen;
    std::uint16_t ar_op;
    std::uint8_t ar_addrs[1];
};
inline constexpr int ARP_HLEN = 8;

extern arpent arptab[ARP_TSIZE];
extern int arprover;

int arpinput(ifent *ifp, pkbuf *pkb);
void arpage(int seconds);
void arpreset();
int arpshow(int dev);
arpent *arplookup(const ipaddr &addr, std::uint16_t prtype, const ifent *ifp);

}  // namespace vemo
