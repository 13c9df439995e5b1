// keyboard.cpp - the keyboard firmware, fed by the host.
//
// Headless form: the keys are the bytes of standard input, a line feed typed
// as Enter.  A host thread reads them into the feed; they reach the keyboard
// buffer one line at a time, and only when the system waits for something
// (hlt), the way a person types the next line once the prompt is there.
// When the input is used up the idle system gets one Ctrl-Break, which halts
// it in order.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/host.h"

namespace pc {
namespace {

std::mutex g_feedlock;
std::string g_feed;                // bytes read, not yet typed
bool g_feedend = false;            // the input has ended
bool g_source = false;             // some input source exists
std::atomic<bool> g_breaksent{false};

std::deque<int> g_keys;            // the firmware's keyboard buffer

int byte_to_key(unsigned char b) {
    if (b == '\n')
        return 13;   // Enter
    return b;
}

void reader_loop() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> g(g_feedlock);
        if (n <= 0) {
            g_feedend = true;
            break;
        }
        g_feed.append(buf, static_cast<std::size_t>(n));
    }
    raise(VEC_KEYBOARD);   // wake an idle system so that it sees the end
}

}  // namespace

int kbd_check() {
    host::masked m;
    return g_keys.empty() ? -1 : g_keys.front();
}

int kbd_get() {
    host::masked m;
    if (g_keys.empty())
        return -1;
    int k = g_keys.front();
    g_keys.pop_front();
    return k;
}

bool kbd_at_end() {
    host::masked m;
    std::lock_guard<std::mutex> g(g_feedlock);
    return g_keys.empty() && g_feed.empty() && g_feedend;
}

void feed_input(const char *bytes, std::size_t n, bool end) {
    host::masked m;
    std::lock_guard<std::mutex> g(g_feedlock);
    g_source = true;
    g_feed.append(bytes, n);
    if (end)
        g_feedend = true;
}

namespace host {

void start_keyboard(bool headless) {
    if (!headless)
        return;
    g_source = true;
    spawn([] { reader_loop(); });
}

bool kbd_source_alive() {
    std::lock_guard<std::mutex> g(g_feedlock);
    return g_source && !g_feedend;
}

// Called with interrupts masked whenever the system waits.
void kbd_idle() {
    if (!g_keys.empty())
        return;
    bool typed = false, ended = false;
    {
        std::lock_guard<std::mutex> g(g_feedlock);
        if (!g_feed.empty()) {
            std::size_t nl = g_feed.find('\n');
            std::size_t take = nl != std::string::npos ? nl + 1 : (g_feedend ? g_feed.size() : 0);
            for (std::size_t i = 0; i < take; i++)
                g_keys.push_back(byte_to_key(static_cast<unsigned char>(g_feed[i])));
            g_feed.erase(0, take);
            typed = take > 0;
        } else if (g_feedend && g_source) {
            ended = true;
        }
    }
    if (typed)
        raise(VEC_KEYBOARD);
    else if (ended && !g_breaksent.exchange(true))
        raise(VEC_CTRLBREAK);
}

}  // namespace host
}  // namespace pc
