// queue.cpp - the queue table's list operations.
//
// Callers hold interrupts masked; nothing here masks.

#include "kernel.h"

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

// qinsert: link item before the first element whose key is >= key, so an
// item goes ahead of every equal key already there.
int qinsert(int item, int head, int key) {
    int next = queuetable[head].next;
    while (next < NPROC && queuetable[next].key < key)
        next = queuetable[next].next;
    int prev = queuetable[next].prev;
    queuetable[item] = {static_cast<std::int16_t>(key), static_cast<std::int16_t>(next),
                        static_cast<std::int16_t>(prev)};
    queuetable[prev].next = static_cast<std::int16_t>(item);
    queuetable[next].prev = static_cast<std::int16_t>(item);
    return OK;
}

// qenqueue: link item in just before tail; returns item.
int qenqueue(int item, int tail) {
    int prev = queuetable[tail].prev;
    queuetable[item].next = static_cast<std::int16_t>(tail);
    queuetable[item].prev = static_cast<std::int16_t>(prev);
    queuetable[prev].next = static_cast<std::int16_t>(item);
    queuetable[tail].prev = static_cast<std::int16_t>(item);
    return item;
}

// qremove: unlink item from whatever list holds it; returns item.
int qremove(int item) {
    qnode &q = queuetable[item];
    queuetable[q.prev].next = q.next;
    queuetable[q.next].prev = q.prev;
    return item;
}

// qgetfirst: unlink and return the first element, -1 when the list is empty.
int qgetfirst(int head) {
    int item = queuetable[head].next;
    return item < NPROC ? qremove(item) : -1;
}

// qgetlast: unlink and return the last element, -1 when the list is empty.
int qgetlast(int tail) {
    int item = queuetable[tail].prev;
    return item < NPROC && item >= 0 ? qremove(item) : -1;
}

}  // namespace vemo
