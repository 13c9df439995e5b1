// pc.h - the hosted PC: the firmware, DOS and processor services the system
// stands on.
//
// Everything above this header is the system itself and does not know it is
// hosted.  Only the files in src/platform/ include Linux headers; they provide
// exactly the operations declared here.  Unless a routine says otherwise it is
// called on the kernel thread (the one host thread every system process runs
// on) and must not be called from the platform's own host threads.
#pragma once

#include <atomic>
#include <boost/context/detail/fcontext.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

// Under AddressSanitizer every switch is announced to it (out of line).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEMO_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VEMO_FIBERS)
#define VEMO_FIBERS 1
#endif

namespace pc {

// ---------------------------------------------------------------------------
// Processor: the status word and the interrupt mask.
//
// The interrupt-enable bit travels with each process's context (ctxswitch
// saves and restores the whole word), exactly as the flags register did.

using psw_t = std::uint16_t;
inline constexpr psw_t PSW_IF = 0x0200;   // interrupt-enable bit
inline constexpr psw_t PSW_BASE = 0x0002; // the bit the processor always sets

// The status word of the running context and the number of interrupts
// waiting for the mask to open.  Only the kernel thread writes the word; the
// interrupt signal reads it, hence the signal fences.  The mask routines are
// inline because every kernel call masks on entry and restores on exit.
namespace cpustate {
extern volatile psw_t psw;
extern std::atomic<std::uint32_t> pending;
void deliver();            // serve what is pending; the mask is open
}  // namespace cpustate

// Current status word.
inline psw_t getpsw() { return cpustate::psw; }

// Mask interrupts; returns the word from before.
inline psw_t cli() {
    psw_t old = cpustate::psw;
    cpustate::psw = old & ~PSW_IF;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return old;
}

// Reload a saved word; unmasking delivers whatever became pending.
inline void setpsw(psw_t ps) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    cpustate::psw = ps;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if ((ps & PSW_IF) && cpustate::pending.load(std::memory_order_acquire) > 0)
        cpustate::deliver();
}

void sti();                // unmask and deliver whatever became pending
void hlt();                // wait until at least one interrupt has been served

// ---------------------------------------------------------------------------
// The virtual interrupt controller: 256 vectors, each a routine and an
// argument.  Host event sources raise a vector from any thread; the kernel
// thread runs the installed routine with interrupts masked.

struct intframe {
    bool owncode;          // the interrupted code is the system's own text
    const void *host;      // host machine context of the interruption, or null
};

using isr_t = void (*)(std::uintptr_t arg, const intframe &frame);

struct ivec {
    isr_t fn = nullptr;
    std::uintptr_t arg = 0;
};

// Whether an instruction address lies in the system's own text (where an
// interrupt may switch processes) rather than in a host library.
bool own_text(const void *ip);

ivec getvect(int vector);
void setvect(int vector, ivec v);
void callvect(const ivec &v, const intframe &frame);  // "int" through an old vector

// Any thread: mark one occurrence of the vector pending and poke the kernel
// thread.  Counts accumulate, so no timer tick is ever lost.
void raise(int vector);

// Vectors the system uses.
inline constexpr int VEC_DIVIDE = 0, VEC_SINGLESTEP = 1, VEC_BREAKPOINT = 3,
                     VEC_OVERFLOW = 4, VEC_GPFAULT = 13, VEC_TIMER = 8,
                     VEC_KEYBOARD = 9, VEC_CTRLBREAK = 27;

// Register image of an interrupted context, 16-bit views of the host's
// registers, for the trap report.  Returns false when no image exists.
struct regs16 {
    std::uint16_t ax, bx, cx, dx, si, di, bp, sp, cs, ds, ss, es, ip, fl;
};
bool interrupted_regs(const intframe &frame, regs16 &out);
// The six words at the interrupted host stack pointer, upward.
bool interrupted_stack(const intframe &frame, std::uint16_t out[6]);

// ---------------------------------------------------------------------------
// Host contexts: one independent call stack per process, on its own host
// stack with a guard page below it.

