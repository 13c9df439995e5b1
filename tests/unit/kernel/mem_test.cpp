// The paragraph arena.

#include <algorithm>
#include <array>

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

// Exercises the arena at two levels: raw blocks from getblk and freeblk, counted in 16-byte
// paragraphs, and blocks from xmalloc, which are tied to the process that asked for them. The
// tests compare freeparas before and after, since a block lost or freed twice shows up there.
// Owned blocks need a real process, so those tests create one and often park it in receive while
// its entry is examined. Tests that need several clean arenas call TearDown and SetUp themselves.
class Arena : public KernelTest {
protected:
    static int freeholes() {
        int n = 0;
        // The links are paragraph numbers, not pointers; fblk turns one into a block, and 0 ends
        // the list.
        for (std::uint16_t p = v::freefirst; p != 0; p = v::fblk(p)->fnext)
            n++;
        return n;
    }
};

TEST_F(Arena, RequestsRoundUpToParagraphs) {
    struct {
        unsigned bytes, paras;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {65520, 4095}};
    for (auto c : cases) {
        unsigned before = v::freeparas;
        char *b = v::getblk(c.bytes);
        ASSERT_NE(b, nullptr) << c.bytes;
        EXPECT_EQ(before - v::freeparas, c.paras) << c.bytes;
        EXPECT_EQ(pc::linear(b) % 16, 0u);
        EXPECT_EQ(v::freeblk(b, c.bytes), v::OK);
        EXPECT_EQ(v::freeparas, before);
    }
    EXPECT_EQ(v::getblk(0), nullptr);
    EXPECT_EQ(v::getblk(65521), nullptr);   // rounds to 0 paragraphs
}

TEST_F(Arena, FirstFitSplitsTheLowEnd) {
    char *a = v::getblk(160);
    char *b = v::getblk(160);
    // This block stays allocated so that the hole left by b cannot merge with the free memory
    // beyond it.
    char *c = v::getblk(160);
    EXPECT_EQ(pc::linear(b) - pc::linear(a), 160u);
    v::freeblk(b, 160);
    char *small = v::getblk(32);   // first fit: b's hole, its low end
    EXPECT_EQ(small, b);
    char *rest = v::getblk(128);   // the rest of the hole
    // 32 and 128 bytes add up to the 160 of the hole, so the second request fits it exactly.
    EXPECT_EQ(rest, b + 32);
    (void)c;
}

