// sem.cpp - counting semaphores with FIFO release, and the lock check.
//
// Waiters are released strictly in arrival order, whatever their
// priorities; priority matters only once they are ready.
//
// The lock check: every semaphore remembers the process that passed it last
// (a wait that did not block, or the waiter a signal released).  For the
// semaphores made with mutexcreate that is the holder.  A process about to
// block on such a mutex first follows the chain: the mutex's holder, the
// mutex that holder waits on, that one's holder, and so on.  Reaching the
// waiting process itself means none of them can ever go on (a process that
// waits on a mutex it holds is the chain of one); the chain is reported, and
// with LC_FATAL the system stops with a panic.

#include <cstring>

#include "kernel/kernel.h"
#include "kernel/kprint.h"

namespace vemo {

std::array<sement, NSEM> semtable;
std::int16_t nextsem = NSEM - 1;
std::uint8_t lockcheck = LC_REPORT;
std::uint32_t lockreports = 0;

// seminit: every semaphore free, each owning its list pair for ever.
void seminit() {
    for (int i = 0; i < NSEM; i++) {
        sement &s = semtable[i];
        s.semstate = SFREE;
        s.count = 0;
        s.qhead = static_cast<std::int16_t>(qnew());
        s.qtail = static_cast<std::int16_t>(s.qhead + 1);
        s.ismutex = false;
        s.holder = -1;
    }
    nextsem = NSEM - 1;
    // "lock check": off, report (the default) or fatal.
    const char *lc = pc::setting("lock check", "report");
    lockcheck = lc[0] == 'o' ? LC_OFF : lc[0] == 'f' ? LC_FATAL : LC_REPORT;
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
            semtable[s].ismutex = false;
            semtable[s].holder = -1;
            return s;
        }
    }
    return SYSERR;
}

namespace {

// Release every waiter with waitresult 0; returns how many.
int release_all(sement &s) {
    int n = 0;
    for (int pid; (pid = qgetfirst(s.qhead)) >= 0; n++) {
        proctable[pid].waitresult = 0;
        ready(pid);
    }
    return n;
}

}  // namespace

// semdelete: free sem; every waiter is released with 0.  Results: the
// number released, or SYSERR for a bad id.
int semdelete(int sem) {
    intmask m;
    if (isbadsem(sem))
        return SYSERR;
    sement &s = semtable[sem];
    s.semstate = SFREE;
    s.holder = -1;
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
    s.holder = -1;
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

int mutexcreate() {
    intmask m;
    int sem = semcreate(1);
    if (sem != SYSERR)
        semtable[sem].ismutex = true;
    return sem;
}

namespace {

// The process holding mutex sem, when it is still the one that passed it
// (not ended, its slot not taken by a later process); else -1.
int holderof(int sem) {
    const sement &s = semtable[sem];
    if (s.holder < 0 || isbadpid(s.holder))
        return -1;
    const procent &p = proctable[s.holder];
    return p.state != PR_FREE && p.serial == s.holderserial ? s.holder : -1;
}

// A process's name without the blanks that pad it.
const char *nameof(int pid, char (&out)[PNMLEN + 1]) {
    std::memcpy(out, proctable[pid].name, PNMLEN);
    out[PNMLEN] = '\0';
    for (int i = PNMLEN - 1; i >= 0 && (out[i] == ' ' || out[i] == '\0'); i--)
        out[i] = '\0';
    return out;
}

}  // namespace

// lockwait: run (masked) by a process about to block on the mutex sem.
void lockwait(int sem) {
    static int chain[NPROC];   // masked, never re-entered; spares small stacks
    int n = 0;
    int at = sem;
    for (int h = holderof(at); h >= 0 && n < NPROC; h = holderof(at)) {
        chain[n++] = h;
        if (h == currentpid)
            break;
        const procent &p = proctable[h];
        if (p.state != PR_WAITING || isbadsem(p.waitsem) || !semtable[p.waitsem].ismutex)
            return;   // the holder can still go on
        at = p.waitsem;
    }
    if (n == 0 || chain[n - 1] != currentpid)
        return;
    lockreports++;
    char name[PNMLEN + 1];
    kprint("lock check: %s (pid %d) would wait for ever on mutex %d:", nameof(currentpid, name),
           currentpid, sem);
    for (int i = 0; i < n; i++) {
        kprint(" held by %s (pid %d)", nameof(chain[i], name), chain[i]);
        if (chain[i] != currentpid)
            kprint(", waiting on mutex %d", proctable[chain[i]].waitsem);
    }
    kprint("\n");
    if (lockcheck == LC_FATAL)
        panic("deadlock on a mutex");
}

// semcount: the current count, or SYSERR for a bad id.
int semcount(int sem) {
    intmask m;
    if (isbadsem(sem))
        return SYSERR;
    return semtable[sem].count;
}

}  // namespace vemo
