// start_vemonet.cpp - the full system's program entry and initialize.
//
// The entry runs as the null process on the program's own stack: it builds
// every kernel table, takes over the vectors, initialises the devices, shows
// the start-up report, creates the first processes and then idles until the
// system is told to stop.

#include "kbuild.h"
#include "kernel/butler.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

namespace vemo {

// initialize: all the memory DOS gives, every kernel table, then every
// device in number order, then the timer.  Runs masked with rescheduling
// locked.
int initialize() {
    meminit();
    inittables("**NULL**");
    inittraps();
    if (initdevices("initiali: error initializing device %d\n") != OK)
        return SYSERR;
    if (setvector(0x108, clocktick, 0) != OK)
        return SYSERR;
    return OK;
}

// sysentry: the program entry.  Results: the exit status.
int sysentry(int argc, char **argv) {
    ps_t ps;
    int lock;
    if (!bootkernel(ps, lock))
        return 1;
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

    startbutler(512);

    startsystem(argc, argv);

    while (sysrunning)
        idlewait();
    return 0;
}

}  // namespace vemo
