// kbase.h - the kernel's base: process ids, the status word, interrupt
// masking and the start-up and shutdown calls.
//
// Every kernel call masks interrupts on entry and restores the caller's
// status word on every exit, so calls nest and may be made from any process.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/trace.h"
#include "text/results.h"

// The system's own names (kill, sleep, read, close, getpid ...) would collide
// with the host's C library, so everything of the system lives in vemo.
namespace vemo {

using pid16 = std::int16_t;
using ps_t = pc::psw_t;   // a saved processor status word

// ---------------------------------------------------------------------------
// Interrupt masking and the rescheduling lock.

// Inline: every kernel call masks on entry and restores on exit.
inline ps_t disable() { return pc::cli(); }          // mask; returns the word from before
inline void restore(ps_t ps) { pc::setpsw(ps); }     // reload a word returned by disable
inline void enable() { pc::sti(); }                  // unmask
void idlewait();          // unmask, wait for an interrupt to be served, reload
int schedlock();          // forbid switching away from the running process; old flag
void schedunlock(int old);

// RAII form of disable/restore for C++ callers.
class intmask {
public:
    intmask() : ps_(disable()) {}
    ~intmask() { restore(ps_); }
    intmask(const intmask &) = delete;
    intmask &operator=(const intmask &) = delete;

private:
    ps_t ps_;
};

// ---------------------------------------------------------------------------
// Start-up and shutdown.

extern int sysrunning;
int sysentry(int argc, char **argv);   // the program entry, run as the null process
int initialize();
int setvector(int vecflags, void (*handler)(int arg), int arg);
void restorevectors();
int xdone();
int panic(const char *msg);
[[noreturn]] void trap(int type);
int kgetc(int dummy);
int startsystem(int argc, char **argv);   // the build's first processes
extern pid16 butlerpid;

}  // namespace vemo
