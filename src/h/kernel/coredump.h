// coredump.h - the compact system's diagnostic dumps, shared by its
// monitor process (kprint) and its ps and memstat commands (standard
// output).
#pragma once

#include "kernel/butler.h"

namespace vemo {

// The state names of the compact dumps: "curr", "free", "rdy", ...
const char *corename(int state);

// What the compact listing shows beyond the shared snapshot (dumpproc).
struct coreproc {
    std::uint32_t cputime;
    pc::farptr stackbase;    // the stack block's address
    std::uint16_t stacklen;
};

// What the compact listings work on: both snapshots of every process and a
// copy of the queue table.
struct coresnap {
    dumpproc procs[NPROC];
    coreproc extra[NPROC];
    qnode queues[NQENT];
};

// coresnapshot: take s, with interrupts masked.
void coresnapshot(coresnap &s);

// corelisting: the process listing over a snapshot.  full: the register
// form (saved stack pointer, stack size and limit, the five saved words);
// otherwise the stack-limit form (linear stack limit, pointer and base).
void corelisting(vprintfn out, const coresnap &s, bool full);

// corepaused: the monitor's dump on kprint: the register listing, "Press any
// key to continue . . .", then the queue checks unless the key was Ctrl-C.
void corepaused(const coresnap &s);
// coredump: the monitor's dump of a fresh snapshot (the hot key, panic).
void coredump();

// The name of semaphore i's queue in the compact checks (S0 .. S127).
inline constexpr const char *CORESEMNAME = "S%d";

// memdump: every free hole, its number, paragraph, address and size, the
// consistency check and the free total.
void memdump(vprintfn out);

}  // namespace vemo
