// start.cpp - the program entry and start-up: the kernel tables, the null
// process, the trap vectors, the arena, the timer and the device
// initialisation.
//
// The entry runs as the null process on the program's own stack: it builds
// the kernel tables, takes over the vectors and the timer, initialises the
// devices, shows the start-up report, starts the butler and the program's
// first processes, and idles until the halt.  Where the programs differ
// (the arena, the order of the timer, the report, the exit status) the
// program's rules in conf.h decide.

#include <cstring>

#include "devices.h"
#include "kbuild.h"
#include "kernel/butler.h"
#include "kernel/coredump.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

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

namespace {

std::uint32_t arenabytes = 0;   // what DOS granted, with conf::ARENA_TRY

// The arena: all the memory DOS gives (conf::ARENA_TRY 0), or ARENA_TRY
// bytes, 16 fewer at each refusal, from one paragraph into the block.
// False when DOS gives nothing.
bool takearena() {
    if constexpr (conf::ARENA_TRY == 0) {
        meminit();
        return true;
    } else {
        for (std::uint32_t n = conf::ARENA_TRY; n >= 16; n -= 16) {
            pc::dosblock b = pc::dos_alloc(n);
            if (b.mem) {
                arenabytes = n;
                initarena(b, static_cast<std::uint16_t>(b.para + 1));
                return true;
            }
        }
        return false;
    }
}

// The timer's vector, with its own report where the program takes it first.
bool takeclock() {
    if (setvector(0x108, clocktick, conf::CLOCK_FIRST ? 8 : 0) == OK)
        return true;
    if (conf::CLOCK_FIRST)
        kprint("initiali.c: error initializing clock\n");
    return false;
}

// The start-up report.  START_PAUSES: the memory sizes, a key, a clear
// screen; otherwise where the arena lies and the null process's stack.
void startreport() {
    if constexpr (conf::START_PAUSES) {
        kprint("\nVEMO Version %s\n", conf::VERSION);
        kprint("%lu real mem\n", static_cast<std::uint32_t>(memend) * 16);
        kprint("%lu base addr\n", static_cast<std::uint32_t>(membase) * 16);
        kprint("%lu avail mem\n", static_cast<std::uint32_t>(memend - membase) * 16);
        kprint("\nHit any key to continue . . . ");
        kgetc(0);
        pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
        pc::set_cursor(0, 0);
    } else {
        kprint("\nVEMO Version %s\n\n", conf::VERSION);
        kprint("User memory %lu bytes, ", arenabytes);
        kprint("from byte %lu ", static_cast<std::uint32_t>(membase) * 16);
        kprint("(address %P) ", farword(pc::far(pc::para_to_ptr(membase))));
        kprint("to %lu\n", static_cast<std::uint32_t>(memend) * 16 - 1);
        kprint("Null proc stack limit %P\n\n", farword(stackfar(0)));
    }
}

}  // namespace

// initialize: the arena, every kernel table, the trap vectors, the timer
// (before or after the devices: conf::CLOCK_FIRST), and every device in
// number order.  Runs masked with rescheduling locked.
int initialize() {
    if (!takearena())
        return SYSERR;
    inittables(conf::NULLPROC_NAME);
    inittraps();
    if (conf::CLOCK_FIRST && !takeclock())
        return SYSERR;
    if (initdevices(conf::INIT_DEVICE_ERROR) != OK)
        return SYSERR;
    if (!conf::CLOCK_FIRST && !takeclock())
        return SYSERR;
    if (conf::CLOCK_FIRST)
        preempt = QUANTUM;
    return OK;
}

// sysentry: the program entry.  Results: conf::SYSENTRY_HALTED after the
// halt, conf::SYSENTRY_FAILED when the system could not be initialised.
int sysentry(int argc, char **argv) {
    ps_t ps;
    int lock;
    if (!bootkernel(ps, lock))
        return conf::SYSENTRY_FAILED;
    // The arena report is made still masked; the paused one once the
    // interrupts run again (the key comes in by them).
    if constexpr (!conf::START_PAUSES)
        startreport();
    restore(ps);
    std::uint32_t now;
    gettime(&now);
    if constexpr (conf::START_PAUSES)
        startreport();
    schedunlock(lock);
    sysrunning = 1;

    startbutler(conf::BUTLER_STACK);
    startsystem(argc, argv);

    while (sysrunning)
        idlewait();
    if constexpr (conf::HALT_LISTS_PROCS) {
        static coresnap s;
        coresnapshot(s);
        corelisting(kvprint, s, false);
    }
    return conf::SYSENTRY_HALTED;
}

}  // namespace vemo
