// print.h - formatted output to a device and formatted input from one.
#pragma once

#include "kernel/io.h"
#include "text/fmt.h"
#include "text/kstring.h"

namespace vemo {

int dvprint(int dev, const char *fmt, const fmtargs &args);
int dvscan(int dev, const char *fmt, const scanargs &args);

// dprint: format through putc(dev, ch) for every character.  Results: OK.
template <fmtarg... A> int dprint(int dev, fmtstring<A...> fmt, const A &...args) {
    return dvprint(dev, fmt.get(), fmtpack(fmt, args...));
}

// oprint: dprint to STDOUT.  Results: OK.
template <fmtarg... A> int oprint(fmtstring<A...> fmt, const A &...args) {
    return dvprint(STDOUT, fmt.get(), fmtpack(fmt, args...));
}

// dscan: read through the device, peeking with TTYC_PEEKW, so the character
// that ends a conversion stays in the device's input.  Results: as sscan.
template <scanarg... A> int dscan(int dev, scanstring<A...> fmt, A &&...dests) {
    return dvscan(dev, fmt.get(), scanpack(std::forward<A>(dests)...));
}

// iscan: dscan on STDIN.
template <scanarg... A> int iscan(scanstring<A...> fmt, A &&...dests) {
    return dvscan(STDIN, fmt.get(), scanpack(std::forward<A>(dests)...));
}

// Write a NUL-terminated string to a device.  Results: as write.
int dwrite(int dev, const char *s);

}  // namespace vemo
