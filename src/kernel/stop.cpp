// stop.cpp - the three ways the system stops: the orderly halt (xdone), the
// fatal stop (panic) and the processor trap.

#include "io.h"
#include "kernel.h"

namespace vemo {

extern const pc::intframe *lastframe;

// Whether panic ends the program at once.  The system's tables are no longer
// trusted after a panic, so the program ends right after the report instead
// of waiting for the null process to run again; tests turn this off to look
// at the report.
bool panicexits = true;

namespace {

const char *plural(int n) { return n == 1 ? "" : "es"; }

void clearscreen() {
    pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
    pc::set_cursor(0, 0);
}

void shutdown_devices() {
    for (int d = 0; d < NDEVS; d++)
        if (init(d, 0) != OK)
            kprint("xdone: error un-initializing device %d\n", d);
}

}  // namespace

// xdone: orderly halt.  The program ends when the null process next runs.
// A halt already under way (a Ctrl-Break while the shell's own halt drains
// its output) is not started twice.
int xdone() {
    static bool halting = false;
    if (halting && sysrunning)
        return OK;
    halting = true;
    sleep(1);
    disable();
    clearscreen();
    shutdown_devices();
    kprint("\n\n-- system halt --\n\n");
    if (liveprocs == 0)
        kprint("All user processes have completed\n");
    else
        kprint("PC VEMO 7.9 terminated with %d process%s active\n", liveprocs, plural(liveprocs));
    kprint("Returning to DOS . . .\n\n");
    restorevectors();
    memrelease();
    sysrunning = 0;
    halting = false;
    return OK;
}

// panic: fatal stop with a message.
int panic(const char *msg) {
    disable();
    int pid = getpid();
    restorevectors();
    shutdown_devices();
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
    const char *name;
    switch (type) {
    case 0: name = "Divide by zero"; break;
    case 1: name = "Single step"; break;
    case 3: name = "Breakpoint"; break;
    case 4: name = "Arithmetic overflow"; break;
    default: name = "Unknown interrupt"; break;
    }
    procent &p = proctable[currentpid];
    kprint("\n\n-- panic stop -- \n");
    kprint("panic: trap type %d (%s) \n", type, name);
    kprint("process pid=%d name=%s \n", currentpid, p.name);

    pc::regs16 r{};
    std::uint16_t words[6] = {};
    if (lastframe) {
        pc::interrupted_regs(*lastframe, r);
        pc::interrupted_stack(*lastframe, words);
    }
    // The stack pointer as the system sees it: inside the process's stack
    // block (the null process: the program's stack segment).
    if (currentpid != 0) {
        r.ss = p.stackseg;
        r.sp = static_cast<std::uint16_t>(p.ctxtop - ((std::uint32_t(p.ctxtop) * pc::ctx_depth(p.ctx)) >> 16));
    } else {
        r.ss = pc::STACKSEG;
    }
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

namespace {

void on_overflow(const pc::intframe &) { panic("stack overflow"); }

void on_fault(int, const pc::intframe &f) {
    lastframe = &f;
    trap(13);
}

}  // namespace

// faultinit: host faults inside a process become the system's own stops.
void faultinit() { pc::set_fault_hooks(on_overflow, on_fault); }

}  // namespace vemo
