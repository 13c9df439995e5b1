// The resolver's message routines on hand-made replies, the hostile ones
// included: none may read outside the reply it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "net/dnsmsg.h"

using namespace vemo;

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t ID = 0x5a17;

bytes query(const char *name, std::uint16_t type, std::uint16_t id = ID) {
    bytes b(DNS_QBUFLEN);
    int n = dnsquery(b.data(), DNS_QBUFLEN, name, type, id);
    EXPECT_GT(n, 0);
    b.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return b;
}

void set16(bytes &b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// A reply: the query turned into an answer with the given flags, answer
// count and answer bytes appended.
bytes reply(const bytes &q, std::uint16_t flags, std::uint16_t ancount, const bytes &answer) {
    bytes r = q;
    set16(r, 2, flags);
    set16(r, 6, ancount);
    r.insert(r.end(), answer.begin(), answer.end());
    return r;
}

// A record: owner (as stored), type, class, ttl, rdlength, rdata.
bytes rr(const bytes &owner, std::uint16_t type, std::uint16_t cls, const bytes &rdata) {
    bytes a = owner;
    bytes fixed = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                   static_cast<std::uint8_t>(cls >> 8), static_cast<std::uint8_t>(cls), 0, 0,
                   0x0e, 0x10, static_cast<std::uint8_t>(rdata.size() >> 8),
                   static_cast<std::uint8_t>(rdata.size())};
    a.insert(a.end(), fixed.begin(), fixed.end());
    a.insert(a.end(), rdata.begin(), rdata.end());
    return a;
}

// Owner = pointer to the question name.
const bytes QNAME = {0xc0, 12};
bytes answer(std::uint16_t type, const bytes &rdata) { return rr(QNAME, type, DNS_C_IN, rdata); }

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The address answered for q in r, or "-" when none is.
std::string addrof(const bytes &r, const bytes &q) {
    int n = 0;
    int at = dnsanswer(r.data(), static_cast<int>(r.size()), q.data(), static_cast<int>(q.size()),
                       &n);
    if (at < 0)
        return "-";
    if (n != 4)
        return "length " + std::to_string(n);
    const auto *p = r.data() + at;
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
           std::to_string(p[3]);
}

}  // namespace

