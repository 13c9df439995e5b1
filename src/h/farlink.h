// farlink.h - a 4-byte link stored inside an arena block.
//
// Free-list links that live in the arena itself (port message nodes, free
// pool buffers) take the 4 bytes a far pointer takes: offset, then segment,
// the arena paragraph being the segment.  A host pointer would not fit in an
// 8-byte message node or in the 4 bytes a free buffer lends to its link.
// Only arena addresses (or null) may be stored.
#pragma once

#include <cstring>

namespace vemo {

struct farlink {
    std::uint16_t off;
    std::uint16_t seg;   // 0 = null
};
static_assert(sizeof(farlink) == 4);

// putlink: store the address of target (an arena address, or null) at at.
inline void putlink(void *at, const void *target) {
    pc::farptr f = pc::far(target);
    farlink l{f.off, f.seg};
    std::memcpy(at, &l, sizeof l);
}

// getlink: the address stored at at by putlink, or null.
inline char *getlink(const void *at) {
    farlink l;
    std::memcpy(&l, at, sizeof l);
    auto *base = l.seg ? static_cast<char *>(pc::para_to_ptr(l.seg)) : nullptr;
    return base ? base + l.off : nullptr;
}

}  // namespace vemo
