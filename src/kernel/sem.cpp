// sem.cpp - counting semaphores with FIFO release.
//
// Waiters are released strictly in arrival order, whatever their
// priorities; priority matters only once they are ready.

#include "kernel.h"

namespace vemo {

std::array<sement, NSEM> semtable;
std::int16_t nextsem = NSEM - 1;

// seminit: every semaphore free, each owning its list pair for ever.
void seminit() {
    for (int i = 0; i < NSEM; i++) {
        sement &s = semtable[i];
        s.semstate = SFREE;
        s.count = 0;
        s.qhead = static_cast<std::int16_t>(qnew());
        s.qtail = static_cast<std::int16_t>(s.qhead + 1);
    }
    nextsem = NSEM - 1;
}

// semcreate: a new semaphore with count (0..32767).  Results: its id, or
// SYSERR for a bad count or a full table.
int semcreate(int count) {
    intmask m;
    if (count < 0 || count > MAXKEY)
        return SYSERR;
    for (int i = 0; i < NSEM; i++) {
        int s = nextsem;
        if (--nextsem < 0)
            nextsem = NSEM - 1;
        if (semtable[s].semstate == SFREE) {
            semtable[s].semstate = SUSED;
            semtable[s].count = static_cast<std::int16_t>(count);
            return s;
        }
    }
    return SYSERR;
}

// Release every waiter with waitresult 0; returns how many.
static int release_all(sement &s) {
    int n = 0;
    for (int pid; (pid = qgetfirst(s.qhead)) >= 0; n++) {
        proctable[pid].waitresult = 0;
        ready(pid);
    }
    return n;
}

// semdelete: free sem; every waiter is released with 0.  Results: the
// number released, or SYSERR for a bad id.
int semdelete(int sem) {
    intmask m;
    if (isbadsem(sem))
        return SYSERR;
    sement &s = semtable[sem];
    s.semstate = SFREE;
    int n = release_all(s);
    resched();
    return n;
}

// semreset: set sem's count, then release every waiter with 0; the entry
// stays in use.  Results: the number released, or SYSERR.
int semreset(int sem, int count) {
    intmask m;
    if (count < 0 || count > MAXKEY || isbadsem(sem))
        return SYSERR;
    sement &s = semtable[sem];
    s.count = static_cast<std::int16_t>(count);
    int n = release_all(s);
    resched();
    return n;
}

// semsignaln: n signals with one reschedule at the end.  Results: OK, or
// SYSERR for a bad id or n < 1.
int semsignaln(int sem, int n) {
    intmask m;
    if (isbadsem(sem) || n < 1)
        return SYSERR;
    sement &s = semtable[sem];
    // One at a time while processes wait (or the timeline records each);
    // the rest, that wake nobody, at once.
    for (; n > 0 && (s.count < 0 || pc::trace::on); n--) {
        int woken = s.count++ < 0 ? qgetfirst(s.qhead) : -1;
        pc::trace::semsignal(currentpid, sem, woken);
        if (woken >= 0)
            ready(woken);
    }
    s.count = static_cast<std::int16_t>(s.count + n);
    resched();
    return OK;
}

// semcount: the current count, or SYSERR for a bad id.
int semcount(int sem) {
    intmask m;
    if (isbadsem(sem))
        return SYSERR;
    return semtable[sem].count;
}

}  // namespace vemo
