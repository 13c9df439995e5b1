// BOOTP records: the request byte by byte, and replies good and hostile.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/bootpmsg.h"

using namespace vemo;

namespace {

// Checks the BOOTP code on byte arrays alone, with no network running. Requests are compared with
// fixed offsets; replies are built by replyfor() around this hardware address, then damaged one
// field at a time and given to bootpreply(). Headers from datagram() go through bootpdatagram(),
// which yields the message length or -1. The same transaction bytes, 47, 0, 0, 0, tie the request
// to the replies that are accepted.
const std::uint8_t MAC[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};

std::vector<std::uint8_t> replyfor(const std::uint8_t *mac, std::vector<std::uint8_t> vend) {
    std::vector<std::uint8_t> m(BOOTP_MSGLEN, 0);
    m[0] = 2;
    m[1] = 1;
    m[2] = 6;
    m[4] = 47;
    std::memcpy(m.data() + 28, mac, 6);
    const std::uint8_t yi[4] = {10, 77, 0, 2};
    std::memcpy(m.data() + 16, yi, 4);
    std::memcpy(m.data() + BOOTP_VENDOFF, vend.data(), vend.size());
    return m;
}

}  // namespace

TEST(Bootp, RequestLayout) {
    std::uint8_t m[BOOTP_MSGLEN];
    // A non-zero fill shows that the request sets its zero bytes itself and does not rely on a
    // cleared buffer.
    std::memset(m, 0xee, sizeof m);
    bootprequest(m, MAC);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 1);
    EXPECT_EQ(m[2], 6);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(m + 4, m + 8), (std::vector<std::uint8_t>{47, 0, 0, 0}));
    EXPECT_EQ(0, std::memcmp(m + 28, MAC, 6));
    // Four bytes of cookie, then options 1 (mask), 3 (router) and 6 (name server), each with
    // length 4 and an empty value: 4 + 3 * 6 = 22 bytes, and one zero after them.
    std::vector<std::uint8_t> vend(m + BOOTP_VENDOFF, m + BOOTP_VENDOFF + 23);
    EXPECT_EQ(vend, (std::vector<std::uint8_t>{99, 130, 83, 99, 1, 4, 0, 0, 0, 0, 3, 4, 0, 0, 0,
                                                0, 6, 4, 0, 0, 0, 0, 0}));
    for (int i = 8; i < 28; i++)
        EXPECT_EQ(m[i], 0) << i;
    for (int i = BOOTP_VENDOFF + 22; i < BOOTP_MSGLEN; i++)
        EXPECT_EQ(m[i], 0) << i;
}

TEST(Bootp, ReplyGivesAddressAndOptions) {
    auto r = replyfor(MAC, {99, 130, 83, 99, 0, 1, 4, 255, 255, 255, 0, 3, 4, 10, 77, 0, 1, 6, 4,
                            10, 77, 0, 1, 12, 2, 'h', 'i', 255, 1, 4, 9, 9, 9, 9});
    bootpinfo b;
    ASSERT_EQ(bootpreply(r.data(), static_cast<int>(r.size()), MAC, b), bootpstatus::ok);
    EXPECT_EQ(0, std::memcmp(b.yiaddr, "\x0a\x4d\x00\x02", 4));
    EXPECT_TRUE(b.hasmask && b.hasgateway && b.hasnamesrv);
    EXPECT_FALSE(b.hastimesrv);
    EXPECT_EQ(b.mask[2], 255);
    EXPECT_EQ(b.mask[3], 0);   // the option after the end mark is not read
    EXPECT_EQ(b.namesrv[3], 1);
}

TEST(Bootp, CookieAndEndOnlySetsTheAddress) {
    auto r = replyfor(MAC, {99, 130, 83, 99, 255});
    bootpinfo b;
    ASSERT_EQ(bootpreply(r.data(), static_cast<int>(r.size()), MAC, b), bootpstatus::ok);
    EXPECT_EQ(b.yiaddr[3], 2);
    EXPECT_FALSE(b.hasmask || b.hasgateway || b.hasnamesrv || b.hastimesrv);
}

