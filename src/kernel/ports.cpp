// ports.cpp - ports: bounded queues of 32-bit messages.
//
// psend -> semwait(ssem) -> node from the free list -> semsignal(rsem)
// preceive -> semwait(rsem) -> node back to the free list -> semsignal(ssem)
//
// All ports share 512 message nodes carved from one 4096-byte block on the
// first use in a run.  Blocking happens only inside semwait; a port deleted
// or reset under a waiter releases it through its semaphores, and the waiter
// then sees that the port is no longer allocated (or that its wait returned
// 0) and fails.

#include "kernel/kernel.h"
#include "kernel/ports.h"

namespace vemo {

std::array<portent, MAXPORTS> porttab;
runmark portmark = -1;
portnode *portfree = nullptr;
linkblock portblock;

namespace {

std::int16_t nextport = MAXPORTS - 1;

// Shared first half of pdelete and preset: the port goes into limbo, every
// queued message is offered to dispose, head first, and the whole chain
// returns to the free list.  Masked.
void drain(portent &pt, portdispose dispose) {
    pt.pstate = PTLIMBO;
    if (pt.phead) {
        if (dispose)
            for (portnode *n = pt.phead; n; n = portq::next(n))
                dispose(n->nmsg);
        portq::setnext(pt.ptail, portfree);
        portfree = pt.phead;
    }
    pt.phead = pt.ptail = nullptr;
    pt.nqueued = 0;
}

}  // namespace

// pinit: set up the port table and the shared nodes once per run.
// Results: OK (also when already done).  Side effects: takes one 4096-byte
// raw block; panics when no mark or no memory is left.
int pinit() {
    intmask m;
    int r = setmark(&portmark);
    if (r == SYSERR)
        return panic("pinit - memory marking error");
    if (r == 0)
        return OK;
    for (portent &pt : porttab)
        pt = {PTFREE, -1, -1, 0, 0, nullptr, nullptr};
    nextport = MAXPORTS - 1;
    portfree = nullptr;
    char *blk = getblk(PORTBLOCK);
    if (!blk)
        return panic("pinit - insufficient memory");
    portblock = linkblock(blk);
    auto *nodes = reinterpret_cast<portnode *>(blk);
    for (int i = 0; i < PORTNODES; i++) {
        nodes[i].nmsg = 0;
        portq::setnext(&nodes[i], i + 1 < PORTNODES ? &nodes[i + 1] : nullptr);
    }
    portfree = nodes;
    return OK;
}

// pcreate: a new port holding up to count (0..512) messages.
// Results: the port id, or SYSERR for a bad count or when no port (or no
// semaphore for it) is free.  Side effects: two semaphores.
int pcreate(int count) {
    if (count < 0 || count > PORTNODES)
        return SYSERR;
    intmask m;
    if (!ismarked(portmark) && pinit() != OK)
        return SYSERR;
    for (int i = 0; i < MAXPORTS; i++) {
        int p = nextport;
        if (--nextport < 0)
            nextport = MAXPORTS - 1;
        portent &pt = porttab[p];
        if (pt.pstate != PTFREE)
            continue;
        int ssem = semcreate(count);
        int rsem = ssem == SYSERR ? SYSERR : semcreate(0);
        if (rsem == SYSERR) {
            if (ssem != SYSERR)
                semdelete(ssem);
            return SYSERR;
        }
        pt = {PTALLOC, static_cast<std::int16_t>(ssem), static_cast<std::int16_t>(rsem),
              static_cast<std::int16_t>(count), 0, nullptr, nullptr};
        return p;
    }
    return SYSERR;
}

// pcount: messages queued on port, or SYSERR for a bad or free port.
int pcount(int port) {
    intmask m;
    portent *pt = portq::allocated(port);
    return pt ? pt->nqueued : SYSERR;
}

// pdelete: free port; queued messages go to dispose (when given) in order,
// waiting senders get SYSERR and waiting receivers 0.  Results: OK or SYSERR.
int pdelete(int port, portdispose dispose) {
    intmask m;
    portent *pt = portq::allocated(port);
    if (!pt)
        return SYSERR;
    drain(*pt, dispose);
    semdelete(pt->ssem);
    semdelete(pt->rsem);
    pt->pstate = PTFREE;
    return OK;
}

// preset: empty port and keep it with its capacity; queued messages go to
// dispose (when given) in order, waiters are released and fail as for
// pdelete.  Results: OK or SYSERR.
int preset(int port, portdispose dispose) {
    intmask m;
    portent *pt = portq::allocated(port);
    if (!pt)
        return SYSERR;
    drain(*pt, dispose);
    semreset(pt->ssem, pt->maxcount);
    semreset(pt->rsem, 0);
    pt->pstate = PTALLOC;
    return OK;
}

}  // namespace vemo
