// The SNMP message layer: the primitive codecs byte by byte, the parser's
// checks on every element, the builder and its size rule.

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/harness.h"
#include "snmp/snmptest.h"

using namespace snmptest;
using vemo::OK;
using vemo::SYSERR;

namespace {

// Runs the message layer's codecs and its parse, bind and build calls against bytes written out by
// hand. The codec tests call the encoders and decoders directly. The fixture tests share one
// request record: snmpparse checks the message and links its bindings, snmpbinds decodes their
// names and values, snmpbuild writes a record back to bytes, and snmpclear must come before the
// record is used again. Decoded strings point into the message buffer, so the buffer has to
// outlive the reading of the bindings.
class Snmpmsg : public vemotest::KernelTest {
protected:
    // The bindings go back before the base class takes the kernel down. The community is put back
    // because one test changes it and the setting lives outside the fixture, so later tests would
    // have their messages refused.
    void TearDown() override {
        snmpclear(&req);
        pc::set_setting("snmp community", "anotha");
        KernelTest::TearDown();
    }
    // It starts zeroed, so the first snmpclear finds empty binding pointers.
    vemo::snmpreq req{};

    // Clearing first lets a test parse many messages in a row without losing the bindings of the
    // one before. A refused message can leave bindings behind too, and the next call or TearDown
    // releases them.
    int parse(const bytes &m) {
        snmpclear(&req);
        return snmpparse(&req, m.data(), static_cast<int>(m.size()));
    }
    // A refusal in either stage comes out as SYSERR, so a caller that must know which stage
    // refused has to call parse and snmpbinds itself.
    int parsebinds(const bytes &m) { return parse(m) == OK ? snmpbinds(&req) : SYSERR; }
};

// A signed value needs a spare top bit: 127 fits in 7F, but 128 takes 00 80, as 80 alone would
// read as -128. Counters and gauges use the same 32 bits unsigned, so -1 becomes 4294967295 and
// needs five content bytes.
TEST(Snmpcodec, IntegerEncodings) {
    struct c {
        std::uint8_t tag;
        std::int32_t v;
        const char *want;   // length and content
    } cases[] = {
        {vemo::ASN_INT, 0, "01 00"},
        {vemo::ASN_INT, -1, "01 FF"},
        {vemo::ASN_INT, 127, "01 7F"},
        {vemo::ASN_INT, 128, "02 00 80"},
        {vemo::ASN_INT, 255, "02 00 FF"},
        {vemo::ASN_INT, -128, "02 FF 80"},   // the magnitude chooses the width
        {vemo::ASN_INT, 32767, "02 7F FF"},
        {vemo::ASN_INT, 32768, "03 00 80 00"},
        {vemo::ASN_INT, 8388608, "04 00 80 00 00"},
        {vemo::ASN_INT, 2147483647, "04 7F FF FF FF"},
        {vemo::ASN_INT, INT32_MIN, "04 80 00 00 00"},
        {vemo::ASN_COUNTER, 2147483647, "04 7F FF FF FF"},
        {vemo::ASN_COUNTER, -1, "05 00 FF FF FF FF"},
        {vemo::ASN_GAUGE, static_cast<std::int32_t>(0x80000000u), "05 00 80 00 00 00"},
        {vemo::ASN_TIMETICKS, 300, "02 01 2C"},
    };
    for (const auto &k : cases) {
        // The longest result here is six bytes, a length byte and five of content, so eight leave
        // room.
        std::uint8_t out[8];
        int n = vemo::intencode(out, k.tag, k.v);
        EXPECT_EQ(bytes(out, out + n), hex(k.want)) << "value " << k.v << " tag " << int(k.tag);
    }
}

// The first byte's top bit gives the sign: FF is -1, while 00 FF is 255. Five bytes are accepted
// only as a zero sign byte before four others; 01 00 00 00 00 does not fit in 32 bits and gives 0.
TEST(Snmpcodec, IntegerDecodings) {
    struct c {
        const char *content;
        std::int32_t want;
    } cases[] = {
        {"80 00", -32768},
        {"FF FF FF FF", -1},
        {"00 FF", 255},
        {"7F", 127},
        {"FF", -1},
        {"80 00 00", -8388608},
        {"00 FF FF FF FF", -1},          // 4294967295 with its sign byte
        {"01 00 00 00 00", 0},           // past four bytes: 0
        {"00 00 00 00 00 01", 0},
        {"", 0},
    };
    for (const auto &k : cases) {
        // The empty case passes length 0 and a pointer that may be null, so the decoder has to
        // look at the length before it reads.
        bytes b = hex(k.content);
        EXPECT_EQ(vemo::intdecode(b.data(), static_cast<unsigned>(b.size())), k.want) << k.content;
    }
    bytes all = hex("FF FF FF FF");
    // The record keeps unsigned types in a signed field. The cast gives the full value back, so -1
    // reads as 4294967295.
    EXPECT_EQ(static_cast<std::uint32_t>(vemo::intdecode(all.data(), 4)), 4294967295u);
}

// Below 128 the length is its own byte. Above that, 81 or 82 says how many length bytes follow: 82
// 07 D8 is 7 * 256 + 216 = 2008 and uses three bytes.
TEST(Snmpcodec, Lengths) {
    struct c {
        const char *in;
        int used;
        unsigned len;
    } cases[] = {
        {"05", 1, 5},       {"7F", 1, 127},      {"81 C8", 2, 200},  {"81 80", 2, 128},
        {"82 01 00", 3, 256}, {"82 07 D8", 3, 2008},
        {"80", 0, 0},        // indefinite form
        {"83 00 00 01", 0, 0}, {"84 00 00 00 01", 0, 0}, {"FF", 0, 0},
        {"81", 0, 0},        // length bytes missing
        {"82 01", 0, 0},     {"", 0, 0},
    };
    for (const auto &k : cases) {
        bytes b = hex(k.in);
        unsigned len = 0;
        int used = vemo::lendecode(b.data(), b.data() + b.size(), len);
        EXPECT_EQ(used, k.used) << k.in;
        // A count of 0 means refusal. The length then has no meaning and is not compared.
        if (used) {
            EXPECT_EQ(len, k.len) << k.in;
        }
    }
    struct e {
        unsigned len;
        const char *want;
    } enc[] = {{0, "00"}, {127, "7F"}, {128, "81 80"}, {255, "81 FF"}, {256, "82 01 00"}, {2007, "82 07 D7"}};
    for (const auto &k : enc) {
        // Three bytes hold the longest form used here, 82 and two length bytes.
        std::uint8_t out[3];
        int n = vemo::lenencode(out, k.len);
        EXPECT_EQ(bytes(out, out + n), hex(k.want)) << k.len;
    }
}

// The system's encoder, length and content, with the tag in front.
bytes encoded(std::initializer_list<std::uint16_t> subs) {
    // The loop has no bound of its own, so callers must stay within the 32 sub-identifiers a
    // record holds. Even 32 of three bytes each give 5 + 96 = 101 content bytes, 103 with length
    // and tag, which fits the buffer.
    vemo::snmpoid o{};
    for (auto s : subs)
        o.id[o.len++] = s;
    std::uint8_t buf[120];
    buf[0] = vemo::ASN_OBJID;
    int n = vemo::oidencode(buf + 1, o);
    // The encoder's count covers length and content, and the one added is the tag.
    return bytes(buf, buf + n + 1);
}

// Sub-identifiers are written seven bits at a time, with the top bit set on each byte but the
// last. 300 is 2 * 128 + 44, so 82 2C; 65535 is 3 * 16384 + 127 * 128 + 127, so 83 FF 7F. The five
// prefix bytes are not kept in the record, so the prefix alone decodes to an empty list.
TEST(Snmpcodec, Identifiers) {
    EXPECT_EQ(encoded({1, 1, 0}), hex("06 08 2B 06 01 02 01 01 01 00"));
    EXPECT_EQ(encoded({300}), hex("06 07 2B 06 01 02 01 82 2C"));
    EXPECT_EQ(encoded({16383, 16384, 65535}), hex("06 0D 2B 06 01 02 01 FF 7F 81 80 00 83 FF 7F"));
    EXPECT_EQ(encoded({}), hex("06 05 2B 06 01 02 01"));

    struct c {
        const char *content;
        int result;
        std::vector<std::uint16_t> want;
    } cases[] = {
        {"2B 06 01 02 01 01 01 00", OK, {1, 1, 0}},
        {"2B 06 01 02 01 82 2C", OK, {300}},
        {"2B 06 01 02 01 83 FF 7F", OK, {65535}},
        {"2B 06 01 02 01", OK, {}},
        {"2B 06 01 04 01 01", SYSERR, {}},         // 1.3.6.1.4.1: not MIB-2
        {"2B 06 01 02", SYSERR, {}},               // prefix cut short
        {"2B 06 01 02 01 84 80 00", SYSERR, {}},   // 65536: past 16 bits
        {"2B 06 01 02 01 FF FF FF FF 7F", SYSERR, {}},
        {"2B 06 01 02 01 01 82", SYSERR, {}},      // the last sub-identifier does not end
    };
    for (const auto &k : cases) {
        bytes b = hex(k.content);
        vemo::snmpoid o{};
        EXPECT_EQ(vemo::oiddecode(b.data(), static_cast<unsigned>(b.size()), o), k.result) << k.content;
        if (k.result == OK) {
            EXPECT_EQ(std::vector<std::uint16_t>(o.id, o.id + o.len), k.want) << k.content;
        }
    }
    // 32 sub-identifiers are the limit; 33 are refused.
    bytes b = hex("2B 06 01 02 01");
    // Each 07 is a whole sub-identifier, as its top bit is clear, so 32 bytes make exactly 32
    // entries.
    b.insert(b.end(), 32, 0x07);
    vemo::snmpoid o{};
    EXPECT_EQ(vemo::oiddecode(b.data(), static_cast<unsigned>(b.size()), o), OK);
    EXPECT_EQ(o.len, 32);
    b.push_back(0x07);
    EXPECT_EQ(vemo::oiddecode(b.data(), static_cast<unsigned>(b.size()), o), SYSERR);
}

TEST_F(Snmpmsg, ParsesARequestAndItsBindings) {
    bytes m = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null()), vb(oid({4, 2, 0}), integer(-2)),
                                      vb(oid({2, 2, 1, 2, 1}), octets("PKTDRV")),
                                      vb(oid({4, 21, 1, 7, 10, 0, 0, 1}), hex("40 04 0A 00 00 01")),
                                      vb(oid({1, 2, 0}), oid({4, 1})),
                                      vb(oid({2, 2, 1, 10, 1}), integer(-1, vemo::ASN_COUNTER))},
                        "anotha", {0x01, 0x02, 0x03});
    // The two stages are called apart here so that the header fields can be checked before the
    // bindings are decoded.
    ASSERT_EQ(parse(m), OK);
    EXPECT_EQ(req.pdutype, vemo::PDU_GET);
    EXPECT_EQ(req.reqidlen, 3);
    EXPECT_EQ(bytes(req.reqid, req.reqid + 3), hex("01 02 03"));
    // The positions are offsets from the start of the message, and this one lands on the PDU's
    // tag.
    EXPECT_EQ(m[req.pdupos], vemo::PDU_GET);
    // The PDU holds 129 bytes, 5 of id, 6 of status and index and 118 of bindings, so its length
    // needs the 81 form. A change to the bindings that brings it under 128 shortens the header by
    // one and breaks this sum.
    EXPECT_EQ(req.errstatpos, req.pdupos + 3 + 5 + 2);   // A0 81 LL, the id, 02 01
    // From one value byte to the next is three: the status itself, then the tag and length of the
    // index.
    EXPECT_EQ(req.errindexpos, req.errstatpos + 3);
    ASSERT_EQ(snmpbinds(&req), OK);
    vemo::snmpbind *b = req.bindhead;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->valtype, vemo::ASN_NULL);
    EXPECT_EQ(b->oid.len, 3);
    b = b->next;
    EXPECT_EQ(b->value.num, -2);
    b = b->next;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b->value.str.ptr), b->value.str.len), "PKTDRV");
    // The string is not copied: its pointer lies inside the message.
    EXPECT_TRUE(b->value.str.ptr >= m.data() && b->value.str.ptr < m.data() + m.size());
    b = b->next;
    EXPECT_EQ(bytes(b->value.ip, b->value.ip + 4), hex("0A 00 00 01"));
    b = b->next;
    EXPECT_EQ(b->value.oid.len, 2);
    b = b->next;
    EXPECT_EQ(static_cast<std::uint32_t>(b->value.num), 4294967295u);
    EXPECT_EQ(b->next, nullptr);
    // The list is linked both ways, and the tail must be the last binding, since snmpappend and
    // the tests reach the end through it.
    EXPECT_EQ(req.bindtail, b);
    EXPECT_EQ(b->prev->next, b);
}

