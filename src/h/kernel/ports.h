// ports.h - ports: numbered bounded queues of 32-bit messages with blocking
// senders and receivers.
//
// The port table and the shared message nodes are guarded by interrupt
// masking; a sender waits on ssem for a free place, a receiver on rsem for a
// queued message.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"
#include "kernel/farlink.h"
#include "kernel/mark.h"
#include "kernel/sem.h"

namespace vemo {

inline constexpr int MAXPORTS = conf::MAXPORTS;
inline constexpr int PORTNODES = conf::PORTNODES;   // shared by all ports
inline constexpr int PORTBLOCK = 4096;              // the block the nodes are carved from

// Port states.
inline constexpr std::uint8_t PTFREE = 1;
inline constexpr std::uint8_t PTLIMBO = 2;    // being deleted or reset
inline constexpr std::uint8_t PTALLOC = 3;

// A queued message: the value, then the link to the next node.
struct portnode {
    std::int32_t nmsg;
    farlink nnext;
};
static_assert(sizeof(portnode) * PORTNODES == PORTBLOCK);

struct portent {
    std::uint8_t pstate;
    std::int16_t ssem;        // counts free places
    std::int16_t rsem;        // counts queued messages
    std::int16_t maxcount;
    std::int16_t nqueued;
    portnode *phead;          // null when empty
    portnode *ptail;
};

extern std::array<portent, MAXPORTS> porttab;
extern runmark portmark;

// Called once for each message still queued when a port is deleted or reset.
using portdispose = void (*)(std::int32_t msg);

int pinit();
int pcreate(int count);
int pcount(int port);
int pdelete(int port, portdispose dispose);
int preset(int port, portdispose dispose);

// psend, psendnb and preceive are inline (psend and preceive always): a
// process that sends or receives through a port is switched away inside
// them, and each call level between the switch and its caller costs a
// mispredicted return every time the process is switched back in.

extern portnode *portfree;   // the free nodes, through nnext
extern linkblock portblock;  // the block every node lives in

namespace portq {

inline portnode *next(const portnode *n) {
    return reinterpret_cast<portnode *>(portblock.getlink(&n->nnext));
}
inline void setnext(portnode *n, const portnode *to) { portblock.putlink(&n->nnext, to); }

// The port if it is allocated in this run, else null.
inline portent *allocated(int port) {
    if (port < 0 || port >= MAXPORTS || !ismarked(portmark) || porttab[port].pstate != PTALLOC)
        return nullptr;
    return &porttab[port];
}

// Queue msg on port, waiting for a place unless wait is false.
[[gnu::always_inline]] inline int enqueue(int port, std::int32_t msg, bool wait) {
    intmask m;
    portent *pt = allocated(port);
    if (!pt)
        return SYSERR;
    if (!wait && semcount(pt->ssem) <= 0)
        return SYSERR;
    if (semwaitm(pt->ssem) != OK || pt->pstate != PTALLOC)
        return SYSERR;
    portnode *n = portfree;
    if (!n)
        return panic("psend - out of nodes");
    portfree = next(n);
    n->nmsg = msg;
    setnext(n, nullptr);
    if (pt->ptail)
        setnext(pt->ptail, n);
    else
        pt->phead = n;
    pt->ptail = n;
    pt->nqueued++;
    semsignalm(pt->rsem);
    return OK;
}

}  // namespace portq

// psend: queue msg on port, waiting while it is full.
// Results: OK, or SYSERR for a bad or free port or one deleted or reset
// while the caller waited.
[[gnu::always_inline]] inline int psend(int port, std::int32_t msg) {
    return portq::enqueue(port, msg, true);
}

// psendnb: as psend, but SYSERR at once when the port is full; never blocks,
// so interrupt handlers may use it.
inline int psendnb(int port, std::int32_t msg) { return portq::enqueue(port, msg, false); }

// preceive: take the oldest message from port, waiting while it is empty.
// Results: the message, or 0 for a bad or free port or one deleted or reset
// while the caller waited.
[[gnu::always_inline]] inline std::int32_t preceive(int port) {
    intmask m;
    portent *pt = portq::allocated(port);
    if (!pt)
        return 0;
    if (semwaitm(pt->rsem) != OK || pt->pstate != PTALLOC)
        return 0;
    portnode *n = pt->phead;
    std::int32_t msg = n->nmsg;
    if (n == pt->ptail)
        pt->phead = pt->ptail = nullptr;
    else
        pt->phead = portq::next(n);
    portq::setnext(n, portfree);
    portfree = n;
    pt->nqueued--;
    semsignalm(pt->ssem);
    return msg;
}

}  // namespace vemo