struct hostctx {
    void *fctx = nullptr;        // saved Boost.Context continuation
    void (*start)() = nullptr;   // first routine run in the context
    void *stack = nullptr;       // lowest usable address (above the guard)
    std::size_t size = 0;        // usable bytes
    void *fakestack = nullptr;   // AddressSanitizer's bookkeeping
    psw_t psw = PSW_BASE;        // status word saved by ctxswitch
    int hosterrno = 0;           // per-process copy of the host's errno
    void *first = nullptr;       // the continuation ctx_prepare made
};

// Prepare ctx so that the first switch into it calls start(); the host stack
// is allocated once and kept for reuse.  False when the host has no memory.
bool ctx_prepare(hostctx &ctx, void (*start)());
// Mark the running context as finished so that its stack is not remembered
// by the sanitizer after the next switch.
void ctx_dying();

// The switch and the depth are inline: the scheduler calls both on every
// switch, and each call level between the jump and the code that asked for
// the switch is one more mispredicted return when the context is resumed.
namespace ctxstate {
extern hostctx *current;   // the running context
extern bool dying;         // set by ctx_dying for the next switch
extern int *hosterrno;     // the kernel thread's errno
#if VEMO_FIBERS
inline constexpr bool fibers = true;    // the sanitizer follows each switch
#else
inline constexpr bool fibers = false;
#endif
void switch_fibers(hostctx &from, hostctx &to);

// Back in context c: take up its own status word without delivering
// anything, exactly as popping the flags would.
inline void takeup(const hostctx &c) {
    psw_t mine = c.psw;
    if (getpsw() != mine) {
        cli();
        if (mine & PSW_IF)
            setpsw(mine);
    }
}
}  // namespace ctxstate

// Switch from the running context to another.  Saves the status word and
// errno in from, restores them from to; returns when switched back.
inline void ctx_switch(hostctx &from, hostctx &to) {
    if constexpr (ctxstate::fibers) {
        ctxstate::switch_fibers(from, to);
        return;
    }
    if (&from == &to)
        return;
    from.psw = getpsw();
    int *err = ctxstate::hosterrno;
    from.hosterrno = *err;
    ctxstate::current = &to;
    ctxstate::dying = false;
    // Boost.Context's jump: the context that later switches back here hands
    // over its own continuation, which is stored in it.
    auto t = boost::context::detail::jump_fcontext(to.fctx, &from);
    static_cast<hostctx *>(t.data)->fctx = t.fctx;
    ctxstate::current = &from;
    *err = from.hosterrno;
    ctxstate::takeup(from);
}

// How deep sp lies in c's host stack, as a fraction of its size in 1/65536
// (65536 when it lies outside).
inline std::uint32_t ctx_fraction(const hostctx &c, const void *sp) {
    if (!c.stack || !c.size)
        return 0;
    auto top = static_cast<const char *>(c.stack) + c.size;
    auto used = static_cast<std::size_t>(top - static_cast<const char *>(sp));
    if (used > c.size)
        return 65536;
    // Process stacks are a power of two: a shift, not a division.
    if ((c.size & (c.size - 1)) == 0)
        return static_cast<std::uint32_t>((used << 16) >> __builtin_ctzll(c.size));
    return static_cast<std::uint32_t>((used * 65536) / c.size);
}

// The depth of the running host stack.
inline std::uint32_t ctx_depth(const hostctx &c) {
    return ctx_fraction(c, __builtin_frame_address(0));
}

// Whether c has been switched away from since ctx_prepare made it; if so, the
// depth at which it was, and whether that lay below its stack (an overflow
// the guard page did not catch).
inline bool ctx_saved(const hostctx &c) { return c.fctx != c.first; }
inline std::uint32_t ctx_saved_depth(const hostctx &c) { return ctx_fraction(c, c.fctx); }
inline bool ctx_overflowed(const hostctx &c) {
    return c.stack && static_cast<const char *>(c.fctx) < static_cast<const char *>(c.stack);
}

// ---------------------------------------------------------------------------
// The timer.  18.2065 Hz in real time; in virtual time it advances only when
// the system idles or a test steps it.

