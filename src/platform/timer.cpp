// timer.cpp - the periodic timer interrupt, in real, scaled or virtual time.
//
// Real time: tick n falls due at start + n x 54.925 ms (absolute deadlines,
// so the rate does not drift), and a host thread raises the timer vector as
// each one falls due.  Scaled time is the same, N times faster.  While the
// system idles and no tick can matter before a known one (the first
// sleeper's), the thread lets the ticks in between pass unraised and wakes
// the system only at that one; whatever wakes the system first (a frame, a
// key) finds the ticks that fell due meanwhile raised on its way out of the
// idle wait, before anything else is delivered.  Either way each tick is one
// call of the handler, in order, so the clock, the sleepers and time-outs see
// what they always saw; only the moment a skipped tick is handled moves.
// Virtual time has no thread at all: a tick passes when the system idles
// with a sleeper waiting, or when a test asks for one.

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/host.h"

namespace pc {
namespace {

clockmode g_mode = clockmode::virt;
std::atomic<bool> g_run{false};
bool (*g_timed_work)() = nullptr;
int (*g_horizon)() = nullptr;

// 1 / 18.2065 Hz = 54925.4 microseconds.
constexpr long long TICK_NS = 54925416;
// The longest stretch the idle system sleeps through at once (about a
// minute), so a lost wake-up costs a minute, not the rest of the run.
constexpr long long MAX_SKIP = 1092;

long long g_start = 0;     // CLOCK_MONOTONIC ns of tick 0
long long g_period = TICK_NS;
// Ticks raised so far, and while the idle system sleeps through ticks, the
// tick at which it wants to be woken (0: every tick is raised as it falls
// due).  Both change under g_lock, which the raising also holds, so the idle
// system's look at them sees every raised tick either pending or handled.
std::mutex g_lock;
std::atomic<long long> g_raised{0};
std::atomic<long long> g_until{0};
// The thread sleeps in a read of a timerfd set to the tick it wants next
// (g_target, under g_lock).  Setting the timer anew moves that moment
// without waking the thread: the system leaving a long idle wait pulls it
// in to the next tick that way, at the cost of one system call and no
// thread switch.
int g_tfd = -1;
long long g_target = 0;

long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long due_ticks() { return (now_ns() - g_start) / g_period; }

// Raise every tick that has fallen due and is not raised yet (g_lock held).
void raise_due() {
    long long due = due_ticks();
    for (long long r = g_raised.load(); r < due; r++)
        raise(VEC_TIMER);
    if (due > g_raised.load())
        g_raised.store(due);
}

// Wake the thread when the given tick falls due (g_lock held); the tick
// 0 (a moment long past) wakes it at once.
void set_target(long long tick) {
    g_target = tick;
    long long at = tick > 0 ? g_start + tick * g_period : 1;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at / 1000000000LL);
    when.it_value.tv_nsec = static_cast<long>(at % 1000000000LL);
    timerfd_settime(g_tfd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void *timer_thread() {
    std::unique_lock<std::mutex> g(g_lock);
    while (g_run.load()) {
        long long next = g_raised.load() + 1;
        long long until = g_until.load();
        if (until > next) {
            // Skipping: wait for the tick the system wants.  Once that is
            // due and the system has been woken, wait for one more tick:
            // by then it has raised them itself, or skips again.
            long long due = due_ticks();
            next = due >= until ? due + 1 : until;
        }
        set_target(next);
        g.unlock();
        std::uint64_t expiries;
        if (::read(g_tfd, &expiries, sizeof expiries) < 0) {
            // Interrupted: look again, as after an expiry.
        }
        g.lock();
        if (!g_run.load())
            break;
        if (g_until.load() == 0)
            raise_due();
        else if (due_ticks() >= g_until.load())
            host::wake_idle();   // the system raises them as it leaves the wait
    }
    return nullptr;
}

}  // namespace

void timer_start(clockmode mode, unsigned scale) {
    g_mode = mode;
    if (mode == clockmode::virt || g_run.exchange(true))
        return;
    g_period = TICK_NS / (scale ? scale : 1);
    g_start = now_ns();
    if (g_tfd < 0)
        g_tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (g_tfd < 0) {
        std::perror("timerfd_create");
        std::exit(1);
    }
    host::spawn([] { timer_thread(); });
}

void timer_stop() {
    std::lock_guard<std::mutex> g(g_lock);
    g_run.store(false);
    if (g_tfd >= 0)
        set_target(0);
}

clockmode timer_mode() { return g_mode; }

void vticks(unsigned n) {
    while (n--) {
        raise(VEC_TIMER);
        if (getpsw() & PSW_IF)
            host::deliver_pending(true, nullptr);
    }
}

void set_timed_work(bool (*query)()) { g_timed_work = query; }

void set_tick_horizon(int (*query)()) { g_horizon = query; }

namespace host {

bool timed_work() { return g_timed_work && g_timed_work(); }

// Kernel thread, masked, nothing pending, about to wait: in real and scaled
// time, when the system can sleep through the coming ticks, tell the thread
// which one to wake it at.  Returns the wait's limit in ms: the usual one,
// or one past that tick when ticks are skipped.
int idle_ticks_begin(int ms) {
    if (g_mode == clockmode::virt || !g_horizon || !g_run.load())
        return ms;
    std::lock_guard<std::mutex> g(g_lock);
    if (any_pending())
        return ms;
    long long h = g_horizon();
    if (h < 0 || h > MAX_SKIP)
        h = MAX_SKIP;
    if (h <= 1)
        return ms;
    g_until.store(g_raised.load() + h);
    long long left = g_start + g_until.load() * g_period - now_ns();
    return static_cast<int>((left > 0 ? left : 0) / 1000000) + ms;
}

// Kernel thread, masked, the wait over: the ticks that fell due while it was
// skipped are raised (pending, so they are delivered first), and the thread
// goes back to raising each tick as it falls due.
void idle_ticks_end() {
    if (g_until.load() == 0)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    g_until.store(0);
    raise_due();
    if (g_target > g_raised.load() + 1)
        set_target(g_raised.load() + 1);
}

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
