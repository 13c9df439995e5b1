// kbuild.h - the kernel's shared steps and the steps each build supplies.
//
// Where the two programs' kernels differ (the start-up, the stops, the
// butler, the order create takes its resources in, what die frees), one
// routine follows the program's rules in config/NAME/conf.h with `if
// constexpr`; the steps the kernel's files share are declared here.
#pragma once

#include "kernel/kernel.h"

namespace vemo {

// start.cpp: the parts of initialize every build runs.
// inittables: slot count, live count, cursors, every process free, the
// null process (named nullname), semaphores, the ready list, marks, clock.
void inittables(const char *nullname);
// inittraps: the processor-exception vectors and the Ctrl-Break vector.
void inittraps();
// initdevices: every device's vectors and init(dev, 1) in number order; on a
// failure errfmt (one %d, the device) is printed, the devices before it
// down to 1 are shut down again, and SYSERR returned.
int initdevices(const char *errfmt);
// initarena: the arena is the host block b from paragraph first on.
void initarena(const pc::dosblock &b, std::uint16_t first);
void ctrlbreak(int);
// startbutler: create and start the butler, which then acts on a Ctrl-Break
// that came before it was there.
void startbutler(int stacksize);
// bootkernel: the program entry's first steps in both builds: drain the
// keyboard, "Initializing . . .", mask, lock rescheduling, initialize.  On
// failure the initialisation error is reported, the vectors restored and the
// mask reloaded.  Results: true when the system is initialised (ps and lock
// then hold the saved status word and rescheduling flag).
bool bootkernel(ps_t &ps, int &lock);

// stop.cpp: shared steps of the stops.
void uninitdevices();             // init(dev, 0) for all, reporting failures
// haltclaim: true when this halt is the first; false while one is under way
// (a Ctrl-Break while the shell's own halt drains its output).  haltrelease
// ends the claim once the halt is done.
bool haltclaim();
void haltrelease();
// nullnext: after the halt the null process outranks every other, so it is
// the next to run when the halting code lets go of the processor, and ends
// the program; a process that never blocks cannot keep it waiting.
void nullnext();
const char *trapname(int type);
// trapcontext: the interrupted registers (the stack pointer as the system
// sees it, inside the process's stack block) and the six words above it.
void trapcontext(pc::regs16 &r, std::uint16_t words[6]);
extern bool panicexits;

// create.cpp: the next free pid by the cursor rule, or SYSERR.
int newpid();

// The far address of a process's stack block (the null process: the
// program's stack segment) and a far address as one 32-bit value for %P.
pc::farptr stackfar(int pid);
inline std::uint32_t farword(pc::farptr f) { return std::uint32_t(f.seg) << 16 | f.off; }

}  // namespace vemo