enum class clockmode { real, virt, scaled };
void timer_start(clockmode mode, unsigned scale = 1);
void timer_stop();
clockmode timer_mode();
// Virtual time: run n timer interrupts now, in the calling process.
void vticks(unsigned n);
// Installed by the kernel: true while a sleeper waits for time to pass.
void set_timed_work(bool (*query)());
// Installed by the kernel: how many ticks may pass while the system idles
// before one is due for it (the first sleeper's count); 1 while every tick
// matters (a process other than the null process may run), and a negative
// number when no tick is awaited at all.  In real and scaled time the idle
// platform then lets those ticks pass without waking the system, and hands
// them all to it, in order, when it wakes.
void set_tick_horizon(int (*query)());

// ---------------------------------------------------------------------------
// The screen: 80 x 25 cells of character and attribute, owned here.

inline constexpr int ROWS = 25, COLS = 80;
struct cell {
    std::uint8_t ch;
    std::uint8_t attr;
};
cell *screen();                                // direct screen memory [ROWS*COLS]
void tty_write(int ch);                        // teletype at the cursor, attr 7
void tty_write_run(const char *s, int n);      // n bytes through the teletype at once
void set_cursor(int row, int col);
void get_cursor(int &row, int &col);
void write_char(int ch);                       // at the cursor, attribute kept
void put_char(int row, int col, int ch);       // cursor to (row, col), then write_char
// True when the cursor was last moved by set_cursor or put_char rather than
// by the teletype's own writing.
bool cursor_placed();
void scroll_up(int top, int left, int bottom, int right, int lines, int attr);
void screen_changed();                         // direct writes happened

// ---------------------------------------------------------------------------
// The keyboard.  Keys are the character code, or 256 + the scan code for keys
// without one.

inline constexpr int KEY_BREAK = 256;   // what a Ctrl-Break leaves behind
int kbd_check();         // the next key without taking it, or -1
int kbd_get();           // take the next key, or -1
bool kbd_at_end();       // headless input is used up and will never grow
// Wait (hlt) for a key through the firmware, as a reader of typed input.
void kbd_wait();
// Installed by the console driver: true while a process waits for typed
// input.  Before the first such wait (network start-up waits for its
// answers) headless input types nothing; the end of the input halts the
// system only at a prompt, or when no process waits for a reply with a time
// limit (a name server's, a BOOTP server's).
void set_input_wanted(bool (*query)());
// Installed by the console driver: true while typed keys wait in a console
// buffer for a reader.  The end of the input waits for them to be read as
// long as a process sleeps or waits for a reply (the command typed ahead of
// them may still end and let the shell read them).
void set_input_unread(bool (*query)());
// Installed by the console driver: the free places in the input buffer the
// typed keys go to, and its size.  Headless input types a line only when it
// fits whole.
void set_input_room(int (*query)(), int size);
// Installed by the kernel: true while a process waits for a message with a
// time limit.
void set_reply_wait(bool (*query)());
// The login shell has ended: nobody is at a prompt, and unless the next
// typed line starts another shell nobody will be.  Headless input goes on
// (its next line, or its end, which halts the system).
void session_ended();
// Tests: put keys straight into the keyboard buffer and raise the keyboard
// interrupt (served at once when called with interrupts enabled).
void kbd_type(const int *keys, std::size_t n);

// ---------------------------------------------------------------------------
// DOS services.

struct dosblock {
    void *mem = nullptr;           // zero-filled, paragraph aligned
    std::uint16_t para = 0;        // its paragraph number
    std::uint16_t paras = 0;       // its size in paragraphs
};
dosblock dos_allocmax();           // the largest free block
// A block of at least bytes (whole paragraphs); an empty block (mem null)
// when DOS has none that large.  DOS's free memory is everything from
// ARENASEG up, or the site setting "dosmem" in bytes.
dosblock dos_alloc(std::uint32_t bytes);
void dos_free(const dosblock &b);

