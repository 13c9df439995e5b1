// mesg.cpp - direct messages: a one-slot mailbox per process.

#include "kernel/kernel.h"

namespace vemo {

namespace {

// Store msg for pid and make a waiting receiver ready.  Returns true when a
// receiver was readied (the caller decides whether to reschedule).
bool deliver(procent &p, int pid, std::int32_t msg) {
    p.message = msg;
    p.hasmessage = 1;
    pc::trace::sent(currentpid, pid, p.state == PR_RECEIVING || p.state == PR_RECVTIME);
    if (p.state == PR_RECEIVING) {
        ready(pid);
        return true;
    }
    if (p.state == PR_RECVTIME) {
        sleepcancel(pid);
        ready(pid);
        return true;
    }
    return false;
}

bool badtarget(int pid) { return isbadpid(pid) || proctable[pid].state == PR_FREE; }

}  // namespace

// send: SYSERR when pid is bad or already has a message.
int send(int pid, std::int32_t msg) {
    intmask m;
    if (badtarget(pid) || proctable[pid].hasmessage)
        return SYSERR;
    if (deliver(proctable[pid], pid, msg))
        resched();
    return OK;
}

// forcesend: as send, but a pending message is overwritten.
int forcesend(int pid, std::int32_t msg) {
    intmask m;
    if (badtarget(pid))
        return SYSERR;
    if (deliver(proctable[pid], pid, msg))
        resched();
    return OK;
}

// isend: as send, but never reschedules; for interrupt handlers.
int isend(int pid, std::int32_t msg) {
    intmask m;
    if (badtarget(pid) || proctable[pid].hasmessage)
        return SYSERR;
    deliver(proctable[pid], pid, msg);
    return OK;
}

// receive: wait until a message is pending and take it.
std::int32_t receive() {
    intmask m;
    procent &p = proctable[currentpid];
    if (!p.hasmessage) {
        p.state = PR_RECEIVING;
        resched();
    }
    p.hasmessage = 0;
    return p.message;
}

// recvclear: take a pending message without waiting; OK when none.
std::int32_t recvclear() {
    intmask m;
    procent &p = proctable[currentpid];
    if (!p.hasmessage)
        return OK;
    p.hasmessage = 0;
    return p.message;
}

// recvtimeout: wait at most ticks (1..32767) clock ticks for a message.
// Results: the message, TIMEOUT, or SYSERR for a count a 16-bit delta
// cannot hold.
std::int32_t recvtimeout(int ticks) {
    if (ticks <= 0 || ticks > MAXKEY)
        return SYSERR;
    intmask m;
    procent &p = proctable[currentpid];
    if (!p.hasmessage) {
        qinsertdelta(currentpid, sleepq, ticks);
        sleepnonempty = 1;
        sleeptop = &queuetable[firstid(sleepq)].key;
        p.state = PR_RECVTIME;
        resched();
    }
    if (!p.hasmessage)
        return TIMEOUT;
    p.hasmessage = 0;
    return p.message;
}

}  // namespace vemo
