// The resolver's message routines on hand-made replies, the hostile ones
// included: none may read outside the reply it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/dnsmsg.h"

using namespace vemo;

namespace {

using bytes = std::vector<std::uint8_t>;

// The tests build a query with dnsquery, turn it into a reply by rewriting header fields and
// appending raw answer bytes, and hand the result to dnsanswer; dnsname gets messages written out
// by hand. No kernel or network is started, so each case depends only on its bytes. The length of
// the query matters twice: it is the size of the question section plus header, and it is the
// offset at which dnsanswer starts looking for answers.
bytes query(const char *name, std::uint16_t type) {
    bytes b(DNS_QBUFLEN);
    int n = dnsquery(b.data(), DNS_QBUFLEN, name, type);
    EXPECT_GT(n, 0);
    b.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return b;
}

// A reply: the query turned into an answer with the given flags, answer
// count and answer bytes appended.
bytes reply(const bytes &q, std::uint16_t flags, std::uint16_t ancount, const bytes &answer) {
    bytes r = q;
    // DNS numbers are big-endian: flags sit in bytes 2 and 3, the answer count in 6 and 7. The
    // count is taken as given and need not match the bytes appended, which lets a test make a
    // reply that lies about itself.
    r[2] = static_cast<std::uint8_t>(flags >> 8);
    r[3] = static_cast<std::uint8_t>(flags);
    r[6] = static_cast<std::uint8_t>(ancount >> 8);
    r[7] = static_cast<std::uint8_t>(ancount);
    r.insert(r.end(), answer.begin(), answer.end());
    return r;
}

// Owner = pointer to the question name, type, class, ttl, rdlength, rdata.
bytes answer(std::uint16_t type, const bytes &rdata) {
    // The two top bits of 0xc0 mark a compression pointer, and 12 is the offset just after the
    // fixed header, where the question name begins. The time to live 0x0e10 is 3600 seconds.
    // Everything before the data takes 12 bytes.
    bytes a = {0xc0, 12, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
               0, 1, 0, 0, 0x0e, 0x10, static_cast<std::uint8_t>(rdata.size() >> 8),
               static_cast<std::uint8_t>(rdata.size())};
    a.insert(a.end(), rdata.begin(), rdata.end());
    return a;
}

}  // namespace

TEST(DnsQuery, LaysOutHeaderLabelsTypeAndClass) {
    bytes q = query("peer.test", DNS_T_A);
    bytes want = {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                  4, 'p', 'e', 'e', 'r', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1};
    EXPECT_EQ(q, want);
}

TEST(DnsQuery, RefusesBadLabelsAndOverflow) {
    // A label may hold 63 bytes at most, because the top two bits of its length byte are reserved
    // for pointers; hence 64 fails and 63 passes. The long name has only legal labels, but needs
    // 12 + 153 + 4 = 169 bytes, so it is refused for want of room.
    std::uint8_t buf[DNS_QBUFLEN];
    EXPECT_EQ(dnsquery(buf, sizeof buf, "a..b", DNS_T_A), -1);
    EXPECT_EQ(dnsquery(buf, sizeof buf, std::string(64, 'x').c_str(), DNS_T_A), -1);
    std::string longname;
    for (int i = 0; i < 30; i++)
        longname += "abcd.";
    longname += "e";
    EXPECT_EQ(dnsquery(buf, sizeof buf, longname.c_str(), DNS_T_A), -1);
    EXPECT_GT(dnsquery(buf, sizeof buf, std::string(63, 'x').c_str(), DNS_T_A), 0);
}

