// start.cpp - the steps of start-up every build shares: the kernel tables,
// the null process, the trap vectors and the device initialisation.
//
// The program entry and initialize itself, which order these steps and
// report differently in each build, are in start_<build>.cpp.

#include <cstring>

#include "butler.h"
#include "devices.h"
#include "io.h"
#include "kbuild.h"
#include "kprint.h"

namespace vemo {

int sysrunning = 0;
pid16 butlerpid = 0;
extern std::int16_t nintslots;

void faultinit();

namespace {
bool breakwaiting = false;   // a Ctrl-Break came before the butler was there
}  // namespace

// The Ctrl-Break interrupt.  One that comes during start-up (a host signal
// asking for the halt, say, while the start-up report waits for a key) is
// kept until the butler is there to act on it.
void ctrlbreak(int) {
    if (butlerpid <= 0) {
        breakwaiting = true;
        return;
    }
    forcesend(butlerpid, -1);
}

void startbutler(int stacksize) {
    butlerpid = create(butler, stacksize, 1000, "*BUTLER*", 0);
    resume(butlerpid);
    intmask m;
    if (breakwaiting) {
        breakwaiting = false;
        forcesend(butlerpid, -1);
    }
}

namespace {

void nullproc_init(const char *name) {
    procent &p = proctable[0];
    p.state = PR_CURRENT;
    p.priority = 0;
    p.waitsem = p.waitresult = 0;
    p.message = 0;
    p.hasmessage = p.immortal = 0;
    p.stackbase = nullptr;   // the program's own stack segment, not in the arena
    p.stacklen = p.stacklimit = NULLSTK;
    p.savedsp = {pc::STACKSEG, static_cast<std::uint16_t>(NULLSTK - 2)};
    p.stackseg = 0;
    p.ownedparas = 0;
    p.pendarg = 0;
    p.pendfunc = nullptr;
    p.pending = 0;
    std::memset(p.name, ' ', PNMLEN);
    for (int i = 0; i < PNMLEN && name[i]; i++)
        p.name[i] = name[i];
    p.name[PNMLEN] = 0;
    p.nargs = 0;
    p.entry = reinterpret_cast<const void *>(&sysentry);
    p.notifypid = -1;
    p.tcpflag = 0;
    for (int i = 0; i < NFDESC; i++)
        p.fdesc[i] = static_cast<std::int16_t>(i < 3 ? CONSOLE : -1);   // 0, 1, 2 on the console
    p.dispatchtime = p.cputime = 0;
    currentpid = 0;
    pc::trace::created(0, p.name);
    pc::trace::set_switch_counter(&ctxswitches);
}

}  // namespace

void inittables(const char *nullname) {
    nintslots = 0;
    liveprocs = 0;
    nextpid = NPROC - 1;
    nextqueue = NPROC;

    for (int i = 0; i < NPROC; i++)
        proctable[i].state = PR_FREE;
    nullproc_init(nullname);

    seminit();
    rdyreset();

    markinit();
    clockinit();
}

void inittraps() {
    faultinit();
    for (int v : {pc::VEC_DIVIDE, pc::VEC_SINGLESTEP, pc::VEC_BREAKPOINT, pc::VEC_OVERFLOW})
        setvector(v, trap, v);
    setvector(pc::VEC_CTRLBREAK, ctrlbreak, 0);
}

int initdevices(const char *errfmt) {
    for (int d = 0; d < NDEVS; d++) {
        devent &e = devtable[d];
        bool ok = true;
        if (e.ivec && setvector(e.ivec, e.iint, e.mdev) != OK)
            ok = false;
        if (ok && e.ovec && setvector(e.ovec, e.oint, e.mdev) != OK)
            ok = false;
        if (ok && init(d, 1) != OK)
            ok = false;
        if (!ok) {
            kprint(fmtrun(errfmt), d);
            for (int u = d - 1; u >= 1; u--)
                init(u, 0);
            return SYSERR;
        }
    }
    return OK;
}

bool bootkernel(ps_t &ps, int &lock) {
    while (pc::kbd_get() >= 0) {
    }
    kprint("Initializing . . .\n");
    ps = disable();
    lock = schedlock();
    if (initialize() == SYSERR) {
        kprint("PC-Vemo initialization error\n");
        restorevectors();
        restore(ps);
        return false;
    }
    return true;
}

pc::farptr stackfar(int pid) {
    if (pid == 0)
        return {pc::STACKSEG, 0};
    return pc::far(proctable[pid].stackbase);
}

}  // namespace vemo
