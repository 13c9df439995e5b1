// The host back ends against real wires, without the protocol stack: a TAP
// device whose Linux side answers ARP, and a vde_switch joining two links.
// Run by test_link.py, which makes the namespace, the device and the switch
// and names them in VEMO_TAP and VEMO_VDE; without them each test skips.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frames.h"
#include "platform/net/link.h"

namespace {

using namespace frames;

const mac ME{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const ip4 ME_IP{10, 77, 0, 2}, LINUX_IP{10, 77, 0, 1};

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::unique_ptr<pc::net::link> open_link(const std::string &net, collector &sink) {
    std::string err;
    auto l = pc::net::make_link(net, err);
    EXPECT_TRUE(l) << err;
    if (l && !l->start(sink, err)) {
        ADD_FAILURE() << net << ": " << err;
        l.reset();
    }
    return l;
}

TEST(Tap, LinuxAnswersOurArpRequest) {
    std::string tap = env("VEMO_TAP");
    if (tap.empty())
        GTEST_SKIP() << "VEMO_TAP names no device";
    collector wire;
    auto l = open_link("tap:" + tap, wire);
    ASSERT_TRUE(l);
    bytes req = arp_request(ME, ME_IP, LINUX_IP);
    bytes r;
    // The device may still be settling: ask a few times, as a stack would.
    for (int i = 0; i < 5 && !r.size(); i++) {
        l->send(req.data(), req.size());
        wire.wait_for(
            [](const bytes &f) { return is_arp(f, 2) && arp_spa(f) == LINUX_IP; }, 1000, &r);
    }
    ASSERT_FALSE(r.empty()) << "no ARP reply from " << tap;
    EXPECT_EQ((get<6>(r, 0)), ME);
    EXPECT_EQ((get<6>(r, 32)), ME);
    EXPECT_EQ(arp_tpa(r), ME_IP);
    EXPECT_EQ(l->tx_drops(), 0u);
    l->stop();
    l->stop();
}

TEST(Tap, ADeviceTakesOneProcessOnly) {
    std::string tap = env("VEMO_TAP");
    if (tap.empty())
        GTEST_SKIP() << "VEMO_TAP names no device";
    collector a, b;
    auto first = open_link("tap:" + tap, a);
    ASSERT_TRUE(first);
    std::string err;
    auto second = pc::net::make_link("tap:" + tap, err);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->start(b, err));
    EXPECT_NE(err.find(tap), std::string::npos) << err;
    first->stop();
    // Once released the device opens again.
    EXPECT_TRUE(second->start(b, err)) << err;
    second->stop();
}

TEST(Vde, TwoLinksOnOneSwitchExchangeFrames) {
    std::string dir = env("VEMO_VDE");
    if (dir.empty())
        GTEST_SKIP() << "VEMO_VDE names no switch";
    collector wa, wb;
    auto a = open_link("vde:" + dir, wa);
    auto b = open_link("vde:" + dir, wb);
    ASSERT_TRUE(a && b);
    const mac MA{0x52, 0x54, 0x00, 0, 0, 0xa}, MB{0x52, 0x54, 0x00, 0, 0, 0xb};
    bytes hello = ether(BCAST, MA, 0x88b5);
    hello.resize(60, 0x5a);
    a->send(hello.data(), hello.size());
    bytes got;
    ASSERT_TRUE(wb.wait_for([&](const bytes &f) { return f == hello; }, 3000, &got));
    // The switch has learnt MA: B's answer goes to A alone, full size.
    bytes answer = ether(MA, MB, 0x88b5);
    answer.resize(1514, 0xa5);
    b->send(answer.data(), answer.size());
    ASSERT_TRUE(wa.wait_for([&](const bytes &f) { return f == answer; }, 3000));
    a->stop();
    b->stop();
}

TEST(Vde, ADirectoryWithoutASwitchFailsTheStart) {
    collector w;
    std::string err;
    auto l = pc::net::make_link("vde:/nonexistent/vemo-switch", err);
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->start(w, err));
    EXPECT_NE(err.find("/nonexistent/vemo-switch"), std::string::npos) << err;
    l->stop();
}

}  // namespace