// Every class of bad input: each message is refused by the parser or the
// binding decoder, and the next good message still parses.
TEST_F(Snmpmsg, RefusesBadMessages) {
    // This message is 41 bytes long, so its outer length is the single byte 0x27 at index 1. The
    // variants below rely on that when they change the byte or splice around it.
    bytes good = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())});
    bytes longer = good;
    longer[1]++;   // outer length one past the data
    bytes shorter = good;
    shorter[1]--;
    bytes trailing = good;
    trailing.push_back(0);
    bytes deep;
    // Each turn adds a tag and a length byte, so 60 levels come to 120 bytes and stay in the short
    // form.
    for (int i = 0; i < 60; i++)
        deep = tlv(0x30, deep);
    // The parentheses matter: braces would make a vector of two bytes, 11 and 1.
    bytes elevenid(11, 0x01);
    // Most cases spoil one element of an otherwise good message, so the refusal can be tied to
    // that element. The 0x83 case even carries the right length, 00 00 27, and is refused for its
    // form alone.
    struct c {
        const char *what;
        bytes m;
    } cases[] = {
        {"outer length claims one byte more", longer},
        {"outer length one byte short", shorter},
        {"a byte after the message", trailing},
        {"outer tag", cat({hex("31"), bytes(good.begin() + 1, good.end())})},
        {"length of 0x84 bytes", cat({hex("30 84 00 00 00"), bytes(good.begin() + 2, good.end())})},
        {"length of 0x83 bytes", cat({hex("30 83 00 00"), bytes(good.begin() + 1, good.end())})},
        {"huge length", cat({hex("30 82 FF FF"), bytes(good.begin() + 2, good.end())})},
        {"version 1", tlv(0x30, cat({hex("02 01 01"), octets("anotha"), hex("A0 00")}))},
        {"version as two bytes", tlv(0x30, cat({hex("02 02 00 00"), octets("anotha"), hex("A0 00")}))},
        {"community in another case", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "Anotha")},
        {"a prefix of the community", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "anoth")},
        {"the community and more", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "anothaa")},
        {"empty community", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "")},
        {"trap", message(vemo::PDU_TRAP, {vb(oid({1, 1, 0}), null())})},
        {"PDU tag 0xA5", message(0xA5, {vb(oid({1, 1, 0}), null())})},
        {"PDU tag 0x30", message(0x30, {vb(oid({1, 1, 0}), null())})},
        {"request id of 11 bytes", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "anotha", elevenid)},
        {"request id of 0 bytes", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "anotha", {})},
        {"binding list tag", tlv(0x30, cat({hex("02 01 00"), octets("anotha"),
                                            tlv(0xA0, cat({hex("02 01 01 02 01 00 02 01 00"), tlv(0x31, {})}))}))},
        {"error status of two bytes",
         tlv(0x30, cat({hex("02 01 00"), octets("anotha"),
                        tlv(0xA0, cat({hex("02 01 01 02 02 00 00 02 01 00"), tlv(0x30, {})}))}))},
        {"binding tag", message(vemo::PDU_GET, {tlv(0x31, cat({oid({1, 1, 0}), null()}))})},
        {"binding length past the list", message(vemo::PDU_GET, {hex("30 40 06 08 2B 06 01 02 01 01 01 00 05 00")})},
        {"deep nesting in a binding", message(vemo::PDU_GET, {tlv(0x30, deep)})},
        {"identifier tag", message(vemo::PDU_GET, {vb(hex("04 03 2B 06 01"), null())})},
        {"identifier outside MIB-2", message(vemo::PDU_GET, {vb(hex("06 06 2B 06 01 04 01 01"), null())})},
        {"sub-identifier past 16 bits", message(vemo::PDU_GET, {vb(hex("06 08 2B 06 01 02 01 84 80 00"), null())})},
        {"33 sub-identifiers",
         message(vemo::PDU_GET, {vb(oid({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1}),
                                      null())})},
        {"value tag 0x44", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), hex("44 01 00"))})},
        {"value tag 0x30", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), tlv(0x30, null()))})},
        {"IpAddress of 3 bytes", message(vemo::PDU_SET, {vb(oid({1, 1, 0}), hex("40 03 01 02 03"))})},
        {"value length past the binding", message(vemo::PDU_SET, {vb(oid({1, 1, 0}), hex("04 05 41 42"))})},
        {"no value", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), {})})},
        {"a byte after the value", message(vemo::PDU_GET, {vb(oid({1, 1, 0}), hex("05 00 00"))})},
    };
    // The cases share one record, so this also shows that what a refused message leaves behind
    // does not upset the next parse.
    for (const auto &k : cases)
        EXPECT_EQ(parsebinds(k.m), SYSERR) << k.what;
    EXPECT_EQ(parsebinds(good), OK);
}

