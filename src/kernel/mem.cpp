// mem.cpp - the paragraph arena.
//
// An address-ordered free list, first fit, coalescing on free.  Raw blocks
// (getblk/freeblk) have no owner; owned blocks (xmalloc/xfree) carry a
// six-byte header that links them into a circular list anchored at the
// owner's stack block, so that die can free everything a process still
// holds, and every list operation checks its links.  Sizes are paragraphs,
// kept to 16 bits.

#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernel/kprint.h"

namespace vemo {

std::uint16_t membase = 0, memend = 0;
fblock freehead = {0, 0};
pc::dosblock arenablock;

namespace {

// Paragraphs for a byte count, computed in 16 bits as the sizes always were:
// 65521 bytes and more wrap to 0.
std::uint16_t paras16(unsigned nbytes) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(nbytes + 15) >> 4);
}

}  // namespace

// meminit: take all the memory DOS can give and make it one free block.
void meminit() {
    pc::dosblock b = pc::dos_allocmax();
    initarena(b, b.para);
}

// initarena: the arena is the host block b from paragraph first to its end,
// one free block.
void initarena(const pc::dosblock &b, std::uint16_t first) {
    arenablock = b;
    std::uint16_t end = static_cast<std::uint16_t>(b.para + b.paras);
    std::uint16_t size = b.paras && end > first ? static_cast<std::uint16_t>(end - first) : 0;
    membase = first;
    memend = static_cast<std::uint16_t>(first + size);
    freefirst = size ? membase : 0;
    freeparas = size;
    if (size) {
        fblk(membase)->fnext = 0;
        fblk(membase)->fsize = size;
    }
}

void memrelease() {
    pc::dos_free(arenablock);
    arenablock = {};
}

// getblk: a raw block of nbytes rounded up to paragraphs, or null.
char *getblk(unsigned nbytes) {
    std::uint16_t n = paras16(nbytes);
    if (nbytes > 0xFFFF || n == 0)
        return nullptr;
    intmask m;
    fblock *prev = &freehead;
    for (std::uint16_t p = freefirst; p != 0; prev = fblk(p), p = prev->fnext) {
        fblock *b = fblk(p);
        if (b->fsize < n)
            continue;
        if (b->fsize == n) {
            prev->fnext = b->fnext;
        } else {
            std::uint16_t rest = static_cast<std::uint16_t>(p + n);
            fblock *r = fblk(rest);
            r->fnext = b->fnext;
            r->fsize = static_cast<std::uint16_t>(b->fsize - n);
            prev->fnext = rest;
        }
        freeparas = static_cast<std::uint16_t>(freeparas - n);
        return static_cast<char *>(pc::para_to_ptr(p));
    }
    return nullptr;
}

// freeblk: give a raw block back; SYSERR for a bad address or size or a
// block that overlaps a free one, with nothing changed.
int freeblk(void *addr, unsigned nbytes) {
    std::uint16_t n = paras16(nbytes);
    if (nbytes > 0xFFFF || n == 0 || !addr)
        return SYSERR;
    if (pc::linear(addr) % 16 != 0)
        return SYSERR;
    std::uint16_t p = pc::ptr_to_para(addr);
    // A block must lie wholly inside the arena: one that reached past its end
    // would later be handed out as memory the arena does not have.
    if (p == 0 || p < membase || p > memend || memend - membase < n || p + n > memend)
        return SYSERR;
    intmask m;
    fblock *prev = &freehead;
    std::uint16_t prevpara = 0;
    std::uint16_t next = freefirst;
    while (next != 0 && next < p) {
        prevpara = next;
        prev = fblk(next);
        next = prev->fnext;
    }
    if (prevpara && prevpara + prev->fsize > p)
        return SYSERR;
    if (next && p + n > next)
        return SYSERR;
    std::uint16_t top;
    if (prevpara && prevpara + prev->fsize == p) {
        prev->fsize = static_cast<std::uint16_t>(prev->fsize + n);
        top = prevpara;
    } else {
        fblock *b = fblk(p);
        b->fsize = n;
        b->fnext = next;
        prev->fnext = p;
        top = p;
    }
    fblock *t = fblk(top);
    if (next && top + t->fsize == next) {
        t->fsize = static_cast<std::uint16_t>(t->fsize + fblk(next)->fsize);
        t->fnext = fblk(next)->fnext;
    }
    freeparas = static_cast<std::uint16_t>(freeparas + n);
    return OK;
}

