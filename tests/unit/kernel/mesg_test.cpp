// Direct messages.

#include <vector>

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Sends messages to processes that wait with or without a time limit, and checks what arrives and
// when the switch happens. The receivers store what they got in the shared vector got, which the
// fixture empties before each test. They run at priority 20 and so take over from the test body as
// soon as they are made ready by resume, send or a tick. Timing is measured by letting single
// ticks pass and watching the process entry become free.
std::vector<int> got;

int receiver() {
    got.push_back(static_cast<int>(v::receive()));
    return v::OK;
}

int timed_receiver(int ticks) {
    got.push_back(static_cast<int>(v::recvtimeout(ticks)));
    return v::OK;
}

}  // namespace

class Mesg : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        got.clear();
    }

    // Let ticks pass until pid has ended; the ticks it took.
    static int ticks_until_done(int pid, int limit) {
        int n = 0;
        // The limit ends the loop even if the process never finishes, so a lost wakeup gives a
        // wrong count instead of a hang.
        for (; v::proctable[pid].state != v::PR_FREE && n < limit; n++)
            idle(1);
        return n;
    }
};

TEST_F(Mesg, ReceiveWaitsForASend) {
    int pid = v::create(receiver, 1024, 20, "r", 0);
    v::resume(pid);
    EXPECT_EQ(v::proctable[pid].state, v::PR_RECEIVING);
    idle(3);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(v::send(pid, -123456789), v::OK);   // the receiver runs at once
    EXPECT_EQ(got, std::vector<int>{-123456789});
}

TEST_F(Mesg, OnePendingMessageAndForcesendReplacesIt) {
    int pid = v::create(receiver, 1024, 20, "r", 0);   // suspended: nobody takes it yet
    // A suspended process can still be sent to: the message stays in its entry until it runs and
    // calls receive.
    EXPECT_EQ(v::send(pid, 1), v::OK);
    EXPECT_EQ(v::send(pid, 2), v::SYSERR);
    EXPECT_EQ(v::isend(pid, 3), v::SYSERR);
    // The two refused sends left the first message in place; forcesend then overwrites it with 4,
    // which is all the receiver sees.
    EXPECT_EQ(v::proctable[pid].message, 1);
    EXPECT_EQ(v::forcesend(pid, 4), v::OK);
    v::resume(pid);
    EXPECT_EQ(got, std::vector<int>{4});
}

TEST_F(Mesg, IsendReadiesButDoesNotSwitch) {
    int pid = v::create(receiver, 1024, 20, "r", 0);
    v::resume(pid);
    EXPECT_EQ(v::isend(pid, 42), v::OK);
    // The receiver is ready and outranks the test, yet it has not run, because isend leaves the
    // switch to its caller.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(v::proctable[pid].state, v::PR_READY);
    {
        // The mask is held just for the call to resched; the braces end its life before the result
        // is checked.
        v::intmask m;
        v::resched();
    }
    EXPECT_EQ(got, std::vector<int>{42});
}

TEST_F(Mesg, BadTargetsAndRecvclear) {
    int freed = v::create(+[] { return v::OK; }, 1024, 20, "gone", 0);
    v::resume(freed);   // runs to its end at once
    ASSERT_EQ(v::proctable[freed].state, v::PR_FREE);
    // Two ids outside the table, the null process, and an entry whose process has ended.
    for (int pid : {-1, 0, v::NPROC, freed}) {
        EXPECT_EQ(v::send(pid, 1), v::SYSERR) << pid;
        EXPECT_EQ(v::forcesend(pid, 1), v::SYSERR) << pid;
        EXPECT_EQ(v::isend(pid, 1), v::SYSERR) << pid;
    }
    // The test body is the null process, which nobody can send to; give it a
    // message by hand to see recvclear take it.
    EXPECT_EQ(v::recvclear(), v::OK);
    // Both fields are set because the message counts as pending through hasmessage, which
    // recvclear must clear again.
    v::proctable[0].message = 77;
    v::proctable[0].hasmessage = 1;
    EXPECT_EQ(v::recvclear(), 77);
    EXPECT_EQ(v::proctable[0].hasmessage, 0);
    EXPECT_EQ(v::recvclear(), v::OK);
}

TEST_F(Mesg, RecvtimeoutWithoutASenderTimesOutOnTheTick) {
    int pid = v::create(timed_receiver, 1024, 20, "t", 1, 18);
    v::resume(pid);
    EXPECT_EQ(v::proctable[pid].state, v::PR_RECVTIME);
    // The wait began before any tick, so a limit of 18 ends on the 18th tick.
    EXPECT_EQ(ticks_until_done(pid, 100), 18);
    EXPECT_EQ(got, std::vector<int>{v::TIMEOUT});
}

TEST_F(Mesg, ASendEndsTheTimedWaitAtOnceAndLeavesTheSleepQueue) {
    int pid = v::create(timed_receiver, 1024, 20, "t", 1, 18);
    int later = v::create(timed_receiver, 1024, 20, "t2", 1, 30);
    v::resume(pid);
    v::resume(later);
    idle(5);
    EXPECT_EQ(v::send(pid, 99), v::OK);
    EXPECT_EQ(got, std::vector<int>{99});
    // The remaining sleeper keeps its own time: 30 ticks from its start.
    EXPECT_EQ(v::sleeptop, &v::queuetable[later].key);
    // 5 of the 30 ticks have passed, which leaves 25; taking out the earlier sleeper must not
    // shorten or stretch that.
    EXPECT_EQ(ticks_until_done(later, 100), 25);
    EXPECT_EQ(got, (std::vector<int>{99, v::TIMEOUT}));
    EXPECT_EQ(v::sleepnonempty, 0);
}

TEST_F(Mesg, RecvtimeoutTakesAPendingMessageWithoutWaiting) {
    int pid = v::create(timed_receiver, 1024, 20, "t", 1, 5);
    // The process has not been resumed yet, so the message is already waiting when it calls
    // recvtimeout.
    v::send(pid, 8);
    v::resume(pid);
    EXPECT_EQ(got, std::vector<int>{8});
    EXPECT_EQ(v::sleepnonempty, 0);
}

TEST_F(Mesg, RecvtimeoutRefusesBadTickCounts) {
    // The calls come from the null process itself, so they must be refused before any wait begins.
    // 32768 is one more than a signed 16-bit count can hold.
    for (int ticks : {0, -1, 32768})
        EXPECT_EQ(v::recvtimeout(ticks), v::SYSERR) << ticks;
    EXPECT_EQ(v::sleepnonempty, 0);
}