TEST_F(Snmpmsg, RefusesEveryTruncation) {
    bytes m = message(vemo::PDU_SET, {vb(oid({4, 2, 0}), integer(70000)), vb(oid({1, 5, 0}), octets("abc")),
                                      vb(oid({4, 21, 1, 1, 10, 0, 0, 0}), hex("40 04 0A 00 00 00"))});
    // The whole message has to pass first, or the refusals below would prove nothing about the
    // cuts.
    ASSERT_EQ(parsebinds(m), OK);
    // The mending below writes the length into one byte at index 1, which is right only while the
    // outer length is in the short form.
    ASSERT_LT(m.size(), 128u);   // one outer length byte
    for (std::size_t n = 0; n < m.size(); n++) {
        bytes cut(m.begin(), m.begin() + n);
        // The outer length still claims the whole message, so the first stage alone has to refuse,
        // down to a cut of no bytes.
        EXPECT_EQ(parse(cut), SYSERR) << "cut at " << n;
        // With the outer length mended to the data, the elements inside
        // must catch the cut.
        if (n >= 2) {
            // The tag and length byte are not counted, so a cut of 10 bytes claims 8. Below two
            // bytes there is no length to mend.
            cut[1] = static_cast<std::uint8_t>(n - 2);
            EXPECT_EQ(parsebinds(cut), SYSERR) << "mended cut at " << n;
        }
    }
}

