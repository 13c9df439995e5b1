// BOOTP records: the request byte by byte, and replies good and hostile.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/bootpmsg.h"

using namespace vemo;

namespace {

// Checks the BOOTP request builder and reply parser on plain byte arrays, with no network
// involved. Replies start from one well-formed record, and each test changes the vendor area, a
// single field or the received length to see which status the parser gives. This hardware address
// is the station's own in both directions.
const std::uint8_t MAC[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};

// Passing another mac makes a reply meant for a different station. vend is copied whole, so it
// must fit between BOOTP_VENDOFF and the end of the record.
std::vector<std::uint8_t> replyfor(const std::uint8_t *mac, std::vector<std::uint8_t> vend) {
    std::vector<std::uint8_t> m(BOOTP_MSGLEN, 0);
    m[0] = 2;
    m[1] = 1;
    m[2] = 6;
    // First byte of the transaction id, the same 47 that bootprequest writes; a reply with another
    // id is not ours.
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
    // Filling with a nonzero byte first exposes any field the builder leaves unwritten.
    std::memset(m, 0xee, sizeof m);
    bootprequest(m, MAC);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 1);
    EXPECT_EQ(m[2], 6);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(m + 4, m + 8), (std::vector<std::uint8_t>{47, 0, 0, 0}));
    EXPECT_EQ(0, std::memcmp(m + 28, MAC, 6));
    std::vector<std::uint8_t> vend(m + BOOTP_VENDOFF, m + BOOTP_VENDOFF + 23);
    // Four cookie bytes, then options 1, 3 and 6 with four zero bytes each: 4 + 3 * 6 = 22, and
    // the 23rd byte is already padding.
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
    // Only three of the four cookie bytes count as received, so the length is judged before the
    // wrong fourth byte.
    EXPECT_EQ(bootpreply(cookie.data(), BOOTP_VENDOFF + 3, MAC, b), bootpstatus::truncated);

    // An option whose length runs past the received bytes is not read.
    auto cut = replyfor(MAC, {99, 130, 83, 99, 1, 4, 255, 255});
    // Eight bytes cover the cookie, the option's code and length, and two of its four value bytes.
    // The reply still counts as ok, only without a mask.
    ASSERT_EQ(bootpreply(cut.data(), BOOTP_VENDOFF + 8, MAC, b), bootpstatus::ok);
    EXPECT_FALSE(b.hasmask);
    // ... nor one that runs past the 64-byte vendor area.
    std::vector<std::uint8_t> v = {99, 130, 83, 99};
    // Pads up to offset 62 put the code and length in the last two bytes of the area, so the value
    // would start at 64.
    while (v.size() < 62)
        v.push_back(0);
    v.push_back(1);
    v.push_back(4);
    auto edge = replyfor(MAC, v);
    // Bytes of 7 follow the area, so a parser bounded only by the received length would find a
    // complete mask there.
    edge.resize(BOOTP_VENDOFF + 70, 7);
    ASSERT_EQ(bootpreply(edge.data(), static_cast<int>(edge.size()), MAC, b), bootpstatus::ok);
    EXPECT_FALSE(b.hasmask);
}
