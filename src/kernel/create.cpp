// create.cpp - making a new process.

#include <cstring>

#include "kbuild.h"
#include "kernel/io.h"

namespace vemo {

namespace {

// The first code a new process runs: its entry with its arguments, and a
// return from the entry lands in procreturn.
// A process killed before it ever ran dies here, before its entry runs:
// its pending die would otherwise wait for a resched that may never return
// to it (a first call that blocks).
void procstart() {
    procent &p = proctable[currentpid];
    if (p.pending) {
        p.pending = 0;
        if (p.pendfunc)
            p.pendfunc(p.pendarg);
    }
    p.launch(p.args);
    procreturn();
}

// Build the initial frame create leaves in the stack block: 32 unused bytes
// at the top, the argument words (the first lowest), the far return address
// of procreturn, the far address of the entry, then the frame pointer,
// status word and two index registers ctxswitch pops (and, in a build whose
// switch saves it, the data segment).
std::uint16_t build_frame(procent &p, unsigned stacksize, const std::uint16_t *words,
                          int nwords) {
    auto *stk = reinterpret_cast<std::uint16_t *>(p.stackbase);
    int sp = static_cast<int>(stacksize - 32) / 2;
    for (int i = nwords - 1; i >= 0; i--)
        stk[--sp] = words[i];
    pc::farptr ret = pc::far(reinterpret_cast<const void *>(&procreturn));
    stk[--sp] = ret.seg;
    stk[--sp] = ret.off;
    pc::farptr ent = pc::far(p.entry);
    stk[--sp] = ent.seg;
    stk[--sp] = ent.off;
    stk[--sp] = 0;           // frame pointer, contents undefined
    stk[--sp] = 0x0200;      // only the interrupt-enable bit
    stk[--sp] = 0;           // si
    stk[--sp] = 0;           // di
    if (conf::CTX_SAVES_DS)
        stk[--sp] = pc::DATASEG;
    return static_cast<std::uint16_t>(sp * 2);
}

// claimslot: a free entry and a stack block of stacksize bytes, taken in the
// program's order (conf::CREATE_STACK_FIRST); neither is kept on failure.
// Results: the pid with stack set, or SYSERR.
int claimslot(unsigned stacksize, char *&stack) {
    if constexpr (conf::CREATE_STACK_FIRST) {
        stack = getblk(stacksize);
        if (!stack)
            return SYSERR;
        int pid = newpid();
        if (pid == SYSERR)
            freeblk(stack, stacksize);
        return pid;
    } else {
        int pid = newpid();
        if (pid == SYSERR)
            return SYSERR;
        stack = getblk(stacksize);
        return stack ? pid : SYSERR;
    }
}

}  // namespace

// newpid: at most NPROC entries examined from the cursor down, wrapping.
int newpid() {
    for (int i = 0; i < NPROC; i++) {
        int pid = nextpid;
        if (--nextpid < 0)
            nextpid = NPROC - 1;
        if (pid > 0 && proctable[pid].state == PR_FREE)
            return pid;
    }
    return SYSERR;
}

pid16 createproc(const void *entry, void (*launch)(const void *), const void *args,
                 std::size_t argbytes, const std::uint16_t *words, int nwords,
                 unsigned stacksize, int priority, const char *name, int nargs) {
    intmask m;
    stacksize = (stacksize + 15) & 0xFFF0u;
    if (stacksize < MINSTK)
        stacksize = MINSTK;
    if (priority < 1 || priority > MAXPRIO)
        return SYSERR;
    char *stack;
    int pid = claimslot(stacksize, stack);
    if (pid == SYSERR)
        return SYSERR;
    procent &p = proctable[pid];
    if (!pc::ctx_prepare(p.ctx, procstart)) {
        freeblk(stack, stacksize);
        return SYSERR;
    }
    liveprocs++;

    p.state = PR_SUSPENDED;
    std::memset(p.name, ' ', PNMLEN);
    for (int i = 0; i < PNMLEN && name && name[i]; i++)
        p.name[i] = name[i];
    p.name[PNMLEN] = 0;
    p.priority = static_cast<std::int16_t>(priority);
    p.waitsem = 0;
    p.waitresult = 0;
    p.message = 0;
    p.hasmessage = 0;
    p.immortal = 0;
    p.notifypid = -1;
    p.stackbase = stack;
    p.stacklen = p.stacklimit = static_cast<std::uint16_t>(stacksize);
    p.stackseg = pc::ptr_to_para(stack);
    blkhdr *h = bhdr(p.stackseg);
    h->bnext = h->bprev = p.stackseg;
    h->bparas = static_cast<std::uint16_t>(stacksize / 16);
    p.ownedparas = static_cast<std::uint16_t>(stacksize / 16);
    p.pendarg = 0;
    p.pendfunc = die;
    p.pending = 0;
    p.dispatchtime = p.cputime = 0;
    static std::uint32_t creations = 0;
    p.serial = ++creations;

    const procent &parent = proctable[currentpid];
    for (int i = 0; i < NFDESC; i++) {
        int d = parent.fdesc[i];
        int r = d >= 0 ? open(d, nullptr, 0) : SYSERR;
        p.fdesc[i] = static_cast<std::int16_t>(r >= 0 && r < NDEVS ? r : -1);
    }

    p.nargs = static_cast<std::int16_t>(nargs);
    p.entry = entry;
    p.launch = launch;
    std::memcpy(p.args, args, argbytes);
    p.ctxtop = build_frame(p, stacksize, words, nwords);
    p.savedsp = {p.stackseg, p.ctxtop};
    p.ctxwords[0] = p.ctxwords[1] = 0;
    p.ctxwords[2] = 0x0200;
    p.ctxwords[3] = 0;
    pc::trace::created(pid, p.name);
    return static_cast<pid16>(pid);
}

}  // namespace vemo
