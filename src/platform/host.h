// host.h - what the platform's own files share among themselves.  Not for
// use outside src/platform/.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace pc::host {

// A host lock may be held only with interrupts masked, so that no process
// switch can happen while the kernel thread owns it.
class masked {
public:
    masked() : ps_(cli()) {}
    ~masked() { setpsw(ps_); }
    masked(const masked &) = delete;
    masked &operator=(const masked &) = delete;

private:
    psw_t ps_;
};

bool on_kernel_thread();
void start_cpu();                   // signals, alternate stack, kernel thread id
void start_output();
void start_keyboard(bool headless);
void wake_idle();                   // any thread: end the kernel thread's hlt wait
// Futex waits on a word of this process: wait while word holds old, at most
// ns nanoseconds (0: no limit); wake every waiter.
void futex_wait(std::atomic<std::uint32_t> &word, std::uint32_t old, long ns);
void futex_wake(std::atomic<std::uint32_t> &word);
bool kbd_idle();                    // the system waits: maybe type the next line;
                                    // true when input may still come
bool any_pending();
void deliver_pending(bool owncode, const void *hostctx);
void screen_dump(const char *path);
// The timeline recorder (trace.cpp): the ring of events is allocated and
// recording begins; trace_write writes the file at halt (ordinary code).
bool trace_start(const char *path, std::size_t events, bool virt);
void trace_write();
void out_bytes(const char *s, std::size_t n);   // raw bytes to standard output
void out_flush();                   // hand the staged output to the writer (kernel thread)
void fault_overflow(const intframe &f);
bool in_guard_page(const void *addr);
void add_exit_hook(void (*fn)());   // run by dos_exit, the newest first
void run_exit_hooks();
bool timed_work();                  // a sleeper waits for time to pass
bool virtual_idle_tick(bool inputalive);   // virtual time: let a tick pass if it helps
int idle_ticks_begin(int ms);       // real time, idle: skip ticks if none matters; wait limit
void idle_ticks_end();              // the wait over: raise the skipped ticks now due
int halt_signal();                  // the host signal that asked for the halt; 0 none
bool halt_signalled();   // a host signal asked for the halt: nobody will type
void terminal_emergency_restore();  // the terminal's own modes back; safe in a signal handler
std::string program_dir();
// An Ethernet address as six hex bytes separated by ':' or '-'; false
// (and out unspecified) for any other text.
bool parse_station(const char *s, std::uint8_t out[6]);
const char *exit_note();            // end_refused's text; nullptr for none          // the folder of the running program's file; "." if unknown
// The Ethernet card of the build (netcard_<program>.cpp): whether it has
// one, and starting its back end from the settings (exits with a message
// when the back end cannot start).
bool has_netcard();
void start_netcard();
// One platform option of the card (--net, --forward, --capture): true when
// it was one and is now in the settings; a bad value exits with a message.
bool netcard_option(const char *prog, const char *arg);
// The card in the idle wait (kernel thread, masked): the descriptor its
// frames arrive on, which the idle kernel thread then watches itself (-1:
// none, or the card is not running); the watch's start and end; and taking
// the frames there are.
int netcard_idle_fd();
void netcard_idle(bool on);
void netcard_idle_read();
// The receive interrupt held back after an entry that left frames over (an
// overload): raised again here, from the idle wait and at each tick, when
// frames wait (kernel thread, masked).
void netcard_rearm();
// Whether the card's back end owes an answer from the host's network now
// (net/link.h: answer_due); virtual time waits for it.
bool netcard_answer_due();

// Start a host thread with every signal blocked, so that interrupts are only
// ever taken on the kernel thread.
template <class F> void spawn(F &&f);
void spawn_thread(void *(*fn)(void *), void *arg);

template <class F> void spawn(F &&f) {
    auto *heap = new F(static_cast<F &&>(f));
    spawn_thread(
        [](void *p) -> void * {
            auto *fn = static_cast<F *>(p);
            (*fn)();
            delete fn;
            return nullptr;
        },
        heap);
}

}  // namespace pc::host