struct dosdate { int year, month, day; };
struct dostime { int hour, minute, second; };
dosdate dos_getdate();
dostime dos_gettime();
void set_fixed_clock(const dosdate &d, const dostime &t);   // tests

[[noreturn]] void dos_exit(int status);
// The run ends refused (the login turned the name away): the program exits
// with status 1, and on a terminal, whose screen the halt clears, text is
// written again below the last screen.
void end_refused(const char *text);
// The exit after the system's entry routine has returned: with its status,
// or with 128 + the signal's number when a host signal asked for the halt.
[[noreturn]] void halt_exit(int status);

// ---------------------------------------------------------------------------
// Real-mode addresses.  The arena's paragraphs are the segment numbers of its
// blocks; the program's own data sits in one data segment below it.

inline constexpr std::uint16_t CODESEG = 0x0100;   // the program's code
inline constexpr std::uint16_t DATASEG = 0x0A00;   // the program's data
inline constexpr std::uint16_t STACKSEG = 0x0F00;  // the program's stack (4096)
inline constexpr std::uint16_t ARENASEG = 0x1000;  // first paragraph DOS can give

struct farptr {
    std::uint16_t seg, off;
};
farptr far(const void *p);                        // segment:offset of a pointer
std::uint32_t linear(const void *p);              // seg * 16 + off
void *para_to_ptr(std::uint16_t para);            // an arena paragraph
std::uint16_t ptr_to_para(const void *p);         // 0 when not in the arena

// ---------------------------------------------------------------------------
// The host program.

struct options {
    bool headless = false;
    bool capture = false;             // keep teletype output for a test to read
    clockmode clock = clockmode::real;
    unsigned scale = 1;
    const char *screendump = nullptr;
    const char *configfile = nullptr;   // --config=FILE: site settings
    const char *version = nullptr;      // the program's version text, for --version
    bool network = false;             // start the Ethernet card's back end (the program, not tests)
    const char *trace = nullptr;        // --trace=FILE: the timeline, written at halt
};
// Remove the platform's long options from argv; returns the new argc.
int parse_options(int argc, char **argv, options &opt);
// The system's own arguments left after parse_options: none, or -n 1|2.
// Anything else is a usage error: the usage on standard error, exit status
// 2, nothing started.
void check_system_args(int argc, char **argv);
void start(const options &opt);
const options &opts();
bool headless();

// Site settings: "name = value" lines of the configuration file (--config),
// each overridable on the command line as --set=name=value.  Returns dflt
// when the setting is not given.  Settings are read once, before the system
// starts, and never change afterwards.
const char *setting(const char *name, const char *dflt);
// load_settings: false when the file cannot be read or breaks a limit, with
// the reason in *why, or when a line is not a known setting with a value of
// its form (check_setting), with that line's number in *line too.  A file
// holds at most MAXSETTINGSFILE bytes in lines of at most MAXSETTINGLINE
// characters.
inline constexpr std::size_t MAXSETTINGSFILE = 1u << 20;
inline constexpr std::size_t MAXSETTINGLINE = 4096;
bool load_settings(const char *path, std::string *why = nullptr, int *line = nullptr);
void set_setting(const char *name, const char *value);
// Whether name is a setting the program reads and value has its form; if
// not, *why says so and names the nearest known setting.
bool check_setting(const std::string &name, const std::string &value, std::string &why);
// A "name = value" text checked so and set; false with *why when refused.
bool take_setting(const std::string &text, std::string &why);
// A setting a program reads besides the system's own (a test program's), to
// be declared from a static initialiser, before the options are read.
bool declare_setting(const char *name);

// Fault hooks installed by the kernel: a fault on a process's guard page, and
// any other processor fault (the host signal number is passed).
void set_fault_hooks(void (*overflow)(const intframe &),
                     void (*fault)(int signo, const intframe &));

// Tests and scripts: keys typed as if from the headless input, and the
// teletype output kept with options.capture.
void feed_input(const char *bytes, std::size_t n, bool end = false);
std::string take_output();   // everything written since the last call
void drain_output();   // wait until the host has written all output

}  // namespace pc
