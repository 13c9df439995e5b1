// Buffer pools and run-once marks.

#include <cstring>
#include <vector>

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Covers fixed-size buffer pools and the run-once marks they depend on. A pool is one raw block
// cut into buffers, each behind a two-byte pool id that freebuf uses to find where the buffer
// belongs; a semaphore counts the free ones. Marks record that a set-up step was done in this run,
// so a fresh kernel does it again. The pool tests keep what a waiting process received in gotbufs,
// and the mark tests clear the table first.
std::vector<void *> gotbufs;

int taker(int pool) {
    gotbufs.push_back(v::getbuf(pool));
    return v::OK;
}

std::int16_t header_of(void *buf) {
    std::int16_t id;
    // Copied byte by byte, so that reading the id does not depend on how the buffer is aligned.
    std::memcpy(&id, static_cast<char *>(buf) - 2, sizeof id);
    return id;
}

}  // namespace

class Pools : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        gotbufs.clear();
    }
};

TEST_F(Pools, BuffersAreEvenSizedWithAHiddenPoolId) {
    // This pool takes id 0, so the one under test gets id 1 and its headers cannot be mistaken for
    // zeroed memory. It also keeps the cost of first use out of the count below.
    ASSERT_EQ(v::poolcreate(100, 1), 0);
    unsigned paras = v::freeparas;
    int pool = v::poolcreate(7, 3);
    ASSERT_EQ(pool, 1);
    EXPECT_EQ(v::pooltab[pool].bsize, 8);
    // 7 is rounded up to 8, and the header makes 10; three of those are 30 bytes, or two
    // paragraphs.
    EXPECT_EQ(paras - v::freeparas, 2u);   // 30 bytes
    auto *a = static_cast<char *>(v::getbuf(pool));
    auto *b = static_cast<char *>(v::getbuf(pool));
    auto *c = static_cast<char *>(v::getbuf(pool));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b - a, 10);
    EXPECT_EQ(c - b, 10);
    EXPECT_EQ(pc::linear(a) % 16, 2u);   // just past the header at the block's start
    for (char *x : {a, b, c})
        EXPECT_EQ(header_of(x), pool);
    // Bytes 0 to 7 belong to a, and the header of b starts at a + 8, so filling a must leave that
    // id alone.
    std::memset(a, 0x55, 8);   // the whole of a buffer is the user's
    EXPECT_EQ(header_of(b), pool);
    EXPECT_EQ(v::trygetbuf(pool), nullptr);
}

TEST_F(Pools, AFreeBufferHoldsTheFarAddressOfTheNextOne) {
    int pool = v::poolcreate(7, 3);
    // Read before any buffer is handed out, so the list still runs through the block in address
    // order, 10 bytes apart.
    char *blk = v::pooltab[pool].bfree;
    ASSERT_NE(blk, nullptr);
    // Offset then segment, as a far pointer is stored; the last link is null.
    for (int k = 0; k < 3; k++) {
        std::uint16_t word[2];
        std::memcpy(word, blk + 10 * k, sizeof word);
        // The third buffer is the last, so its link is 0:0 instead of an address.
        pc::farptr want = k < 2 ? pc::far(blk + 10 * (k + 1)) : pc::farptr{0, 0};
        EXPECT_EQ(word[0], want.off) << k;
        EXPECT_EQ(word[1], want.seg) << k;
    }
}

TEST_F(Pools, SizesOutsideTheLimitsAreRefused) {
    struct {
        int bufsize, nbufs, ok;
    } cases[] = {
        {2049, 1, 0}, {100, 101, 0}, {0, 1, 0}, {-2, 1, 0}, {1, 0, 0},
        {2048, 32, 0},              // 65600 bytes: a raw block cannot be that large
        {2048, 1, 1}, {1, 100, 1}, {2048, 31, 1},
    };
    // 31 buffers of 2048 need 31 * 2050 = 63550 bytes, which one raw block can hold. A new kernel
    // for each case makes every accepted pool number 0.
    for (auto c : cases) {
        TearDown();
        SetUp();
        int r = v::poolcreate(c.bufsize, c.nbufs);
        if (c.ok)
            EXPECT_EQ(r, 0) << c.bufsize << " x " << c.nbufs;
        else
            EXPECT_EQ(r, v::SYSERR) << c.bufsize << " x " << c.nbufs;
    }
}

TEST_F(Pools, TheNinthPoolIsRefused) {
    for (int i = 0; i < v::MAXPOOLS; i++)
        EXPECT_EQ(v::poolcreate(16, 2), i);
    EXPECT_EQ(v::poolcreate(16, 2), v::SYSERR);
}

TEST_F(Pools, GetbufWaitsForAFreebufWhileTrygetbufDoesNot) {
    int pool = v::poolcreate(32, 1);
    void *only = v::getbuf(pool);
    ASSERT_NE(only, nullptr);
    int t = v::create(taker, 1024, 20, "t", 1, pool);
    v::resume(t);
    // The one buffer is out, so the taker waits in getbuf, while trygetbuf returns null at once.
    EXPECT_EQ(v::proctable[t].state, v::PR_WAITING);
    EXPECT_EQ(v::trygetbuf(pool), nullptr);
    idle(5);
    EXPECT_TRUE(gotbufs.empty());
    EXPECT_EQ(v::freebuf(only), v::OK);   // the taker runs at once
    EXPECT_EQ(gotbufs, std::vector<void *>{only});
    // The returned buffer went straight to the taker, so none is free again.
    EXPECT_EQ(v::semcount(v::pooltab[pool].bsem), 0);
}

