// q.h - the kernel's queue table and its list operations.
//
// Entries 0..NPROC-1 stand for the processes (a process is on at most one
// list, so its entry is its list node); the entries above are list heads and
// tails handed out in pairs by qnew.  An index of NPROC or more met while
// walking a list is its end.  No masking inside: callers hold interrupts
// masked.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"
#include "proc.h"

namespace vemo {

inline constexpr int NQENT = conf::NQENT;
inline constexpr std::int16_t MINKEY = -32768;
inline constexpr std::int16_t MAXKEY = 32767;

struct qnode {
    std::int16_t key;
    std::int16_t next;
    std::int16_t prev;
};

extern std::array<qnode, NQENT> queuetable;
extern std::int16_t nextqueue;       // next free queue-table entry for qnew
extern std::int16_t readylist;       // head of the ready list (tail is +1)

inline bool isempty(int head) { return queuetable[head].next >= NPROC; }
inline int firstkey(int head) { return queuetable[queuetable[head].next].key; }
inline int lastkey(int tail) { return queuetable[queuetable[tail].prev].key; }
inline int firstid(int head) { return queuetable[head].next; }

int qnew();

// The list operations are inline: every switch and every blocking call makes
// several of them.

// qinsert: link item before the first element whose key is >= key, so an
// item goes ahead of every equal key already there.
inline int qinsert(int item, int head, int key) {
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
inline int qenqueue(int item, int tail) {
    int prev = queuetable[tail].prev;
    queuetable[item].next = static_cast<std::int16_t>(tail);
    queuetable[item].prev = static_cast<std::int16_t>(prev);
    queuetable[prev].next = static_cast<std::int16_t>(item);
    queuetable[tail].prev = static_cast<std::int16_t>(item);
    return item;
}

// qremove: unlink item from whatever list holds it; returns item.
inline int qremove(int item) {
    qnode &q = queuetable[item];
    queuetable[q.prev].next = q.next;
    queuetable[q.next].prev = q.prev;
    return item;
}

// qgetfirst: unlink and return the first element, -1 when the list is empty.
inline int qgetfirst(int head) {
    int item = queuetable[head].next;
    return item < NPROC ? qremove(item) : -1;
}

// qgetlast: unlink and return the last element, -1 when the list is empty.
inline int qgetlast(int tail) {
    int item = queuetable[tail].prev;
    return item < NPROC && item >= 0 ? qremove(item) : -1;
}

}  // namespace vemo
