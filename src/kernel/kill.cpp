// kill.cpp - ending processes: kill, die and the return from an entry.
//
// A victim always dies in its own context: kill raises it to the top
// priority with die pending, and it runs die on itself the next time it
// resumes inside resched (or, never having run, at its first resched).

#include "kbuild.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

namespace vemo {

// kill: end pid.  Returns OK, 0 for an immortal process (which gets
// MSG_KILLREQ instead), or SYSERR; never returns when pid is the caller.
int kill(int pid) {
    intmask m;
    if (isbadpid(pid) || proctable[pid].state == PR_FREE)
        return SYSERR;
    if (pid == currentpid)
        die(pid);
    procent &p = proctable[pid];
    if (isimmortal(p)) {
        send(pid, MSG_KILLREQ);
        return 0;
    }
    switch (p.state) {
    case PR_READY:
        rdyremove(pid);
        break;
    case PR_WAITING:
        semtable[p.waitsem].count++;
        qremove(pid);
        break;
    case PR_SLEEPING:
    case PR_RECVTIME:
        sleepcancel(pid);
        break;
    default:
        break;
    }
    p.priority = MAXPRIO;
    p.pendfunc = die;
    p.pendarg = static_cast<std::int16_t>(pid);
    p.pending = 1;
    p.state = PR_READY;
    rdyinsert(pid, MAXPRIO);
    resched();
    return OK;
}

// die: end pid, normally the caller itself: close its descriptors, tell its
// notification target, give back its memory (every block it owns, or its
// stack block alone: conf::KILL_FREES_OWNED), and give up the processor for
// good.  Applied to a child that never ran, it returns to the caller.
int die(int pid) {
    intmask m;
    if (isbadpid(pid) || proctable[pid].state == PR_FREE)
        return SYSERR;
    procent &p = proctable[pid];
    p.priority = MAXPRIO;
    p.immortal = 1;
    // Each descriptor is closed while still bound, so that a driver can
    // tell which side of it the dying process held.
    for (int i = 0; i < NFDESC; i++) {
        int d = p.fdesc[i];
        if (d >= 0)
            close(d);
        p.fdesc[i] = -1;
    }
    int notify = p.notifypid;
    p.notifypid = -1;
    if (notify != pid)
        send(notify, pid);
    if constexpr (conf::KILL_FREES_OWNED)
        freeowned(p);
    else
        freeblk(p.stackbase, p.stacklen);
    pc::trace::died(pid);
    if (--liveprocs == 0)
        xdone();
    if (pid == currentpid) {
        p.state = PR_FREE;
        pc::ctx_dying();
        resched();
        // Nothing switches back to a free entry; say so if it ever happens.
        kprint("Warning: returning to resched() within die()\n");
        return OK;
    }
    p.state = PR_FREE;
    resched();
    return OK;
}

// procreturn: where a process's entry returns to.
void procreturn() {
    die(getpid());
    kprint("Unable to kill process %d", getpid());
    panic("Fatal system error");
}

}  // namespace vemo
