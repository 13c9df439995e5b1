// Keyed queues.

#include <vector>

#include "harness.h"
#include "kernel/kqueue.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Checks keyed queues for order, capacity, walking, deletion, id allocation and protection. The
// parameterized cases run in the test body alone, once per protection value; the later ones start
// a second process or use up tables and memory. That process reports through this vector, which
// gets its entry only after the enqueue returns, so an empty vector means it is still blocked.
std::vector<int> trace;

int enqueuer(int q, int item) {
    trace.push_back(v::kqenqueue(q, item, 1));
    return v::OK;
}

}  // namespace

class Kq : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace.clear();
    }
};

// Both protections behave alike for a process.
class KqModes : public Kq, public ::testing::WithParamInterface<int> {};

TEST_P(KqModes, HighestKeyFirstAndArrivalOrderAmongEqualKeys) {
    int q = v::kqcreate(8, GetParam());
    ASSERT_EQ(q, 0);
    struct {
        std::int32_t item;
        int key;
    } in[] = {{501, 5}, {901, 9}, {502, 5}, {701, 7}};
    // Keys arrive as 5, 9, 5, 7, so the items must leave as 901, 701 and then 501 before 502, the
    // order in which the two fives came in.
    for (auto e : in)
        ASSERT_GE(v::kqenqueue(q, e.item, e.key), 0);
    EXPECT_EQ(v::kqlength(q), 4);
    std::vector<int> out;
    for (int i = 0; i < 4; i++)
        out.push_back(v::kqdequeue(q));
    EXPECT_EQ(out, (std::vector<int>{901, 701, 501, 502}));
    EXPECT_EQ(v::kqdequeue(q), 0);
    EXPECT_EQ(v::kqlength(q), 0);
}

TEST_P(KqModes, CapacityResults) {
    int q = v::kqcreate(2, GetParam());
    // The result is the number of places left: with a size of 2 it goes 1, then 0, and the next
    // call is refused even though its key of 100 outranks both queued items.
    EXPECT_EQ(v::kqenqueue(q, 1, 0), 1);
    EXPECT_EQ(v::kqenqueue(q, 2, 0), 0);
    EXPECT_EQ(v::kqenqueue(q, 3, 100), v::SYSERR);
    EXPECT_EQ(v::kqlength(q), 2);
    EXPECT_EQ(v::kqdequeue(q), 1);   // the refused item went nowhere
    EXPECT_EQ(v::kqdequeue(q), 2);
}

TEST_P(KqModes, NextWalksFrontToBackThenStartsAgain) {
    int q = v::kqcreate(3, GetParam());
    EXPECT_EQ(v::kqnext(q), 0);   // empty
    v::kqenqueue(q, 10, 3);
    v::kqenqueue(q, 20, 2);
    v::kqenqueue(q, 30, 1);
    std::vector<int> seen;
    // Five calls over three items pass the end: the fourth returns 0 and the fifth starts again at
    // 10. Nothing is removed, so the length stays 3.
    for (int i = 0; i < 5; i++)
        seen.push_back(v::kqnext(q));
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 0, 10}));
    EXPECT_EQ(v::kqlength(q), 3);
}

TEST_P(KqModes, OnlyAnEmptyQueueIsDeleted) {
    int q = v::kqcreate(4, GetParam());
    unsigned paras = v::freeparas;
    v::kqenqueue(q, 7, 0);
    EXPECT_EQ(v::kqdelete(q), 0);
    EXPECT_EQ(v::kqlength(q), 1);
    EXPECT_EQ(v::kqdequeue(q), 7);
    EXPECT_EQ(v::kqdelete(q), v::OK);
    EXPECT_EQ(v::freeparas, paras + 2);   // both arrays went back
    EXPECT_EQ(v::kqlength(q), v::SYSERR);
    EXPECT_EQ(v::kqenqueue(q, 1, 1), v::SYSERR);
    EXPECT_EQ(v::kqdelete(q), 0);
    EXPECT_EQ(v::kqcreate(4, GetParam()), q);   // the lowest free entry
}

INSTANTIATE_TEST_SUITE_P(Protection, KqModes, ::testing::Values(v::KQMASK, 0, v::KQMUTEX));

TEST_F(Kq, AMutexQueueMakesOtherProcessesWait) {
    int q = v::kqcreate(4, v::KQMUTEX);
    int mutex = v::kqtab[q].kqmutex;
    ASSERT_EQ(v::semwait(mutex), v::OK);   // hold the queue
    int p = v::create(enqueuer, 1024, 20, "e", 2, q, 5);
    v::resume(p);
    EXPECT_EQ(v::proctable[p].state, v::PR_WAITING);
    // kqlength must answer without waiting for the mutex, since the test body calls it while
    // holding that mutex.
    EXPECT_EQ(v::kqlength(q), 0);
    // Priority 20 outranks the test body, so p finishes its enqueue before this call returns, and
    // notes 4 - 1 = 3 places left.
    v::semsignal(mutex);
    EXPECT_EQ(trace, std::vector<int>{3});
    EXPECT_EQ(v::kqdequeue(q), 5);
    EXPECT_EQ(v::semcount(mutex), 1);
    EXPECT_EQ(v::kqdelete(q), v::OK);
    EXPECT_EQ(v::semcount(mutex), v::SYSERR);   // the mutex went with it
}

TEST_F(Kq, AMaskingQueueNeedsNoSemaphore) {
    int inuse = 0;
    // The running kernel may hold semaphores of its own, so the count is compared before and
    // after.
    for (auto &s : v::semtable)
        inuse += s.semstate == v::SUSED;
    int q = v::kqcreate(4, v::KQMASK);
    int after = 0;
    for (auto &s : v::semtable)
        after += s.semstate == v::SUSED;
    EXPECT_EQ(after, inuse);
    EXPECT_EQ(v::kqdelete(q), v::OK);
}

TEST_F(Kq, TheHundredAndFirstQueueIsRefused) {
    for (int i = 0; i < v::MAXKQUEUES; i++)
        ASSERT_EQ(v::kqcreate(1, v::KQMASK), i);
    EXPECT_EQ(v::kqcreate(1, v::KQMASK), v::SYSERR);
}

TEST_F(Kq, BadIdsAndFailedCreates) {
    // Before the first kqcreate of a run no id is good.
    EXPECT_EQ(v::kqlength(0), v::SYSERR);
    EXPECT_EQ(v::kqenqueue(0, 1, 1), v::SYSERR);
    EXPECT_EQ(v::kqdequeue(0), 0);
    for (int size : {0, -1, 16384})
        EXPECT_EQ(v::kqcreate(size, v::KQMASK), v::SYSERR) << size;
    // Without memory the create fails and the entry stays free.
    std::vector<char *> taken;
    for (char *b; (b = v::getblk(16)) != nullptr;)
        taken.push_back(b);
    EXPECT_EQ(v::kqcreate(4, v::KQMUTEX), v::SYSERR);
    for (char *b : taken)
        v::freeblk(b, 16);
    EXPECT_EQ(v::kqcreate(4, v::KQMASK), 0);
    // One id below the table, one inside it but not created, and one just past its end.
    for (int bad : {-1, 1, v::MAXKQUEUES}) {
        EXPECT_EQ(v::kqlength(bad), v::SYSERR) << bad;
        EXPECT_EQ(v::kqenqueue(bad, 1, 1), v::SYSERR) << bad;
        EXPECT_EQ(v::kqdequeue(bad), 0) << bad;
        EXPECT_EQ(v::kqnext(bad), 0) << bad;
        EXPECT_EQ(v::kqdelete(bad), 0) << bad;
    }
}
