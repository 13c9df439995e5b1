// butler_vemonet.cpp - the full system's monitor process and its hot-key
// dump.
//
// Interrupt-level code only sends the butler a message: -1 halts the system
// (Ctrl-Break), 1 dumps the process and queue tables (Ctrl-F1), 2 the window
// table (Ctrl-F2).  The butler runs at priority 1000 and holds the
// rescheduling lock while it prints and waits, so the rest of the system
// stands still (interrupts still run) until a key is pressed.

#include <cstring>

#include "kernel/butler.h"
#include "kernel/kprint.h"
#include "kernel/plugs.h"

namespace vemo {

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
    setimmortal(getpid());
    for (;;) {
        std::int32_t msg = receive();
        int lock = schedlock();
        if (msg == -1) {
            schedunlock(lock);
            xdone();
        } else if (msg == 1) {
            hotkeydump();
        } else if (msg == 2 && buildplugs.windowdump) {
            buildplugs.windowdump();
        }
        kprint("Press any key to continue . . .");
        kgetc(0);
        kprint("\n");
        schedunlock(lock);
    }
}

}  // namespace vemo
