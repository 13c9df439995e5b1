// ether.h - the Ethernet device ec0 (EC0, devices.h) over the packet driver.
//
// ethrecv runs at interrupt level with rescheduling suppressed; ethout is the
// only process that calls the packet driver's send, holding eb_txmutex with
// interrupts masked.
#pragma once

#include "kernel/io.h"
#include "net/netif.h"

namespace vemo {

inline constexpr int ETH_OUTQ = 10;     // eb_outport capacity
inline constexpr int ETH_NHANDLES = 3;  // IP, RARP, ARP, in that order

struct ethblk {
    std::int16_t eb_dvnum;
    devent *eb_dev;
    std::uint8_t eb_addr[EP_ALEN];
    std::uint8_t eb_bcast[EP_ALEN];
    pkbuf *eb_rcvbuf;
    std::int16_t eb_txmutex;
    std::int16_t eb_intno;
    std::int16_t eb_outport;
    std::int16_t eb_ifnum;
    std::int16_t eb_handle[ETH_NHANDLES];
    std::int16_t eb_functions;
    const char *eb_descr;
    std::uint32_t eb_rcvcount;   // "Ints"
    std::uint32_t eb_spurious;   // "Spur"
    std::uint32_t eb_overruns;   // "Over"
    std::uint32_t eb_incount;    // "In"
    std::uint32_t eb_outcount;   // "Out"
};

inline constexpr int NETHER = 1;
extern ethblk eth[NETHER];

int ethinit(devent *dev, int flag);
int ethwrite(devent *dev, const char *buf, int len);
int ethcntl(devent *dev, int func, devarg first, devarg second);
// ethsend: queue a whole frame of len bytes for ethout; the buffer always
// passes to the driver.  Results: len or SYSERR.
int ethsend(int dev, pkbuf *pkb, int len);
// The transmit process, one per Ethernet interface (stack 1024, priority 100).
int ethout(int ifnum);
// The receive interrupt's routine behind the driver's (device input vector).
void ethintr(int arg);
// The receive entry the packet driver calls.
void *ethupcall(int handle, int flag, int len);

}  // namespace vemo
