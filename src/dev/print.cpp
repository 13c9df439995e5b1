// print.cpp - the device front ends of the formatting engines.

#include <cstring>

#include "dev/print.h"
#include "dev/tty.h"

namespace vemo {

namespace {

void devout(int dev, char ch, char *) { putc(dev, ch); }

// Take the character peeked last time (unless it was given back), then peek
// at the next one.
int devget(int dev, scanstate &st) {
    if (st.look == SCAN_GIVENBACK) {
        st.look = SCAN_PEEKED;
        return static_cast<int>(control(dev, TTYC_PEEKW));
    }
    if (st.look == SCAN_PEEKED)
        getc(dev);
    int c = control(dev, TTYC_PEEKW);
    if (c == SYSERR || c == EOF) {
        st.look = SCAN_EMPTY;
        return -1;
    }
    st.look = SCAN_PEEKED;
    return c & 0xFF;
}

void devunget(int, scanstate &st) { st.look = SCAN_GIVENBACK; }

}  // namespace

int dvprint(int dev, const char *fmt, const fmtargs &args) {
    fmtout(fmt, args, devout, dev, nullptr);
    return OK;
}

int dvscan(int dev, const char *fmt, const scanargs &args) {
    scanstate st;
    int r = fmtin(fmt, args, devget, devunget, dev, st);
    // A character the scan used (not given back) is taken from the device, so
    // that "%c" consumes what it stores; the character that ended a
    // conversion was given back and stays.
    if (st.look == SCAN_PEEKED)
        getc(dev);
    return r;
}

int dwrite(int dev, const char *s) { return write(dev, s, static_cast<int>(std::strlen(s))); }

}  // namespace vemo
