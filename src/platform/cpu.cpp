// cpu.cpp - the processor status word, the virtual interrupt controller and
// the processor faults.
//
// Host event sources (timer, keyboard, network back ends) never touch kernel
// data: raise() marks the vector pending and pokes the kernel thread with
// SIGUSR1.  The signal handler is the interrupt entry.  With the software
// mask closed it leaves the event pending (setpsw/sti deliver it when the
// mask opens); otherwise it runs the installed routines masked.  Whether the
// routine may switch processes depends on what was interrupted: only the
// system's own text may be switched away from, never a host library (a
// preempted malloc or printf would otherwise deadlock the next process that
// calls it).
//
// However fast the host side raises, the entry cannot nest without bound:
// a vector has one pending mark (only the timer and Ctrl-Break count their
// occurrences, one tick or press each), at most one signal is in flight (a
// raise while one is sent and not yet taken only marks), and an entry that
// ran routines closes the signal before it reopens the software mask, so
// no signal lands between the reopening and the handler's return.  One
// entry serves each vector pending at its start once; a routine that leaves
// work over marks its vector again, and the next entry (a signal or the
// next opening of the mask) serves it, so the interrupted process runs in
// between.  The network card goes further under overload (pktdrv.cpp): it
// holds its interrupt back until the system idles or the next tick.

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/host.h"

extern "C" char __executable_start[];   // the system's own text, from the linker
extern "C" char etext[];

namespace pc {
namespace {

// The status word of the running context (pc.h).
volatile psw_t &g_psw = cpustate::psw;

ivec g_vectors[256];

// Pending interrupts: a count per vector (at most 1 but for the counting
// vectors), a summary bitmap and the total.
std::atomic<std::uint32_t> g_count[256];
std::atomic<std::uint64_t> g_bits[4];
std::atomic<std::uint32_t> &g_pending = cpustate::pending;
// Set while a SIGUSR1 is on its way to the kernel thread and its handler has
// not yet begun: a raise meanwhile only marks.
std::atomic<bool> g_inflight{false};
std::atomic<std::uint32_t> g_eventseq{0};   // futex word for hlt
// Set while the kernel thread sits in hlt with the mask closed: a wake-up
// alone resumes it there, and hlt delivers what is pending on its way out,
// so raise() spares it the signal (an idle machine then costs one wake a
// timer tick, not a wake and a signal).  How to wake it depends on how it
// waits: on the futex word, or in poll() on the wake eventfd beside the
// network card's descriptor.
enum : int { RUNNING, HALT_FUTEX, HALT_POLL };
std::atomic<int> g_halted{RUNNING};
int g_wakefd = -1;   // the eventfd of a HALT_POLL wait

pthread_t g_kernel_thread;
bool g_started = false;

void (*g_overflow_hook)(const intframe &) = nullptr;
void (*g_fault_hook)(int, const intframe &) = nullptr;

// Vectors whose every occurrence counts: a tick advances the clock, each
// Ctrl-Break press is one.  Every other source says "something is waiting"
// and its routine takes all of it.
bool counting(int v) { return v == VEC_TIMER || v == VEC_CTRLBREAK; }

// Claim one pending occurrence of the lowest pending vector not in skip;
// -1 when none.
int claim(const std::uint64_t skip[4]) {
    for (int w = 0; w < 4; w++) {
        std::uint64_t bits = g_bits[w].load(std::memory_order_acquire) & ~skip[w];
        while (bits) {
            int v = w * 64 + __builtin_ctzll(bits);
            std::uint32_t c = g_count[v].load(std::memory_order_acquire);
            while (c > 0) {
                if (g_count[v].compare_exchange_weak(c, c - 1)) {
                    if (c == 1)
                        g_bits[w].fetch_and(~(1ull << (v % 64)));
                    // a raise between the decrement and the clear re-sets it
                    if (g_count[v].load() > 0)
                        g_bits[w].fetch_or(1ull << (v % 64));
                    g_pending.fetch_sub(1);
                    return v;
                }
            }
            bits &= bits - 1;
        }
    }
    return -1;
}

void mark(int v) {
    if (counting(v)) {
        g_count[v].fetch_add(1, std::memory_order_release);
    } else {
        std::uint32_t none = 0;
        if (!g_count[v].compare_exchange_strong(none, 1)) {
            // Already pending: the routine will see this event as well.
            g_eventseq.fetch_add(1, std::memory_order_release);
            return;
        }
    }
    g_bits[v / 64].fetch_or(1ull << (v % 64), std::memory_order_release);
    g_pending.fetch_add(1, std::memory_order_release);
    g_eventseq.fetch_add(1, std::memory_order_release);
}

using host::futex_wait;
using host::futex_wake;

// Wake a halted kernel thread the way it waits; safe in a signal handler.
void wake_halted(int how) {
    if (how == HALT_POLL) {
        std::uint64_t one = 1;
        if (::write(g_wakefd, &one, sizeof one) < 0) {
            // Only a full counter fails, and that wakes the wait as well.
        }
    } else {
        futex_wake(g_eventseq);
    }
}

// The idle wait with the network card's descriptor watched too: a frame
// wakes the kernel thread directly, which reads it into the ring itself
// (the receive interrupt is then pending, and hlt delivers it).
// A descriptor that reports an error or a hang-up (the TAP device was
// deleted) is not watched again: poll would return at once for ever.
int g_deadcardfd = -1;

void watch_wait(int cardfd, int ms) {
    pollfd p[2] = {{g_wakefd, POLLIN, 0}, {cardfd, POLLIN, 0}};
    int n = ::poll(p, 2, ms);
    if (n > 0 && (p[1].revents & POLLIN))
        host::netcard_idle_read();
    else if (n > 0 && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)))
        g_deadcardfd = cardfd;
    // The counter is read only when it woke the wait; one written after the
    // poll ends the next wait at once, which then reads it.
    std::uint64_t count;
    if (n > 0 && (p[0].revents & POLLIN))
        while (::read(g_wakefd, &count, sizeof count) > 0) {
        }
}

