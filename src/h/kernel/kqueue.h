// kqueue.h - keyed queues: bounded arrays of 32-bit items, highest key first,
// first-in-first-out among equal keys.
//
// Each queue picks its protection when created: KQMASK queues are guarded by
// interrupt masking and may be used from interrupt handlers; any other mode
// guards the queue with its own mutex semaphore (processes only).  The table
// itself is guarded by interrupt masking.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"

namespace vemo {

inline constexpr int MAXKQUEUES = conf::MAXKQUEUES;
inline constexpr int KQMASK = 1;      // protect by masking interrupts
inline constexpr int KQMUTEX = 2;     // protect by a mutex (any mode but 1)

struct kqent {
    std::int16_t kqinuse;
    std::int16_t kqmode;
    std::int16_t kqmax;
    std::int16_t kqcount;
    std::int16_t kqseek;          // index of the item kqnext returned last; -1 before the first
    std::int16_t kqmutex;
    std::int16_t *kqkeys;         // kqmax keys, position 0 the front
    std::int32_t *kqitems;        // kqmax items
};

extern std::array<kqent, MAXKQUEUES> kqtab;

int kqcreate(int size, int mode);
int kqenqueue(int q, std::int32_t item, int key);
std::int32_t kqdequeue(int q);
std::int32_t kqnext(int q);
int kqdelete(int q);
int kqlength(int q);

}  // namespace vemo
