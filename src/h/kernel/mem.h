// mem.h - the paragraph arena: raw blocks and blocks owned by a process.
//
// Guarded by interrupt masking.  Blocks are named by paragraph number; a
// block starts at offset 0 of its paragraph.
#pragma once

#include <cstdint>

#include "kernel/proc.h"
#include "platform/pc.h"

namespace vemo {

struct fblock {                 // header of a free block
    std::uint16_t fnext;        // next free block, ascending; 0 = last
    std::uint16_t fsize;        // paragraphs
};

struct blkhdr {                 // header of an owned block
    std::uint16_t bnext;        // next in allocation order (the "back pointer")
    std::uint16_t bprev;        // previous (the "fore pointer")
    std::uint16_t bparas;       // size in paragraphs, header included
};

inline constexpr int BLKHDR = 6;

extern std::uint16_t membase, memend;   // arena bounds in paragraphs
extern fblock freehead;                 // freefirst and freeparas
extern pc::dosblock arenablock;

inline std::uint16_t &freefirst = freehead.fnext;
inline std::uint16_t &freeparas = freehead.fsize;

void meminit();
void initarena(const pc::dosblock &b, std::uint16_t first);
void memrelease();
char *getblk(unsigned nbytes);
int freeblk(void *addr, unsigned nbytes);
void *xmalloc(unsigned nbytes);
int xfree(void *ptr);
void xbinsert(std::uint16_t blk, std::uint16_t paras, int pid);
std::uint16_t xbdelete(std::uint16_t blk, int pid);
std::uint32_t memcheck();
void freeowned(procent &p);

inline fblock *fblk(std::uint16_t para) { return static_cast<fblock *>(pc::para_to_ptr(para)); }
inline blkhdr *bhdr(std::uint16_t para) { return static_cast<blkhdr *>(pc::para_to_ptr(para)); }

}  // namespace vemo
