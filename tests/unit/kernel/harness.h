// harness.h - a fresh kernel for each test, in virtual time.
//
// The test body runs as the null process (pid 0) on the test program's own
// stack.  Time passes only when the test lets it: idle(n) lets n ticks go by
// with the system idle, and each resume or signal the test makes switches
// at once to any process that outranks the null process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernelboot.h"

namespace vemo {
extern bool panicexits;
extern std::int16_t nintslots;
}

namespace vemotest {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        boot_platform();
        vemo::panicexits = false;
        keeper = boot_kernel();
        pc::take_output();
        lockreports = vemo::lockreports;
    }

    int keeper = 0;
    std::uint32_t lockreports = 0;

    void TearDown() override {
        // A process that waited on a mutex for ever fails the test.
        EXPECT_EQ(vemo::lockreports, lockreports) << "the lock check found a deadlock";
        vemo::disable();
        vemo::restorevectors();
        vemo::memrelease();
        vemo::sysrunning = 0;
        vemo::enable();
        pc::take_output();
    }

    // Let n clock ticks pass with the null process idle.
    static void idle(int n = 1) {
        for (int i = 0; i < n; i++)
            pc::vticks(1);
    }

    // Whatever kprint wrote since the last call.
    static std::string output() { return pc::take_output(); }
};

}  // namespace vemotest
