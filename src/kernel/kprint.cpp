// kprint.cpp - kprint and kgetc: console routines that need no driver.
//
// Both hold the rescheduling lock while they use the firmware, which may not
// be entered twice.

#include "kernel.h"

namespace vemo {

namespace {

void ttyout(int, char ch, char *) {
    if (ch == '\n') {
        pc::tty_write('\r');
        pc::tty_write('\n');
    } else if (ch == '\r') {
        pc::tty_write('\r');
        pc::tty_write('\n');
    } else {
        pc::tty_write(static_cast<unsigned char>(ch));
    }
}

}  // namespace

int kvprint(const char *fmt, const fmtargs &args) {
    int lock = schedlock();
    fmtout(fmt, args, ttyout, 0, nullptr);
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
        pc::hlt();
    }
}

}  // namespace vemo
