// butler.cpp - the kernel monitor process and its dumps: the state names,
// the full system's process listing and the queue checks.
//
// Interrupt-level code only sends the butler a message: -1 halts the system
// (Ctrl-Break, control-F10), 1 dumps the process and queue tables (Ctrl-F1),
// 2 the window table or the console's block (Ctrl-F2); the program's rules
// say whether another is reported (conf::BUTLER_UNHANDLED).  The butler runs
// at priority 1000 and holds the rescheduling lock while it prints and
// waits, so the rest of the system stands still (interrupts still run)
// until a key is pressed.  Where there is an immortal mark it carries it.

#include <cstring>

#include "kernel/butler.h"
#include "kernel/coredump.h"
#include "kernel/kprint.h"
#include "kernel/plugs.h"

namespace vemo {

namespace {

// Checks and prints a copy of the process and queue tables, so the printing can run with
// interrupts enabled while the live tables move on. dumpsnapshot fills the process copy under the
// caller's interrupt mask; procdump and queuechecks then work from the copies alone. Text leaves
// through the caller's print function, and a names function chosen by the caller turns state
// numbers into words.
template <fmtarg... A> void say(vprintfn out, fmtstring<A...> fmt, const A &...args) {
    out(fmt.get(), fmtpack(fmt, args...));
}

const char *const statenames[] = {"???",      "current",   "free",    "ready", "receiving",
                                  "sleeping", "suspended", "waiting", "timeout"};

// One list's consistency check.  visits counts, per process, the lists that
// reached it.
void checkqueue(vprintfn out, const dumpproc *procs, const char *(*names)(int), const qnode *q,
                int h, const char *name, int expected, bool keys, int *visits) {
    if (q[h].prev != -1)
        say(out, "%s: nonempty qprev header\n", name);
    if (q[h + 1].next != -1)
        say(out, "%s: nonempty qnext header\n", name);
    int last = h;
    int x = q[h].next;
    // Indices below NPROC are processes, those from NPROC up are list heads and tails, so the walk
    // stops at the first index that is not a process.
    bool empty = x >= NPROC;
    while (x < NPROC) {
        say(out, "%s: pid=%02d", name, x);
        if (x < 0) {
            say(out, " ?queue index corrupted!\n");
            break;
        }
        say(out, " %s", procs[x].name);
        if (keys)
            say(out, " key=%d", q[x].key);
        // A second visit ends the walk, whether an earlier list or this one made the first. A list
        // looping 5, 9, 5 is therefore reported here instead of printing forever.
        if (visits[x]++ > 0) {
            say(out, " ?process on another queue!\n");
            break;
        }
        if (procs[x].state != expected)
            say(out, " ?illegal state (%d=%s)", procs[x].state, names(procs[x].state));
        if (q[x].prev != last)
            say(out, " ?invalid qprev index (%d)", q[x].prev);
        say(out, "\n");
        last = x;
        x = q[x].next;
    }
    // x may be negative after the break above, so its range is tested before it indexes q.
    if (x >= 0 && x < NQENT && q[x].prev != last)
        say(out, "%s: ?invalid qprev index (%d)", name, q[x].prev);
    if (x != h + 1)
        say(out, "%s: ?queue terminates incorrectly (%d)", name, x);
    if (!empty)
        say(out, "----\n");
}

}  // namespace

const char *dumpname(int state) {
    return (state >= 1 && state <= 8) ? statenames[state] : "???";
}

const char *butlername(int state) {
    static const char *const names[] = {"???",       "current",   "free",    "ready",
                                        "receiving", "sleeping ", "suspended", "waiting"};
    return (state >= 0 && state <= 7) ? names[state] : "???";
}

const char *psname(int state) {
    static const char *const names[] = {"???",       "current",   "free",    "ready",    "receiving",
                                        "sleeping ", "suspended", "waiting", "recvtime"};
    return (state >= 1 && state <= 8) ? names[state] : "???";
}

void procdump(vprintfn out, const dumpproc *procs, const char *(*names)(int), const qnode *) {
    say(out, "\n id state      prio name        sp   ss  top");
    say(out, "   di   si flag   bp\n");
    for (int i = 0; i < NPROC; i++) {
        const dumpproc &p = procs[i];
        if (p.state == PR_FREE)
            continue;
        say(out, "%3d %-9s %5d %s", i, names(p.state), p.priority, p.name);
        say(out, " %04x %04x %04x", p.savedsp.off, p.savedsp.seg, p.stacklimit);
        // The words are a switched-out context in the heading's order di, si, flag, bp; the
        // current process is running, so its line ends at top.
        if (p.state != PR_CURRENT)
            for (int w = 0; w < 4; w++)
                say(out, " %04x", p.words[w]);
        say(out, "\n");
    }
}

void queuechecks(vprintfn out, const dumpproc *procs, const char *(*names)(int),
                 const qnode *q, const char *semname) {
    // One set of counts serves all the lists, which is how a process linked into two of them is
    // noticed.
    int visits[NPROC] = {};
    for (int i = 0; i < NSEM; i++) {
        char name[8];
        sprint(name, fmtrun(semname), i);
        // Semaphore i has its head at NPROC + 2i and its tail right after: semaphore 3 uses NPROC
        // + 6 and NPROC + 7.
        checkqueue(out, procs, names, q, NPROC + 2 * i, name, PR_WAITING, false, visits);
    }
    checkqueue(out, procs, names, q, readylist, "RDY", PR_READY, true, visits);
    // Keys here are deltas: sleepers due in 5 and 12 ticks show key=5 and key=7.
    checkqueue(out, procs, names, q, sleepq, "SLP", PR_SLEEPING, true, visits);
    for (int i = 0; i < NPROC; i++) {
        int s = procs[i].state;
        // Catches a process whose state calls for a queue though no walk reached it, including
        // those cut off behind a broken link.
        if (!visits[i] && (s == PR_READY || s == PR_SLEEPING || s == PR_WAITING))
            say(out, "?%02d: %s %s\n", i, procs[i].name, names(s));
    }
}

// dumpsnapshot: copy what the listing shows of every process.
void dumpsnapshot(dumpproc *procs) {
    // Interrupts must stay masked over the whole loop, or entries from different moments would be
    // mixed and look inconsistent to the checks.
    for (int i = 0; i < NPROC; i++) {
        procent &p = proctable[i];
        savedcontext(p);
        dumpproc &d = procs[i];
        d.state = p.state;
        d.priority = p.priority;
        std::memcpy(d.name, p.name, sizeof d.name);
        d.savedsp = p.savedsp;
        d.stacklimit = p.stacklimit;
        std::memcpy(d.words, p.ctxwords, sizeof d.words);
    }
}

// The hot-key dump: a masked snapshot, the listing, a pause, the checks.
int hotkeydump() {
    static dumpproc procs[NPROC];
    static qnode queues[NQENT];
    {
        intmask m;
        dumpsnapshot(procs);
        std::memcpy(queues, queuetable.data(), sizeof queues);
    }
    procdump(kvprint, procs, dumpname, queues);
    kprint("Press any key to continue . . .");
    if (kgetc(0) == 3)
        return OK;
    kprint("\n");
    queuechecks(kvprint, procs, dumpname, queues);
    return OK;
}

// butler: the monitor process; never returns.
int butler() {
    setimmortal(getpid());   // SYSERR, and nothing, where there is no mark
    for (;;) {
        std::int32_t msg = receive();
        int lock = schedlock();
        if (msg == -1) {
            schedunlock(lock);
            xdone();
        } else if (msg == 1) {
            if constexpr (conf::COREDUMPS)
                coredump();
            else
                hotkeydump();
        } else if (msg == 2) {
            if (buildplugs.windowdump)
                buildplugs.windowdump();
        } else if (conf::BUTLER_UNHANDLED) {
            kprint("Butler: message %U not handled\n", msg);
        }
        kprint("%s", conf::BUTLER_PAUSE);
        kgetc(0);
        kprint("\n");
        schedunlock(lock);
    }
}

}  // namespace vemo
