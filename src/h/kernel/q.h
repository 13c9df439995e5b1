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
#include "kernel/proc.h"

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

// ---------------------------------------------------------------------------
// The ready list.  It is an ordinary list of the queue table (the dumps walk
// it), ordered by priority, with an index beside it so that no operation
// walks it: rdyfirst[p] is the head-most process of priority p, and a
// two-level bitmap tells which priorities are present.  Insertion goes just
// before the first process of equal or higher priority, as qinsert does, so
// a newly readied process runs after every ready process of its priority;
// the next to run is the last element (the highest priority, ready first).
// Callers hold interrupts masked.

inline constexpr int RDYKEYS = MAXKEY + 1;   // priorities 0..32767
inline constexpr int RDYWORDS = RDYKEYS / 64;

extern std::int16_t rdyfirst[RDYKEYS];
extern std::uint64_t rdybits[RDYWORDS];
extern std::uint64_t rdysummary[RDYWORDS / 64];

void rdyreset();   // an empty index, with the ready list made anew

inline bool rdyhas(int key) { return (rdybits[key >> 6] >> (key & 63)) & 1; }

inline void rdyset(int key) {
    rdybits[key >> 6] |= 1ull << (key & 63);
    rdysummary[key >> 12] |= 1ull << ((key >> 6) & 63);
}

inline void rdyclear(int key) {
    if ((rdybits[key >> 6] &= ~(1ull << (key & 63))) == 0)
        rdysummary[key >> 12] &= ~(1ull << ((key >> 6) & 63));
}

// The lowest priority present above key; -1 when none.
[[gnu::always_inline]] inline int rdyabove(int key) {
    int k = key + 1;
    if (k >= RDYKEYS)
        return -1;
    int w = k >> 6;
    std::uint64_t bits = rdybits[w] & (~0ull << (k & 63));
    if (bits)
        return (w << 6) + __builtin_ctzll(bits);
    int nextword = w + 1;
    if (nextword >= RDYWORDS)
        return -1;
    for (int sw = nextword >> 6; sw < RDYWORDS / 64; sw++) {
        std::uint64_t sb = rdysummary[sw];
        if (sw == nextword >> 6)
            sb &= ~0ull << (nextword & 63);
        if (sb) {
            int word = (sw << 6) + __builtin_ctzll(sb);
            return (word << 6) + __builtin_ctzll(rdybits[word]);
        }
    }
    return -1;
}

[[gnu::always_inline]] inline void rdyinsert(int item, int key) {
    int next;
    if (rdyhas(key)) {
        next = rdyfirst[key];
    } else if (lastkey(readylist + 1) < key) {
        next = readylist + 1;   // above everything ready: the common case of the running process
        rdyset(key);
    } else {
        int above = rdyabove(key);
        next = above >= 0 ? rdyfirst[above] : readylist + 1;
        rdyset(key);
    }
    int prev = queuetable[next].prev;
    queuetable[item] = {static_cast<std::int16_t>(key), static_cast<std::int16_t>(next),
                        static_cast<std::int16_t>(prev)};
    queuetable[prev].next = static_cast<std::int16_t>(item);
    queuetable[next].prev = static_cast<std::int16_t>(item);
    rdyfirst[key] = static_cast<std::int16_t>(item);
}

// rdyremove: unlink a ready process (it may be anywhere in the list).
[[gnu::always_inline]] inline void rdyremove(int item) {
    int key = queuetable[item].key;
    if (rdyfirst[key] == item) {
        int next = queuetable[item].next;
        if (next < NPROC && queuetable[next].key == key)
            rdyfirst[key] = static_cast<std::int16_t>(next);
        else
            rdyclear(key);
    }
    qremove(item);
}

// rdygetlast: unlink and return the next process to run; -1 when none.
[[gnu::always_inline]] inline int rdygetlast() {
    int item = queuetable[readylist + 1].prev;
    if (item >= NPROC || item < 0)
        return -1;
    rdyremove(item);
    return item;
}

}  // namespace vemo