void on_interrupt_signal(int, siginfo_t *, void *uc) {
    int saved = errno;
    g_inflight.store(false);   // a raise from here on sends the next signal
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if ((g_psw & PSW_IF) && g_pending.load() > 0) {
        auto ctx = static_cast<ucontext_t *>(uc);
        bool own = own_text(reinterpret_cast<void *>(ctx->uc_mcontext.gregs[REG_RIP]));
        host::deliver_pending(own, uc);
    }
    errno = saved;
}

// Processor faults.  The signal handler only records the fault and leaves:
// it points the interrupted context at fault_resume on a stack of its own,
// so that the report and the halt run as ordinary code, where the output
// thread's locks, condition variables and malloc may be used.  A second fault
// on the way out, or a halt that does not finish within FAULTLIMIT seconds,
// ends the program at once with a line written by write(2).
struct faultrecord {
    int signo;
    bool overflow;        // on a process's guard page
    bool own;             // the system's own text was interrupted
    ucontext_t uc;        // the registers as they were (the stack words stay where they were)
};
faultrecord g_fault;
std::atomic<int> g_faulting{0};
constexpr unsigned FAULTLIMIT = 10;
alignas(64) char g_faultstack[256 * 1024];

constexpr char FAULTMSG[] = "\r\nUnrecoverable processor fault\r\n";

[[noreturn]] void fault_now() {
    host::terminal_emergency_restore();
    ssize_t r = ::write(2, FAULTMSG + 2, sizeof FAULTMSG - 3);
    (void)r;
    _exit(1);
}

void on_fault_watchdog(int) { fault_now(); }

[[noreturn]] void fault_resume() {
    struct sigaction wa {};
    wa.sa_handler = on_fault_watchdog;
    sigemptyset(&wa.sa_mask);
    sigaction(SIGALRM, &wa, nullptr);
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alrm, nullptr);
    alarm(FAULTLIMIT);

    intframe f{g_fault.own, &g_fault.uc};
    if (g_fault.overflow) {
        if (g_overflow_hook)
            g_overflow_hook(f);
        dos_exit(1);
    }
    int vector = -1;
    if (g_fault.signo == SIGFPE)
        vector = VEC_DIVIDE;
    else if (g_fault.signo == SIGTRAP)
        vector = g_fault.uc.uc_mcontext.gregs[REG_TRAPNO] == 1 ? VEC_SINGLESTEP : VEC_BREAKPOINT;
    if (vector >= 0 && g_vectors[vector].fn) {
        callvect(g_vectors[vector], f);
    } else if (g_fault_hook) {
        g_fault_hook(g_fault.signo, f);
    }
    // Nothing may continue after a processor fault.
    host::out_bytes(FAULTMSG, sizeof FAULTMSG - 1);
    dos_exit(1);
}

