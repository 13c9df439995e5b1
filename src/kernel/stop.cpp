// stop.cpp - the three stops: the orderly halt (xdone), the fatal stop
// (panic) and the processor trap; the device shutdown, the trap names and
// the interrupted context, and the host fault hooks.  How each stop reports
// and ends follows the program's rules in conf.h (HALT_*, PANIC_DUMPS,
// TRAP_FAR).

#include "kbuild.h"
#include "kernel/coredump.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

namespace vemo {

extern const pc::intframe *lastframe;

// Whether panic ends the program at once.  The system's tables are no longer
// trusted after a panic, so the program ends right after the report instead
// of waiting for the null process to run again; tests turn this off to look
// at the report.
bool panicexits = true;

namespace {
bool halting = false;
}  // namespace

bool haltclaim() {
    if (halting && sysrunning)
        return false;
    halting = true;
    return true;
}

void haltrelease() { halting = false; }

void nullnext() {
    intmask m;
    if (currentpid == 0)
        return;
    procent &n = proctable[0];
    rdyremove(0);
    n.priority = MAXPRIO;
    n.state = PR_READY;
    rdyinsert(0, MAXPRIO);
}

void uninitdevices() {
    for (int d = 0; d < NDEVS; d++)
        if (init(d, 0) != OK)
            kprint("xdone: error un-initializing device %d\n", d);
}

const char *trapname(int type) {
    switch (type) {
    case 0: return "Divide by zero";
    case 1: return "Single step";
    case 3: return "Breakpoint";
    case 4: return "Arithmetic overflow";
    default: return "Unknown interrupt";
    }
}

void trapcontext(pc::regs16 &r, std::uint16_t words[6]) {
    r = {};
    for (int i = 0; i < 6; i++)
        words[i] = 0;
    if (lastframe) {
        pc::interrupted_regs(*lastframe, r);
        pc::interrupted_stack(*lastframe, words);
    }
    // The stack pointer as the system sees it: inside the process's stack
    // block (the null process: the program's stack segment).
    const procent &p = proctable[currentpid];
    if (currentpid != 0) {
        r.ss = p.stackseg;
        r.sp = modeloffset(p, pc::ctx_depth(p.ctx));
    } else {
        r.ss = pc::STACKSEG;
    }
}

namespace {

const char *plural(int n) { return n == 1 ? "" : "es"; }

// What the halt and panic say of the processes left; name: the system's
// name before its version number.
void leftreport(const char *name) {
    if (liveprocs == 0)
        kprint("All user processes have completed\n");
    else
        kprint("%s %s terminated with %d process%s active\n", name, conf::VERSION_NUMBER,
               liveprocs, plural(liveprocs));
}

}  // namespace

// xdone: orderly halt.  The devices are shut down and the vectors given
// back; the program ends when the null process next runs: at once
// (conf::HALT_RUNS_NULL), or as soon as the halting process gives up the
// processor.  A halt already under way is not started twice.
int xdone() {
    if (!haltclaim())
        return OK;
    sleep(1);
    disable();
    if constexpr (conf::HALT_CLEARS) {
        pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
        pc::set_cursor(0, 0);
    }
    if constexpr (conf::HALT_RUNS_NULL)
        schedlock();
    uninitdevices();
    if constexpr (conf::HALT_LISTS_PROCS) {
        kprint("\n\n-- system halt, returning to DOS . . .\n\n");
        kprint("Processes still active on termination\n");
    } else {
        kprint("\n\n-- system halt --\n\n");
        leftreport("PC VEMO");
        kprint("Returning to DOS . . .\n\n");
    }
    restorevectors();
    memrelease();
    sysrunning = 0;
    haltrelease();
    nullnext();
    if constexpr (conf::HALT_RUNS_NULL) {
        schedunlock(1);
        resched();
    }
    return OK;
}

// panic: fatal stop with a message.  With conf::PANIC_DUMPS: the monitor's
// process dump (with its pause), the message, then the orderly halt;
// otherwise the devices are shut down, the message and what is left are
// reported, and the program ends at once (unless a test keeps it).
int panic(const char *msg) {
    ps_t ps = disable();
    int pid = getpid();
    if constexpr (conf::PANIC_DUMPS) {
        coredump();
    } else {
        restorevectors();
        uninitdevices();
        enable();
    }
    kprint("\n\n-- panic stop (pid=%d) --\n%s\n\n", pid, msg);
    if constexpr (conf::PANIC_DUMPS) {
        restore(ps);
        xdone();
    } else {
        leftreport("VEMO");
        kprint("Returning . . .\n\n");
        sysrunning = 0;
        if (panicexits)
            pc::dos_exit(1);
    }
    return SYSERR;
}

// trap: processor exceptions.  Reports the interrupted context and the
// words on its stack (by far address: conf::TRAP_FAR), and ends the program
// at once.
void trap(int type) {
    if constexpr (!conf::TRAP_FAR)
        restorevectors();
    procent &p = proctable[currentpid];
    kprint("%s-- panic stop -- \n", conf::TRAP_FAR ? "\n" : "\n\n");
    kprint("panic: trap type %d (%s) \n", type, trapname(type));
    kprint("process pid=%d name=%s \n", currentpid, p.name);

    pc::regs16 r;
    std::uint16_t words[6];
    trapcontext(r, words);
    kprint("state: ax=%04x bx=%04x cx=%04x dx=%04x", r.ax, r.bx, r.cx, r.dx);
    if constexpr (conf::TRAP_FAR) {
        kprint(" si=%04x di=%04x bp=%04x ds=%04x es=%04x\n", r.si, r.di, r.bp, r.ds, r.es);
        kprint("       flags=%04x              ", r.fl);
        kprint("cs:ip=%04x:%04x         ss:sp=%P \n\n", r.cs, r.ip, farword({r.ss, r.sp}));
        kprint("stack dump:   Far addr    Value\n");
        for (int i = 0; i < 6; i++)
            kprint("              %P -> %04x \n",
                   farword({r.ss, static_cast<std::uint16_t>(r.sp + 2 * i)}), words[i]);
        kprint("\nK2T terminated with %d processes active \n", liveprocs);
        restorevectors();
    } else {
        kprint(" si=%04x di=%04x bp=%04x sp=%04x \n", r.si, r.di, r.bp, r.sp);
        kprint("       cs=%04x ds=%04x ss=%04x es=%04x", r.cs, r.ds, r.ss, r.es);
        kprint(" ip=%04x fl=%04x \n", r.ip, r.fl);
        kprint("stack dump:      \n");
        for (int i = 0; i < 6; i++)
            kprint("       sp=%04x *sp=%04x \n", static_cast<std::uint16_t>(r.sp + 2 * i),
                   words[i]);
        kprint("\nPC-Vemo terminated with %d process%s active \n", liveprocs, plural(liveprocs));
        kprint("Returning . . . \n\n");
    }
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
