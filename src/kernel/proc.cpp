// proc.cpp - the scheduler: resched, the context switch, and the calls that
// move processes between the ready list and the suspended state.
//
// Everything here runs with interrupts masked.  resched gives the processor
// to the highest-priority ready process; among equal priorities the one that
// became ready first runs first, one QUANTUM each.

#include "kernel/kernel.h"
#include "kernel/kprint.h"

namespace vemo {

std::array<procent, NPROC> proctable;
pid16 currentpid = 0;
std::int16_t liveprocs = 0;
std::int16_t nextpid = NPROC - 1;
std::int16_t reschedallowed = 1;
std::int16_t reschedowed = 0;
std::int16_t preempt = 1;
std::int16_t readylist = 0;
std::uint32_t ctxswitches = 0;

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
// process entry keeps the model the dumps show (savedsp inside the stack
// block, at a depth proportional to the host stack in use, and the four
// words the switch saved: di, si, flags, bp).  The switch itself records only
// what the host needs (its stack pointer and status word, in the host
// context); savedcontext derives the model from them when a dump asks.

namespace {

// The timeline's record of a switch: why old gave up the processor.
[[gnu::noinline, gnu::cold]] void traceswitch(const procent &old, int newpid) {
    pc::trace::why w = pc::trace::why::preempted;
    switch (old.state) {
    case PR_WAITING: w = pc::trace::why::semaphore; break;
    case PR_RECEIVING:
    case PR_RECVTIME: w = pc::trace::why::message; break;
    case PR_SLEEPING: w = pc::trace::why::slept; break;
    case PR_SUSPENDED: w = pc::trace::why::suspended; break;
    case PR_FREE: w = pc::trace::why::died; break;
    default: break;
    }
    pc::trace::rec_switch(static_cast<int>(&old - &proctable[0]), newpid, w, old.waitsem);
}

// dispatch: run newpid in place of old (already off the processor).  Inlined
// into resched and wakeup, with the switch (inline too): every level of call
// between the jump and the code that asked for the switch costs a
// mispredicted return each time the process is switched back in.
[[gnu::always_inline]] inline void dispatch(procent *old, int newpid) {
    procent *next = &proctable[newpid];
    ctxswitches++;
    if (pc::trace::on) [[unlikely]]
        traceswitch(*old, newpid);
    currentpid = static_cast<pid16>(newpid);
    next->state = PR_CURRENT;
    preempt = QUANTUM;
    next->dispatchtime = tickcount;

    pc::ctx_switch(old->ctx, next->ctx);

    // Running again, as the process that called this resched earlier.  Its
    // stack overflowed if the stack pointer it was switched away with lies
    // below its stack block.
    procent &me = proctable[currentpid];
    if (currentpid != 0 && pc::ctx_overflowed(me.ctx))
        panic("stack overflow");
    if (me.pending) {
        me.pending = 0;
        if (me.pendfunc)
            me.pendfunc(me.pendarg);
    }
}

}  // namespace

void ctxswitch(procent &old, procent &next) { pc::ctx_switch(old.ctx, next.ctx); }

// savedcontext: bring p's savedsp and ctxwords up to date with the switch
// that last took p off the processor (a process that has never been switched
// away from keeps what create, or start-up for the null process, set).  The
// null process's savedsp stays where start-up put it.
void savedcontext(procent &p) {
    if (!pc::ctx_saved(p.ctx))
        return;
    if (&p != &proctable[0]) {
        std::uint16_t off = modeloffset(p, pc::ctx_saved_depth(p.ctx)) & ~1u;
        p.savedsp = {p.stackseg, off};
    }
    p.ctxwords[0] = 0;                                                 // di
    p.ctxwords[1] = 0;                                                 // si
    p.ctxwords[2] = p.ctx.psw;                                         // flags
    p.ctxwords[3] = static_cast<std::uint16_t>(p.savedsp.off + 8);    // bp
}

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