void on_fault(int signo, siginfo_t *si, void *uc) {
    if (g_faulting.exchange(1) != 0)
        fault_now();
    auto ctx = static_cast<ucontext_t *>(uc);
    g_psw = g_psw & ~PSW_IF;
    g_fault.signo = signo;
    g_fault.overflow = (signo == SIGSEGV || signo == SIGBUS) && host::in_guard_page(si->si_addr);
    g_fault.own = own_text(reinterpret_cast<void *>(ctx->uc_mcontext.gregs[REG_RIP]));
    std::memcpy(&g_fault.uc, ctx, sizeof g_fault.uc);
    if (signo == SIGTRAP)   // keep how the trap came, for the vector choice
        g_fault.uc.uc_mcontext.gregs[REG_TRAPNO] = si->si_code == TRAP_TRACE ? 1 : 3;
    g_fault.uc.uc_mcontext.fpregs = nullptr;   // they live in the signal frame
    // Leave the handler into fault_resume, as if it had been called on a
    // fresh stack (the return address slot keeps the ABI's alignment).
    auto top = reinterpret_cast<std::uintptr_t>(g_faultstack + sizeof g_faultstack) & ~std::uintptr_t(15);
    ctx->uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(top - 8);
    ctx->uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(&fault_resume);
}

// SIGTERM, SIGHUP, SIGINT and SIGQUIT ask for the orderly halt, as
// Ctrl-Break does (files written back, the terminal restored); the program
// then exits with 128 + the signal's number.  A second one ends it at once.
std::atomic<int> g_haltsignal{0};

void on_halt_signal(int signo) {
    int saved = errno;
    if (g_haltsignal.exchange(signo) != 0) {
        host::terminal_emergency_restore();
        _exit(128 + signo);
    }
    raise(VEC_CTRLBREAK);   // only atomics and a wake-up: safe in a handler
    errno = saved;
}

}  // namespace

// ---------------------------------------------------------------------------

bool own_text(const void *ip) {
    auto p = static_cast<const char *>(ip);
    return p >= __executable_start && p < etext;
}

volatile psw_t cpustate::psw = PSW_BASE | PSW_IF;
std::atomic<std::uint32_t> cpustate::pending{0};

void cpustate::deliver() { host::deliver_pending(true, nullptr); }

void sti() { setpsw(g_psw | PSW_IF); }

void hlt() {
    psw_t ps = cli();
    host::out_flush();
    // The sequence before the keyboard looks: input that arrives after it
    // looked ends the wait below at once, so the next look sees it.
    std::uint32_t before = g_eventseq.load();
    bool inputalive = host::kbd_idle();
    host::netcard_rearm();   // frames held back for an idle moment: now
    if (g_pending.load() == 0) {
        int cardfd = g_wakefd >= 0 ? host::netcard_idle_fd() : -1;
        if (cardfd == g_deadcardfd)
            cardfd = -1;
        if (cardfd >= 0)
            host::netcard_idle(true);
        // Announced before the sequence is read: a raise() that still finds
        // the flag clear sends the signal as usual, one that finds it set has
        // moved the sequence (so the wait below returns) or wakes the wait.
        g_halted.store(cardfd >= 0 ? HALT_POLL : HALT_FUTEX);
        std::uint32_t seq = g_eventseq.load();
        bool virt = timer_mode() == clockmode::virt;
        // Virtual time passes only while the system idles, and on what the
        // keyboard saw: whether the input may go on is decided once per look,
        // so a run's course does not depend on when the host delivers it.
        bool wait = seq == before && (!virt || !host::virtual_idle_tick(inputalive));
        if (wait && g_pending.load() == 0) {
            int ms = virt ? 50 : host::idle_ticks_begin(200);
            if (cardfd >= 0)
                watch_wait(cardfd, ms);
            else
                futex_wait(g_eventseq, seq, ms * 1'000'000L);
            host::idle_ticks_end();
        }
        g_halted.store(RUNNING);
        if (cardfd >= 0)
            host::netcard_idle(false);
    }
    setpsw(ps | PSW_IF);
    setpsw(ps);
}

ivec getvect(int vector) { return g_vectors[vector & 0xFF]; }

void setvect(int vector, ivec v) {
    psw_t ps = cli();
    g_vectors[vector & 0xFF] = v;
    setpsw(ps);
}

void callvect(const ivec &v, const intframe &frame) {
    if (v.fn)
        v.fn(v.arg, frame);
}

void raise(int vector) {
    mark(vector & 0xFF);
    if (!g_started || host::on_kernel_thread())
        return;   // delivered when the kernel thread next opens the mask
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int halted = g_halted.load();
    if (halted != RUNNING)
        wake_halted(halted);
    else if (!g_inflight.exchange(true))
        pthread_kill(g_kernel_thread, SIGUSR1);
}

