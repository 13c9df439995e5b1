// core_test.cpp - the compact kernel's own rules that no session shows:
// semwait's result, the order create takes its resources in, and the 'P'
// conversion.

#include <gtest/gtest.h>

#include <string>

#include "dev/print.h"
#include "kernelboot.h"
#include "text/fmt.h"

namespace v = vemo;
using vemo::sprint;

namespace {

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

int waitresult = 0;

TEST_F(Core, SemwaitIsOkForAWaiterReleasedByDeleteOrReset) {
    for (bool del : {true, false}) {
        int sem = v::semcreate(0);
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
    ASSERT_GT(made, 0);
    std::uint32_t before = v::memcheck();
    EXPECT_EQ(v::create(+[] { return 0; }, 4096, 20, "extra", 0), v::SYSERR);
    EXPECT_EQ(v::memcheck(), before);
}

TEST_F(Core, FarPointerConversion) {
    char buf[32];
    sprint(buf, "%P", std::uint32_t(0x12340010));
    EXPECT_STREQ(buf, "1234:0010");
    sprint(buf, "[%P] %d", std::uint32_t(0x0000ffff), 7);
    EXPECT_STREQ(buf, "[0000:ffff] 7");
}

}  // namespace
