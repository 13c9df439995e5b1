// queue.cpp - the queue table and qnew; the list operations are inline in
// q.h.
//
// Callers hold interrupts masked; nothing here masks.

#include "kernel/kernel.h"

namespace vemo {

std::array<qnode, NQENT> queuetable;
std::int16_t nextqueue = NPROC;

// qnew: take the next two free entries as an empty list; returns the head.
int qnew() {
    int head = nextqueue;
    int tail = head + 1;
    if (tail >= NQENT) {
        panic("qnew: out of queue entries");
        return SYSERR;
    }
    nextqueue += 2;
    queuetable[head] = {MINKEY, static_cast<std::int16_t>(tail), -1};
    queuetable[tail] = {MAXKEY, -1, static_cast<std::int16_t>(head)};
    return head;
}

std::int16_t rdyfirst[RDYKEYS];
std::uint64_t rdybits[RDYWORDS];
std::uint64_t rdysummary[RDYWORDS / 64];

void rdyreset() {
    for (auto &w : rdybits)
        w = 0;
    for (auto &w : rdysummary)
        w = 0;
    readylist = static_cast<std::int16_t>(qnew());
}

}  // namespace vemo
