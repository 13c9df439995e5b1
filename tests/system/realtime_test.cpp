// The clock in real time: the kernel driven by the host timer at 18.2065 Hz.
// Bounds are wide (a loaded machine delays ticks); what is checked is that
// time passes at the PC's rate, not how fast anything runs.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/io.h"
#include "kernel/kernel.h"
#include "platform/host.h"
#include "tcl/tclsys.h"
#include "threadstat.h"

namespace v = vemo;

namespace {

std::int32_t got;
double seconds;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Start the platform and the kernel once for the whole program.
void boot() {
    static bool booted = false;
    if (booted)
        return;
    booted = true;
    pc::options o;
    o.capture = true;
    o.headless = true;
    o.clock = pc::clockmode::real;
    pc::start(o);
    v::ps_t ps = v::disable();
    ASSERT_EQ(v::initialize(), v::OK);
    v::restore(ps);
    v::sysrunning = 1;
    v::resume(v::create(+[] {
        for (;;)
            v::receive();
        return v::OK;
    }, 1024, 1, "keeper", 0));
}

// Idle as the null process until pid has died.
void waitfor(int pid) {
    while (v::proctable[pid].state != v::PR_FREE)
        v::idlewait();
}

}  // namespace

TEST(RealTime, RecvtimeoutOfEighteenTicksTakesAboutASecond) {
    boot();
    int pid = v::create(+[] {
        double t0 = now();
        got = v::recvtimeout(18);
        seconds = now() - t0;
        return v::OK;
    }, 1024, 20, "timed", 0);
    v::resume(pid);
    waitfor(pid);
    EXPECT_EQ(got, v::TIMEOUT);
    EXPECT_GT(seconds, 0.9);    // 18 ticks of 54.925 ms are 0.989 s
    EXPECT_LT(seconds, 3.0);

    // A message during the wait ends it at once.
    int receiver = v::create(+[] {
        double t0 = now();
        got = v::recvtimeout(18 * 60);
        seconds = now() - t0;
        return v::OK;
    }, 1024, 20, "timed", 0);
    v::resume(receiver);
    int sender = v::create(+[](int to) {
        v::sleepticks(5);
        return v::send(to, 77);
    }, 1024, 20, "sender", 1, receiver);
    v::resume(sender);
    waitfor(receiver);
    EXPECT_EQ(got, 77);
    EXPECT_LT(seconds, 5.0);
}

// The waits of the kernel thread so far (it is the thread running the
// tests, as the null process).
long switches() { return ctxt_switches("/proc/thread-self/status", true); }

std::uint32_t ticks_at_wake;

// An idle system with one sleeper is not woken for every tick: it sleeps
// through them and still sees each one, in order, when the sleeper is due.
// 36 ticks add 36 x 5 centiseconds plus 17 or 18 carries of the remainder.
// Only its own waits count (a busy host's preemptions do not).
TEST(RealTime, TheIdleSystemSleepsThroughTicksAndCountsEveryOne) {
    boot();
    ticks_at_wake = 0;
    int pid = v::create(+[] {
        std::uint32_t t0 = v::tickcount;
        double s0 = now();
        v::sleepticks(36);
        ticks_at_wake = v::tickcount - t0;
        seconds = now() - s0;
        return v::OK;
    }, 1024, 20, "sleeper", 0);
    long s0 = switches();
    v::resume(pid);
    waitfor(pid);
    long used = switches() - s0;
    // At least the 36 ticks (more only when a loaded host woke it late, and
    // then as many as the time says).
    EXPECT_GE(ticks_at_wake, 197u);
    EXPECT_NEAR(static_cast<double>(ticks_at_wake), seconds * 100, 12);
    EXPECT_GT(seconds, 1.9);    // 36 ticks are 1.977 s
    EXPECT_LT(seconds, 5.0);
    EXPECT_LT(used, 18) << "the idle kernel thread woke for every tick";
}

// Woken early by the host (typed input, a frame), the idle system finds the
// ticks that fell due meanwhile handled before it goes on: the clock is not
// behind.  No sleeper waits here, so nothing else would wake it for a minute.
TEST(RealTime, AnEarlyWakeFindsTheClockCaughtUp) {
    boot();
    std::uint32_t t0 = v::tickcount;
    double s0 = now();
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        pc::host::wake_idle();
    });
    while (now() - s0 < 0.6)
        v::idlewait();
    double waited = now() - s0;
    std::uint32_t cs = v::tickcount - t0;
    waker.join();
    // 54.925 ms a tick: the centiseconds since t0 follow the time waited.
    EXPECT_NEAR(static_cast<double>(cs), waited * 100, 12);
}

// A script that never makes a system call still gives way: a process that
// wakes while the interpreter spins runs within a few ticks, not after the
// script has ended.  A loop with no command in its body counts no command;
// the interpreter's safe point by time still lets the sleeper run (and kill
// it, as it never ends).
const char *spinscript;
int spinner;
std::uint32_t spinend, wokeat;

void sleeperwakeswhilespinning(const char *script, bool killit) {
    boot();
    spinscript = script;
    spinend = wokeat = 0;
    spinner = v::create(+[] {
        v::tclsession *s = v::tcl_opensession();
        std::string r;
        v::tcl_eval(s, spinscript, r);
        spinend = v::tickcount;
        v::tcl_closesession(s);
        return v::OK;
    }, 8192, 20, "spinner", 0);
    int sleeper = v::create(+[](int killit) {
        v::sleepticks(4);
        wokeat = v::tickcount;
        return killit ? v::kill(spinner) : v::OK;
    }, 1024, 30, "sleeper", 1, killit);
    std::uint32_t start = v::tickcount;
    v::resume(sleeper);
    v::resume(spinner);
    waitfor(spinner);
    waitfor(sleeper);
    ASSERT_NE(wokeat, 0u);
    if (!killit) {
        EXPECT_LT(wokeat, spinend) << "the sleeper waited for the script to end";
    }
    EXPECT_LT(wokeat - start, 200u) << "centiseconds from start to the sleeper's wake";
}

TEST(RealTime, ASpinningScriptGivesWayToAWakingProcess) {
    sleeperwakeswhilespinning("set i 0; while {$i < 30000000} {incr i}", false);
}

TEST(RealTime, ALoopWithAnEmptyBodyGivesWayToo) { sleeperwakeswhilespinning("while 1 {}", true); }
