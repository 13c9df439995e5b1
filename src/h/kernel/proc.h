// proc.h - the process table and the scheduler.
//
// Guarded by interrupt masking: every field of proctable is read and written
// with interrupts masked (the `butler` command's copy excepted).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "conf.h"
#include "kernel/kbase.h"

namespace vemo {

// Process states.
inline constexpr std::uint8_t PR_CURRENT = 1;
inline constexpr std::uint8_t PR_FREE = 2;
inline constexpr std::uint8_t PR_READY = 3;
inline constexpr std::uint8_t PR_RECEIVING = 4;
inline constexpr std::uint8_t PR_SLEEPING = 5;
inline constexpr std::uint8_t PR_SUSPENDED = 6;
inline constexpr std::uint8_t PR_WAITING = 7;
inline constexpr std::uint8_t PR_RECVTIME = 8;

inline constexpr int NPROC = conf::NPROC;
inline constexpr int NFDESC = conf::NFDESC;
inline constexpr std::int16_t MAXPRIO = 32767;
inline constexpr int QUANTUM = 20;            // clock ticks in a time slice
inline constexpr std::int32_t MSG_KILLREQ = -5;
inline constexpr int PNMLEN = 9;              // significant characters of a name
inline constexpr int NULLSTK = 4096;          // the null process's stack
inline constexpr int MINSTK = 1024;           // smallest stack create gives
inline constexpr int ARGBYTES = 64;           // room for a process's typed arguments

struct procent {
    std::uint8_t state;
    std::int16_t priority;
    std::int16_t waitsem;
    std::int16_t waitresult;
    std::int32_t message;
    std::int16_t hasmessage;
    std::int16_t immortal;
    pc::farptr savedsp;           // segment:offset of the saved stack pointer (see savedcontext)
    char *stackbase;              // lowest address of the stack block
    std::uint16_t stacklen;
    std::uint16_t stacklimit;
    std::uint16_t stackseg;       // paragraph of the stack block; 0 = none
    std::uint16_t ownedparas;
    std::int16_t pendarg;
    int (*pendfunc)(int);
    std::int16_t pending;
    char name[PNMLEN + 1];
    std::int16_t nargs;
    const void *entry;            // the routine create was given
    std::int16_t notifypid;
    std::int16_t fdesc[NFDESC];
    std::uint32_t dispatchtime;
    std::uint32_t cputime;
    std::uint32_t serial;         // which creation this is (never 0, never reused)

