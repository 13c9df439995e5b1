// clock.cpp - the tick, time of day and the sleep queue.
//
// One tick is 54.925 ms.  tickcount advances 5 + 591/1200 centiseconds per
// tick and clocktime one second per 19663/1080 ticks, both with exact
// fractional carries, so neither drifts against the timer.

#include "kernel/kernel.h"

namespace vemo {

std::uint32_t tickcount = 0;
std::uint32_t tcpclock = 0;
std::uint32_t clocktime = 0;
std::uint32_t sysUpTime = 0;
std::int16_t sleepq = 0;
std::int16_t sleepnonempty = 0;
std::int16_t *sleeptop = nullptr;

namespace {

std::uint16_t centirem = 0;    // 0..1199
std::uint16_t secrem = 0;      // 0..19662
int todmutex = SYSERR;
bool timeknown = false;

bool sleepers_waiting() { return sleepnonempty != 0; }

// Ticks the idle system may sleep through: only the null process runs and
// nothing is ready, so no tick matters before the first sleeper's.
int tick_horizon() {
    if (currentpid != 0 || !isempty(readylist) || reschedowed)
        return 1;
    return sleepnonempty ? (*sleeptop > 1 ? *sleeptop : 1) : -1;
}

// A process waits for a message with a time limit: an answer that may still
// come (the headless typist does not end the input meanwhile).
bool replies_awaited() {
    for (const procent &p : proctable)
        if (p.state == PR_RECVTIME)
            return true;
    return false;
}

void top_changed() {
    sleepnonempty = !isempty(sleepq);
    sleeptop = sleepnonempty ? &queuetable[firstid(sleepq)].key : nullptr;
}

// Wake every sleeper whose time has come, in queue order, and carry any
// overshoot into the next delta.
void wakeup() {
    int over = 0;
    while (!isempty(sleepq) && firstkey(sleepq) <= over) {
        over -= firstkey(sleepq);
        ready(qgetfirst(sleepq));
    }
    top_changed();
    if (sleepnonempty)
        *sleeptop = static_cast<std::int16_t>(*sleeptop - over);
    resched();
}

}  // namespace

// clockinit: time zero, an empty sleep queue, the time-of-day mutex.
void clockinit() {
    todmutex = mutexcreate();
    clocktime = 0;
    tcpclock = 0;
    tickcount = 0;
    sysUpTime = 0;
    centirem = secrem = 0;
    timeknown = false;
    preempt = 1;
    sleepnonempty = 0;
    sleeptop = nullptr;
    sleepq = static_cast<std::int16_t>(qnew());
    pc::set_timed_work(sleepers_waiting);
    pc::set_tick_horizon(tick_horizon);
    pc::set_reply_wait(replies_awaited);
}

// clocktick: the timer handler, installed chained on the timer vector.
void clocktick(int) {
    tickcount += 5;
    centirem += 591;
    if (centirem >= 1200) {
        tcpclock = tickcount;
        tickcount += 1;
        centirem -= 1200;
    }
    sysUpTime = tickcount;
    secrem += 1080;
    if (secrem >= 19663) {
        clocktime += 1;
        secrem -= 19663;
    }
    if (sleepnonempty) {
        --*sleeptop;
        if (*sleeptop <= 0)
            wakeup();
    }
    if (--preempt <= 0)
        resched();
}

// qinsertdelta: insert pid into a delta list due key ticks from now.
int qinsertdelta(int pid, int head, int key) {
    int prev = head;
    int next = queuetable[head].next;
    while (next < NPROC && queuetable[next].key < key) {
        key -= queuetable[next].key;
        prev = next;
        next = queuetable[next].next;
    }
    queuetable[pid] = {static_cast<std::int16_t>(key), static_cast<std::int16_t>(next),
                       static_cast<std::int16_t>(prev)};
    queuetable[prev].next = static_cast<std::int16_t>(pid);
    queuetable[next].prev = static_cast<std::int16_t>(pid);
    if (next < NPROC)
        queuetable[next].key = static_cast<std::int16_t>(queuetable[next].key - key);
    return OK;
}

namespace {

void sleepfor(int n, std::uint8_t state) {
    qinsertdelta(currentpid, sleepq, n);
    top_changed();
    proctable[currentpid].state = state;
}

}  // namespace

// sleepticks: sleep n (0..32767) ticks; 0 returns at once.  Results: OK, or
// SYSERR for a count a 16-bit delta cannot hold.
int sleepticks(int n) {
    if (n < 0 || n > MAXKEY)
        return SYSERR;
    if (n == 0)
        return OK;
    intmask m;
    sleepfor(n, PR_SLEEPING);
    resched();
    return OK;
}

// delayticks: as sleepticks, but 0 gives up the processor once.
int delayticks(int n) {
    if (n < 0 || n > MAXKEY)
        return SYSERR;
    intmask m;
    if (n == 0) {
        resched();
        return OK;
    }
    sleepfor(n, PR_SLEEPING);
    resched();
    return OK;
}

// sleep: sleep seconds, in chunks of 1080 seconds (19663 ticks) so that
// each delta fits 16 bits; 0 gives up the processor once.  Results: OK, or
// SYSERR for a negative count.
int sleep(int seconds) {
    if (seconds < 0)
        return SYSERR;
    if (seconds == 0) {
        intmask m;
        resched();
        return OK;
    }
    while (seconds >= 1080) {
        sleepticks(19663);
        seconds -= 1080;
    }
    if (seconds > 0)
        sleepticks(static_cast<int>(std::int32_t(seconds) * 19663 / 1080));
    return OK;
}

// sleepcancel: take a sleeper off the queue; the caller sets its state.
int sleepcancel(int pid) {
    intmask m;
    if (isbadpid(pid) ||
        (proctable[pid].state != PR_SLEEPING && proctable[pid].state != PR_RECVTIME))
        return SYSERR;
    int next = queuetable[pid].next;
    if (next < NPROC)
        queuetable[next].key = static_cast<std::int16_t>(queuetable[next].key + queuetable[pid].key);
    qremove(pid);
    top_changed();
    return OK;
}

// utime_of: seconds since 1970 for a host calendar reading, as the system
// keeps time (the host clock runs 18000 seconds behind).
std::uint32_t utime_of(const pc::dosdate &d, const pc::dostime &t) {
    static constexpr int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::uint32_t days = 0;
    for (int y = 1970; y < d.year; y++)
        days += (y % 4 == 0) ? 366 : 365;
    for (int m = 1; m < d.month && m <= 12; m++)
        days += mdays[m - 1];
    if (d.month >= 3 && d.year % 4 == 0)
        days += 1;
    days += d.day - 1;
    return days * 86400u + t.hour * 3600u + t.minute * 60u + t.second + 18000u;
}

// getutime: store clocktime in t, reading the host calendar the first time.
// Results: OK.
int getutime(std::uint32_t *t) {
    semwait(todmutex);
    if (!timeknown) {
        int lock = schedlock();
        pc::dosdate d = pc::dos_getdate();
        pc::dostime tm = pc::dos_gettime();
        schedunlock(lock);
        clocktime = utime_of(d, tm);
        timeknown = true;
    }
    *t = clocktime;
    semsignal(todmutex);
    return OK;
}

// gettime: the host's local time (getutime less 18000 seconds, never below
// 0) in t.  Results: OK.
int gettime(std::uint32_t *t) {
    std::uint32_t u;
    getutime(&u);
    *t = u >= 18000 ? u - 18000 : 0;
    return OK;
}

}  // namespace vemo
