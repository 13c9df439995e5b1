// conf.h - the table sizes, fixed texts and kernel rules of the full system.
#pragma once

#include <cstdint>

#include "conftext.h"

namespace conf {

inline constexpr int NPROC = 64;          // process table entries, pid 0 the null process
inline constexpr int NSEM = 128;          // semaphores
inline constexpr int NQENT = NPROC + 2 * NSEM + 4;   // queue table: processes, semaphore lists, ready, sleep
inline constexpr int MAXINTSLOTS = 32;    // installed interrupt vectors
inline constexpr int NDEVS = 62;          // device table entries
inline constexpr int NFDESC = 10;         // descriptor bindings per process
inline constexpr int MAXMARKS = 20;       // run-once marks
inline constexpr int MAXPOOLS = 8;        // buffer pools
inline constexpr int MAXPORTS = 16;       // ports
inline constexpr int PORTNODES = 512;     // message nodes shared by the ports
inline constexpr int MAXKQUEUES = 100;    // keyed queues

// The release: every text that shows the version is built from it.
inline constexpr char VERSION_NUMBER[] = "7.9";
inline constexpr auto VERSION_TEXT = textjoin(VERSION_NUMBER, " PC (1-May-96) PktDrv");
inline constexpr const char *VERSION = VERSION_TEXT.text;
// The system's description: conf's "Vemo version" and the MIB's sysDescr.
inline constexpr auto SYSDESCR = textjoin("IBM PC VEMO ", VERSION_NUMBER);

// Kernel rules.
inline constexpr bool IMMORTAL = true;          // setimmortal marks; kill sends a kill request
inline constexpr bool SEMWAIT_ALWAYS_OK = false;   // semwait tells a delete or reset (0)
inline constexpr bool CTX_SAVES_DS = false;     // the switch frame has no data-segment word
inline constexpr const char *RESCHED_PANIC = "Reschedule impossible in this state";
// create takes a free entry, then its stack block.
inline constexpr bool CREATE_STACK_FIRST = false;
// die gives back every block the process owns, its stack block last.
inline constexpr bool KILL_FREES_OWNED = true;

// Start-up and the stops (src/kernel/start.cpp, stop.cpp).
inline constexpr std::uint32_t ARENA_TRY = 0;   // 0: the arena is all the memory DOS gives
inline constexpr const char *NULLPROC_NAME = "**NULL**";
inline constexpr bool CLOCK_FIRST = false;   // the timer (argument 0) is taken after the devices
inline constexpr const char *INIT_DEVICE_ERROR = "initiali: error initializing device %d\n";
// The start-up report gives the memory sizes, waits for a key and clears the screen.
inline constexpr bool START_PAUSES = true;
inline constexpr int SYSENTRY_FAILED = 1, SYSENTRY_HALTED = 0;   // the entry's exit statuses
inline constexpr bool HALT_CLEARS = true;       // the halt clears the screen before it reports
// The halt counts the processes left ("PC VEMO <version> terminated with ..."); the
// null process lists nothing after it.
inline constexpr bool HALT_LISTS_PROCS = false;
// The null process runs when the halting process next gives up the processor.
inline constexpr bool HALT_RUNS_NULL = false;
// panic shuts the devices down and reports without a process dump, then ends
// the program at once.
inline constexpr bool PANIC_DUMPS = false;
// The trap report gives the registers as plain words, the stack words by offset.
inline constexpr bool TRAP_FAR = false;

// The butler (src/kernel/butler.cpp).
inline constexpr bool COREDUMPS = false;          // its hot-key dump is the full listing (procdump)
inline constexpr bool BUTLER_UNHANDLED = false;   // a message it does not know passes silently
inline constexpr const char *BUTLER_PAUSE = "Press any key to continue . . .";   // after each
inline constexpr int BUTLER_STACK = 512;          // bytes

// The console: the console and seven windows; the control functions the
// console and the windows take (25 and 26 windows only).
inline constexpr int NTTY = 8;
inline constexpr bool WINDOWS = true;
inline constexpr int TTY_CONTROLS[] = {3,  4,  5,  6,  8,  9,  10, 11, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
inline constexpr bool MORE_PAGES = true;        // more and help pause after each screenful of a window

// Formatted output: no 'P' (far pointer) conversion.
inline constexpr bool FMT_FARPTR = false;

}  // namespace conf