    // The hosted processor's part of the context.
    pc::hostctx ctx;
    std::uint16_t ctxtop;         // offset of the initial frame in the stack block
    std::uint16_t ctxwords[4];    // di, si, flags, bp as the last switch saved them (savedcontext)
    void (*launch)(const void *args);             // calls entry with the arguments
    alignas(std::max_align_t) unsigned char args[ARGBYTES];
};

extern std::array<procent, NPROC> proctable;
extern pid16 currentpid;
extern std::int16_t liveprocs;
extern std::uint32_t ctxswitches;   // process switches since start
extern std::int16_t nextpid;          // the new-pid cursor
extern std::int16_t reschedallowed;
extern std::int16_t reschedowed;      // a reschedule was refused while locked
extern std::int16_t preempt;          // ticks left in the running slice

inline bool isbadpid(int pid) { return pid < 1 || pid >= NPROC; }

// Whether kill turns into a kill request for p (never in a build without
// the immortal mark).
inline bool isimmortal(const procent &p) { return conf::IMMORTAL && p.immortal; }

void resched();
void preemptpoint();
int ready(int pid);
// wakeup: ready pid and reschedule, as ready and resched together do; a
// process that will run at once goes straight to the processor without a
// pass through the ready list.  Called masked.
void wakeup(int pid);
int resume(int pid);
int suspend(int pid);
int kill(int pid);
int die(int pid);
pid16 getpid();
int setimmortal(int pid);
int setnotify(int notifypid, int pid);
int getnotify(int pid);
void ctxswitch(procent &old, procent &next);
void savedcontext(procent &p);   // savedsp and ctxwords as p's last switch left them
// The model's stack offset for a host stack depth (in 1/65536 of the host
// stack): as far below the frame create built as the host stack is used.
inline std::uint16_t modeloffset(const procent &p, std::uint32_t depth) {
    return static_cast<std::uint16_t>(p.ctxtop - ((std::uint32_t(p.ctxtop) * depth) >> 16));
}
void procreturn();

// create(entry, stacksize, priority, name, nargs, args...): a new suspended
// process running entry(args...).  nargs counts 16-bit argument words as the
// system always has (an address or a 32-bit value is two); the typed
// arguments themselves travel to entry unchanged.  Returns the pid or SYSERR.
pid16 createproc(const void *entry, void (*launch)(const void *), const void *args,
                 std::size_t argbytes, const std::uint16_t *words, int nwords,
                 unsigned stacksize, int priority, const char *name, int nargs);

namespace kdetail {

template <class T> constexpr int argwords() {
    if constexpr (std::is_pointer_v<T>)
        return 2;
    else if constexpr (sizeof(T) <= sizeof(int))
        return 1;   // an int is one 16-bit word, as the system's C had it
    else
        return 2;
}

template <class T> void putwords(std::uint16_t *&w, const T &v) {
    if constexpr (std::is_pointer_v<T>) {
        pc::farptr f = pc::far(reinterpret_cast<const void *>(v));
        *w++ = f.off;
        *w++ = f.seg;
    } else if constexpr (argwords<T>() == 1) {
        *w++ = static_cast<std::uint16_t>(static_cast<long long>(v));
    } else {
        auto x = static_cast<unsigned long long>(v);
        *w++ = static_cast<std::uint16_t>(x);
        *w++ = static_cast<std::uint16_t>(x >> 16);
    }
}

// The typed arguments of a new process, kept as plain bytes until it starts.
template <class... T> struct pack;
template <> struct pack<> {
    template <class F, class... X> void call(F f, X... x) const { f(x...); }
};
template <class H, class... T> struct pack<H, T...> {
    H head;
    pack<T...> tail;
    template <class F, class... X> void call(F f, X... x) const { tail.call(f, x..., head); }
};

template <class R, class... P> struct startblock {
    R (*fn)(P...);
    pack<P...> args;
    static void launch(const void *p) {
        startblock b;
        std::memcpy(static_cast<void *>(&b), p, sizeof b);
        b.args.call(b.fn);
    }
};

inline void fill(pack<> &, std::uint16_t *&) {}
template <class H, class... T, class A, class... B>
void fill(pack<H, T...> &p, std::uint16_t *&w, A a, B... b) {
    p.head = a;
    putwords(w, p.head);
    fill(p.tail, w, b...);
}

}  // namespace kdetail

template <class R, class... P, class... A>
pid16 create(R (*entry)(P...), unsigned stacksize, int priority, const char *name, int nargs,
             A... args) {
    static_assert(sizeof...(P) == sizeof...(A), "create: argument count differs from entry's");
    using block = kdetail::startblock<R, std::decay_t<P>...>;
    static_assert(sizeof(block) <= ARGBYTES, "create: arguments too large");
    static_assert(std::is_trivially_copyable_v<block>, "create: arguments must be plain values");
    block b{};
    b.fn = reinterpret_cast<decltype(b.fn)>(entry);
    std::uint16_t words[ARGBYTES] = {};
    std::uint16_t *w = words;
    kdetail::fill(b.args, w, static_cast<std::decay_t<P>>(args)...);
    return createproc(reinterpret_cast<const void *>(entry), &block::launch, &b, sizeof b, words,
                      static_cast<int>(w - words), stacksize, priority, name, nargs);
}

}  // namespace vemo
