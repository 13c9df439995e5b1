// stop.cpp - the steps the stops of every build share: the device shutdown,
// the trap names and the interrupted context, and the host fault hooks.
//
// The orderly halt (xdone), the fatal stop (panic) and the processor trap
// report differently in each build and are in stop_<build>.cpp.

#include "kbuild.h"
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

void on_overflow(const pc::intframe &) { panic("stack overflow"); }

void on_fault(int, const pc::intframe &f) {
    lastframe = &f;
    trap(13);
}

}  // namespace

// faultinit: host faults inside a process become the system's own stops.
void faultinit() { pc::set_fault_hooks(on_overflow, on_fault); }

}  // namespace vemo
