// conf.h - the table sizes, fixed texts and kernel rules of the full system.
#pragma once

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

inline constexpr const char *VERSION = "7.9 PC (1-May-96) PktDrv";

// Kernel rules.
inline constexpr bool IMMORTAL = true;          // setimmortal marks; kill sends a kill request
inline constexpr bool SEMWAIT_ALWAYS_OK = false;   // semwait tells a delete or reset (0)
inline constexpr bool CTX_SAVES_DS = false;     // the switch frame has no data-segment word
inline constexpr const char *RESCHED_PANIC = "Reschedule impossible in this state";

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
