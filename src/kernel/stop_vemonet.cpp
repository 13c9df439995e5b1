// stop_vemonet.cpp - the full system's three stops: the orderly halt
// (xdone), the fatal stop (panic) and the processor trap.

#include "kbuild.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

namespace vemo {

namespace {

const char *plural(int n) { return n == 1 ? "" : "es"; }

void clearscreen() {
    pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
    pc::set_cursor(0, 0);
}

}  // namespace

// xdone: orderly halt.  The program ends when the null process next runs,
// which is as soon as the halting process gives up the processor.
// A halt already under way is not started twice.
int xdone() {
    if (!haltclaim())
        return OK;
    sleep(1);
    disable();
    clearscreen();
    uninitdevices();
    kprint("\n\n-- system halt --\n\n");
    if (liveprocs == 0)
        kprint("All user processes have completed\n");
    else
        kprint("PC VEMO 7.9 terminated with %d process%s active\n", liveprocs, plural(liveprocs));
    kprint("Returning to DOS . . .\n\n");
    restorevectors();
    memrelease();
    sysrunning = 0;
    haltrelease();
    nullnext();
    return OK;
}

// panic: fatal stop with a message.
int panic(const char *msg) {
    disable();
    int pid = getpid();
    restorevectors();
    uninitdevices();
    enable();
    kprint("\n\n-- panic stop (pid=%d) --\n%s\n\n", pid, msg);
    if (liveprocs == 0)
        kprint("All user processes have completed\n");
    else
        kprint("VEMO 7.9 terminated with %d process%s active\n", liveprocs, plural(liveprocs));
    kprint("Returning . . .\n\n");
    sysrunning = 0;
    if (panicexits)
        pc::dos_exit(1);
    return SYSERR;
}

// trap: processor exceptions.  Reports the interrupted context and ends the
// program at once.
void trap(int type) {
    restorevectors();
    procent &p = proctable[currentpid];
    kprint("\n\n-- panic stop -- \n");
    kprint("panic: trap type %d (%s) \n", type, trapname(type));
    kprint("process pid=%d name=%s \n", currentpid, p.name);

    pc::regs16 r;
    std::uint16_t words[6];
    trapcontext(r, words);
    kprint("state: ax=%04x bx=%04x cx=%04x dx=%04x", r.ax, r.bx, r.cx, r.dx);
    kprint(" si=%04x di=%04x bp=%04x sp=%04x \n", r.si, r.di, r.bp, r.sp);
    kprint("       cs=%04x ds=%04x ss=%04x es=%04x", r.cs, r.ds, r.ss, r.es);
    kprint(" ip=%04x fl=%04x \n", r.ip, r.fl);
    kprint("stack dump:      \n");
    for (int i = 0; i < 6; i++)
        kprint("       sp=%04x *sp=%04x \n", static_cast<std::uint16_t>(r.sp + 2 * i), words[i]);
    kprint("\nPC-Vemo terminated with %d process%s active \n", liveprocs, plural(liveprocs));
    kprint("Returning . . . \n\n");
    pc::dos_exit(0);
}

}  // namespace vemo
