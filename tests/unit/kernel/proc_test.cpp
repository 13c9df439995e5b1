// Processes and the scheduler.

#include <algorithm>
#include <vector>

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

namespace {

std::vector<int> trace;

int recorder(int tag) {
    trace.push_back(tag);
    return v::OK;
}

// Spin for n ticks, noting which process ran at each.
int spinner(int tag, int n) {
    for (int i = 0; i < n; i++) {
        trace.push_back(tag);
        pc::vticks(1);
    }
    return v::OK;
}

int waiter(int sem) {
    trace.push_back(v::semwait(sem));
    return v::OK;
}

int suicide() {
    trace.push_back(1);
    v::kill(v::getpid());
    trace.push_back(2);   // never reached
    return v::OK;
}

int receiver() {
    trace.push_back(static_cast<int>(v::receive()));
    return v::OK;
}

}  // namespace

class Proc : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace.clear();
    }
};

TEST_F(Proc, PidsAreHandedOutDownwardAndWrap) {
    // The system's own processes (the keeper, the console's) took the
    // highest pids; the rest are handed out downward from the next one.
    int first = v::nextpid;
    std::vector<int> pids;
    for (int pid; (pid = v::create(recorder, 1024, 20, "p", 1, 0)) != v::SYSERR;)
        pids.push_back(pid);
    ASSERT_EQ(static_cast<int>(pids.size()), first);
    for (std::size_t i = 0; i < pids.size(); i++)
        EXPECT_EQ(pids[i], first - static_cast<int>(i));
    EXPECT_EQ(pids.back(), 1);
    // Free 40 and 41; the cursor is past them, so the next pid is the first
    // free one met going down from the cursor, wrapping at 0.
    v::kill(40);
    v::kill(41);
    EXPECT_EQ(v::create(recorder, 1024, 20, "again", 1, 0), 41);
    EXPECT_EQ(v::create(recorder, 1024, 20, "again", 1, 0), 40);
}

TEST_F(Proc, CreateRoundsTheStackAndChecksThePriority) {
    struct {
        unsigned asked, got;
    } cases[] = {{1, 1024}, {1024, 1024}, {1025, 1040}, {4000, 4000}, {4001, 4016}};
    for (auto c : cases) {
        int pid = v::create(recorder, c.asked, 20, "s", 1, 0);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(v::proctable[pid].stacklen, c.got) << c.asked;
        EXPECT_EQ(v::proctable[pid].ownedparas, c.got / 16);
        EXPECT_EQ(v::proctable[pid].state, v::PR_SUSPENDED);
    }
    EXPECT_EQ(v::create(recorder, 1024, 0, "zero", 1, 0), v::SYSERR);
    EXPECT_EQ(v::create(recorder, 1024, -5, "neg", 1, 0), v::SYSERR);
}

TEST_F(Proc, NameIsNineCharactersPaddedWithBlanks) {
    int a = v::create(recorder, 1024, 20, "sh", 1, 0);
    int b = v::create(recorder, 1024, 20, "verylongname", 1, 0);
    EXPECT_STREQ(v::proctable[a].name, "sh       ");
    EXPECT_STREQ(v::proctable[b].name, "verylongn");
}

TEST_F(Proc, HigherPriorityRunsFirstAndEqualOnesInArrivalOrder) {
    int lo = v::create(recorder, 1024, 10, "lo", 1, 1);
    int hi = v::create(recorder, 1024, 30, "hi", 1, 2);
    int eq1 = v::create(recorder, 1024, 20, "eq1", 1, 3);
    int eq2 = v::create(recorder, 1024, 20, "eq2", 1, 4);
    // Make them all ready without letting any run, then give way once.
    int lock = v::schedlock();
    for (int pid : {lo, eq1, eq2, hi})
        v::resume(pid);
    v::schedunlock(lock);
    v::ps_t ps = v::disable();
    v::resched();
    v::restore(ps);
    EXPECT_EQ(trace, (std::vector<int>{2, 3, 4, 1}));
}

