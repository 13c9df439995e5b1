// timer.cpp - the periodic timer interrupt, in real, scaled or virtual time.
//
// Real time: a host thread raises the timer vector 18.2065 times a second on
// absolute deadlines, so the rate does not drift.  Scaled time is the same
// thread running faster.  Virtual time has no thread at all: a tick passes
// when the system idles with a sleeper waiting, or when a test asks for one.

#include <atomic>
#include <ctime>

#include "platform/host.h"

namespace pc {
namespace {

clockmode g_mode = clockmode::virt;
std::atomic<bool> g_run{false};
bool (*g_timed_work)() = nullptr;

// 1 / 18.2065 Hz = 54925.4 microseconds.
constexpr long long TICK_NS = 54925416;

void *timer_thread(unsigned scale) {
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    long long period = TICK_NS / (scale ? scale : 1);
    while (g_run.load()) {
        long long ns = next.tv_nsec + period;
        next.tv_sec += ns / 1000000000LL;
        next.tv_nsec = ns % 1000000000LL;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
        if (g_run.load())
            raise(VEC_TIMER);
    }
    return nullptr;
}

}  // namespace

void timer_start(clockmode mode, unsigned scale) {
    g_mode = mode;
    if (mode == clockmode::virt || g_run.exchange(true))
        return;
    host::spawn([scale] { timer_thread(scale); });
}

void timer_stop() { g_run.store(false); }

clockmode timer_mode() { return g_mode; }

void vticks(unsigned n) {
    while (n--) {
        raise(VEC_TIMER);
        if (getpsw() & PSW_IF)
            host::deliver_pending(true, nullptr);
    }
}

void set_timed_work(bool (*query)()) { g_timed_work = query; }

namespace host {

bool timed_work() { return g_timed_work && g_timed_work(); }

// In virtual time the idle system lets one tick pass when something waits
// for time, or when nothing else could ever wake it (no more input may come,
// as the keyboard saw it this idle); but never while the host's network
// owes an answer, which in real time would have come before the time ran
// out.  Returns true when a tick was made pending.
bool virtual_idle_tick(bool inputalive) {
    if (netcard_answer_due())
        return false;
    bool wanted = g_timed_work ? g_timed_work() : true;
    if (wanted || !inputalive) {
        raise(VEC_TIMER);
        return true;
    }
    return false;
}

}  // namespace host
}  // namespace pc
