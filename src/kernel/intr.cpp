// intr.cpp - the interrupt-slot table and the common dispatcher.
//
// Every vector the system takes over enters here through its slot.  A
// handler may switch processes only when the interrupted code is the
// system's own; an interrupt inside a host library (or nested inside another
// handler) runs its handler with rescheduling locked, so the tick still
// counts and the switch happens at the next tick or kernel call.

#include "kernel/kernel.h"

namespace vemo {

namespace {

struct intslot {
    std::uint8_t vector;
    pc::ivec oldhandler;
    void (*handler)(int arg);
    std::int16_t arg;
    std::int16_t chain;
};

std::array<intslot, conf::MAXINTSLOTS> intslots;

}  // namespace

std::int16_t nintslots = 0;
const pc::intframe *lastframe = nullptr;   // the interruption trap reports

namespace {

void dispatch(std::uintptr_t slotno, const pc::intframe &frame) {
    intslot &s = intslots[slotno];
    if (s.chain) {
        pc::callvect(s.oldhandler, frame);
        pc::cli();
    }
    const pc::intframe *outer = lastframe;
    lastframe = &frame;
    pc::trace::intr(s.vector, true);
    if (frame.owncode) {
        s.handler(s.arg);
    } else {
        int lock = schedlock();
        s.handler(s.arg);
        schedunlock(lock);
    }
    pc::trace::intr(s.vector, false);
    lastframe = outer;
}

}  // namespace

// setvector: install handler(arg) on the vector in the low 8 bits of
// vecflags, chained when the high 8 bits are nonzero.  SYSERR when all slots
// are used.  Leaves interrupts masked.
int setvector(int vecflags, void (*handler)(int), int arg) {
    disable();
    if (nintslots >= conf::MAXINTSLOTS)
        return SYSERR;
    int n = nintslots++;
    intslot &s = intslots[n];
    s.chain = static_cast<std::int16_t>((vecflags >> 8) & 0xFF);
    s.vector = static_cast<std::uint8_t>(vecflags & 0xFF);
    s.oldhandler = pc::getvect(s.vector);
    pc::setvect(s.vector, {dispatch, static_cast<std::uintptr_t>(n)});
    s.handler = handler;
    s.arg = static_cast<std::int16_t>(arg);
    return OK;
}

// restorevectors: every taken vector goes back to its old handler, the
// newest slot first so that a vector taken twice ends with the original
// handler.  The slot count stays.
void restorevectors() {
    int n = nintslots < conf::MAXINTSLOTS ? nintslots : conf::MAXINTSLOTS;
    for (int i = n - 1; i >= 0; i--)
        if (intslots[i].handler)
            pc::setvect(intslots[i].vector, intslots[i].oldhandler);
}

}  // namespace vemo
