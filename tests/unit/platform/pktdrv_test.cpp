// pktdrv_test.cpp - the packet driver over the in-memory wire: handles per
// Ethernet type, the two-step up-call, the bounds of a frame and of the
// receive ring.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernelboot.h"
#include "platform/host.h"
#include "platform/net/memwire.h"
#include "platform/pktdrv.h"
#include "platform/pktdrv_host.h"

namespace {

// Injects frames into an in-memory wire and watches what the driver hands up. Frames wait in the
// receive ring until the interrupt can run; the driver then calls receiver twice for each frame it
// delivers, first for a buffer, then to report the frame in it. Tests read g_seen for deliveries,
// and compare pkt_figures before and after rather than rely on counters starting at zero.
constexpr int VEC = 0x65;

struct seen {
    int handle;
    int len;
    std::vector<std::uint8_t> data;
};
std::vector<seen> g_seen;
// One buffer is enough, because receiver copies each frame out before the next is asked for; 1600
// covers the longest frame, 1514.
std::uint8_t g_buf[1600];
bool g_refuse = false;
int g_asks = 0;

// Flag 0 asks for a buffer, and a null answer refuses the frame. Otherwise the frame is already in
// g_buf and the return value has no use.
void *receiver(int handle, int flag, int len) {
    if (flag == 0) {
        g_asks++;
        return g_refuse ? nullptr : g_buf;
    }
    g_seen.push_back({handle, len, std::vector<std::uint8_t>(g_buf, g_buf + len)});
    return nullptr;
}

// The type goes in big-endian after two 6-byte addresses; a frame under 14 bytes has no room for
// it. The fill value lets a test tell its frames apart.
std::vector<std::uint8_t> frame(std::uint16_t type, std::size_t len, std::uint8_t fill = 0xaa) {
    std::vector<std::uint8_t> f(len, fill);
    if (len >= 14) {
        f[12] = static_cast<std::uint8_t>(type >> 8);
        f[13] = static_cast<std::uint8_t>(type);
    }
    return f;
}

// Serve the receive interrupt: open the mask once.
void serve() { pc::setpsw(pc::getpsw() | pc::PSW_IF); }

class PktDrv : public ::testing::Test {
protected:
    void SetUp() override {
        vemotest::boot_platform();
        pc::memwire::install();
        g_seen.clear();
        g_refuse = false;
        g_asks = 0;
    }
    int access(std::uint16_t type) {
        // The driver takes the type as bytes in wire order: 0x0806 becomes 08 06.
        std::uint8_t t[2] = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
        int h = -1;
        EXPECT_EQ(pc::pkt_access_type(VEC, pc::PKT_CLASS_ETHERNET, pc::PKT_TYPE_ANY, 0, t, 2,
                                      receiver, h),
                  0);
        return h;
    }
};

TEST_F(PktDrv, PresentOnlyAtItsVector) {
    EXPECT_TRUE(pc::pkt_present(VEC));
    EXPECT_FALSE(pc::pkt_present(0x60));
}

TEST_F(PktDrv, FramesGoToTheHandleOfTheirType) {
    int hip = access(0x0800), harp = access(0x0806);
    ASSERT_NE(hip, harp);
    std::uint8_t t[2] = {0x08, 0x00};
    int dup = -1;
    EXPECT_EQ(pc::pkt_access_type(VEC, 1, 0xffff, 0, t, 2, receiver, dup), pc::PKE_TYPE_INUSE);
    EXPECT_EQ(dup, pc::PKT_ILLEGAL_HANDLE);
    // The type is the one already in use, yet the answer is about the class: that is checked
    // first.
    EXPECT_EQ(pc::pkt_access_type(VEC, 2, 0xffff, 0, t, 2, receiver, dup), pc::PKE_NO_CLASS);

    auto before = pc::pkt_figures();
    pc::memwire::inject(frame(0x0806, 60, 1));
    pc::memwire::inject(frame(0x0800, 1514, 2));
    pc::memwire::inject(frame(0x86dd, 80, 3));   // nobody took this type
    serve();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].handle, harp);
    EXPECT_EQ(g_seen[0].len, 60);
    EXPECT_EQ(g_seen[0].data[20], 1);
    EXPECT_EQ(g_seen[1].handle, hip);
    EXPECT_EQ(g_seen[1].len, 1514);
    EXPECT_EQ(pc::pkt_figures().rx_no_taker - before.rx_no_taker, 1u);

    EXPECT_EQ(pc::pkt_release_type(VEC, harp), 0);
    EXPECT_EQ(pc::pkt_release_type(VEC, harp), pc::PKE_BAD_HANDLE);
    // With its handle released, this type has no taker, so g_seen stays at two.
    pc::memwire::inject(frame(0x0806, 60));
    serve();
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(PktDrv, RuntsAndGiantsNeverReachTheSystem) {
    access(0x0800);
    auto before = pc::pkt_figures();
    // 13 bytes is one short of an Ethernet header and 1515 one over the largest frame; 14, a
    // header with no data, still passes.
    pc::memwire::inject(frame(0x0800, 13));
    pc::memwire::inject(frame(0x0800, 1515));
    pc::memwire::inject(frame(0x0800, 14));
    serve();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].len, 14);
    EXPECT_EQ(pc::pkt_figures().rx_bad - before.rx_bad, 2u);
}

