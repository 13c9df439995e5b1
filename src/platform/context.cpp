// context.cpp - one independent call stack per process.
//
// Each process runs on a host stack of its own (mmap, with a guard page below
// it) and switches with Boost.Context's jump_fcontext, a few nanoseconds per
// jump.  A process slot keeps its host stack for the whole run: a dying
// process is still standing on it while it switches away for the last time,
// so the memory is reused by the slot's next process instead of unmapped.
// The switch itself is inline in pc.h (out of line here only under
// AddressSanitizer); this file makes the contexts and keeps their state.

#include <boost/context/detail/fcontext.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <csignal>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/host.h"

#if VEMO_FIBERS
#include <sanitizer/asan_interface.h>
#endif

namespace bctx = boost::context::detail;

namespace pc {
namespace {

constexpr std::size_t HOSTSTACK = 512 * 1024;   // room for libc, Tcl and formatting
constexpr std::size_t GUARD = 64 * 1024;        // large enough that a big frame still lands in it

struct guardrange {
    const char *lo, *hi;
};
guardrange g_guards[256];
int g_nguards = 0;

hostctx g_main;                  // the program's own stack: the null process
}  // namespace

hostctx *ctxstate::current = &g_main;
bool ctxstate::dying = false;
int *ctxstate::hosterrno = &errno;

namespace {

void start_here(hostctx &self, bctx::transfer_t t);

void trampoline(bctx::transfer_t t) {
    start_here(*ctxstate::current, t);
}

[[maybe_unused]] void main_stack_bounds(hostctx &c) {
    if (c.stack)
        return;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *addr;
    std::size_t size;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    c.stack = addr;
    c.size = size;
}

// Finish a switch on the side that has just been resumed.
void arrived(hostctx &self, bctx::transfer_t t) {
    auto *from = static_cast<hostctx *>(t.data);
    from->fctx = t.fctx;
#if VEMO_FIBERS
    __sanitizer_finish_switch_fiber(self.fakestack, nullptr, nullptr);
#endif
    ctxstate::current = &self;
    errno = self.hosterrno;
}

void start_here(hostctx &self, bctx::transfer_t t) {
    arrived(self, t);
    setpsw(self.psw);   // the initial frame's status word: interrupts on
    self.start();
    std::abort();   // a process never returns through its first frame
}

}  // namespace

bool ctx_prepare(hostctx &c, void (*start)()) {
    if (!c.stack) {
        void *m = mmap(nullptr, HOSTSTACK + GUARD, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED)
            return false;
        mprotect(m, GUARD, PROT_NONE);
        c.stack = static_cast<char *>(m) + GUARD;
        c.size = HOSTSTACK;
        if (g_nguards < 256)
            g_guards[g_nguards++] = {static_cast<char *>(m), static_cast<char *>(c.stack)};
    }
#if VEMO_FIBERS
    // A reused stack may still carry the poisoned redzones of frames its last
    // process never returned from.
    ASAN_UNPOISON_MEMORY_REGION(c.stack, c.size);
#endif
    c.start = start;
    ctxstate::hosterrno = &errno;   // processes run on the thread that creates them
    c.fctx = bctx::make_fcontext(static_cast<char *>(c.stack) + c.size, c.size, trampoline);
    c.first = c.fctx;
    c.psw = PSW_IF;   // the first switch starts the process with interrupts on
    c.hosterrno = 0;
    c.fakestack = nullptr;
    return c.fctx != nullptr;
}

#if VEMO_FIBERS
// The switch under AddressSanitizer: the same as the inline one, announced
// to the sanitizer on both sides so that it follows the stack in use.
void ctxstate::switch_fibers(hostctx &from, hostctx &to) {
    if (&from == &to)
        return;
    from.psw = getpsw();
    from.hosterrno = errno;
    ctxstate::current = &to;
    if (!to.stack)
        main_stack_bounds(to);
    __sanitizer_start_switch_fiber(ctxstate::dying ? nullptr : &from.fakestack, to.stack, to.size);
    ctxstate::dying = false;
    bctx::transfer_t t = bctx::jump_fcontext(to.fctx, &from);
    arrived(from, t);
    ctxstate::takeup(from);
}
#endif

void ctx_dying() { ctxstate::dying = true; }

namespace host {

bool in_guard_page(const void *addr) {
    auto a = static_cast<const char *>(addr);
    for (int i = 0; i < g_nguards; i++)
        if (a >= g_guards[i].lo && a < g_guards[i].hi)
            return true;
    return false;
}

void spawn_thread(void *(*fn)(void *), void *arg) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    pthread_create(&t, nullptr, fn, arg);
    pthread_detach(t);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace host
}  // namespace pc