TEST(Bootp, RefusalsAndWalksOffTheEnd) {
    const std::uint8_t other[6] = {0x52, 0x54, 0, 0, 0, 9};
    bootpinfo b;
    auto theirs = replyfor(other, {99, 130, 83, 99, 255});
    EXPECT_EQ(bootpreply(theirs.data(), BOOTP_MSGLEN, MAC, b), bootpstatus::notours);
    auto xid = replyfor(MAC, {99, 130, 83, 99, 255});
    xid[4] = 48;
    EXPECT_EQ(bootpreply(xid.data(), BOOTP_MSGLEN, MAC, b), bootpstatus::notours);
    auto cookie = replyfor(MAC, {99, 130, 83, 98, 255});
    EXPECT_EQ(bootpreply(cookie.data(), BOOTP_MSGLEN, MAC, b), bootpstatus::badcookie);
    // The cookie is wrong here as well, but with 3 of its 4 bytes received the answer is
    // truncated: the length is tested first.
    EXPECT_EQ(bootpreply(cookie.data(), BOOTP_VENDOFF + 3, MAC, b), bootpstatus::truncated);

    // An option whose length runs past the received bytes is not read.
    auto cut = replyfor(MAC, {99, 130, 83, 99, 1, 4, 255, 255});
    // Eight vendor bytes cover the cookie, the tag, the length 4 and two of the four mask bytes.
    // The option is dropped, yet the reply still counts.
    ASSERT_EQ(bootpreply(cut.data(), BOOTP_VENDOFF + 8, MAC, b), bootpstatus::ok);
    EXPECT_FALSE(b.hasmask);
    // ... nor one that runs past the 64-byte vendor area.
    std::vector<std::uint8_t> v = {99, 130, 83, 99};
    // Padding up to 62 puts the tag at 62 and the length at 63, so the value would start at 64,
    // the first byte outside the vendor area.
    while (v.size() < 62)
        v.push_back(0);
    v.push_back(1);
    v.push_back(4);
    auto edge = replyfor(MAC, v);
    // Six more bytes are really received, so it is the area's limit and not the received length
    // that must stop the walk.
    edge.resize(BOOTP_VENDOFF + 70, 7);
    ASSERT_EQ(bootpreply(edge.data(), static_cast<int>(edge.size()), MAC, b), bootpstatus::ok);
    EXPECT_FALSE(b.hasmask);
}

// Replies whose address or options no host can use.
TEST(Bootp, AddressesAndOptionsAHostCannotUse) {
    bootpinfo b;
    // Network 0, loopback, both ends of the multicast range 224 to 239, and 255; byte 16 is the
    // first of the offered address.
    for (std::uint8_t first : {0, 127, 224, 239, 255}) {
        auto r = replyfor(MAC, {99, 130, 83, 99, 255});
        r[16] = first;
        EXPECT_EQ(bootpreply(r.data(), BOOTP_MSGLEN, MAC, b), bootpstatus::badaddress) << int(first);
    }
    struct Case {
        const char *what;
        std::vector<std::uint8_t> option;
        bool bootpinfo::*has;
    } cases[] = {
        {"a mask with a hole", {1, 4, 255, 0, 255, 0}, &bootpinfo::hasmask},
        {"a mask of zeros", {1, 4, 0, 0, 0, 0}, &bootpinfo::hasmask},
        {"a mask of one bit below the top", {1, 4, 127, 255, 255, 0}, &bootpinfo::hasmask},
        {"router 0.0.0.0", {3, 4, 0, 0, 0, 0}, &bootpinfo::hasgateway},
        {"router 255.255.255.255", {3, 4, 255, 255, 255, 255}, &bootpinfo::hasgateway},
        {"name server 127.0.0.1", {6, 4, 127, 0, 0, 1}, &bootpinfo::hasnamesrv},
        {"time server 224.0.0.1", {4, 4, 224, 0, 0, 1}, &bootpinfo::hastimesrv},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> v = {99, 130, 83, 99};
        v.insert(v.end(), c.option.begin(), c.option.end());
        v.push_back(255);
        auto r = replyfor(MAC, v);
        ASSERT_EQ(bootpreply(r.data(), BOOTP_MSGLEN, MAC, b), bootpstatus::ok) << c.what;
        // The member pointer picks the flag that belongs to this case's option.
        EXPECT_FALSE(b.*c.has) << c.what;
        EXPECT_EQ(b.yiaddr[3], 2) << c.what;   // the address still holds
    }
    auto good = replyfor(MAC, {99, 130, 83, 99, 1, 4, 255, 255, 254, 0, 3, 4, 10, 77, 0, 1, 255});
    ASSERT_EQ(bootpreply(good.data(), BOOTP_MSGLEN, MAC, b), bootpstatus::ok);
    EXPECT_TRUE(b.hasmask && b.hasgateway);
}

