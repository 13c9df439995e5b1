// sem.h - counting semaphores.  The table is guarded by interrupt masking.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"
#include "kernel/proc.h"
#include "kernel/q.h"

namespace vemo {

inline constexpr int NSEM = conf::NSEM;
inline constexpr std::uint8_t SFREE = 1;
inline constexpr std::uint8_t SUSED = 2;

struct sement {
    std::uint8_t semstate;
    std::int16_t count;
    std::int16_t qhead;
    std::int16_t qtail;
    // The lock check (sem.cpp): whether the semaphore is used as a mutex,
    // and the process that passed it last (its pid and creation serial).
    bool ismutex;
    std::int16_t holder;
    std::uint32_t holderserial;
};

// What the lock check does when a process is about to wait on a mutex that
// it holds itself, or that is held by a process waiting, along a chain of
// mutexes, for one it holds: nothing, a report on the console, or the
// report and a panic stop (the test harnesses: a deadlock fails the test
// instead of hanging it).
enum : std::uint8_t { LC_OFF = 0, LC_REPORT = 1, LC_FATAL = 2 };
extern std::uint8_t lockcheck;
extern std::uint32_t lockreports;   // deadlocks the check has found

extern std::array<sement, NSEM> semtable;
extern std::int16_t nextsem;   // allocation cursor

inline bool isbadsem(int s) { return s < 0 || s >= NSEM || semtable[s].semstate == SFREE; }

void seminit();
int semcreate(int count);
int semdelete(int sem);
int semsignaln(int sem, int n);
int semreset(int sem, int count);
int semcount(int sem);
// mutexcreate: a semaphore with count 1 used as a mutex (only its holder
// signals it), which the lock check watches.  Results: its id or SYSERR.
int mutexcreate();
void lockwait(int sem);   // the lock check, before a wait on a mutex blocks

// semwait and semsignal are inline: ports, pools and every driver's mutex
// go through them, and a call level fewer on the path into resched is a
// mispredicted return fewer each time the waiter is switched back in.

// semwait: OK when it passed or was signalled; 0 when the semaphore was
// deleted or reset meanwhile (OK in a build whose rule says so).
//
// semwaitm and semsignalm are the same for callers that already hold
// interrupts masked (ports, pools), without masking a second time.
inline int semwaitm(int sem) {
    if (isbadsem(sem))
        return SYSERR;
    sement &s = semtable[sem];
    if (--s.count >= 0) {
        s.holder = static_cast<std::int16_t>(currentpid);
        s.holderserial = proctable[currentpid].serial;
        pc::trace::semwait(currentpid, sem);
        return OK;
    }
    if (s.ismutex && lockcheck != LC_OFF)
        lockwait(sem);
    procent &p = proctable[currentpid];
    p.state = PR_WAITING;
    p.waitsem = static_cast<std::int16_t>(sem);
    p.waitresult = OK;
    qenqueue(currentpid, s.qtail);
    resched();
    return conf::SEMWAIT_ALWAYS_OK ? OK : p.waitresult;
}

inline int semsignalm(int sem) {
    if (isbadsem(sem))
        return SYSERR;
    sement &s = semtable[sem];
    if (s.count++ < 0) {
        int pid = qgetfirst(s.qhead);
        s.holder = static_cast<std::int16_t>(pid);   // the waiter passes now
        s.holderserial = pid >= 0 ? proctable[pid].serial : 0;
        pc::trace::semsignal(currentpid, sem, pid);
        wakeup(pid);
    } else {
        s.holder = -1;
        pc::trace::semsignal(currentpid, sem, -1);
    }
    return OK;
}

inline int semwait(int sem) {
    intmask m;
    return semwaitm(sem);
}

// semsignal: one more pass; readies the first waiter, if any, and
// reschedules.  Results: OK or SYSERR.  Usable by interrupt handlers.
inline int semsignal(int sem) {
    intmask m;
    return semsignalm(sem);
}

}  // namespace vemo