void set_fault_hooks(void (*overflow)(const intframe &),
                     void (*fault)(int signo, const intframe &)) {
    g_overflow_hook = overflow;
    g_fault_hook = fault;
}

bool interrupted_regs(const intframe &frame, regs16 &r) {
    if (!frame.host)
        return false;
    auto g = static_cast<const ucontext_t *>(frame.host)->uc_mcontext.gregs;
    auto w = [](long long v) { return static_cast<std::uint16_t>(v & 0xFFFF); };
    r.ax = w(g[REG_RAX]);
    r.bx = w(g[REG_RBX]);
    r.cx = w(g[REG_RCX]);
    r.dx = w(g[REG_RDX]);
    r.si = w(g[REG_RSI]);
    r.di = w(g[REG_RDI]);
    r.bp = w(g[REG_RBP]);
    r.sp = w(g[REG_RSP]);
    r.ip = w(g[REG_RIP]);
    r.fl = w(g[REG_EFL]);
    r.cs = CODESEG;
    r.ds = r.es = DATASEG;
    r.ss = STACKSEG;
    return true;
}

// Reads raw words of the interrupted stack, redzones included.
__attribute__((no_sanitize_address)) bool interrupted_stack(const intframe &frame,
                                                            std::uint16_t out[6]) {
    if (!frame.host)
        return false;
    auto sp = reinterpret_cast<const std::uint16_t *>(
        static_cast<const ucontext_t *>(frame.host)->uc_mcontext.gregs[REG_RSP]);
    for (int i = 0; i < 6; i++)
        out[i] = sp[i];
    return true;
}

namespace host {

void futex_wait(std::atomic<std::uint32_t> &word, std::uint32_t old, long ns) {
    timespec ts{ns / 1000000000L, ns % 1000000000L};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, old,
            ns > 0 ? &ts : nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t> &word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

bool halt_signalled() { return g_haltsignal.load() != 0; }


void wake_idle() {
    g_eventseq.fetch_add(1, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    wake_halted(g_halted.load() == HALT_POLL ? HALT_POLL : HALT_FUTEX);
}

bool on_kernel_thread() { return g_started && pthread_equal(pthread_self(), g_kernel_thread); }

bool any_pending() { return g_pending.load() > 0; }

// Run every pending interrupt, lowest vector first, with the mask closed;
// each vector pending at the start once (a counting one until its count is
// used up), so a routine that marks its vector again for the work it left
// over does not keep the interrupted process from running.  A routine may
// switch processes; this loop then resumes when the interrupted process next
// runs, and whichever process opens the mask meanwhile serves the rest.
// From the signal handler (hostctx set) the signal is closed before the mask
// reopens: the return from the handler restores it, and a signal that came
// in between is taken after that return instead of on top of this frame.
void deliver_pending(bool owncode, const void *hostctx) {
    psw_t ps = g_psw;
    g_psw = ps & ~PSW_IF;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    intframe f{owncode, hostctx};
    std::uint64_t served[4] = {0, 0, 0, 0};
    for (int v; (v = claim(served)) >= 0;) {
        if (!counting(v))
            served[v / 64] |= 1ull << (v % 64);
        if (v == VEC_TIMER)
            host::netcard_rearm();   // a held-back card waits a tick at most
        ivec iv = g_vectors[v];
        if (iv.fn)
            iv.fn(iv.arg, f);
    }
    // A system that never waits still shows its output by the next tick.
    // Not from a signal that interrupted host code: the staging buffer may
    // be in the middle of a change.
    if (owncode)
        host::out_flush();
    if (hostctx) {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_psw = ps;
}

void start_cpu() {
    g_kernel_thread = pthread_self();
    g_started = true;
    if (g_wakefd < 0)
        g_wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);   // none: the futex wait only

    // The fault handlers need a stack of their own: the faulting stack may be
    // the one that overflowed.
    static char altstack[256 * 1024];
    stack_t ss{};
    ss.ss_sp = altstack;
    ss.ss_size = sizeof altstack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = on_interrupt_signal;
    // No deferral: a handler may switch processes, and the next process must
    // still receive interrupts; the software mask stops nesting while the
    // routines run, and deliver_pending closes the signal for the handler's
    // way out.
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);

    struct sigaction fa {};
    fa.sa_sigaction = on_fault;
    fa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&fa.sa_mask);
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP})
        sigaction(s, &fa, nullptr);

    struct sigaction ha {};
    ha.sa_handler = on_halt_signal;
    ha.sa_flags = SA_RESTART;
    sigemptyset(&ha.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaction(s, &ha, nullptr);
}

int halt_signal() { return g_haltsignal.load(); }

}  // namespace host
}  // namespace pc
