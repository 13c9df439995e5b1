// kqueue.cpp - keyed queues.
//
// Items are kept sorted in place, front (highest key) at position 0, so
// enqueue and dequeue shift the arrays; queues are short and the shift is a
// memmove.  Every operation on a queue's contents holds the queue's own
// protection: the interrupt mask, or the queue's mutex.  A process waiting
// for the mutex of a queue that is deleted meanwhile is released by
// semdelete and fails as for a bad id.

#include "kernel/kernel.h"
#include "kernel/kqueue.h"

namespace vemo {

std::array<kqent, MAXKQUEUES> kqtab;

namespace {

runmark kqmark = -1;

bool isbadkq(int q) { return q < 0 || q >= MAXKQUEUES || !ismarked(kqmark) || !kqtab[q].kqinuse; }

// Take q's protection.  Results: the entry, or null when q is bad or was
// deleted while the caller waited for its mutex.  On success the caller
// must call kqunlock with the same ps.
kqent *kqlock(int q, ps_t &ps) {
    ps = disable();
    if (isbadkq(q)) {
        restore(ps);
        return nullptr;
    }
    kqent &e = kqtab[q];
    if (e.kqmode == KQMASK)
        return &e;
    // Still masked: nothing can delete the queue between the check and the wait.
    int r = semwait(e.kqmutex);
    restore(ps);
    return r == OK ? &e : nullptr;
}

void kqunlock(kqent &e, ps_t ps) {
    if (e.kqmode == KQMASK)
        restore(ps);
    else
        semsignal(e.kqmutex);
}

// Free what kqcreate took for an entry and mark it free.  Masked.
int release(kqent &e) {
    int r = OK;
    if (e.kqkeys && freeblk(e.kqkeys, 2u * e.kqmax) != OK)
        r = SYSERR;
    if (e.kqitems && freeblk(e.kqitems, 4u * e.kqmax) != OK)
        r = SYSERR;
    if (e.kqmode != KQMASK && e.kqmutex >= 0 && semdelete(e.kqmutex) == SYSERR)
        r = SYSERR;
    e = {};
    e.kqmutex = -1;
    return r;
}

}  // namespace

// kqcreate: a new queue of size items protected as mode says.  Results: the
// lowest free id, or SYSERR when all are in use, size is not 1..16383, or
// memory or a semaphore cannot be had (the entry is then left free).
// Side effects: two raw blocks, and a semaphore for a mutex queue.
int kqcreate(int size, int mode) {
    intmask m;
    int r = setmark(&kqmark);
    if (r == SYSERR)
        return SYSERR;
    if (r == 1)
        for (kqent &e : kqtab)
            e = {0, 0, 0, 0, -1, -1, nullptr, nullptr};
    if (size < 1 || size > 0xFFFF / 4)
        return SYSERR;
    for (int q = 0; q < MAXKQUEUES; q++) {
        kqent &e = kqtab[q];
        if (e.kqinuse)
            continue;
        e = {1, static_cast<std::int16_t>(mode), static_cast<std::int16_t>(size), 0, -1, -1,
             nullptr, nullptr};
        bool ok = true;
        if (mode != KQMASK) {
            e.kqmutex = static_cast<std::int16_t>(mutexcreate());
            ok = e.kqmutex != SYSERR;
        }
        e.kqitems = reinterpret_cast<std::int32_t *>(getblk(4u * size));
        e.kqkeys = reinterpret_cast<std::int16_t *>(getblk(2u * size));
        if (!ok || !e.kqitems || !e.kqkeys) {
            release(e);
            return SYSERR;
        }
        return q;
    }
    return SYSERR;
}

// kqenqueue: insert item behind every item whose key is >= key.  Results:
// the free places left, or SYSERR for a bad id or a full queue.
int kqenqueue(int q, std::int32_t item, int key) {
    ps_t ps;
    kqent *e = kqlock(q, ps);
    if (!e)
        return SYSERR;
    int n = e->kqcount < 0 ? 0 : e->kqcount;
    if (n >= e->kqmax) {
        kqunlock(*e, ps);
        return SYSERR;
    }
    auto k = static_cast<std::int16_t>(key);
    int j = n - 1;
    while (j >= 0 && e->kqkeys[j] < k)
        j--;
    int at = j + 1;
    std::memmove(&e->kqkeys[at + 1], &e->kqkeys[at], (n - at) * sizeof *e->kqkeys);
    std::memmove(&e->kqitems[at + 1], &e->kqitems[at], (n - at) * sizeof *e->kqitems);
    e->kqkeys[at] = k;
    e->kqitems[at] = item;
    e->kqcount = static_cast<std::int16_t>(n + 1);
    int left = e->kqmax - e->kqcount;
    kqunlock(*e, ps);
    return left;
}

// kqdequeue: remove and return the front item; 0 for a bad id or an empty
// queue.
std::int32_t kqdequeue(int q) {
    ps_t ps;
    kqent *e = kqlock(q, ps);
    if (!e)
        return 0;
    std::int32_t item = 0;
    int n = e->kqcount;
    if (n > 0) {
        item = e->kqitems[0];
        std::memmove(&e->kqkeys[0], &e->kqkeys[1], (n - 1) * sizeof *e->kqkeys);
        std::memmove(&e->kqitems[0], &e->kqitems[1], (n - 1) * sizeof *e->kqitems);
        e->kqcount = static_cast<std::int16_t>(n - 1);
    }
    kqunlock(*e, ps);
    return item;
}

// kqnext: the item after the iteration cursor, not removed; 0 at the end
// (the cursor then starts again before the front) and for a bad id or an
// empty queue.
std::int32_t kqnext(int q) {
    ps_t ps;
    kqent *e = kqlock(q, ps);
    if (!e)
        return 0;
    std::int32_t item = 0;
    if (e->kqcount > 0) {
        if (++e->kqseek >= e->kqcount)
            e->kqseek = -1;
        else
            item = e->kqitems[e->kqseek];
    }
    kqunlock(*e, ps);
    return item;
}

// kqdelete: free an empty queue.  Results: OK; 0 for a bad id or a queue
// that still holds items (it is kept); SYSERR when its memory or mutex could
// not be given back.  Side effects: processes waiting for the mutex are
// released and their calls fail.
int kqdelete(int q) {
    ps_t ps;
    kqent *e = kqlock(q, ps);
    if (!e)
        return 0;
    if (e->kqcount > 0) {
        kqunlock(*e, ps);
        return 0;
    }
    // A masking queue is still masked; a mutex queue is masked now, and its
    // mutex is deleted rather than signalled.
    ps_t outer = e->kqmode == KQMASK ? ps : disable();
    int r = release(*e);
    restore(outer);
    return r;
}

// kqlength: the number of items in q, or SYSERR for a bad id.
int kqlength(int q) {
    intmask m;
    if (isbadkq(q))
        return SYSERR;
    return kqtab[q].kqcount;
}

}  // namespace vemo