TEST_F(Snmpmsg, CommunityIsTheSiteSetting) {
    bytes theirs = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "s3cret");
    bytes ours = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())});
    EXPECT_EQ(parse(theirs), SYSERR);
    EXPECT_EQ(parse(ours), OK);
    // The setting takes effect on the next parse: the two messages change places with no other
    // step between.
    pc::set_setting("snmp community", "s3cret");
    EXPECT_EQ(parse(theirs), OK);
    EXPECT_EQ(parse(ours), SYSERR);
    std::uint8_t out[vemo::SNMPMAXMSG];
    int n = snmpbuild(&req, out, vemo::PDU_RESP);
    ASSERT_GT(n, 0);
    // Five bytes come before the community: 30, a one-byte length and 02 01 00. The string takes
    // eight, 04 06 and six letters. The last message parsed carried the other name, so this one
    // comes from the setting.
    EXPECT_EQ(bytes(out + 5, out + 13), octets("s3cret"));
}

TEST_F(Snmpmsg, BuildsTheLayoutAndRoundTrips) {
    bytes m = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null())}, "anotha", {0x7F, 0x01});
    ASSERT_EQ(parsebinds(m), OK);
    vemo::snmpbind *b = req.bindhead;
    // The null value of the request becomes a string that the binding owns, as an agent does when
    // it fills in an answer.
    ASSERT_EQ(vemo::snmpsetstr(b, "IBM", 3), OK);
    vemo::snmpbind *c = vemo::snmpnewbind();
    c->oid.len = 2;
    c->oid.id[0] = 4;
    c->oid.id[1] = 3;
    c->valtype = vemo::ASN_COUNTER;
    // 3000000000 is B2 D0 5E 00, negative in the signed field. Its top bit is set, so the counter
    // is encoded with a leading 00, in five bytes.
    c->value.num = static_cast<std::int32_t>(3000000000u);
    snmpappend(&req, c);
    req.errstat = 2;
    req.errindex = 1;
    std::uint8_t out[vemo::SNMPMAXMSG];
    int n = snmpbuild(&req, out, vemo::PDU_RESP);
    ASSERT_GT(n, 0);
    EXPECT_FALSE(b->strowned);   // the builder released the string it encoded
    bytes got(out, out + n);
    EXPECT_EQ(got, tlv(0x30, cat({hex("02 01 00"), octets("anotha"),
                                  tlv(0xA2, cat({hex("02 02 7F 01 02 01 02 02 01 01"),
                                                 tlv(0x30, cat({vb(oid({1, 1, 0}), octets("IBM")),
                                                                vb(oid({4, 3}), hex("41 05 00 B2 D0 5E 00"))}))}))})));
    // And it parses back.
    vemo::snmpreq back{};
    // The second record reads from the output buffer, which therefore must stay unchanged until
    // the checks are done.
    ASSERT_EQ(snmpparse(&back, out, n), OK);
    ASSERT_EQ(snmpbinds(&back), OK);
    EXPECT_EQ(back.errstat, 2);
    EXPECT_EQ(back.errindex, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(back.bindtail->value.num), 3000000000u);
    // TearDown clears only the fixture's record, so this one has to be released here.
    snmpclear(&back);
}

