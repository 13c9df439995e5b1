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

#include "kernel.h"
#include "ports.h"

namespace vemo {

std::array<portent, MAXPORTS> porttab;
runmark portmark = -1;

namespace {

portnode *freenodes = nullptr;     // the free list, through nnext
linkblock nodeblock;               // where every node lives
std::int16_t nextport = MAXPORTS - 1;

portnode *nextnode(const portnode *n) {
    return reinterpret_cast<portnode *>(nodeblock.getlink(&n->nnext));
}

void setnext(portnode *n, const portnode *next) { nodeblock.putlink(&n->nnext, next); }

bool isbadport(int port) { return port < 0 || port >= MAXPORTS || !ismarked(portmark); }

// The port if it is allocated in this run, else null.
inline portent *allocated(int port) {
    if (isbadport(port) || porttab[port].pstate != PTALLOC)
        return nullptr;
    return &porttab[port];
}

// Queue msg on port, waiting for a place unless wait is false.  Masked.
// Inlined into psend and psendnb: a call level fewer on the switch path.
[[gnu::always_inline]] inline int enqueue(int port, std::int32_t msg, bool wait) {
    intmask m;
    portent *pt = allocated(port);
    if (!pt)
        return SYSERR;
    if (!wait && semcount(pt->ssem) <= 0)
        return SYSERR;
    if (semwaitm(pt->ssem) != OK || pt->pstate != PTALLOC)
        return SYSERR;
    portnode *n = freenodes;
    if (!n)
        return panic("psend - out of nodes");
    freenodes = nextnode(n);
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

// Shared first half of pdelete and preset: the port goes into limbo, every
// queued message is offered to dispose, head first, and the whole chain
// returns to the free list.  Masked.
void drain(portent &pt, portdispose dispose) {
    pt.pstate = PTLIMBO;
    if (pt.phead) {
        if (dispose)
            for (portnode *n = pt.phead; n; n = nextnode(n))
                dispose(n->nmsg);
        setnext(pt.ptail, freenodes);
        freenodes = pt.phead;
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
    freenodes = nullptr;
    char *blk = getblk(PORTBLOCK);
    if (!blk)
        return panic("pinit - insufficient memory");
    nodeblock = linkblock(blk);
    auto *nodes = reinterpret_cast<portnode *>(blk);
    for (int i = 0; i < PORTNODES; i++) {
        nodes[i].nmsg = 0;
        setnext(&nodes[i], i + 1 < PORTNODES ? &nodes[i + 1] : nullptr);
    }
    freenodes = nodes;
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

// psend: queue msg on port, waiting while it is full.
// Results: OK, or SYSERR for a bad or free port or one deleted or reset
// while the caller waited.
int psend(int port, std::int32_t msg) { return enqueue(port, msg, true); }

// psendnb: as psend, but SYSERR at once when the port is full; never blocks,
// so interrupt handlers may use it.
int psendnb(int port, std::int32_t msg) { return enqueue(port, msg, false); }

// preceive: take the oldest message from port, waiting while it is empty.
// Results: the message, or 0 for a bad or free port or one deleted or reset
// while the caller waited.
std::int32_t preceive(int port) {
    intmask m;
    portent *pt = allocated(port);
    if (!pt)
        return 0;
    if (semwaitm(pt->rsem) != OK || pt->pstate != PTALLOC)
        return 0;
    portnode *n = pt->phead;
    std::int32_t msg = n->nmsg;
    if (n == pt->ptail)
        pt->phead = pt->ptail = nullptr;
    else
        pt->phead = nextnode(n);
    setnext(n, freenodes);
    freenodes = n;
    pt->nqueued--;
    semsignalm(pt->ssem);
    return msg;
}

// pcount: messages queued on port, or SYSERR for a bad or free port.
int pcount(int port) {
    intmask m;
    portent *pt = allocated(port);
    return pt ? pt->nqueued : SYSERR;
}

// pdelete: free port; queued messages go to dispose (when given) in order,
// waiting senders get SYSERR and waiting receivers 0.  Results: OK or SYSERR.
int pdelete(int port, portdispose dispose) {
    intmask m;
    portent *pt = allocated(port);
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
    portent *pt = allocated(port);
    if (!pt)
        return SYSERR;
    drain(*pt, dispose);
    semreset(pt->ssem, pt->maxcount);
    semreset(pt->rsem, 0);
    pt->pstate = PTALLOC;
    return OK;
}

}  // namespace vemo