TEST(DnsQuery, LaysOutHeaderLabelsTypeAndClass) {
    bytes q = query("peer.test", DNS_T_A);
    bytes want = {0x5a, 0x17, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0,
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

// In the query for peer.test the label "test" sits at offset 17.
const bytes ALIAS = {5, 'a', 'l', 'i', 'a', 's', 0xc0, 17};   // alias.test
const bytes ALIAS_AT_27 = {0xc0, 27};   // the first record's owner, when it is written out there

TEST(DnsAnswer, TakesTheAnswerToTheQuestion) {
    bytes q = query("peer.test", DNS_T_A);
    bytes upper = q;
    for (std::size_t i = 12; i < 22; i++)
        if (upper[i] >= 'a')
            upper[i] = static_cast<std::uint8_t>(upper[i] - 32);
    const bytes other = {5, 'o', 't', 'h', 'e', 'r', 0xc0, 17};   // other.test
    struct Case {
        const char *what;
        bytes r;
        const char *want;
    } cases[] = {
        {"the first answer", reply(q, 0x8180, 1, answer(DNS_T_A, {10, 77, 0, 1})), "10.77.0.1"},
        {"question and owner in capitals",
         cat({reply(upper, 0x8180, 1, {}),
              rr({4, 'P', 'e', 'E', 'r', 4, 'T', 'E', 'S', 'T', 0}, DNS_T_A, DNS_C_IN, {10, 77, 0, 9})}),
         "10.77.0.9"},
        {"records for other names passed over",
         reply(q, 0x8180, 2,
               cat({rr(other, DNS_T_A, DNS_C_IN, {6, 6, 6, 6}), answer(DNS_T_A, {10, 0, 0, 2})})),
         "10.0.0.2"},
        {"an alias followed to its address",
         reply(q, 0x8180, 2,
               cat({answer(DNS_T_CNAME, ALIAS), rr(ALIAS_AT_27, DNS_T_A, DNS_C_IN, {10, 0, 0, 3})})),
         "10.0.0.3"},
        {"the alias's address given before the alias",
         reply(q, 0x8180, 2,
               cat({rr(ALIAS, DNS_T_A, DNS_C_IN, {10, 0, 0, 4}), answer(DNS_T_CNAME, {0xc0, 27})})),
         "10.0.0.4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addrof(c.r, q), c.want) << c.what;
}

TEST(DnsAnswer, IgnoresForgedAndMisdirectedReplies) {
    bytes q = query("peer.test", DNS_T_A);
    const bytes good = answer(DNS_T_A, {10, 77, 0, 1});
    auto with = [&](std::size_t at, std::uint8_t v) {
        bytes r = reply(q, 0x8180, 1, good);
        r[at] = v;
        return r;
    };
    const bytes other = {5, 'o', 't', 'h', 'e', 'r', 0xc0, 17};
    struct Case {
        const char *what;
        bytes r;
        bool isreply;   // dnsreplyto holds (the reply answers this query)
    } cases[] = {
        {"another identifier", with(1, 0x18), false},
        {"identifier 0", [&] {
             bytes r = with(0, 0);
             r[1] = 0;
             return r;
         }(),
         false},
        {"the query itself (no response bit)", reply(q, 0x0100, 1, good), false},
        {"another operation", reply(q, 0x8980, 1, good), false},
        {"two questions", with(5, 2), false},
        {"no question", with(5, 0), false},
        {"a question for another name", with(16, 's'), false},
        {"a question of another type", with(24, DNS_T_PTR), false},
        {"a question of another class", with(26, 3), false},
        {"cut inside the question", bytes(q.begin(), q.end() - 1), false},
        {"an answer for another name", reply(q, 0x8180, 1, rr(other, DNS_T_A, DNS_C_IN, {6, 6, 6, 6})), true},
        {"an answer of class CHAOS", reply(q, 0x8180, 1, rr(QNAME, DNS_T_A, 3, {6, 6, 6, 6})), true},
        {"an answer of another type", reply(q, 0x8180, 1, answer(15, {0, 10, 0xc0, 12})), true},
        {"an alias and no address for it", reply(q, 0x8180, 1, answer(DNS_T_CNAME, {63, 'c', 0xc0, 17})), true},
        {"an alias whose address is for another name",
         reply(q, 0x8180, 2,
               cat({answer(DNS_T_CNAME, ALIAS), rr(other, DNS_T_A, DNS_C_IN, {6, 6, 6, 6})})),
         true},
        {"two aliases naming each other",
         reply(q, 0x8180, 2, cat({answer(DNS_T_CNAME, ALIAS), rr({0xc0, 27}, DNS_T_CNAME, DNS_C_IN, QNAME)})),
         true},
        {"name error", reply(q, 0x8183, 1, good), true},
        {"no answer", reply(q, 0x8180, 0, {}), true},
        {"count larger than the message", reply(q, 0x8180, 9, {}), true},
        {"cut inside the fixed fields", reply(q, 0x8180, 1, {0xc0, 12, 0, 1, 0, 1}), true},
        {"data length past the end", reply(q, 0x8180, 1, {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0xff, 0xff, 1}), true},
        {"owner label past the end", reply(q, 0x8180, 1, {60, 'a', 'b'}), true},
        {"reserved label kind", reply(q, 0x8180, 1, {0x80, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}), true},
        {"owner pointing forwards", reply(q, 0x8180, 1, rr({0xc0, 60}, DNS_T_A, DNS_C_IN, {6, 6, 6, 6})), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dnsreplyto(c.r.data(), static_cast<int>(c.r.size()), q.data(),
                             static_cast<int>(q.size())),
                  c.isreply)
            << c.what;
        EXPECT_EQ(addrof(c.r, q), "-") << c.what;
    }
    int n = 0;
    EXPECT_EQ(dnsanswer(q.data(), 5, q.data(), static_cast<int>(q.size()), &n), -1)
        << "shorter than a header";
}

TEST(DnsAnswer, ReadsAPointerRecordThroughAnAlias) {
    bytes q = query("5.0.77.10.in-addr.arpa", DNS_T_PTR);
    // 12: 1 '5' 1 '0' 2 '7' '7' 2 '1' '0' 7 in-addr 4 arpa 0 ; the alias
    // 5.0/25.77.10.in-addr.arpa is written in full after the question.
    bytes target = {1, '5', 4, '0', '/', '2', '5', 0xc0, 16};
    bytes r = reply(q, 0x8180, 2, cat({answer(DNS_T_CNAME, target),
                                       rr(target, DNS_T_PTR, DNS_C_IN, {4, 'h', 'o', 's', 't', 0})}));
    int n = 0;
    int at = dnsanswer(r.data(), static_cast<int>(r.size()), q.data(), static_cast<int>(q.size()), &n);
    ASSERT_GT(at, 0);
    char out[64];
    ASSERT_TRUE(dnsname(r.data(), static_cast<int>(r.size()), at, out, sizeof out));
    EXPECT_STREQ(out, "host");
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