namespace {

// A BOOTP reply as IP sees it: IP header, UDP header, message, then
// trailing bytes (Ethernet padding) that are not part of it.
std::vector<std::uint8_t> datagram(int msglen, int trailing = 0) {
    // Message and trailing bytes are 0xaa, so padding taken for message would not look like
    // harmless zeros.
    std::vector<std::uint8_t> d(28 + msglen + trailing, 0xaa);
    std::memset(d.data(), 0, 28);
    // Version 4 and a header of 5 words, 20 bytes; with 8 bytes of UDP header the message starts
    // at 28.
    d[0] = 0x45;
    // Lengths are stored high byte first: for a message of 240 the IP length is 268, stored as 1
    // and 12, and the UDP length is 248, stored as 0 and 248.
    d[2] = static_cast<std::uint8_t>((28 + msglen) >> 8);
    d[3] = static_cast<std::uint8_t>(28 + msglen);
    d[8] = 64;
    d[9] = 17;
    // Low bytes of the ports, from server port 67 to client port 68; the high bytes are already
    // zero.
    d[21] = 67;
    d[23] = 68;
    d[24] = static_cast<std::uint8_t>((8 + msglen) >> 8);
    d[25] = static_cast<std::uint8_t>(8 + msglen);
    return d;
}

}  // namespace

TEST(Bootp, TheDatagramAroundTheReply) {
    auto good = datagram(BOOTP_MSGLEN, 18);
    EXPECT_EQ(bootpdatagram(good.data(), static_cast<int>(good.size())), BOOTP_MSGLEN);
    auto shortmsg = datagram(240);
    EXPECT_EQ(bootpdatagram(shortmsg.data(), static_cast<int>(shortmsg.size())), 240)
        << "the UDP length, not the frame, says where the message ends";
    struct Case {
        const char *what;
        int at;
        std::uint8_t value;
    } cases[] = {
        {"IP version 6", 0, 0x65},
        {"IP options (header of 24 bytes)", 0, 0x46},
        {"TCP", 9, 6},
        {"IP length past the frame", 2, 0x02},
        {"IP length below the headers", 3, 20},
        {"more fragments", 6, 0x20},
        {"a fragment offset", 7, 0x01},
        {"from port 68", 21, 68},
        {"to port 67", 23, 67},
        {"UDP length below its header", 25, 7},
        {"UDP length past the IP length", 24, 0x02},
    };
    for (const Case &c : cases) {
        auto d = datagram(BOOTP_MSGLEN);
        // These cases set a low byte, so the high byte must be cleared for the length to be really
        // 20, or 7 for UDP below.
        if (c.at == 3)
            d[2] = 0;
        if (c.at == 25)
            d[24] = 0;
        d[static_cast<std::size_t>(c.at)] = c.value;
        EXPECT_EQ(bootpdatagram(d.data(), static_cast<int>(d.size())), -1) << c.what;
    }
    auto d = datagram(BOOTP_MSGLEN);
    // 0x40 sits in the same byte as the more-fragments bit 0x20, so the two must be told apart.
    d[6] = 0x40;   // don't fragment: a whole datagram
    EXPECT_EQ(bootpdatagram(d.data(), static_cast<int>(d.size())), BOOTP_MSGLEN);
    // One byte less than the two headers together.
    EXPECT_EQ(bootpdatagram(d.data(), 27), -1);
    EXPECT_EQ(bootpdatagram(d.data(), 300), -1) << "cut short of its IP length";
}
