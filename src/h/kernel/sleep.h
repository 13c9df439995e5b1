// sleep.h - the clock and the sleep queue.  Guarded by interrupt masking.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace vemo {

extern std::uint32_t tickcount;     // centiseconds since start, 5.4925 per tick
extern std::uint32_t tcpclock;      // coarse copy for the TCP timer
extern std::uint32_t clocktime;     // seconds since 1970, as the system keeps time
extern std::uint32_t sysUpTime;     // management copy of tickcount
extern std::int16_t sleepq;         // head of the sleep delta list
extern std::int16_t sleepnonempty;
extern std::int16_t *sleeptop;      // key of the first sleeper

void clockinit();
void clocktick(int arg);
int sleep(int seconds);
int sleepticks(int n);
int delayticks(int n);
int sleepcancel(int pid);
int qinsertdelta(int pid, int head, int key);
int getutime(std::uint32_t *t);
int gettime(std::uint32_t *t);
std::uint32_t utime_of(const pc::dosdate &d, const pc::dostime &t);

}  // namespace vemo
