// conf.h - the table sizes and fixed texts of the full system.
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

}  // namespace conf
