// Processor faults inside a process end the program with the system's own
// reports.  Each runs in a child program (a death test).

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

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

namespace {

volatile int *nowhere = nullptr;

// The sanitizer would report the store itself; the point is the fault.
__attribute__((no_sanitize("null"))) int writer_to_nowhere() {
    *nowhere = 1;
    return v::OK;
}

}  // namespace

// The report and the halt run as ordinary code once the fault handler has
// left, so what they use (here: memory, a lock and a timed wait, as the
// output path does) works; and a halt that cannot finish still ends the
// program, with the fault's line on standard error.
TEST_F(Stops, AFaultsHaltRunsOutsideTheSignalHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pc::set_fault_hooks(nullptr, +[](int, const pc::intframe &) {
                // The fault handler runs on the alternate signal stack.
                stack_t ss{};
                if (sigaltstack(nullptr, &ss) != 0 || (ss.ss_flags & SS_ONSTACK))
                    _exit(3);
                std::string *s = new std::string(4096, 'x');
                std::fprintf(stderr, "hook ran %zu\n", s->size());
                delete s;
                pc::dos_exit(0);
            });
            int pid = v::create(writer_to_nowhere, 1024, 20, "nowhere", 0);
            v::resume(pid);
        },
        ::testing::ExitedWithCode(0), "hook ran 4096");
}

TEST_F(Stops, AHaltThatHangsStillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pc::set_fault_hooks(nullptr, +[](int, const pc::intframe &) {
                for (;;)
                    pause();
            });
            int pid = v::create(writer_to_nowhere, 1024, 20, "nowhere", 0);
            v::resume(pid);
        },
        ::testing::ExitedWithCode(1), "Unrecoverable processor fault");
}