// xmalloc: a block owned by the caller, 6 bytes past its header.  No memory
// is fatal.
void *xmalloc(unsigned nbytes) {
    if (nbytes == 0) {
        panic("xmalloc: 0 bytes requested\n");
        return nullptr;
    }
    // A request beyond 16 bits can no more be met than one that wraps to 0:
    // cut down to 16 bits it would get a block shorter than asked for.
    std::uint16_t size =
        nbytes > 0xFFFF ? 0 : static_cast<std::uint16_t>((nbytes + BLKHDR + 15) & 0xFFF0u);
    intmask m;
    char *blk = getblk(size);
    if (!blk) {
        kprint("xmalloc: out of memory, %d bytes requested\n", size);
        panic("xmalloc: memory depleted\n");
        return nullptr;
    }
    xbinsert(pc::ptr_to_para(blk), static_cast<std::uint16_t>(size / 16), currentpid);
    return blk + BLKHDR;
}

// xbinsert: link blk at the end of pid's allocation order.
void xbinsert(std::uint16_t blk, std::uint16_t paras, int pid) {
    procent &p = proctable[pid];
    std::uint16_t s = p.stackseg;
    if (s == 0) {
        panic("xbinsert: missing stack block");
        return;
    }
    std::uint16_t last = bhdr(s)->bprev;
    if (last == 0) {
        panic("xbinsert: invalid memory list");
        return;
    }
    blkhdr *b = bhdr(blk);
    b->bnext = s;
    b->bprev = last;
    b->bparas = paras;
    bhdr(s)->bprev = blk;
    bhdr(last)->bnext = blk;
    p.ownedparas = static_cast<std::uint16_t>(p.ownedparas + paras);
}

int xfree(void *ptr) {
    if (!ptr)
        return SYSERR;
    intmask m;
    if (pc::linear(ptr) % 16 != BLKHDR)
        return SYSERR;
    char *blk = static_cast<char *>(ptr) - BLKHDR;
    std::uint16_t paras = xbdelete(pc::ptr_to_para(blk), currentpid);
    if (freeblk(blk, paras * 16u) != OK)
        panic("xfree: inconsistent memory allocation");
    return OK;
}

// xbdelete: unlink blk from pid's list, checking both neighbours; returns
// its size in paragraphs.
std::uint16_t xbdelete(std::uint16_t blk, int pid) {
    procent &p = proctable[pid];
    std::uint16_t s = p.stackseg;
    if (s == 0) {
        panic("xbdelete: missing stack block");
        return 0;
    }
    if (blk == s) {
        panic("xbdelete: cannot delete stack block");
        return 0;
    }
    blkhdr *b = bhdr(blk);
    p.ownedparas = static_cast<std::uint16_t>(p.ownedparas - b->bparas);
    std::uint16_t nx = b->bnext;
    if (nx == 0) {
        panic("xbdelete: empty back pointer");
        return 0;
    }
    if (bhdr(nx)->bprev != blk) {
        panic("xbdelete: inconsistent back pointer");
        return 0;
    }
    std::uint16_t pv = b->bprev;
    if (pv == 0) {
        panic("xbdelete: empty fore pointer");
        return 0;
    }
    if (bhdr(pv)->bnext != blk) {
        panic("xbdelete: inconsistent fore pointer");
        return 0;
    }
    bhdr(pv)->bnext = nx;
    bhdr(nx)->bprev = pv;
    return b->bparas;
}

// freeowned: at death, free every block p owns in allocation order, the
// stack block last, and check the sum.
void freeowned(procent &p) {
    std::uint16_t s = p.stackseg;
    if (s == 0) {
        panic("die: missing stack block");
        return;
    }
    std::uint16_t b = bhdr(s)->bnext;
    bhdr(s)->bnext = 0;
    std::uint32_t sum = 0;
    while (b != 0) {
        blkhdr *h = bhdr(b);
        if (!h) {
            panic("die: unable to free allocated memory");
            return;
        }
        std::uint16_t next = h->bnext;
        std::uint16_t size = h->bparas;
        sum += size;
        if (freeblk(pc::para_to_ptr(b), size * 16u) != OK) {
            panic("die: unable to free allocated memory");
            return;
        }
        b = next;
    }
    if (static_cast<std::uint16_t>(sum) != p.ownedparas)
        panic("die: inconsistent memory allocation");
}

// memcheck: the free bytes, with a warning on the status device when the
// list and the free count disagree.
std::uint32_t memcheck() {
    std::uint32_t sum = 0;
    {
        intmask m;
        for (std::uint16_t p = freefirst; p != 0; p = fblk(p)->fnext)
            sum += fblk(p)->fsize;
    }
    if (sum != freeparas) {
        static const char msg[] = "\n ** inconsistent memory allocation **";
        int dev = getdev("status");
        if (dev != SYSERR)
            write(dev, msg, sizeof msg - 1);
    }
    return sum * 16;
}

}  // namespace vemo
