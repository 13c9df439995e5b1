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

// The lock check, in its reporting mode (the harness's other tests would
// fail on any report).
namespace {

int g_m1 = -1, g_m2 = -1;

// Take m1, then wait on m2 (which the other process of the cycle holds).
int lockpair(int first, int second) {
    v::semwait(first);
    v::suspend(v::getpid());   // resumed once the other holds its first
    v::semwait(second);
    v::semsignal(second);
    v::semsignal(first);
    return v::OK;
}

int selflock(int m) {
    v::semwait(m);
    v::semwait(m);
    return v::OK;
}

// A count-1 semaphore used as a signal: the waiter passes it once and then
// waits to be signalled by someone else, which is no deadlock.
int signalwait(int sem) {
    v::semwait(sem);
    v::semwait(sem);
    trace.push_back(1);
    return v::OK;
}

}  // namespace

class LockCheck : public Sem {
protected:
    void SetUp() override {
        Sem::SetUp();
        v::lockcheck = v::LC_REPORT;
        reports = v::lockreports;
    }
    void TearDown() override {
        v::lockreports = reports;   // what the test made on purpose
        Sem::TearDown();
    }
    std::uint32_t reports = 0;
};

TEST_F(LockCheck, AProcessWaitingOnAMutexItHoldsIsReported) {
    int m = v::mutexcreate();
    int pid = v::create(selflock, 1024, 20, "selflock", 1, m);
    v::resume(pid);
    EXPECT_EQ(v::proctable[pid].state, v::PR_WAITING);
    EXPECT_EQ(v::lockreports - reports, 1u);
    std::string out = output();
    EXPECT_NE(out.find("lock check: selflock (pid " + std::to_string(pid) +
                       ") would wait for ever on mutex " + std::to_string(m) + ": held by selflock"),
              std::string::npos)
        << out;
    v::kill(pid);
}

TEST_F(LockCheck, ATwoProcessCycleIsReportedByTheWaitThatClosesIt) {
    g_m1 = v::mutexcreate();
    g_m2 = v::mutexcreate();
    int a = v::create(lockpair, 1024, 20, "lockA", 2, g_m1, g_m2);
    int b = v::create(lockpair, 1024, 20, "lockB", 2, g_m2, g_m1);
    v::resume(a);
    v::resume(b);   // each holds its first and is suspended
    v::resume(a);   // a waits on m2, held by b, which still runs: no report
    EXPECT_EQ(v::proctable[a].state, v::PR_WAITING);
    EXPECT_EQ(v::lockreports - reports, 0u);
    output();
    v::resume(b);   // b waits on m1, held by a, who waits on m2, held by b
    EXPECT_EQ(v::proctable[b].state, v::PR_WAITING);
    EXPECT_EQ(v::lockreports - reports, 1u);
    std::string out = output();
    EXPECT_NE(out.find("lock check: lockB (pid " + std::to_string(b) + ") would wait for ever on mutex " +
                       std::to_string(g_m1) + ": held by lockA (pid " + std::to_string(a) +
                       "), waiting on mutex " + std::to_string(g_m2) + " held by lockB"),
              std::string::npos)
        << out;
    v::kill(a);
    v::kill(b);
}

TEST_F(LockCheck, WaitsThatCanEndAreNotReported) {
    // A mutex held by a process that runs on, and a plain semaphore waited on twice.
    int m = v::mutexcreate();
    v::semwait(m);   // held by the test body
    int w = wait_on(m, 7);
    int sem = v::semcreate(1);
    int s = v::create(signalwait, 1024, 20, "signalwait", 1, sem);
    v::resume(s);
    EXPECT_EQ(v::lockreports - reports, 0u);
    v::semsignal(m);
    v::semsignal(sem);
    EXPECT_EQ(trace, (std::vector<int>{7, v::OK, 1}));
    EXPECT_EQ(v::proctable[w].state, v::PR_FREE);
}
