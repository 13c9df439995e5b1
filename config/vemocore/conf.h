// conf.h - the table sizes, fixed texts and kernel rules of the compact
// system: no networking, ports, keyed queues or windows; 22 devices and
// eight descriptors per process.
#pragma once

#include <cstdint>

#include "conftext.h"

namespace conf {

inline constexpr int NPROC = 64;          // process table entries, pid 0 the null process
inline constexpr int NSEM = 128;          // semaphores
inline constexpr int NQENT = NPROC + 2 * NSEM + 4;   // queue table: processes, semaphore lists, ready, sleep
inline constexpr int MAXINTSLOTS = 32;    // installed interrupt vectors
inline constexpr int NDEVS = 22;          // device table entries
inline constexpr int NFDESC = 8;          // descriptor bindings per process
inline constexpr int MAXMARKS = 20;       // run-once marks
inline constexpr int MAXPOOLS = 8;        // buffer pools

// The release: the version text is built from it.
inline constexpr char VERSION_NUMBER[] = "1.3";
inline constexpr auto VERSION_TEXT = textjoin("K2T ", VERSION_NUMBER);
inline constexpr const char *VERSION = VERSION_TEXT.text;

// Kernel rules.
inline constexpr bool IMMORTAL = false;         // no immortal mark: every process can be killed
inline constexpr bool SEMWAIT_ALWAYS_OK = true;    // a waiter released by a delete or reset gets OK
inline constexpr bool CTX_SAVES_DS = true;      // the switch also saves the data-segment register
inline constexpr const char *RESCHED_PANIC =
    "Reschedule impossible with current process in this state";
// create takes the stack block first, then a free entry; with no entry free
// the block goes back.
inline constexpr bool CREATE_STACK_FIRST = true;
// die gives back the stack block alone: blocks taken with getblk stay allocated.
inline constexpr bool KILL_FREES_OWNED = false;

// Start-up and the stops (src/kernel/start.cpp, stop.cpp).
// The arena asks DOS for this many bytes, 16 fewer at each refusal, and
// starts one paragraph into the block.
inline constexpr std::uint32_t ARENA_TRY = 640000;
inline constexpr const char *NULLPROC_NAME = "*NULL*";
// The timer (argument 8) is taken before the devices, its failure reported,
// and the slice counter started with a full quantum.
inline constexpr bool CLOCK_FIRST = true;
inline constexpr const char *INIT_DEVICE_ERROR = "initiali.c: error initializing device %d\n";
// The start-up report describes the arena (no pause, no clearing).
inline constexpr bool START_PAUSES = false;
inline constexpr int SYSENTRY_FAILED = -1, SYSENTRY_HALTED = 1;   // the entry's exit statuses
inline constexpr bool HALT_CLEARS = false;      // the halt reports on the screen as it is
// The halt says "Processes still active on termination"; the null process
// lists them (the stack-limit form) once it is back.
inline constexpr bool HALT_LISTS_PROCS = true;
// The halt holds rescheduling and runs the null process at once.
inline constexpr bool HALT_RUNS_NULL = true;
// panic shows the monitor's process dump (with its pause), the message, then
// makes the orderly halt.
inline constexpr bool PANIC_DUMPS = true;
// The trap report gives ds and es with the registers, cs:ip and ss:sp, and
// the stack words by far address.
inline constexpr bool TRAP_FAR = true;

// The butler (src/kernel/butler.cpp).
inline constexpr bool COREDUMPS = true;          // its hot-key dump is the compact one (coredump.h)
inline constexpr bool BUTLER_UNHANDLED = true;   // "Butler: message %U not handled"
inline constexpr const char *BUTLER_PAUSE = "\nButler: press any key to continue . . .";   // after each
inline constexpr int BUTLER_STACK = 1280;        // bytes

// The console alone, without windows, and the control functions it takes.
inline constexpr int NTTY = 1;
inline constexpr bool WINDOWS = false;
inline constexpr int TTY_CONTROLS[] = {3, 4, 5, 6, 8, 9, 10, 11, 13, 17, 18, 19, 20, 21, 22, 23, 24};
inline constexpr bool MORE_PAGES = false;       // more copies straight through

// Formatted output: 'P' prints a far pointer as ssss:oooo.
inline constexpr bool FMT_FARPTR = true;

}  // namespace conf
