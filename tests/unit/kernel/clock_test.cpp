// The clock, the sleep queue and the time of day.

#include <utility>
#include <vector>

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Kept by the test and not read from the kernel. The helpers raise it before each idle(1), so a
// process that wakes during that tick records the tick's own number.
int now = 0;                              // ticks the test has let pass
std::vector<std::pair<int, int>> woke;    // (tag, tick)

int sleeper(int ticks, int tag) {
    v::sleepticks(ticks);
    woke.push_back({tag, now});
    return v::OK;
}

int seconds_sleeper(int seconds) { return v::sleep(seconds); }

}  // namespace

class Clock : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        now = 0;
        woke.clear();
    }

    // Let ticks pass one by one until pid has ended; the ticks it took.
    static int ticks_until_done(int pid, int limit) {
        int n = 0;
        // The state is looked at before each tick, so a process that has already ended costs 0
        // ticks. A result equal to limit does not tell whether it ended on the last tick or still
        // runs; callers check the state themselves.
        while (v::proctable[pid].state != v::PR_FREE && n < limit) {
            ++now;
            idle(1);
            n++;
        }
        return n;
    }

    static void tick(int n) {
        for (int i = 0; i < n; i++) {
            ++now;
            idle(1);
        }
    }
};

TEST_F(Clock, TickFiguresCarryTheirFractionsExactly) {
    // A tick is about 5.4925 hundredths of a second. Three make 16.48, so the count is 16, where a
    // flat 5 per tick would give 15; 1200 make 6591, which is 65 whole seconds.
    struct {
        int ticks;
        std::uint32_t centis, tcp, seconds;
    } cases[] = {
        {1, 5, 0, 0},
        {3, 16, 15, 0},        // the third tick carries: tcpclock takes the value before it
        {1200, 6591, 6590, 65},       // the 1200th tick carries too
        {19663, 107999, 107998, 1080},
    };
    for (auto c : cases) {
        // Starts the kernel afresh, because the tick counters must begin at 0 for each row of the
        // table.
        TearDown();
        SetUp();
        // Only the growth of clocktime is compared, so its starting value does not matter.
        std::uint32_t t0 = v::clocktime;
        idle(c.ticks);
        EXPECT_EQ(v::tickcount, c.centis) << c.ticks;
        EXPECT_EQ(v::sysUpTime, c.centis) << c.ticks;
        EXPECT_EQ(v::tcpclock, c.tcp) << c.ticks;
        EXPECT_EQ(v::clocktime - t0, c.seconds) << c.ticks;
    }
}

TEST_F(Clock, SleepSecondsIsChunkedIntoSixteenBitDeltas) {
    // At about 18.2065 ticks a second, 59 seconds are 1074 ticks, rounded down. 2000 seconds would
    // be over 36000 ticks, too many for a signed 16-bit key, so they are slept as 1080 + 920
    // seconds: 19663 ticks, then 16749.
    struct {
        int seconds;
        std::vector<int> chunks;
    } cases[] = {{1, {18}}, {59, {1074}}, {1080, {19663}}, {2000, {19663, 16749}}};
    for (const auto &c : cases) {
        TearDown();
        SetUp();
        int pid = v::create(seconds_sleeper, 1024, 20, "s", 1, c.seconds);
        v::resume(pid);
        for (int chunk : c.chunks) {
            ASSERT_EQ(v::proctable[pid].state, v::PR_SLEEPING) << c.seconds;
            EXPECT_EQ(v::queuetable[pid].key, chunk) << c.seconds;
            // Stops one tick short to show that the process is still there. The idle(1) that
            // follows ends the chunk: the process either queues the next one, checked at the top
            // of the loop, or ends.
            EXPECT_EQ(ticks_until_done(pid, chunk - 1), chunk - 1);
            EXPECT_NE(v::proctable[pid].state, v::PR_FREE) << c.seconds;
            idle(1);
        }
        EXPECT_EQ(v::proctable[pid].state, v::PR_FREE) << c.seconds;
    }
}

TEST_F(Clock, SleepersDueOnTheSameTickWakeTogetherLaterSleeperFirst) {
    // All three have the same priority, so priority does not decide the order in which a and b
    // record the tick.
    v::resume(v::create(sleeper, 1024, 20, "a", 2, 5, 1));
    v::resume(v::create(sleeper, 1024, 20, "b", 2, 5, 2));
    v::resume(v::create(sleeper, 1024, 20, "c", 2, 7, 3));
    EXPECT_EQ(v::sleepnonempty, 1);
    // One tick more than the longest sleep, so that the flag is read after the queue has emptied.
    tick(8);
    EXPECT_EQ(woke, (std::vector<std::pair<int, int>>{{2, 5}, {1, 5}, {3, 7}}));
    EXPECT_EQ(v::sleepnonempty, 0);
}

