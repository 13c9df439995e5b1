// start_vemocore.cpp - the compact system's program entry and initialize.
//
// The entry runs as the null process on the program's own stack: it builds
// the kernel tables, takes over the vectors and the timer, initialises the
// devices, reports the arena, starts the butler and xmain, and idles until
// the halt; it then lists the processes still there.

#include "kbuild.h"
#include "kernel/coredump.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

namespace vemo {

namespace {

constexpr std::uint32_t ARENATRY = 640000;   // the most the arena takes
std::uint32_t arenabytes = 0;                // what DOS granted

// The arena: 640000 bytes from DOS, or 16 bytes less at each refusal; it
// starts one paragraph into the block.  False when DOS gives nothing.
bool takearena() {
    for (std::uint32_t n = ARENATRY; n >= 16; n -= 16) {
        pc::dosblock b = pc::dos_alloc(n);
        if (b.mem) {
            arenabytes = n;
            initarena(b, static_cast<std::uint16_t>(b.para + 1));
            return true;
        }
    }
    return false;
}

}  // namespace

// initialize: the arena, the kernel tables, the trap vectors, the timer,
// then every device in number order.  Runs masked with rescheduling locked.
int initialize() {
    if (!takearena())
        return SYSERR;
    inittables("*NULL*");
    inittraps();
    if (setvector(0x108, clocktick, 8) != OK) {
        kprint("initiali.c: error initializing clock\n");
        return SYSERR;
    }
    if (initdevices("initiali.c: error initializing device %d\n") != OK)
        return SYSERR;
    preempt = QUANTUM;
    return OK;
}

// sysentry: the program entry.  Results: 1 after the halt, -1 when the
// system could not be initialised.
int sysentry(int argc, char **argv) {
    ps_t ps;
    int lock;
    if (!bootkernel(ps, lock))
        return -1;
    kprint("\nVEMO Version %s\n\n", conf::VERSION);
    kprint("User memory %lu bytes, ", arenabytes);
    kprint("from byte %lu ", static_cast<std::uint32_t>(membase) * 16);
    kprint("(address %P) ", farword(pc::far(pc::para_to_ptr(membase))));
    kprint("to %lu\n", static_cast<std::uint32_t>(memend) * 16 - 1);
    kprint("Null proc stack limit %P\n\n", farword(stackfar(0)));
    restore(ps);
    std::uint32_t now;
    gettime(&now);
    schedunlock(lock);
    sysrunning = 1;

    startbutler(1280);
    startsystem(argc, argv);

    while (sysrunning)
        idlewait();
    static coresnap s;
    coresnapshot(s);
    corelisting(kvprint, s, false);
    return 1;
}

}  // namespace vemo
