// intr_test.cpp - the virtual interrupt controller: one pending mark per
// vector, counted ticks, and an entry that does not nest however fast a host
// thread raises.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "kernelboot.h"
#include "platform/host.h"

namespace {

constexpr int VEC = 0x71;   // a vector nothing else takes

std::atomic<int> g_calls{0};
std::atomic<std::uintptr_t> g_lowest{UINTPTR_MAX}, g_highest{0};

void counter(std::uintptr_t, const pc::intframe &) { g_calls++; }

// Where on the stack the routine runs: nested entries run ever deeper.
__attribute__((noinline)) void stackwatch(std::uintptr_t, const pc::intframe &) {
    volatile char here = 0;
    auto a = reinterpret_cast<std::uintptr_t>(&here);
    if (a < g_lowest)
        g_lowest = a;
    if (a > g_highest)
        g_highest = a;
    g_calls++;
}

struct Intr : ::testing::Test {
    pc::ivec saved{};
    void SetUp() override {
        vemotest::boot_platform();
        saved = pc::getvect(VEC);
        g_calls = 0;
    }
    void TearDown() override { pc::setvect(VEC, saved); }
};

TEST_F(Intr, RaisesWhileMaskedLeaveOneMark) {
    pc::setvect(VEC, {counter, 0});
    pc::psw_t ps = pc::cli();
    for (int i = 0; i < 5; i++)
        pc::raise(VEC);
    EXPECT_EQ(g_calls.load(), 0);
    pc::setpsw(ps | pc::PSW_IF);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_FALSE(pc::host::any_pending());
    pc::setpsw(ps);
}

TEST_F(Intr, TicksCountEachOccurrence) {
    pc::ivec timer = pc::getvect(pc::VEC_TIMER);
    pc::psw_t ps = pc::cli();
    pc::setvect(pc::VEC_TIMER, {counter, 0});
    for (int i = 0; i < 3; i++)
        pc::raise(pc::VEC_TIMER);
    pc::setpsw(ps | pc::PSW_IF);
    pc::cli();
    pc::setvect(pc::VEC_TIMER, timer);
    pc::setpsw(ps);
    EXPECT_EQ(g_calls.load(), 3);
}

// A host thread raising as fast as it can: every entry runs at about the
// same depth of the interrupted stack (the old delivery nested a signal
// frame for each raise that landed as an entry was returning, until the
// stack overflowed), and far fewer entries run than raises were made.
TEST_F(Intr, FloodOfRaisesNeitherNestsNorRunsPerRaise) {
    g_lowest = UINTPTR_MAX;
    g_highest = 0;
    pc::setvect(VEC, {stackwatch, 0});
    constexpr int RAISES = 300000;
    std::atomic<bool> done{false};
    std::thread t([&] {
        for (int i = 0; i < RAISES; i++)
            pc::raise(VEC);
        done = true;
    });
    // Spin without a kernel call: only the signal delivers.
    while (!done.load())
        ;
    t.join();
    pc::psw_t ps = pc::getpsw();
    pc::setpsw(ps | pc::PSW_IF);   // whatever the last raise left
    ASSERT_GT(g_calls.load(), 0);
    EXPECT_LT(g_calls.load(), RAISES);
    EXPECT_LT(g_highest - g_lowest, 16u * 1024) << "entries nested";
}

}  // namespace
