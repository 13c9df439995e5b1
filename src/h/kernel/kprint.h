// kprint.h - the kernel's own console output, straight to the screen through
// the video firmware; it works with interrupts masked and before any driver.
#pragma once

#include "text/fmt.h"

namespace vemo {

int kvprint(const char *fmt, const fmtargs &args);

// kprint: format onto the screen with the teletype service, a carriage
// return before every line feed.  Results: OK.  Side effects: the screen.
template <fmtarg... A> int kprint(fmtstring<A...> fmt, const A &...args) {
    return kvprint(fmt.get(), fmtpack(fmt, args...));
}

}  // namespace vemo
