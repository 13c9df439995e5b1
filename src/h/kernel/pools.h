// pools.h - buffer pools: fixed-size buffers carved from one raw block each.
//
// The pool table is guarded by interrupt masking.  Every buffer carries its
// pool id in a hidden 2-byte header just below the address the user gets,
// so freebuf needs nothing but the buffer.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"
#include "kernel/farlink.h"
#include "kernel/mark.h"

namespace vemo {

inline constexpr int MAXPOOLS = conf::MAXPOOLS;
inline constexpr int POOLMAXBUF = 2048;    // largest buffer size
inline constexpr int POOLMAXN = 100;       // most buffers in a pool
inline constexpr int POOLHDR = 2;          // the hidden pool id

struct poolent {
    std::int16_t bsize;       // usable bytes, even
    char *bfree;              // first free buffer (its header), null when none
    std::int16_t bsem;        // counts free buffers
};

extern std::array<poolent, MAXPOOLS> pooltab;
extern std::int16_t npools;
extern runmark poolmark;

int poolinit();
int poolcreate(int bufsize, int nbufs);
void *getbuf(int pool);
void *trygetbuf(int pool);
int freebuf(void *buf);
int bufpool(const void *buf);

}  // namespace vemo