TEST_F(PktDrv, RefusedBufferDropsTheFrameWithoutTheSecondStep) {
    access(0x0800);
    g_refuse = true;
    pc::memwire::inject(frame(0x0800, 100));
    serve();
    // Asked once and not again: a refused frame is not retried.
    EXPECT_EQ(g_asks, 1);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(PktDrv, FullRingDropsAndCounts) {
    access(0x0800);
    auto before = pc::pkt_figures();
    pc::psw_t ps = pc::cli();   // the interrupt cannot run: the ring fills
    for (int i = 0; i < 70; i++)
        pc::memwire::inject(frame(0x0800, 60, static_cast<std::uint8_t>(i)));
    pc::setpsw(ps);
    // One entry hands up a bounded share and holds the interrupt back: the
    // rest waits, whatever comes, until the card is rearmed (the idle wait,
    // a tick).
    EXPECT_EQ(g_seen.size(), static_cast<std::size_t>(pc::PKT_RXBUDGET));
    serve();
    // Opening the mask again brings nothing more, because the driver itself is holding back.
    EXPECT_EQ(g_seen.size(), static_cast<std::size_t>(pc::PKT_RXBUDGET));
    // Bounded, so a driver that stops delivering fails the check below instead of looping. At one
    // share a round, the budget must be at least 8 for 64 frames to arrive.
    for (int i = 0; i < 8 && g_seen.size() < 64; i++) {
        pc::host::pkt_rearm();
        serve();
    }
    EXPECT_EQ(g_seen.size(), 64u);
    // Frame 63 is the last one up, so the ring kept the oldest 64 and dropped the newcomers, 64 to
    // 69.
    EXPECT_EQ(g_seen.back().data[20], 63);
    EXPECT_EQ(pc::pkt_figures().rx_ring_drops - before.rx_ring_drops, 6u);
}

TEST_F(PktDrv, SendAndAddress) {
    int h = access(0x0806);
    auto f = frame(0x0806, 60, 7);
    EXPECT_EQ(pc::pkt_send(VEC, f.data(), 60), 0);
    EXPECT_EQ(pc::pkt_send(VEC, f.data(), 1515), pc::PKE_CANT_SEND);
    pc::memwire::frame out;
    ASSERT_TRUE(pc::memwire::take(out));
    EXPECT_EQ(out, f);
    // The oversized frame was refused before it reached the wire.
    EXPECT_FALSE(pc::memwire::take(out));

    std::uint8_t mac[6];
    ASSERT_EQ(pc::pkt_get_address(VEC, h, mac, 6), 0);
    const std::uint8_t dflt[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    EXPECT_EQ(std::memcmp(mac, dflt, 6), 0);
    EXPECT_EQ(pc::pkt_get_address(VEC, h, mac, 5), pc::PKE_NO_SPACE);
}

TEST(PktDrvAddress, TheSettingAndItsMalformedForms) {
    vemotest::boot_platform();
    struct {
        const char *text;
        std::uint8_t want5;
    } cases[] = {{"52:54:00:12:34:57", 0x57}, {"02-00-00-00-00-0a", 0x0a},
                 {"52:54:00:12:34", 0x56},    {"52:54:00:12:34:567", 0x56},
                 {"zz:54:00:12:34:57", 0x56}, {"52:54:00:12:34:57:", 0x56}};
    // A malformed text yields the default address, whose last byte is 0x56. The well-formed ones
    // end differently, so that byte alone tells whether the setting was taken.
    for (auto &c : cases) {
        pc::set_setting("ethernet address", c.text);
        std::uint8_t mac[6];
        pc::station_address(mac);
        EXPECT_EQ(mac[5], c.want5) << c.text;
    }
    // The setting outlives this test, and SendAndAddress expects the default.
    pc::set_setting("ethernet address", "52:54:00:12:34:56");
}

}  // namespace