TEST_F(Pools, BuffersComeBackLastFreedFirst) {
    int pool = v::poolcreate(64, 3);
    void *a = v::getbuf(pool), *b = v::getbuf(pool), *c = v::getbuf(pool);
    EXPECT_EQ(v::freebuf(a), v::OK);
    EXPECT_EQ(v::freebuf(c), v::OK);
    // The free list works as a stack: a went back first, then c on top of it, so c comes out
    // before a.
    EXPECT_EQ(v::trygetbuf(pool), c);
    EXPECT_EQ(v::getbuf(pool), a);
    EXPECT_EQ(v::freebuf(b), v::OK);
    EXPECT_EQ(v::getbuf(pool), b);
}

TEST_F(Pools, FreebufRefusesWhatNoPoolHandedOut) {
    int pool = v::poolcreate(16, 2);
    alignas(4) unsigned char fake[8] = {};
    // Only pool 0 exists: -1 and MAXPOOLS lie outside the table, and 1 is in range but not
    // created.
    for (std::int16_t id : {std::int16_t(-1), std::int16_t(1), std::int16_t(v::MAXPOOLS)}) {
        // The id goes where a header would be, and the address passed on lies two bytes after it,
        // as for a real buffer.
        std::memcpy(fake, &id, sizeof id);
        EXPECT_EQ(v::freebuf(fake + 2), v::SYSERR) << id;
    }
    EXPECT_EQ(v::freebuf(nullptr), v::SYSERR);
    // Still 2, the number of buffers the pool was made with.
    EXPECT_EQ(v::semcount(v::pooltab[pool].bsem), 2);   // nothing was added
}

TEST_F(Pools, ABadPoolIsReportedByGetbufOnly) {
    EXPECT_EQ(v::getbuf(0), nullptr);   // no pool exists in this run yet
    EXPECT_EQ(output(), "getbuf: error allocating buffer from pool 0\n");
    v::poolcreate(16, 1);
    EXPECT_EQ(v::getbuf(5), nullptr);
    EXPECT_EQ(v::getbuf(-1), nullptr);
    EXPECT_EQ(output(), "getbuf: error allocating buffer from pool 5\n"
                        "getbuf: error allocating buffer from pool -1\n");
    // trygetbuf gives the same null for a bad pool as for an empty one, and prints nothing.
    EXPECT_EQ(v::trygetbuf(5), nullptr);
    EXPECT_EQ(output(), "");
}

TEST_F(Pools, AFullMarkTableStopsThePoolSystem) {
    // Marks set during the boot may already take some places, so the last calls here may be
    // refused; the table is full either way, and the pool system cannot set its own mark.
    v::runmark marks[v::MAXMARKS];
    for (auto &m : marks) {
        m = -1;
        v::setmark(&m);
    }
    EXPECT_EQ(v::poolcreate(16, 1), v::SYSERR);
    EXPECT_NE(output().find("poolinit - memory marking error"), std::string::npos);
}

// Each test starts from an empty mark table, whatever the drivers marked
// while the kernel booted.
class RunMark : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        v::markinit();
    }
};

TEST_F(RunMark, AMarkIsSetOncePerRun) {
    // -1 is no table index, so the variable starts out unmarked.
    static v::runmark m = -1;
    EXPECT_FALSE(v::ismarked(m));
    // 1 means the mark was set now and 0 that it was set already, so a caller can run its set-up
    // just on 1.
    EXPECT_EQ(v::setmark(&m), 1);
    EXPECT_EQ(v::setmark(&m), 0);
    EXPECT_TRUE(v::ismarked(m));
    // A new run empties the table: the old value no longer counts, even when
    // another variable now holds the same index.
    v::markinit();
    EXPECT_FALSE(v::ismarked(m));
    static v::runmark other = -1;
    EXPECT_EQ(v::setmark(&other), 1);
    EXPECT_EQ(other, m);
    // Both variables hold the same index, yet only other is marked. A test of the index alone
    // would wrongly accept m.
    EXPECT_FALSE(v::ismarked(m));
    EXPECT_EQ(v::setmark(&m), 1);
}

TEST_F(RunMark, TheTableHoldsTwentyMarks) {
    // One more variable than the table has places, for the call that must fail.
    v::runmark marks[v::MAXMARKS + 1];
    for (auto &m : marks)
        m = -1;
    for (int i = 0; i < v::MAXMARKS; i++)
        EXPECT_EQ(v::setmark(&marks[i]), 1) << i;
    EXPECT_EQ(v::setmark(&marks[v::MAXMARKS]), v::SYSERR);
    EXPECT_EQ(v::setmark(&marks[0]), 0);   // the set ones still count
}
