// kprint.cpp - kprint and kgetc: console routines that need no driver.
//
// Both hold the rescheduling lock while they use the firmware, which may not
// be entered twice.

#include "kernel/kernel.h"
#include "kernel/kprint.h"

namespace vemo {

namespace {

// A carriage return of the kprint under way whose successor is not known
// yet.
bool pendingcr = false;

// The teletype sink: a carriage return before every line feed, and a line
// feed after a carriage return that no line feed follows.
void ttyout(int, char ch, char *) {
    if (pendingcr && ch != '\n')
        pc::tty_write('\n');
    pendingcr = false;
    if (ch == '\n') {
        pc::tty_write('\r');
        pc::tty_write('\n');
    } else if (ch == '\r') {
        pc::tty_write('\r');
        pendingcr = true;
    } else {
        pc::tty_write(static_cast<unsigned char>(ch));
    }
}

}  // namespace

int kvprint(const char *fmt, const fmtargs &args) {
    int lock = schedlock();
    bool outer = pendingcr;   // a kprint from a handler inside another one
    pendingcr = false;
    fmtout(fmt, args, ttyout, 0, nullptr);
    if (pendingcr)            // the text ended on a lone carriage return
        pc::tty_write('\n');
    pendingcr = outer;
    schedunlock(lock);
    return OK;
}

// kgetc: wait for a key through the keyboard firmware.  Results: the
// character code, or 256 + the scan code; Enter comes back as a line feed.
// When headless input has ended, the key a Ctrl-Break leaves (256).
int kgetc(int) {
    for (;;) {
        int lock = schedlock();
        int k = pc::kbd_get();
        schedunlock(lock);
        if (k < 0 && pc::kbd_at_end())
            k = pc::KEY_BREAK;
        if (k >= 0)
            return k == 13 ? 10 : k;
        pc::kbd_wait();
    }
}

}  // namespace vemo
