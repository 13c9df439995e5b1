// core_test.cpp - the compact kernel's own rules that no session shows:
// semwait's result, the order create takes its resources in, the 'P'
// conversion, and the trap's report.

#include <gtest/gtest.h>

#include <string>

#include "dev/print.h"
#include "kernelboot.h"
#include "text/fmt.h"

namespace v = vemo;
using vemo::sprint;

namespace {

// Runs every test on a kernel booted in SetUp; TearDown then restores the vectors and releases the
// memory between disable and enable, so one test's leftovers do not reach the next. The tests call
// the kernel directly and judge it by return values, by free memory and by waitresult.
class Core : public ::testing::Test {
protected:
    void SetUp() override { vemotest::boot_kernel(); }
    void TearDown() override {
        v::disable();
        v::restorevectors();
        v::memrelease();
        v::sysrunning = 0;
        v::enable();
    }
};

// The process bodies are capture-free lambdas turned into plain function pointers, so a result has
// to leave them through a global.
int waitresult = 0;

TEST_F(Core, SemwaitIsOkForAWaiterReleasedByDeleteOrReset) {
    for (bool del : {true, false}) {
        int sem = v::semcreate(0);
        // Still finding 99 after resume proves that semwait has not returned yet.
        waitresult = 99;
        int pid = v::create(+[](int s) { return waitresult = v::semwait(s); }, 1024, 20, "waiter", 1,
                            sem);
        v::resume(pid);   // runs at once and blocks
        EXPECT_EQ(waitresult, 99);
        if (del)
            EXPECT_EQ(v::semdelete(sem), 1);
        else
            EXPECT_EQ(v::semreset(sem, 0), 1);
        EXPECT_EQ(waitresult, v::OK) << (del ? "semdelete" : "semreset");
        if (!del)
            v::semdelete(sem);
    }
}

TEST_F(Core, CreateWithTheTableFullGivesTheStackBack) {
    int made = 0;
    while (v::create(+[] {
               for (;;)
                   v::receive();
               return 0;
           }, 1024, 20, "filler", 0) != v::SYSERR)
        made++;
    // Without at least one filler, the comparison below would say nothing about a full table.
    ASSERT_GT(made, 0);
    std::uint32_t before = v::memcheck();
    EXPECT_EQ(v::create(+[] { return 0; }, 4096, 20, "extra", 0), v::SYSERR);
    EXPECT_EQ(v::memcheck(), before);
}

TEST_F(Core, FarPointerConversion) {
    char buf[32];
    sprint(buf, "%P", std::uint32_t(0x12340010));
    EXPECT_STREQ(buf, "1234:0010");
    // The trailing 7 shows that %P consumes its whole 32-bit argument and leaves %d the right one.
    sprint(buf, "[%P] %d", std::uint32_t(0x0000ffff), 7);
    EXPECT_STREQ(buf, "[0000:ffff] 7");
}

volatile int zero = 0;

// The sanitizer would report the division itself; the point here is the
// processor fault.
__attribute__((no_sanitize("integer-divide-by-zero"))) int divider() { return 10 / zero; }

// The compact trap report: the registers with ds and es, cs:ip and ss:sp,
// the six stack words by far address, the count line, exit status 0.
TEST_F(Core, ATrapReportsFarAddressesAndTheProcessesLeft) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int pid = v::create(divider, 1024, 20, "divider", 0);
            v::resume(pid);
        },
        ::testing::ExitedWithCode(0),
        "\n-- panic stop -- \npanic: trap type 0 \\(Divide by zero\\) \n"
        "process pid=[0-9]+ name=divider +\n"
        "state: ax=[0-9a-f]{4} bx=[0-9a-f]{4} cx=[0-9a-f]{4} dx=[0-9a-f]{4} si=[0-9a-f]{4} "
        "di=[0-9a-f]{4} bp=[0-9a-f]{4} ds=[0-9a-f]{4} es=[0-9a-f]{4}\n"
        "       flags=[0-9a-f]{4}              cs:ip=[0-9a-f]{4}:[0-9a-f]{4}         "
        "ss:sp=[0-9a-f]{4}:[0-9a-f]{4} \n\n"
        "stack dump:   Far addr    Value\n"
        "(              [0-9a-f]{4}:[0-9a-f]{4} -> [0-9a-f]{4} \n){6}"
        "\nK2T terminated with [0-9]+ processes active \n");
}

}  // namespace