// Priorities across the ready list's index words and summary words, readied
// in a scrambled order, some equal, one suspended and one killed while
// ready: the run order is still by priority, then by arrival, and the list
// in the queue table stays sorted.
TEST_F(Proc, TheReadyOrderHoldsAcrossEveryPriority) {
    const int prios[] = {4097, 1, 64, 32766, 63, 4096, 65, 64, 4095, 1, 32767, 64, 2000, 63};
    std::vector<int> pids;
    for (int i = 0; i < static_cast<int>(std::size(prios)); i++)
        pids.push_back(v::create(recorder, 1024, prios[i], "r", 1, i));
    int lock = v::schedlock();
    for (int pid : pids)
        v::resume(pid);
    v::suspend(pids[6]);   // 65, from the middle
    v::kill(pids[4]);      // the first 63 (kill of a ready process; it dies at once)
    v::schedunlock(lock);
    int prev = v::MINKEY;
    for (int q = v::firstid(v::readylist); q < v::NPROC; q = v::queuetable[q].next) {
        EXPECT_LE(prev, v::queuetable[q].key);
        prev = v::queuetable[q].key;
    }
    trace.clear();
    v::ps_t ps = v::disable();
    v::resched();
    v::restore(ps);
    std::vector<int> want;
    for (int i = 0; i < static_cast<int>(std::size(prios)); i++)
        if (i != 6 && i != 4)
            want.push_back(i);
    std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return prios[a] > prios[b]; });
    EXPECT_EQ(trace, want);
    trace.clear();
    v::resume(pids[6]);
    EXPECT_EQ(trace, (std::vector<int>{6}));
}

TEST_F(Proc, EqualPrioritiesShareTheProcessorOneQuantumEach) {
    int a = v::create(spinner, 1024, 20, "a", 2, 1, 50);
    int b = v::create(spinner, 1024, 20, "b", 2, 2, 50);
    int lock = v::schedlock();
    v::resume(a);
    v::resume(b);
    v::schedunlock(lock);
    idle();
    // Runs of QUANTUM ticks, alternating.
    std::vector<int> runs;
    for (std::size_t i = 0; i < trace.size();) {
        std::size_t j = i;
        while (j < trace.size() && trace[j] == trace[i])
            j++;
        runs.push_back(static_cast<int>(j - i));
        i = j;
    }
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[1], v::QUANTUM);
    EXPECT_EQ(runs[2], v::QUANTUM);
    EXPECT_EQ(trace.size(), 100u);
}

TEST_F(Proc, ReadyingAnEqualPriorityProcessHandsOverAtOnce) {
    int sem = v::semcreate(0);
    int w = v::create(waiter, 1024, 20, "w", 1, sem);
    v::resume(w);   // runs and blocks
    EXPECT_EQ(v::proctable[w].state, v::PR_WAITING);
    int s = v::create(+[](int sm) {
        trace.push_back(100);
        v::semsignal(sm);
        trace.push_back(200);
        return v::OK;
    }, 1024, 20, "s", 1, sem);
    v::resume(s);
    // The signaller loses the processor to the waiter before its next step.
    EXPECT_EQ(trace, (std::vector<int>{100, v::OK, 200}));
}

TEST_F(Proc, KillOfSelfDoesNotReturn) {
    int pid = v::create(suicide, 1024, 20, "suicide", 0);
    int before = v::liveprocs;
    v::resume(pid);
    EXPECT_EQ(trace, std::vector<int>{1});
    EXPECT_EQ(v::proctable[pid].state, v::PR_FREE);
    EXPECT_EQ(v::liveprocs, before - 1);
}

TEST_F(Proc, KillOfAnImmortalProcessSendsTheRequest) {
    int pid = v::create(receiver, 1024, 10, "r", 0);
    v::setimmortal(pid);
    EXPECT_EQ(v::kill(pid), 0);
    EXPECT_NE(v::proctable[pid].state, v::PR_FREE);
    v::resume(pid);
    idle();
    EXPECT_EQ(trace, std::vector<int>{v::MSG_KILLREQ});
}

