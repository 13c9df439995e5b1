// keyboard.cpp - the keyboard firmware, fed by the host.
//
// The firmware's keyboard buffer holds key codes (the character, or 256 +
// the scan code).  The kernel thread takes keys from it; the terminal thread
// (terminal mode) or the headless feed puts them in, and each arrival raises
// the keyboard interrupt.
//
// Headless form: the keys are the bytes of standard input, a line feed typed
// as Enter, escape sequences decoded as xterm sends them.  A host thread
// reads them into the feed; they reach the keyboard buffer one line at a
// time, and only when the system waits for something (hlt), the way a person
// types the next line once the prompt is there; input arriving while the
// system waits wakes it at once.  A line is typed only when it fits whole in
// the input buffer it goes to (flow control, as on a serial line), so lines
// typed ahead of a busy command are never cut.  A long line goes in BURST
// keys per wait, so that its echo keeps up as it would with a typist.  When
// the input is used up the idle system gets one Ctrl-Break, which halts it
// in order.

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/keys.h"
#include "platform/termio.h"

namespace pc {
namespace {

std::mutex g_feedlock;
std::string g_feed;                // bytes read, not yet typed
std::deque<int> g_line;            // the line being typed, decoded
bool g_linenew = false;            // none of g_line is typed yet
constexpr std::size_t BURST = 16;  // keys typed per wait
bool g_feedend = false;            // the input has ended
bool g_source = false;             // some input source exists
std::atomic<bool> g_breaksent{false};

// The firmware's keyboard buffer.  Taken from only on the kernel thread
// (with interrupts masked), added to from the terminal thread as well.
std::mutex g_keylock;
std::deque<int> g_keys;
constexpr std::size_t KBDMAX = 4096;   // beyond this a key is lost, as on a full buffer

host::keydecoder g_decoder;        // the headless feed's: xterm's sequences

// The end of the input halts the system with one Ctrl-Break, unless the
// input itself held one.
void input_ended() {
    if (!g_breaksent.exchange(true))
        raise(VEC_CTRLBREAK);
}

bool (*g_input_wanted)() = nullptr;
bool (*g_input_unread)() = nullptr;
bool (*g_reply_wait)() = nullptr;
int (*g_input_room)() = nullptr;
long g_input_size = 0;   // the input buffer's size
bool reply_awaited() { return g_reply_wait && g_reply_wait(); }
bool g_kbdwait = false;   // kbd_wait is in progress (kernel thread only)
bool g_sessionover = false;   // the login shell ended; the feed goes on once
bool g_prompted = false;      // a reader has waited at least once

// Whether the idle system is at a prompt: someone reads typed input, or no
// process waits for an answer that could still come.
bool input_wanted() {
    if (g_kbdwait)
        return true;
    if (!g_input_wanted || g_input_wanted()) {
        g_prompted = true;
        return true;
    }
    return !reply_awaited();
}

// Whether keys typed ahead still wait for a reader that may yet come: the
// end of the input waits for them.
bool typed_ahead() {
    return g_input_unread && g_input_unread() &&
           (host::timed_work() || reply_awaited());
}

// Whether the next line may be typed now (g_keylock held): it fits whole
// in the input buffer behind the keys not yet taken from the keyboard
// buffer.  A line longer than the whole buffer goes in once the buffer is
// empty (the console cuts it as it would a typist's).  When nothing could
// ever make room (no reader waits, nothing waits for time or for a reply)
// the line goes in regardless, so that the end of the input still halts
// the system.
bool line_fits() {
    if (!g_input_room)
        return true;
    long room = g_input_room() - static_cast<long>(g_keys.size());
    if (room >= static_cast<long>(g_line.size()) || room >= g_input_size)
        return true;
    bool reader = g_input_wanted && g_input_wanted();
    return !reader && !host::timed_work() && !reply_awaited();
}

bool input_may_come() {
    std::lock_guard<std::mutex> g(g_feedlock);
    return g_source && !g_feedend;
}

void push_key(int k) {
    if (g_keys.size() < KBDMAX)
        g_keys.push_back(k);
}

// Standard input read from a file goes into the feed together with its end
// (up to this much at a time), so that the system never sees the input
// without the end that follows it: a session in virtual time then runs the
// same way however the host schedules this thread.  From a pipe or a
// terminal the end is seen when it comes.
constexpr std::size_t FILECHUNK = 1 << 20;

void reader_loop() {
    struct stat st {};
    bool file = fstat(0, &st) == 0 && S_ISREG(st.st_mode);
    std::string got;
    char buf[4096];
    for (bool end = false; !end;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        end = n <= 0;
        if (file && !end && got.size() < FILECHUNK)
            continue;
        {
            std::lock_guard<std::mutex> g(g_feedlock);
            g_feed += got;
            if (end)
                g_feedend = true;
        }
        got.clear();
        // Wake a waiting system, so that it types the line now rather than
        // at the next tick.  Only the idle wait is woken, no interrupt is
        // raised: the keys go in from the kernel thread when it idles, so
        // in virtual time a session runs the same way every time.
        host::wake_idle();
    }
}

// Decode bytes[0..n) onto the line being typed.  Results: whether they held
// the Ctrl-Break key.
bool decode_line(const host::keydecoder &dec, const unsigned char *bytes, std::size_t n) {
    bool brk = false;
    for (std::size_t i = 0; i < n;) {
        int key = host::KEY_DROPPED;
        std::size_t used = dec.next(bytes + i, n - i, true, key);
        i += used ? used : 1;
        if (key == host::KEY_CTRLBREAK)
            brk = true;
        else if (key >= 0)
            g_line.push_back(key);
    }
    return brk;
}

}  // namespace

int kbd_check() {
    host::masked m;
    std::lock_guard<std::mutex> g(g_keylock);
    return g_keys.empty() ? -1 : g_keys.front();
}

int kbd_get() {
    host::masked m;
    std::lock_guard<std::mutex> g(g_keylock);
    if (g_keys.empty())
        return -1;
    int k = g_keys.front();
    g_keys.pop_front();
    return k;
}

void set_input_wanted(bool (*query)()) { g_input_wanted = query; }
void set_input_unread(bool (*query)()) { g_input_unread = query; }
void set_input_room(int (*query)(), int size) {
    g_input_room = query;
    g_input_size = size;
}
void set_reply_wait(bool (*query)()) { g_reply_wait = query; }

void session_ended() {
    g_sessionover = true;
    raise(VEC_KEYBOARD);
}

void kbd_wait() {
    g_kbdwait = true;
    hlt();
    g_kbdwait = false;
}

bool kbd_at_end() {
    // A hang-up or a termination signal asked for the halt: no key will
    // come (the terminal may be gone), so no wait for one, the halt's own
    // "any key" included.
    if (host::halt_signalled())
        return true;
    host::masked m;
    std::lock_guard<std::mutex> g(g_feedlock);
    std::lock_guard<std::mutex> k(g_keylock);
    return g_keys.empty() && g_line.empty() && g_feed.empty() && g_feedend;
}

void feed_input(const char *bytes, std::size_t n, bool end) {
    host::masked m;
    std::lock_guard<std::mutex> g(g_feedlock);
    g_source = true;
    g_feed.append(bytes, n);
    if (end)
        g_feedend = true;
}

void kbd_type(const int *keys, std::size_t n) {
    {
        host::masked m;
        std::lock_guard<std::mutex> g(g_keylock);
        for (std::size_t i = 0; i < n; i++)
            push_key(keys[i]);
    }
    raise(VEC_KEYBOARD);
    if (host::on_kernel_thread() && (getpsw() & PSW_IF))
        host::deliver_pending(true, nullptr);
}

namespace host {

void start_keyboard(bool headless) {
    if (!opts().headless && !opts().capture) {
        g_source = true;   // the terminal thread types the keys
        return;
    }
    g_decoder.load("xterm");
    if (!headless)
        return;
    g_source = true;
    spawn([] { reader_loop(); });
}

void kbd_push(const int *keys, std::size_t n) {
    if (n == 0)
        return;
    {
        std::lock_guard<std::mutex> g(g_keylock);
        for (std::size_t i = 0; i < n; i++)
            push_key(keys[i]);
    }
    raise(VEC_KEYBOARD);
}

// The Ctrl-Break key: every press is one interrupt.
void kbd_break() {
    g_breaksent.store(true);
    raise(VEC_CTRLBREAK);
}

void kbd_end() {
    {
        std::lock_guard<std::mutex> g(g_feedlock);
        g_feedend = true;
    }
    input_ended();
}

// Called with interrupts masked whenever the system waits.  Results:
// whether input may still come, as seen at this look (the idle wait decides
// on the same view).
bool kbd_idle() {
    bool waiting;
    {
        std::lock_guard<std::mutex> k(g_keylock);
        waiting = !g_keys.empty();
    }
    if (waiting)
        return input_may_come();
    // Before the first prompt (network start-up waits for its answers) a line
    // waits for someone to read it; from then on the next line goes in at
    // once, as a typist types ahead or hits a control key.  The end of the
    // input halts the system only at a prompt, or when no process waits for
    // a reply with a time limit, or once the login shell has ended; and not
    // while lines typed ahead wait to be read behind a command that sleeps
    // or waits for a reply.
    bool atprompt = g_sessionover || input_wanted();
    if (!atprompt && !g_prompted)
        return input_may_come();
    g_sessionover = false;
    bool typed = false, ended = false, brk = false, alive;
    {
        std::lock_guard<std::mutex> g(g_feedlock);
        alive = g_source && !g_feedend;
        if (g_line.empty() && !g_feed.empty()) {
            std::size_t nl = g_feed.find('\n');
            std::size_t take = nl != std::string::npos ? nl + 1 : (g_feedend ? g_feed.size() : 0);
            brk = decode_line(g_decoder, reinterpret_cast<const unsigned char *>(g_feed.data()),
                              take);
            g_feed.erase(0, take);
            g_linenew = true;
        }
        if (!g_line.empty()) {
            std::lock_guard<std::mutex> k(g_keylock);
            if (!g_linenew || line_fits()) {
                g_linenew = false;
                for (std::size_t i = 0; i < BURST && !g_line.empty(); i++) {
                    push_key(g_line.front());
                    g_line.pop_front();
                }
                typed = true;
            }
        } else if (g_feed.empty() && g_feedend && g_source && atprompt) {
            ended = true;
        }
    }
    if (ended && typed_ahead())
        ended = false;
    if (typed)
        raise(VEC_KEYBOARD);
    if (brk)
        kbd_break();
    else if (ended)
        input_ended();
    return alive;
}

}  // namespace host
}  // namespace pc