TEST_F(Snmpmsg, NewRequestTakesItsIdFromTheClock) {
    vemo::clocktime = 0x11223344;
    std::uint8_t out[vemo::SNMPMAXMSG];
    // A length of 0 tells the builder that there is no id to echo, and it then makes one of four
    // bytes.
    req.reqidlen = 0;
    int n = snmpbuild(&req, out, vemo::PDU_GET);
    ASSERT_GT(n, 0);
    EXPECT_EQ(req.reqidlen, 4);
    // The clock's bytes are taken lowest first, so 0x11223344 gives 44 33 22 11.
    EXPECT_EQ(bytes(req.reqid, req.reqid + 4), hex("44 33 22 11"));
    // The id begins after 5 bytes of header and version, 8 of community and 2 of PDU tag and
    // length.
    EXPECT_EQ(bytes(out + 15, out + 21), hex("02 04 44 33 22 11"));
}

// A binding under {1,1,0} with a string of L bytes encodes in 18 + L bytes
// (L of 256 or more): 30 82 hh ll, 06 08 and the 8 identifier bytes,
// 04 82 hh ll.
TEST_F(Snmpmsg, TooBigAtTheLimit) {
    std::string big(1978, 'x');
    std::uint8_t out[4096];
    // Each attempt starts from a cleared record with one binding, so only the string length and
    // the room differ between calls.
    auto attempt = [&](unsigned len, int room) {
        snmpclear(&req);
        vemo::snmpbind *b = vemo::snmpnewbind();
        b->oid.len = 3;
        b->oid.id[0] = 1;
        b->oid.id[1] = 1;
        EXPECT_EQ(vemo::snmpsetstr(b, big.data(), len), OK);
        // The 14 are the binding's 4 header bytes and the identifier's 10. A string of 1978 gives
        // 1982 + 14 = 1996.
        EXPECT_EQ(vemo::valenclen(b) + 14, static_cast<int>(18 + len));
        snmpappend(&req, b);
        req.reqidlen = 1;
        req.errstat = 0;
        // A value other than 0 shows below that the builder resets the index when it reports the
        // message as too big.
        req.errindex = 7;
        return snmpbuild(&req, out, vemo::PDU_RESP, room);
    };
    // With 4096 bytes of room the buffer cannot be the cause, so the refusal comes from the size
    // rule. The two checks after it must come before the next attempt, which clears the record.
    EXPECT_EQ(attempt(1978, sizeof out), SYSERR);   // encodings of 1996 bytes
    EXPECT_EQ(req.errstat, vemo::SNMP_TOOBIG);
    EXPECT_EQ(req.errindex, 0);
    EXPECT_GT(attempt(1977, sizeof out), 1995);       // 1995 bytes pass the rule
    // ... but not a 2008-byte buffer: the whole message would not fit.
    EXPECT_EQ(attempt(1977, vemo::SNMPMAXMSG), SYSERR);
    // The parts around the binding take 32 bytes here. This one comes to 1918 + 32 = 1950 and fits
    // in 2008, while the one above needed 1995 + 32 = 2027.
    int n = attempt(1900, vemo::SNMPMAXMSG);
    EXPECT_GT(n, 1900);
    EXPECT_LE(n, vemo::SNMPMAXMSG);
}

TEST_F(Snmpmsg, FreeReleasesEverything) {
    // Taken before the first parse, so that a binding or string that is not given back shows as a
    // lower count at the end.
    std::uint32_t before = vemo::freeparas;
    bytes m = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null()), vb(oid({1, 2, 0}), null())});
    ASSERT_EQ(parsebinds(m), OK);
    ASSERT_EQ(vemo::snmpsetstr(req.bindhead, "text", 4), OK);
    std::uint8_t out[vemo::SNMPMAXMSG];
    ASSERT_GT(snmpbuild(&req, out, vemo::PDU_RESP), 0);
    // The builder has already run, so only snmpclear is left to release this string.
    ASSERT_EQ(vemo::snmpsetstr(req.bindtail, "unsent", 6), OK);   // made, never encoded
    snmpclear(&req);
    EXPECT_EQ(vemo::freeparas, before);
    // A message refused half-way leaves its bindings for snmpfree.
    bytes bad = message(vemo::PDU_GET, {vb(oid({1, 1, 0}), null()), hex("31 00")});
    EXPECT_EQ(parse(bad), SYSERR);
    EXPECT_NE(req.bindhead, nullptr);
    snmpclear(&req);
    EXPECT_EQ(vemo::freeparas, before);
}

}  // namespace
