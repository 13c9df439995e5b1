// Processor faults inside a process end the program with the system's own
// reports.  Each runs in a child program (a death test).

#include "harness.h"

using namespace vemotest;
namespace v = vemo;

namespace {

volatile int zero = 0;

// The sanitizer would report the division itself; the point here is the
// processor fault.
__attribute__((no_sanitize("integer-divide-by-zero"))) int divider() { return 10 / zero; }

int deep(int n) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(n);
    return n > 0 ? deep(n - 1) + frame[0] : 0;
}

int overflow() { return deep(1 << 20); }

}  // namespace

class Stops : public KernelTest {};

TEST_F(Stops, ADivideErrorIsTrapZeroWithTheProcessThatDivided) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int pid = v::create(divider, 1024, 20, "divider", 0);
            v::resume(pid);
        },
        ::testing::ExitedWithCode(0),
        "-- panic stop -- \npanic: trap type 0 \\(Divide by zero\\) \nprocess pid=[0-9]+ name=divider  ");
}

TEST_F(Stops, RunningOffTheStackStopsWithStackOverflow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int pid = v::create(overflow, 1024, 20, "deep", 0);
            v::resume(pid);
        },
        ::testing::ExitedWithCode(1), "-- panic stop \\(pid=[0-9]+\\) --\nstack overflow\n");
}
