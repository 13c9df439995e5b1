// Counting semaphores.

#include <vector>

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Runs real processes against the kernel's counting semaphores and compares the order in which
// they get past semwait. Each waiter appends its tag and semwait's result to one shared vector, so
// a single comparison shows both who was released and how. The fixture empties that vector before
// each test, since it outlives them.
std::vector<int> trace;

// Wait on sem, then note the tag and what semwait returned.
int waiter(int sem, int tag) {
    int r = v::semwait(sem);
    trace.push_back(tag);
    trace.push_back(r);
    return v::OK;
}

}  // namespace

class Sem : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace.clear();
    }

    // Start a waiter on sem; it outranks the test body, so it blocks at once.
    static int wait_on(int sem, int tag, int prio = 20) {
        // The 2 is the number of arguments that follow for the entry function: sem and tag.
        int pid = v::create(waiter, 1024, prio, "w", 2, sem, tag);
        v::resume(pid);
        return pid;
    }
};

TEST_F(Sem, WaitersAreReleasedInArrivalOrderWhateverTheirPriority) {
    int sem = v::semcreate(0);
    ASSERT_GE(sem, 0);
    int a = wait_on(sem, 1, 10);
    // Arrival order differs from priority order on purpose: a queue sorted by priority would give
    // 2, 3, 1 instead of 1, 2, 3.
    wait_on(sem, 2, 30);
    wait_on(sem, 3, 20);
    EXPECT_TRUE(trace.empty());
    // A negative count is the number of waiters: three waits take 0 to -3, and the three signals
    // below bring it back to 0.
    EXPECT_EQ(v::semcount(sem), -3);
    EXPECT_EQ(v::proctable[a].state, v::PR_WAITING);
    EXPECT_EQ(v::proctable[a].waitsem, sem);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(v::semsignal(sem), v::OK);
    EXPECT_EQ(trace, (std::vector<int>{1, v::OK, 2, v::OK, 3, v::OK}));
    EXPECT_EQ(v::semcount(sem), 0);
}

TEST_F(Sem, SignalnReleasesManyAndTheyRunByPriority) {
    int sem = v::semcreate(0);
    wait_on(sem, 1, 10);
    wait_on(sem, 2, 30);
    // Two waiters leave the count at -2, so adding 3 frees both and leaves 1 over for the wait at
    // the end.
    EXPECT_EQ(v::semsignaln(sem, 3), v::OK);
    // Both ready before the one reschedule: the higher priority runs first.
    EXPECT_EQ(trace, (std::vector<int>{2, v::OK, 1, v::OK}));
    EXPECT_EQ(v::semcount(sem), 1);
    EXPECT_EQ(v::semwait(sem), v::OK);   // passes without blocking
}

TEST_F(Sem, DeleteAndResetReleaseEveryWaiterWithZero) {
    int sem = v::semcreate(0);
    wait_on(sem, 1);
    wait_on(sem, 2);
    // semdelete returns how many waiters it released; from then on the id is refused.
    EXPECT_EQ(v::semdelete(sem), 2);
    EXPECT_EQ(trace, (std::vector<int>{1, 0, 2, 0}));
    EXPECT_EQ(v::semcount(sem), v::SYSERR);
    EXPECT_EQ(v::semsignal(sem), v::SYSERR);

    trace.clear();
    sem = v::semcreate(0);
    wait_on(sem, 3);
    EXPECT_EQ(v::semreset(sem, 5), 1);
    EXPECT_EQ(trace, (std::vector<int>{3, 0}));
    EXPECT_EQ(v::semcount(sem), 5);
    EXPECT_EQ(v::semreset(sem, 2), 0);   // nobody waiting, still in use
    EXPECT_EQ(v::semcount(sem), 2);
}

TEST_F(Sem, BadArgumentsChangeNothing) {
    int sem = v::semcreate(3);
    // An id that is in range but free is a separate case from -1 and NSEM, which lie outside the
    // table.
    int freed = v::semcreate(0);
    v::semdelete(freed);
    // The calls run in the order listed while the array is initialised; the loop only compares
    // stored results.
    struct {
        const char *what;
        int got;
    } cases[] = {
        {"semcreate(-1)", v::semcreate(-1)},
        {"semcreate(32768)", v::semcreate(32768)},
        {"semwait(-1)", v::semwait(-1)},
        {"semwait(NSEM)", v::semwait(v::NSEM)},
        {"semwait(free)", v::semwait(freed)},
        {"semsignal(NSEM)", v::semsignal(v::NSEM)},
        {"semsignaln(sem, 0)", v::semsignaln(sem, 0)},
        {"semsignaln(free, 1)", v::semsignaln(freed, 1)},
        {"semreset(sem, -1)", v::semreset(sem, -1)},
        {"semreset(sem, 32768)", v::semreset(sem, 32768)},
        {"semdelete(free)", v::semdelete(freed)},
        {"semcount(-1)", v::semcount(-1)},
    };
    for (auto c : cases)
        EXPECT_EQ(c.got, v::SYSERR) << c.what;
    // Three as created, so none of the refused calls on sem touched its count.
    EXPECT_EQ(v::semcount(sem), 3);
}

TEST_F(Sem, IdsAreHandedOutDownwardUntilTheTableIsFull) {
    // Semaphores already taken before the test fill part of the table, so they count towards NSEM.
    int inuse = 0;
    for (auto &s : v::semtable)
        inuse += s.semstate == v::SUSED;
    int first = v::nextsem;
    std::vector<int> ids;
    for (int s; (s = v::semcreate(0)) != v::SYSERR;)
        ids.push_back(s);
    EXPECT_EQ(static_cast<int>(ids.size()) + inuse, v::NSEM);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], first);
    EXPECT_EQ(ids[1], first - 1);
    // Freeing one makes it the next id, wherever the cursor stands.
    v::semdelete(ids[ids.size() / 2]);
    // With the table full, the freed slot is the only one left, and the create after it must fail.
    EXPECT_EQ(v::semcreate(7), ids[ids.size() / 2]);
    EXPECT_EQ(v::semcreate(0), v::SYSERR);
}
