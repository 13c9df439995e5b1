// conf.h - the table sizes, fixed texts and kernel rules of the compact
// system: no networking, ports, keyed queues or windows; 22 devices and
// eight descriptors per process.
#pragma once

namespace conf {

inline constexpr int NPROC = 64;          // process table entries, pid 0 the null process
inline constexpr int NSEM = 128;          // semaphores
inline constexpr int NQENT = NPROC + 2 * NSEM + 4;   // queue table: processes, semaphore lists, ready, sleep
inline constexpr int MAXINTSLOTS = 32;    // installed interrupt vectors
inline constexpr int NDEVS = 22;          // device table entries
inline constexpr int NFDESC = 8;          // descriptor bindings per process
inline constexpr int MAXMARKS = 20;       // run-once marks
inline constexpr int MAXPOOLS = 8;        // buffer pools

inline constexpr const char *VERSION = "K2T 1.3";

// Kernel rules.
inline constexpr bool IMMORTAL = false;         // no immortal mark: every process can be killed
inline constexpr bool SEMWAIT_ALWAYS_OK = true;    // a waiter released by a delete or reset gets OK
inline constexpr bool CTX_SAVES_DS = true;      // the switch also saves the data-segment register
inline constexpr const char *RESCHED_PANIC =
    "Reschedule impossible with current process in this state";

// The console alone, without windows, and the control functions it takes.
inline constexpr int NTTY = 1;
inline constexpr bool WINDOWS = false;
inline constexpr int TTY_CONTROLS[] = {3, 4, 5, 6, 8, 9, 10, 11, 13, 17, 18, 19, 20, 21, 22, 23, 24};
inline constexpr bool MORE_PAGES = false;       // more copies straight through

// Formatted output: 'P' prints a far pointer as ssss:oooo.
inline constexpr bool FMT_FARPTR = true;

}  // namespace conf
