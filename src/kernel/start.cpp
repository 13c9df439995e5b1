// start.cpp - the program entry and initialize.
//
// The entry runs as the null process on the program's own stack: it builds
// every kernel table, takes over the vectors, initialises the devices, shows
// the start-up report, creates the first processes and then idles until the
// system is told to stop.

#include <cstring>

#include "io.h"
#include "kernel.h"
#include "butler.h"

namespace vemo {

int sysrunning = 0;
pid16 butlerpid = 0;
extern std::int16_t nintslots;


void faultinit();


namespace {

void ctrlbreak(int) { forcesend(butlerpid, -1); }

void nullproc_init() {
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
    std::memcpy(p.name, "**NULL**  ", PNMLEN);
    p.name[PNMLEN] = 0;
    p.nargs = 0;
    p.entry = reinterpret_cast<const void *>(&sysentry);
    p.notifypid = -1;
    p.tcpflag = 0;
    for (int i = 0; i < NFDESC; i++)
        p.fdesc[i] = static_cast<std::int16_t>(i < 3 ? 0 : -1);
    p.dispatchtime = p.cputime = 0;
    currentpid = 0;
}

}  // namespace

// initialize: every kernel table, then every device in number order, then
// the timer.  Runs masked with rescheduling locked.
int initialize() {
    nintslots = 0;
    liveprocs = 0;
    nextpid = NPROC - 1;
    nextqueue = NPROC;

    meminit();

    for (int i = 0; i < NPROC; i++)
        proctable[i].state = PR_FREE;
    nullproc_init();

    seminit();
    readylist = static_cast<std::int16_t>(qnew());

    markinit();
    clockinit();

    faultinit();
    for (int v : {pc::VEC_DIVIDE, pc::VEC_SINGLESTEP, pc::VEC_BREAKPOINT, pc::VEC_OVERFLOW})
        setvector(v, trap, v);
    setvector(pc::VEC_CTRLBREAK, ctrlbreak, 0);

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
            kprint("initiali: error initializing device %d\n", d);
            for (int u = d - 1; u >= 1; u--)
                init(u, 0);
            return SYSERR;
        }
    }

    if (setvector(0x108, clocktick, 0) != OK)
        return SYSERR;
    return OK;
}

// sysentry: the program entry.  Results: the exit status.
int sysentry(int argc, char **argv) {
    while (pc::kbd_get() >= 0) {
    }
    kprint("Initializing . . .\n");
    ps_t ps = disable();
    int lock = schedlock();
    if (initialize() == SYSERR) {
        kprint("PC-Vemo initialization error\n");
        restorevectors();
        restore(ps);
        return 1;
    }
    restore(ps);
    std::uint32_t now;
    gettime(&now);

    kprint("\nVEMO Version %s\n", conf::VERSION);
    kprint("%lu real mem\n", static_cast<std::uint32_t>(memend) * 16);
    kprint("%lu base addr\n", static_cast<std::uint32_t>(membase) * 16);
    kprint("%lu avail mem\n", static_cast<std::uint32_t>(memend - membase) * 16);
    kprint("\nHit any key to continue . . . ");

    kgetc(0);
    pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
    pc::set_cursor(0, 0);

    schedunlock(lock);
    sysrunning = 1;

    butlerpid = create(butler, 512, 1000, "*BUTLER*", 0);
    resume(butlerpid);

    startsystem(argc, argv);

    while (sysrunning)
        idlewait();
    return 0;
}

}  // namespace vemo