TEST_F(Proc, AProcessKilledBeforeItRanNeverRunsItsEntry) {
    int pid = v::create(receiver, 1024, 20, "never", 0);
    EXPECT_EQ(v::kill(pid), v::OK);
    EXPECT_EQ(v::proctable[pid].state, v::PR_FREE);
    EXPECT_TRUE(trace.empty());
}

TEST_F(Proc, KillOfAWaiterGivesTheCountBack) {
    int sem = v::semcreate(0);
    int w = v::create(waiter, 1024, 20, "w", 1, sem);
    v::resume(w);
    EXPECT_EQ(v::semcount(sem), -1);
    EXPECT_EQ(v::kill(w), v::OK);
    EXPECT_EQ(v::semcount(sem), 0);
    EXPECT_EQ(v::proctable[w].state, v::PR_FREE);
    EXPECT_TRUE(trace.empty());
}

TEST_F(Proc, ResumeAndSuspendCheckTheState) {
    // Driven from a process that outranks the others, so they stay ready.
    int d = v::create(+[] {
        int sem = v::semcreate(0);
        int w = v::create(waiter, 1024, 20, "w", 1, sem);
        int r = v::create(recorder, 1024, 5, "r", 1, 9);
        trace.push_back(v::resume(r));        // 5
        trace.push_back(v::resume(r));        // ready, not suspended
        trace.push_back(v::suspend(r));       // 5
        trace.push_back(v::proctable[r].state);
        v::resume(w);
        v::sleepticks(1);                     // w runs and blocks
        trace.push_back(v::suspend(w));       // waiting
        trace.push_back(v::resume(0));
        trace.push_back(v::suspend(0));
        return v::OK;
    }, 1024, 100, "driver", 0);
    v::resume(d);
    idle(2);
    EXPECT_EQ(trace, (std::vector<int>{5, v::SYSERR, 5, v::PR_SUSPENDED, v::SYSERR, v::SYSERR,
                                       v::SYSERR}));
}

TEST_F(Proc, DeathNotifiesAndReturningFromEntryDies) {
    int pid = v::create(recorder, 1024, 20, "r", 1, 7);
    v::setnotify(0, pid);   // the null process cannot receive: fails quietly
    int parent = v::create(+[](int child) {
        v::setnotify(v::getpid(), child);
        v::resume(child);
        trace.push_back(static_cast<int>(v::receive()));
        return v::OK;
    }, 1024, 10, "parent", 1, pid);
    v::resume(parent);
    idle();
    EXPECT_EQ(trace, (std::vector<int>{7, pid}));
    EXPECT_EQ(v::proctable[pid].state, v::PR_FREE);
}

TEST_F(Proc, TheThirtyThirdVectorIsRefused) {
    for (int i = v::nintslots; i < 32; i++)
        EXPECT_EQ(v::setvector(0x60 + i, [](int) {}, 0), v::OK);
    EXPECT_EQ(v::setvector(0x7F, [](int) {}, 0), v::SYSERR);
    v::enable();
}

TEST_F(Proc, HaltReportsTheLiveProcesses) {
    // The halter itself is alive while it reports; the console's processes
    // may be too.
    for (int extra : {0, 1}) {
        TearDown();
        SetUp();
        v::kill(keeper);
        for (int i = 0; i < extra; i++)
            v::create(recorder, 1024, 20, "x", 1, 0);
        int h = v::create(+[] { return v::xdone(); }, 1024, 20, "halter", 0);
        int live = v::liveprocs;
        v::resume(h);
        idle(20);
        std::string out = output();
        std::string line = "PC VEMO 7.9 terminated with " + std::to_string(live) +
                           (live == 1 ? " process active\n" : " processes active\n");
        EXPECT_NE(out.find("\n\n-- system halt --\n\n"), std::string::npos) << out;
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NE(out.find("Returning to DOS . . .\n\n"), std::string::npos);
        EXPECT_EQ(v::sysrunning, 0);
    }
}
