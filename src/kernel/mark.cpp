// mark.cpp - run-once marks.
//
// A mark counts as set only if it holds an index into this run's table and
// that entry points back at it, so memory left over from an earlier run can
// never look initialised.

#include "kernel/kernel.h"

namespace vemo {

std::array<runmark *, MAXMARKS> marktab;
int nmarks = 0;

namespace {
int markmutex = SYSERR;
}  // namespace

void markinit() {
    markmutex = mutexcreate();
    nmarks = 0;
}

// setmark: 0 when already set in this run, 1 when newly set, SYSERR when the
// table is full.
int setmark(runmark *mark) {
    if (ismarked(*mark))
        return 0;
    if (nmarks >= MAXMARKS)
        return SYSERR;
    semwait(markmutex);
    int r = 1;
    if (ismarked(*mark)) {
        r = 0;
    } else if (nmarks >= MAXMARKS) {
        r = SYSERR;
    } else {
        *mark = static_cast<runmark>(nmarks);
        marktab[nmarks++] = mark;
    }
    semsignal(markmutex);
    return r;
}

}  // namespace vemo
