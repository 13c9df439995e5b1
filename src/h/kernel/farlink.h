// farlink.h - 4-byte links stored inside an arena block.
//
// Free-list links that live in the arena itself (port message nodes, free
// pool buffers) take the 4 bytes a far pointer takes: offset, then segment,
// the arena paragraph being the segment.  A host pointer would not fit in an
// 8-byte message node or in the 4 bytes a free buffer lends to its link.
//
// Every such list stays inside one raw block, so a link is converted against
// that block (its address and paragraph) without asking the platform.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/pc.h"

namespace vemo {

struct farlink {
    std::uint16_t off;
    std::uint16_t seg;   // 0 = null
};
static_assert(sizeof(farlink) == 4);

// The raw block a list lives in: its address and its paragraph.
struct linkblock {
    char *base = nullptr;
    std::uint16_t para = 0;

    linkblock() = default;
    explicit linkblock(char *blk) : base(blk), para(pc::ptr_to_para(blk)) {}

    // putlink: store at at the address of target, a place in this block or null.
    void putlink(void *at, const void *target) const {
        farlink l{0, 0};
        if (target) {
            auto d = static_cast<std::uint32_t>(static_cast<const char *>(target) - base);
            l = {static_cast<std::uint16_t>(d & 15), static_cast<std::uint16_t>(para + (d >> 4))};
        }
        std::memcpy(at, &l, sizeof l);
    }

    // getlink: the address putlink stored at at, or null.
    char *getlink(const void *at) const {
        farlink l;
        std::memcpy(&l, at, sizeof l);
        if (l.seg == 0)
            return nullptr;
        return base + (std::uint32_t(l.seg - para) << 4) + l.off;
    }
};

}  // namespace vemo