TEST(DnsAnswer, FindsTheFirstAnswersData) {
    bytes q = query("peer.test", DNS_T_A);
    bytes r = reply(q, 0x8180, 1, answer(DNS_T_A, {10, 77, 0, 1}));
    int n = 0;
    // The query is 27 bytes long and the record has 12 bytes ahead of its data, so the address
    // starts at offset 39. The result is an offset into the reply, not a pointer.
    int at = dnsanswer(r.data(), static_cast<int>(r.size()), static_cast<int>(q.size()), &n);
    ASSERT_GT(at, 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(r[static_cast<std::size_t>(at)], 10);
    EXPECT_EQ(r[static_cast<std::size_t>(at) + 3], 1);
}

TEST(DnsAnswer, RefusesErrorsAndAnswersOutsideTheReply) {
    bytes q = query("peer.test", DNS_T_A);
    const int ql = static_cast<int>(q.size());
    // Each reply breaks one rule. The name error carries a well-formed answer, so only the
    // response code in the low four flag bits can cause the refusal. In the last case 0x80 has top
    // bits 10, which mean neither a label nor a pointer.
    struct Case {
        const char *what;
        bytes r;
    } cases[] = {
        {"name error", reply(q, 0x8183, 1, answer(DNS_T_A, {1, 2, 3, 4}))},
        {"no answer", reply(q, 0x8180, 0, {})},
        {"count larger than the message", reply(q, 0x8180, 9, {})},
        {"cut inside the fixed fields", reply(q, 0x8180, 1, {0xc0, 12, 0, 1, 0, 1})},
        {"data length past the end", reply(q, 0x8180, 1, {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0xff, 0xff, 1})},
        {"owner label past the end", reply(q, 0x8180, 1, {60, 'a', 'b'})},
        {"reserved label kind", reply(q, 0x8180, 1, {0x80, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case &c : cases) {
        int n = 0;
        EXPECT_EQ(dnsanswer(c.r.data(), static_cast<int>(c.r.size()), ql, &n), -1) << c.what;
    }
    int n = 0;
    EXPECT_EQ(dnsanswer(q.data(), 5, ql, &n), -1) << "shorter than a header";
}

TEST(DnsName, FollowsPointersAndDropsTheFinalDot) {
    // "vemo" at 12 then a pointer back to "x.test" placed in the header area
    // is not possible; build: 12: 1 'x' 4 't' 'e' 's' 't' 0 ; 20: 4 'v' 'e' 'm' 'o' c0 0c
    bytes m(12, 0);
    bytes tail = {1, 'x', 4, 't', 'e', 's', 't', 0, 4, 'v', 'e', 'm', 'o', 0xc0, 12};
    m.insert(m.end(), tail.begin(), tail.end());
    char out[64];
    ASSERT_TRUE(dnsname(m.data(), static_cast<int>(m.size()), 20, out, sizeof out));
    EXPECT_STREQ(out, "vemo.x.test");
    // Offset 19 holds the zero byte that ends x.test. A name starting there is the root, which is
    // valid and comes out as an empty string.
    ASSERT_TRUE(dnsname(m.data(), static_cast<int>(m.size()), 19, out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(DnsName, RefusesLoopsForwardPointersAndOverflow) {
    bytes m(12, 0);
    bytes tail = {0xc0, 12,                    // 12: points at itself
                  4, 'a', 'b', 'c', 'd', 0xc0, 14,  // 14: a label then a pointer to itself
                  0xc0, 40,                    // 21: forward, past the end
                  3, 'a', 'b'};                // 23: label past the end
    m.insert(m.end(), tail.begin(), tail.end());
    const int len = static_cast<int>(m.size());
    char out[64];
    EXPECT_FALSE(dnsname(m.data(), len, 12, out, sizeof out));
    // Each trip round this loop yields another label before it meets the pointer again, so it
    // differs from the bare self-pointer at 12.
    EXPECT_FALSE(dnsname(m.data(), len, 14, out, sizeof out));
    EXPECT_FALSE(dnsname(m.data(), len, 21, out, sizeof out));
    // The message is 26 bytes long. The label at 23 claims three characters, at 24 to 26, and the
    // last of them is one past the end.
    EXPECT_FALSE(dnsname(m.data(), len, 23, out, sizeof out));
    EXPECT_FALSE(dnsname(m.data(), len, len, out, sizeof out));
    // Ten labels of nine characters need 99 characters with their dots, far more than the 30-byte
    // buffer. Even on failure the text must end with a zero inside the buffer, which the length
    // check shows.
    bytes big(12, 0);
    for (int i = 0; i < 10; i++) {
        big.push_back(9);
        for (int j = 0; j < 9; j++)
            big.push_back('z');
    }
    big.push_back(0);
    char small[30];
    EXPECT_FALSE(dnsname(big.data(), static_cast<int>(big.size()), 12, small, sizeof small));
    EXPECT_LT(std::strlen(small), sizeof small);
}
