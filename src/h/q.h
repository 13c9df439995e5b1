// q.h - the kernel's queue table and its list operations.
//
// Entries 0..NPROC-1 stand for the processes (a process is on at most one
// list, so its entry is its list node); the entries above are list heads and
// tails handed out in pairs by qnew.  An index of NPROC or more met while
// walking a list is its end.  No masking inside: callers hold interrupts
// masked.
#pragma once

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
int qinsert(int item, int head, int key);
int qenqueue(int item, int tail);
int qremove(int item);
int qgetfirst(int head);
int qgetlast(int tail);

}  // namespace vemo
