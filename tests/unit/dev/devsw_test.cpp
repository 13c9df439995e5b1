// The device switch: bad numbers, the null device, descriptors.

#include "kernel/harness.h"

using namespace vemotest;
namespace v = vemo;

class DevSwitch : public KernelTest {};

TEST_F(DevSwitch, BadDeviceNumbersAreRefused) {
    char buf[4];
    EXPECT_EQ(v::read(v::NDEVS, buf, 4), v::SYSERR);
    EXPECT_EQ(v::write(-1, buf, 4), v::SYSERR);
    EXPECT_EQ(v::open(v::NDEVS, nullptr, 0), v::SYSERR);
    EXPECT_EQ(v::close(-1), v::SYSERR);
    EXPECT_EQ(v::getc(100), v::SYSERR);
    EXPECT_EQ(v::control(v::NDEVS, 3), v::SYSERR);
}

TEST_F(DevSwitch, TheNullDevice) {
    int null = v::getdev("null");
    EXPECT_EQ(null, 19);
    char buf[64] = {};
    EXPECT_EQ(v::open(null, nullptr, 0), null);
    EXPECT_EQ(v::getc(null), v::EOF);
    EXPECT_EQ(v::write(null, buf, 57), 57);
    EXPECT_EQ(v::read(null, buf, 10), 0);
    EXPECT_EQ(v::putc(null, 'x'), v::OK);
    EXPECT_EQ(v::seek(null, 5), v::OK);
    EXPECT_EQ(v::close(null), v::OK);
}

TEST_F(DevSwitch, GetdevFindsTheFirstEntryByName) {
    EXPECT_EQ(v::getdev("pipe"), 57);
    EXPECT_EQ(v::getdev("tty"), 0);
    EXPECT_EQ(v::getdev("stdout"), 10);
    EXPECT_EQ(v::getdev(""), 1);
    EXPECT_EQ(v::getdev("nosuch"), v::SYSERR);
}

namespace {

int result[8];

// In a process: bind every descriptor to the null device, then ask for
// one more.
int fill_descriptors() {
    for (int k = 0; k < v::NDESC; k++)
        v::setstdio(v::getpid(), v::stdiodev[k], v::NULLDEV);
    // With every slot bound, the device given is closed again: ec0 is
    // counted, so its count shows it.
    int ec0 = v::open(v::getdev("ec0"), nullptr, 0);
    result[0] = v::fdalloc(ec0);
    result[7] = v::devtable[ec0].refct;
    v::setstdio(v::getpid(), v::STDIN, -1);   // frees slot 0
    result[1] = v::fdalloc(v::NULLDEV);       // gets slot 0 back
    result[2] = v::getstdio(v::getpid(), v::STDIN);
    result[3] = v::close(v::STDIN);
    result[4] = v::close(v::STDIN);           // now empty
    result[5] = v::getstdio(0, v::STDIN);     // the null process is refused
    result[6] = v::getstdio(v::getpid(), v::NULLDEV);  // not a descriptor device
    return v::OK;
}

}  // namespace

TEST_F(DevSwitch, DescriptorSlots) {
    v::resume(v::create(fill_descriptors, 1024, 20, "fd", 0));
    EXPECT_EQ(result[0], v::SYSERR);
    EXPECT_EQ(result[7], 0);
    EXPECT_EQ(result[1], v::STDIN);
    EXPECT_EQ(result[2], 19);
    EXPECT_EQ(result[3], v::OK);
    EXPECT_EQ(result[4], v::SYSERR);
    EXPECT_EQ(result[5], v::SYSERR);
    EXPECT_EQ(result[6], v::SYSERR);
}

TEST_F(DevSwitch, ACountedDeviceIsSharedByAnOpenWithoutAName) {
    // ec0 is counted and its open returns itself.
    int ec0 = v::getdev("ec0");
    EXPECT_EQ(v::open(ec0, nullptr, 0), ec0);
    EXPECT_EQ(v::devtable[ec0].refct, 1);
    EXPECT_EQ(v::open(ec0, nullptr, 0), ec0);
    EXPECT_EQ(v::devtable[ec0].refct, 2);
    EXPECT_EQ(v::open(ec0, "name", 0), v::SYSERR);
    EXPECT_EQ(v::devtable[ec0].refct, 2);
    EXPECT_EQ(v::close(ec0), v::OK);
    EXPECT_EQ(v::devtable[ec0].refct, 1);
    EXPECT_EQ(v::close(ec0), v::OK);
    EXPECT_EQ(v::devtable[ec0].refct, 0);
}
