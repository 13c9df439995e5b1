// pools.cpp - buffer pools.
//
// A pool is one raw block cut into nbufs buffers of bsize + 2 bytes.  A free
// buffer lends its first 4 bytes to the free-list link; a buffer in use keeps
// its pool id in its first 2 bytes and the user gets the address 2 bytes on.
// The free list is last-freed-first, and a counting semaphore makes getbuf
// wait while the pool is empty.  Pools are never deleted.

#include "kernel/kernel.h"
#include "kernel/kprint.h"

namespace vemo {

std::array<poolent, MAXPOOLS> pooltab;
std::int16_t npools = 0;
runmark poolmark = -1;

namespace {

std::array<linkblock, MAXPOOLS> poolblocks;   // each pool's block, for its links

bool isbadpool(int pool) { return !ismarked(poolmark) || pool < 0 || pool >= npools; }

// Take the first free buffer of a pool whose semaphore the caller has
// already passed.  Masked.
void *take(int pool) {
    poolent &p = pooltab[pool];
    char *b = p.bfree;
    p.bfree = poolblocks[pool].getlink(b);
    auto id = static_cast<std::int16_t>(pool);
    std::memcpy(b, &id, sizeof id);
    return b + POOLHDR;
}

}  // namespace

// poolinit: empty the pool table once per run.  Results: OK.  Side effects:
// a run-once mark; panics when the mark table is full.
int poolinit() {
    intmask m;
    int r = setmark(&poolmark);
    if (r == SYSERR)
        return panic("poolinit - memory marking error");
    if (r == 1)
        npools = 0;
    return OK;
}

// poolcreate: a pool of nbufs (1..100) buffers of bufsize (1..2048, rounded
// up to even) bytes.  Results: the pool id, or SYSERR for bad sizes, a block
// of 64 KiB or more, a full table, or no memory.  Side effects: one raw block
// and a semaphore.
int poolcreate(int bufsize, int nbufs) {
    intmask m;
    if (!ismarked(poolmark) && poolinit() != OK)
        return SYSERR;
    if (bufsize < 1 || bufsize > POOLMAXBUF || nbufs < 1 || nbufs > POOLMAXN ||
        npools >= MAXPOOLS)
        return SYSERR;
    int bsize = (bufsize + 1) & ~1;
    long total = long(nbufs) * (bsize + POOLHDR);
    if (total >= 65536)
        return SYSERR;
    char *blk = getblk(static_cast<unsigned>(total));
    if (!blk)
        return SYSERR;
    int sem = semcreate(nbufs);
    if (sem == SYSERR) {
        freeblk(blk, static_cast<unsigned>(total));
        return SYSERR;
    }
    int id = npools++;
    pooltab[id] = {static_cast<std::int16_t>(bsize), blk, static_cast<std::int16_t>(sem)};
    poolblocks[id] = linkblock(blk);
    for (int k = 0; k < nbufs; k++) {
        char *b = blk + k * (bsize + POOLHDR);
        poolblocks[id].putlink(b, k + 1 < nbufs ? b + bsize + POOLHDR : nullptr);
    }
    return id;
}

// getbuf: a buffer from pool, waiting while the pool is empty.  Results: its
// address, or null for a bad pool (after a console message).
void *getbuf(int pool) {
    {
        intmask m;
        if (!isbadpool(pool)) {
            if (semwait(pooltab[pool].bsem) != OK)
                return nullptr;
            return take(pool);
        }
    }
    kprint("getbuf: error allocating buffer from pool %d\n", pool);
    return nullptr;
}

// trygetbuf: a buffer from pool, or null at once when the pool is empty or
// bad.  Never blocks.
void *trygetbuf(int pool) {
    intmask m;
    if (isbadpool(pool) || semcount(pooltab[pool].bsem) <= 0 ||
        semwait(pooltab[pool].bsem) != OK)
        return nullptr;
    return take(pool);
}

// bufpool: the pool a buffer from getbuf belongs to.  Results: its id, or
// SYSERR for null or a header naming no pool.
int bufpool(const void *buf) {
    if (!buf)
        return SYSERR;
    std::int16_t id;
    std::memcpy(&id, static_cast<const char *>(buf) - POOLHDR, sizeof id);
    return isbadpool(id) ? SYSERR : id;
}

// freebuf: give buf back to the pool its header names; it is the next one
// handed out.  Results: OK, or SYSERR for null or a header naming no pool.
// Side effects: may wake a process waiting in getbuf.  Never blocks.
int freebuf(void *buf) {
    intmask m;
    int id = bufpool(buf);
    if (id == SYSERR)
        return SYSERR;
    char *b = static_cast<char *>(buf) - POOLHDR;
    poolent &p = pooltab[id];
    poolblocks[id].putlink(b, p.bfree);
    p.bfree = b;
    semsignal(p.bsem);
    return OK;
}

}  // namespace vemo