TEST_F(Clock, CancelingTheFirstSleeperKeepsTheSecondOnTime) {
    int a = v::create(sleeper, 1024, 20, "a", 2, 5, 1);
    int b = v::create(sleeper, 1024, 20, "b", 2, 8, 2);
    v::resume(a);
    v::resume(b);
    // Each key holds the ticks after the sleeper in front: b is due at 8, which is 3 after a.
    EXPECT_EQ(v::queuetable[a].key, 5);
    EXPECT_EQ(v::queuetable[b].key, 3);
    {
        v::intmask m;
        EXPECT_EQ(v::sleepcancel(a), v::OK);
        // The cancelled sleeper's 5 ticks pass to the one behind it, 3 + 5 = 8; without that b
        // would wake 5 ticks early. sleeptop must move to b's key too, since it points at the
        // first sleeper's count.
        EXPECT_EQ(v::queuetable[b].key, 8);
        EXPECT_EQ(v::sleeptop, &v::queuetable[b].key);
        // The test makes a ready itself after taking it off the sleep queue; a then returns from
        // its sleep at tick 0.
        v::ready(a);
        v::resched();
    }
    EXPECT_EQ(woke, (std::vector<std::pair<int, int>>{{1, 0}}));
    tick(7);
    EXPECT_EQ(woke.size(), 1u);
    tick(1);
    EXPECT_EQ(woke, (std::vector<std::pair<int, int>>{{1, 0}, {2, 8}}));
    EXPECT_EQ(v::sleepcancel(b), v::SYSERR);   // no longer sleeping
    EXPECT_EQ(v::sleepcancel(0), v::SYSERR);
}

TEST_F(Clock, ZeroTicksReturnsAtOnceOrGivesWayToEqualPriority) {
    int q = v::create(+[] {
        woke.push_back({9, now});
        return v::OK;
    }, 1024, 20, "q", 0);
    int p = v::create(+[](int other) {
        {
            v::intmask m;
            v::ready(other);   // ready, not yet run
        }
        woke.push_back({1, now});
        // q is ready at the same priority, yet 2 follows 1 directly: a sleep of 0 does not give
        // way. The delay of 0 below does, so 9 comes before 3, with no tick passed.
        v::sleepticks(0);
        woke.push_back({2, now});
        v::delayticks(0);
        woke.push_back({3, now});
        return v::OK;
    }, 1024, 20, "p", 1, q);
    v::resume(p);
    EXPECT_EQ(woke, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {9, 0}, {3, 0}}));
}

TEST_F(Clock, BadDurationsAreRefused) {
    EXPECT_EQ(v::sleep(-1), v::SYSERR);
    EXPECT_EQ(v::sleepticks(-1), v::SYSERR);
    EXPECT_EQ(v::delayticks(-1), v::SYSERR);
    EXPECT_EQ(v::sleepticks(32768), v::SYSERR);   // no 16-bit delta holds it
    EXPECT_EQ(v::delayticks(32768), v::SYSERR);
    EXPECT_EQ(v::sleepticks(0), v::OK);
    // Neither the refused calls nor the sleep of 0 ticks left anything on the queue.
    EXPECT_EQ(v::sleepnonempty, 0);
}

TEST_F(Clock, CalendarTimeCountsTheLeapDayFromTheFirstOfMarch) {
    // The expected values are the seconds since 1970 for the date read as UTC, plus 18000, as for
    // a local clock five hours behind. For 1 March 1972 the days are 2 * 365 + 31 + 29 = 790.
    struct {
        pc::dosdate d;
        pc::dostime t;
        std::uint32_t want;
    } cases[] = {
        {{1970, 1, 1}, {0, 0, 0}, 18000},
        {{1972, 2, 29}, {0, 0, 0}, 789u * 86400 + 18000},   // leap day not yet counted
        {{1972, 3, 1}, {0, 0, 0}, 790u * 86400 + 18000},    // now it is
        {{1973, 3, 1}, {0, 0, 0}, 1155u * 86400 + 18000},   // 1973 has none
        {{1996, 5, 1}, {12, 34, 56}, 830954096u + 18000},   // 1996-05-01T12:34:56Z
        {{2024, 3, 1}, {23, 59, 59}, 1709337599u + 18000},  // 2024-03-01T23:59:59Z
    };
    for (auto c : cases)
        EXPECT_EQ(v::utime_of(c.d, c.t), c.want) << c.d.year << "-" << c.d.month << "-" << c.d.day;
}

TEST_F(Clock, TheTimeOfDayIsReadOnceAndThenKeptByTheTick) {
    pc::set_fixed_clock({1996, 3, 1}, {10, 0, 0});
    std::uint32_t u, t;
    EXPECT_EQ(v::getutime(&u), v::OK);
    EXPECT_EQ(u, v::utime_of({1996, 3, 1}, {10, 0, 0}));
    EXPECT_EQ(v::gettime(&t), v::OK);
    // gettime gives local time, so it lies the same 18000 seconds below getutime.
    EXPECT_EQ(t, u - 18000);
    pc::set_fixed_clock({1999, 1, 1}, {0, 0, 0});   // not read again in this run
    // 19663 ticks are 1080 whole seconds. Had the changed clock been read again, the result would
    // have jumped by years.
    idle(19663);
    EXPECT_EQ(v::getutime(&t), v::OK);
    EXPECT_EQ(t, u + 1080);
}
