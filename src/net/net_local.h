// net_local.h - what the network's own files share: dropping a buffer with
// its counter, the pool a buffer came from, small address helpers.
#pragma once

#include <cstring>

#include "kernel/kernel.h"
#include "kernel/netbuf.h"
#include "kernel/pools.h"
#include "kernel/sleep.h"
#include "net/ether.h"
#include "net/netif.h"

namespace vemo {

// drop: free the buffer and count the drop.  Results: SYSERR, for callers
// that return it.
inline int drop(pkbuf *pkb, std::uint32_t &counter) {
    {
        intmask m;
        counter++;
    }
    freebuf(pkb);
    return SYSERR;
}

// The room pk_data has in the buffer pkb: bigpool buffers are larger.
inline int pkroom(const pkbuf *pkb) {
    std::int16_t id;
    std::memcpy(&id, reinterpret_cast<const char *>(pkb) - POOLHDR, sizeof id);
    return id == bigpool ? PK_BIGDATA : PK_NETDATA;
}

inline bool hwsame(const std::uint8_t *a, const std::uint8_t *b) {
    return std::memcmp(a, b, EP_ALEN) == 0;
}

// ifnumof: the index of an interface entry.
inline int ifnumof(const ifent *ifp) { return static_cast<int>(ifp - iftab.data()); }

// The 16-bit field at p in network order (for fields not in a record).
inline std::uint16_t getnet16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace vemo

namespace vemo {

// cksum: the Internet checksum of len bytes, an odd last byte padded with
// zero (ipaddr.cpp).  0 over a block whose checksum field is right.
std::uint16_t cksum(const void *p, int len);

// Processes that wait for ICMP answers (ping): only they are sent echo
// replies and address-mask replies as messages (icmp.cpp).
void icmpwatch(int pid, bool on);

// ticksleft: what remains of a wait of ticks clock ticks that began when
// tickcount (centiseconds, 6591/1200 to a tick) was start; 0 once it is
// over.  A reader that passes over stray datagrams keeps one deadline with
// it, so a stream of strays cannot stretch the wait for ever.
inline int ticksleft(std::uint32_t start, int ticks) {
    std::uint32_t waited = (tickcount - start) * 1200u / 6591u;
    return waited >= static_cast<std::uint32_t>(ticks) ? 0 : ticks - static_cast<int>(waited);
}

}  // namespace vemo
