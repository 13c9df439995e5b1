// proc.cpp - the scheduler: resched, the context switch, and the calls that
// move processes between the ready list and the suspended state.
//
// Everything here runs with interrupts masked.  resched gives the processor
// to the highest-priority ready process; among equal priorities the one that
// became ready first runs first, one QUANTUM each.

#include "kernel.h"
#include "kprint.h"

namespace vemo {

std::array<procent, NPROC> proctable;
pid16 currentpid = 0;
std::int16_t liveprocs = 0;
std::int16_t nextpid = NPROC - 1;
std::int16_t reschedallowed = 1;
std::int16_t reschedowed = 0;
std::int16_t preempt = 1;
std::int16_t readylist = 0;

// ---------------------------------------------------------------------------
// Masking.

void idlewait() {
    ps_t ps = pc::getpsw();
    pc::sti();
    pc::hlt();
    pc::setpsw(ps);
}

int schedlock() {
    ps_t ps = disable();
    int old = reschedallowed;
    reschedallowed = 0;
    restore(ps);
    return old;
}

void schedunlock(int old) {
    ps_t ps = disable();
    reschedallowed = static_cast<std::int16_t>(old);
    restore(ps);
}

// preemptpoint: make the switch that a locked reschedule refused.  Host
// code that may not be switched away from at any instruction (an
// interpreter library between two of its own steps) calls this where a
// switch is safe, so a loop that never reaches a kernel call still gives
// way to a waiting process.  Cheap when nothing is owed.
void preemptpoint() {
    if (!reschedowed)
        return;
    intmask m;
    if (reschedowed && reschedallowed)
        resched();
}

// ---------------------------------------------------------------------------
// The context switch.  The host context carries the real call stack; the
// process entry keeps the model the dumps show: savedsp inside the stack
// block, at a depth proportional to the host stack in use, and the four
// words the switch saved (di, si, flags, bp).

namespace {

std::uint16_t model_offset(const procent &p) {
    // The top of the model is the initial frame create built.
    std::uint16_t top = p.ctxtop;
    std::uint32_t depth = pc::ctx_depth(p.ctx);
    std::uint32_t used = (std::uint32_t(top) * depth) >> 16;
    return static_cast<std::uint16_t>((top - used) & ~1u);
}

// The switch itself, inlined into resched: every level of call between the
// jump and the code that asked for the switch costs a mispredicted return
// when the process is switched back in.
[[gnu::always_inline]] inline void switchto(procent &old, procent &next) {
    if (&old != &proctable[0]) {
        old.savedsp.off = model_offset(old);
        old.savedsp.seg = old.stackseg;
    }
    old.ctxwords[0] = 0;                                        // di
    old.ctxwords[1] = 0;                                        // si
    old.ctxwords[2] = pc::getpsw();                             // flags
    old.ctxwords[3] = static_cast<std::uint16_t>(old.savedsp.off + 8);   // bp
    pc::ctx_switch(old.ctx, next.ctx);
}

// dispatch: run newpid in place of old (already off the processor).
[[gnu::always_inline]] inline void dispatch(procent *old, int newpid) {
    procent *next = &proctable[newpid];
    currentpid = static_cast<pid16>(newpid);
    next->state = PR_CURRENT;
    preempt = QUANTUM;
    next->dispatchtime = tickcount;

    switchto(*old, *next);

    // Running again, as the process that called this resched earlier.
    procent &me = proctable[currentpid];
    if (currentpid != 0 && me.savedsp.off > me.stacklimit)
        panic("stack overflow");
    if (me.pending) {
        me.pending = 0;
        if (me.pendfunc)
            me.pendfunc(me.pendarg);
    }
}

}  // namespace

void ctxswitch(procent &old, procent &next) { switchto(old, next); }

// resched: switch to the highest-priority ready process, unless the running
// one still has the best claim.  Called with interrupts masked.
void resched() {
    procent *old = &proctable[currentpid];
    if (reschedallowed)
        reschedowed = 0;
    old->cputime += tickcount - old->dispatchtime;

    if (old->state == PR_CURRENT) {
        if (lastkey(readylist + 1) < old->priority) {
            old->dispatchtime = tickcount;
            preempt = QUANTUM;
            return;
        }
        if (!reschedallowed) {
            old->dispatchtime = tickcount;
            preempt = 1;   // the clock tries again at the next tick
            reschedowed = 1;
            return;
        }
        old->state = PR_READY;
        rdyinsert(currentpid, old->priority);
    } else if (!reschedallowed) {
        kprint("pid=%d state=%d name=%s", currentpid, old->state, old->name);
        panic(conf::RESCHED_PANIC);
        reschedallowed = 1;   // let the null process run and end the program
    }

    dispatch(old, rdygetlast());
}

// wakeup: the woken process outranks the running one and every ready one,
// so resched would pick it: hand over directly (the running process goes
// on the ready list exactly as resched puts it there).
void wakeup(int pid) {
    procent *old = &proctable[currentpid];
    int prio = proctable[pid].priority;
    if (old->state == PR_CURRENT && reschedallowed && prio > old->priority &&
        prio > lastkey(readylist + 1)) {
        old->cputime += tickcount - old->dispatchtime;
        old->state = PR_READY;
        rdyinsert(currentpid, old->priority);
        dispatch(old, pid);
        return;
    }
    ready(pid);
    resched();
}

// ready: put pid on the ready list without rescheduling.
int ready(int pid) {
    if (isbadpid(pid))
        return SYSERR;
    intmask m;
    procent &p = proctable[pid];
    p.state = PR_READY;
    rdyinsert(pid, p.priority);
    return OK;
}

// resume: a suspended process becomes ready; returns its priority.
int resume(int pid) {
    intmask m;
    if (isbadpid(pid) || proctable[pid].state != PR_SUSPENDED)
        return SYSERR;
    int prio = proctable[pid].priority;
    ready(pid);
    resched();
    return prio;
}

// suspend: a ready or running process becomes suspended; returns its
// priority (read after the process has been resumed, when it is the caller).
int suspend(int pid) {
    intmask m;
    if (isbadpid(pid))
        return SYSERR;
    procent &p = proctable[pid];
    if (p.state == PR_READY) {
        rdyremove(pid);
        p.state = PR_SUSPENDED;
    } else if (p.state == PR_CURRENT) {
        p.state = PR_SUSPENDED;
        resched();
    } else {
        return SYSERR;
    }
    return p.priority;
}

pid16 getpid() { return currentpid; }

// setimmortal: pid 0 clears the caller's mark; any live pid gets it.
// SYSERR in a build without the mark.
int setimmortal(int pid) {
    if (!conf::IMMORTAL)
        return SYSERR;
    intmask m;
    if (pid == 0) {
        proctable[currentpid].immortal = 0;
        return OK;
    }
    if (isbadpid(pid) || proctable[pid].state == PR_FREE)
        return SYSERR;
    proctable[pid].immortal = 1;
    return OK;
}

int setnotify(int notifypid, int pid) {
    intmask m;
    if (isbadpid(pid))
        return SYSERR;
    proctable[pid].notifypid = static_cast<std::int16_t>(notifypid);
    return OK;
}

int getnotify(int pid) {
    intmask m;
    if (isbadpid(pid))
        return SYSERR;
    return proctable[pid].notifypid;
}

}  // namespace vemo
