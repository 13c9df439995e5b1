// tcp_timer.cpp - the TCP timer queue: a delta list of events that fall due
// in centiseconds of tcpclock, and the tcptimer process that sends them.
//
// Call chain: tqset (any process) -> delta list -> tcptimer -> tcppost
// (tcpout's port; any other port: psendnb while it has room).
// tqmutex guards the list; the check "empty, so suspend" and the resume in
// tqset happen with interrupts masked so that no entry is left unseen.

#include "dev/print.h"
#include "kernel/ports.h"
#include "net/tcp.h"

namespace vemo {

namespace {

struct tqent {
    std::int32_t tq_timeleft;   // relative to the entry before
    std::uint32_t tq_time;      // tcpclock when it was set
    std::int16_t tq_port;
    std::int16_t tq_portlen;    // fire only while no more than this many wait
    std::int32_t tq_msg;
    tqent *tq_next;
};

tqent *tcptq = nullptr;
std::int16_t tqmutex = -1;
pid16 tqpid = -1;
std::uint32_t tqlast;   // tcpclock at the last pass of tcptimer

// unlink: take the entry for (port, msg) out of the list, its time going to
// its successor.  tqmutex held.  Results: the entry or null.
tqent *unlink(int port, std::int32_t msg) {
    tqent *prev = nullptr;
    for (tqent *p = tcptq; p; prev = p, p = p->tq_next) {
        if (p->tq_port != port || p->tq_msg != msg)
            continue;
        if (p->tq_next)
            p->tq_next->tq_timeleft += p->tq_timeleft;
        (prev ? prev->tq_next : tcptq) = p->tq_next;
        return p;
    }
    return nullptr;
}

void lock() {
    if (tqmutex < 0)
        tqmutex = static_cast<std::int16_t>(semcreate(1));
    semwait(tqmutex);
}
void unlock() { semsignal(tqmutex); }

}  // namespace

// tcptimerinit: an empty queue (network start-up, and tests that restart).
void tcptimerinit() {
    tcptq = nullptr;
    tqmutex = -1;
    tqpid = -1;
}

// tqset: replace any timer for (port, msg) by one firing in delay.  limit
// (kept and listed by timerq) holds back an event for a port with more
// than that many waiting; tcpoutport's go through tcppost, which loses none.
// Results: OK, SYSERR when no memory is left for the entry.
int tqset(int port, int limit, std::int32_t msg, std::int32_t delay) {
    lock();
    if (tqent *old = unlink(port, msg))
        freeblk(old, sizeof(tqent));
    auto *e = reinterpret_cast<tqent *>(getblk(sizeof(tqent)));
    if (!e) {
        unlock();
        return SYSERR;
    }
    e->tq_time = tcpclock;
    e->tq_port = static_cast<std::int16_t>(port);
    e->tq_portlen = static_cast<std::int16_t>(limit);
    e->tq_msg = msg;
    tqent *prev = nullptr, *p = tcptq;
    while (p && p->tq_timeleft <= delay) {
        delay -= p->tq_timeleft;
        prev = p;
        p = p->tq_next;
    }
    e->tq_timeleft = delay;
    e->tq_next = p;
    if (p)
        p->tq_timeleft -= delay;
    ps_t ps = disable();
    bool wasempty = tcptq == nullptr;
    (prev ? prev->tq_next : tcptq) = e;
    if (wasempty && tqpid > 0)
        resume(tqpid);
    restore(ps);
    unlock();
    return OK;
}

// tqclear: remove the timer for (port, msg).  Results: the time it had run,
// or -1 when there was none.
std::int32_t tqclear(int port, std::int32_t msg) {
    if (tqmutex < 0)
        return -1;
    lock();
    tqent *e = unlink(port, msg);
    std::int32_t ran = -1;
    if (e) {
        ran = static_cast<std::int32_t>(tcpclock - e->tq_time);
        freeblk(e, sizeof(tqent));
    }
    unlock();
    return ran;
}

// tqleft: the time left on the timer for (port, msg), 0 when there is none.
std::int32_t tqleft(int port, std::int32_t msg) {
    if (tqmutex < 0)
        return 0;
    lock();
    std::int32_t left = 0;
    for (tqent *p = tcptq; p; p = p->tq_next) {
        left += p->tq_timeleft;
        if (p->tq_port == port && p->tq_msg == msg) {
            unlock();
            return left > 0 ? left : 1;
        }
    }
    unlock();
    return 0;
}

// tcptimer: the process that turns due entries into messages.
int tcptimer() {
    tqlast = tcpclock;
    if (tqmutex < 0)
        tqmutex = static_cast<std::int16_t>(semcreate(1));
    tqpid = getpid();
    semsignal(netsem);
    for (;;) {
        sleepticks(1);
        ps_t ps = disable();
        if (tcptq == nullptr) {
            suspend(tqpid);
            tqlast = tcpclock;
        }
        restore(ps);
        lock();
        std::int32_t now = static_cast<std::int32_t>(tcpclock);
        std::int32_t elapsed = now - static_cast<std::int32_t>(tqlast);
        if (elapsed < 0 || elapsed > 100)
            elapsed = 10;
        tqlast = static_cast<std::uint32_t>(now);
        while (tcptq && tcptq->tq_timeleft <= elapsed) {
            tqent *e = tcptq;
            elapsed -= e->tq_timeleft;
            tcptq = e->tq_next;
            if (e->tq_port == tcpoutport)
                tcppost(e->tq_msg);   // never refused, never twice
            else if (pcount(e->tq_port) <= e->tq_portlen)
                psendnb(e->tq_port, e->tq_msg);
            freeblk(e, sizeof(tqent));
        }
        if (tcptq)
            tcptq->tq_timeleft -= elapsed;
        unlock();
    }
    return OK;
}

// timerq: the queue as it stands.
int cmd_timerq(int, char **) {
    if (tqmutex >= 0)
        lock();
    if (tcptq == nullptr) {
        oprint("no entries\n");
    } else {
        oprint("timeleft  time  port  portlen  msg\n");
        for (tqent *p = tcptq; p; p = p->tq_next)
            oprint("%8D %5D  %4d  %7d  %3D\n", p->tq_timeleft, p->tq_time, p->tq_port,
                   p->tq_portlen, p->tq_msg);
    }
    if (tqmutex >= 0)
        unlock();
    return OK;
}

}  // namespace vemo