TEST_F(Arena, FreeingAdjacentBlocksInAnyOrderCoalesces) {
    // The order must start sorted, or next_permutation would stop before it had produced all six.
    std::array<int, 3> order{0, 1, 2};
    do {
        // The framework has already booted a kernel, so it is taken down first; the last one is
        // left for the framework to take down.
        TearDown();
        SetUp();
        unsigned before = v::freeparas;
        int holes = freeholes();
        char *blk[3] = {v::getblk(48), v::getblk(48), v::getblk(48)};
        for (int i : order)
            ASSERT_EQ(v::freeblk(blk[i], 48), v::OK);
        EXPECT_EQ(v::freeparas, before);
        EXPECT_EQ(freeholes(), holes);   // merged back into the one they came from
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(Arena, FreeblkRefusesBadArgumentsAndOverlaps) {
    char *a = v::getblk(64);
    char *b = v::getblk(64);
    ASSERT_EQ(v::freeblk(b, 64), v::OK);
    unsigned before = v::freeparas;
    EXPECT_EQ(v::freeblk(b, 64), v::SYSERR);        // already free
    // Block a has 4 paragraphs and b follows it. 80 bytes make 5, and the fifth is the start of b,
    // which is free.
    EXPECT_EQ(v::freeblk(a, 80), v::SYSERR);        // runs into the free block
    EXPECT_EQ(v::freeblk(nullptr, 64), v::SYSERR);
    EXPECT_EQ(v::freeblk(a + 1, 16), v::SYSERR);    // not paragraph aligned
    EXPECT_EQ(v::freeblk(a, 0), v::SYSERR);
    int outside;
    EXPECT_EQ(v::freeblk(&outside, 16), v::SYSERR);
    EXPECT_EQ(v::freeparas, before);
    // memcheck gives the free memory in bytes, hence the factor of 16; agreement with freeparas
    // shows the refused calls changed neither.
    EXPECT_EQ(v::memcheck(), before * 16u);
}

namespace {

int allocate_five() {
    // The paragraph counts expected below fit 6 bytes of overhead per block: 10 + 6 fills one
    // paragraph, 11 + 6 needs two, and 1000 + 6 needs 63.
    for (unsigned n : {10u, 11u, 100u, 1000u, 30u})
        v::xmalloc(n);
    // Waiting here keeps the process alive, since its blocks would be freed as soon as it ended.
    v::receive();
    return v::OK;
}

}  // namespace

TEST_F(Arena, OwnedBlocksAreFreedAtDeath) {
    unsigned before = v::freeparas;
    int pid = v::create(allocate_five, 1024, 20, "alloc", 0);
    v::resume(pid);
    // stack 64 + 1 + 2 + 7 + 63 + 3 paragraphs
    EXPECT_EQ(v::proctable[pid].ownedparas, 64 + 1 + 2 + 7 + 63 + 3);
    EXPECT_EQ(before - v::freeparas, 64u + 1 + 2 + 7 + 63 + 3);
    v::kill(pid);
    EXPECT_EQ(v::freeparas, before);
    EXPECT_EQ(output(), "");
}

TEST_F(Arena, XfreeChecksThePointer) {
    unsigned before = v::freeparas;
    // The plus sign turns the lambda into a plain function pointer, which is possible because it
    // captures nothing.
    int pid = v::create(+[] {
        char *p = static_cast<char *>(v::xmalloc(20));
        int r1 = v::xfree(p + 1);
        int r2 = v::xfree(nullptr);
        int r3 = v::xfree(p);
        return (r1 == v::SYSERR && r2 == v::SYSERR && r3 == v::OK) ? v::OK : v::SYSERR;
    }, 1024, 20, "xf", 0);
    v::resume(pid);
    EXPECT_EQ(v::freeparas, before);
    EXPECT_EQ(output(), "");
}

namespace {

// Allocate two blocks, break a link of the first, then free it.
int corrupt(int which) {
    char *p = static_cast<char *>(v::xmalloc(20));
    // A further block in the owner's list, so the block being broken is not the only one that was
    // allocated by xmalloc.
    v::xmalloc(20);
    // The header with the links lies BLKHDR bytes below the address that xmalloc hands out.
    v::blkhdr *h = reinterpret_cast<v::blkhdr *>(p - v::BLKHDR);
    // Zero stands for a missing link, and membase for one that is present but leads to the wrong
    // place. xfree has to notice either before it unlinks the block.
    switch (which) {
    case 0: h->bnext = 0; break;
    case 1: h->bnext = v::membase; break;
    case 2: h->bprev = 0; break;
    case 3: h->bprev = v::membase; break;
    }
    v::xfree(p);
    v::receive();
    return v::OK;
}

}  // namespace

TEST_F(Arena, BrokenOwnerListsStopTheSystem) {
    // The order follows the cases in corrupt. A broken bnext is reported as a back pointer and a
    // broken bprev as a fore pointer.
    const char *msgs[] = {"xbdelete: empty back pointer", "xbdelete: inconsistent back pointer",
                          "xbdelete: empty fore pointer", "xbdelete: inconsistent fore pointer"};
    for (int i = 0; i < 4; i++) {
        TearDown();
        SetUp();
        int pid = v::create(corrupt, 1024, 20, "bad", 1, i);
        v::resume(pid);
        std::string out = output();
        EXPECT_NE(out.find("-- panic stop (pid=" + std::to_string(pid) + ") --\n" + msgs[i] + "\n"),
                  std::string::npos)
            << out;
    }
}

TEST_F(Arena, TheNullProcessCannotOwnMemory) {
    // The null process runs on the test program's stack, so it has no stack block in the arena for
    // an owned block to be linked to.
    v::xmalloc(10);
    EXPECT_NE(output().find("xbinsert: missing stack block"), std::string::npos);
}

TEST_F(Arena, FreeblkRefusesABlockReachingPastTheArena) {
    // Take the whole arena, so that its last paragraph is allocated.
    while (v::getblk(65520)) {
    }
    // Large requests can leave pieces too small for them; single paragraphs use up the rest.
    while (v::getblk(16)) {
    }
    ASSERT_EQ(v::freeparas, 0u);
    // memend is the paragraph just past the arena, so the last usable one is memend - 1.
    char *last = static_cast<char *>(pc::para_to_ptr(static_cast<std::uint16_t>(v::memend - 1)));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(v::freeblk(last, 32), v::SYSERR);   // one paragraph inside, one past the end
    EXPECT_EQ(v::freeparas, 0u);
    EXPECT_EQ(v::freeblk(last, 16), v::OK);
    EXPECT_EQ(v::freeparas, 1u);
    EXPECT_EQ(v::memcheck(), 16u);
}

TEST_F(Arena, AnXmallocBeyondSixteenBitsIsExhaustion) {
    // Static, because the lambda below may not capture anything if it is to serve as a process
    // body.
    static void *got;
    // A value that is neither null nor a real block, so that null afterwards proves xmalloc
    // returned it.
    got = reinterpret_cast<void *>(1);
    int pid = v::create(+[] {
        got = v::xmalloc(70000);   // cut to 16 bits this would be 4480 bytes
        v::receive();
        return v::OK;
    }, 1024, 20, "big", 0);
    v::resume(pid);
    EXPECT_EQ(got, nullptr);
    std::string out = output();
    // The message shows 0 bytes for this request, not 70000 and not the cut value 4480.
    EXPECT_NE(out.find("xmalloc: out of memory, 0 bytes requested\n"), std::string::npos) << out;
    EXPECT_NE(out.find("xmalloc: memory depleted\n"), std::string::npos) << out;
    EXPECT_EQ(v::proctable[pid].ownedparas, 64u);   // the stack only
}
