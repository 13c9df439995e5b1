// The client's text forms: typed names to identifiers, identifiers to
// names, values to the labelled text the snmp command prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/harness.h"
#include "snmp/snmpclient.h"

namespace {

using oidv = std::vector<std::uint16_t>;

class Snmpclient : public vemotest::KernelTest {};

// A scalar's name brings its own instance 0, so system.sysDescr is 1.1.0 and a typed .0 comes on
// top as 1.1.0.0. Groups and table entries get no 0. Numbers may stand alone or follow a name,
// each at most 65535 and 32 in all.
TEST_F(Snmpclient, NamesToIdentifiers) {
    struct c {
        const char *word;
        int result;
        oidv want;
    } cases[] = {
        {"system.sysDescr", vemo::OK, {1, 1, 0}},
        {"system.sysDescr.0", vemo::OK, {1, 1, 0, 0}},
        {"1.1.0", vemo::OK, {1, 1, 0}},
        {"if.ifTable.ifEntry.2.1", vemo::OK, {2, 2, 1, 2, 1}},
        {"if.ifTable.ifEntry", vemo::OK, {2, 2, 1}},
        {"system", vemo::OK, {1}},
        {"ip.ipRoutingTable.ipRouteEntry.7.10.0.0.0", vemo::OK, {4, 21, 1, 7, 10, 0, 0, 0}},
        {"udp.udpOutDatagrams", vemo::OK, {7, 4, 0}},
        {"1.3.", vemo::OK, {1, 3}},                       // the lone dot ends the numbers
        {"system.sysUpTime.-x", vemo::OK, {1, 3, 0}},     // other text after the name is ignored
        {"system.sysUpTime-x", vemo::SYSERR, {}},         // the run less its last character
        {"65535", vemo::OK, {65535}},
        {"sysDescr", vemo::SYSERR, {}},                   // full names are needed
        {"system.sysdescr", vemo::SYSERR, {}},
        {"system.", vemo::SYSERR, {}},
        {"65536", vemo::SYSERR, {}},
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", vemo::OK,
         oidv(32, 1)},
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", vemo::SYSERR, {}},
    };
    for (auto &k : cases) {
        vemo::snmpoid o{};
        EXPECT_EQ(vemo::snmpname2oid(k.word, o), k.result) << k.word;
        // The identifier is compared only after success; on an error nothing is expected of its
        // contents.
        if (k.result == vemo::OK) {
            EXPECT_EQ(oidv(o.id, o.id + o.len), k.want) << k.word;
        }
    }
}

TEST_F(Snmpclient, IdentifiersToNames) {
    struct c {
        oidv oid;
        const char *want;
    } cases[] = {
        {{1, 1, 0}, "system.sysDescr"},
        {{2, 2, 1, 2, 1}, "if.ifTable.ifEntry.2.1"},
        {{3, 1, 1, 3, 1, 1, 10, 0, 0, 1}, "at.atTable.atEntry.3.1.1.10.0.0.1"},
        {{6, 13, 1, 1, 10, 0, 0, 2, 23, 10, 0, 0, 1, 1024}, "tcp.tcpConnTable.tcpConnEntry.1.10.0.0.2.23.10.0.0.1.1024"},
        {{1, 1, 0, 0}, "1.1.0.0"},
        {{1, 9, 1, 2, 1}, "1.9.1.2.1"},
        {{7, 4, 0}, "udp.udpOutDatagrams"},
        {{4}, "ip"},
        {{}, ""},
    };
    for (auto &k : cases) {
        vemo::snmpoid o{};
        for (auto s : k.oid)
            o.id[o.len++] = s;
        char out[vemo::SNMPNAMELEN];
        vemo::snmpoid2name(o, out);
        EXPECT_STREQ(out, k.want);
    }
}

TEST_F(Snmpclient, ValuesAsText) {
    auto num = [](std::uint8_t tag, std::int32_t v) {
        vemo::snmpbind b{};
        b.valtype = tag;
        b.value.num = v;
        return b;
    };
    // The length is passed explicitly because one case has a zero byte in the middle. The binding
    // only borrows the pointer, which holds here because the callers pass string literals.
    auto str = [](const char *s, unsigned n) {
        vemo::snmpbind b{};
        b.valtype = vemo::ASN_OCTSTR;
        b.value.str.ptr = reinterpret_cast<const std::uint8_t *>(s);
        b.value.str.len = static_cast<std::uint16_t>(n);
        return b;
    };
    vemo::snmpbind oid{};
    oid.valtype = vemo::ASN_OBJID;
    oid.value.oid.len = 1;
    vemo::snmpbind ip{};
    ip.valtype = vemo::ASN_IPADDR;
    // Byte 2 is left at zero by the initializer, which gives the 0 in 10.77.0.255.
    ip.value.ip[0] = 10;
    ip.value.ip[1] = 77;
    ip.value.ip[3] = 255;
    vemo::snmpbind null{};
    null.valtype = vemo::ASN_NULL;
    vemo::snmpbind odd{};
    odd.valtype = 0x44;
    // Integers print signed but counters unsigned, so the bits of -1 become 4294967295. One
    // unprintable byte turns the whole string into hex: "a\tb" prints as 0x61 0x09 0x62, letters
    // included. An unknown tag gives an empty text.
    struct c {
        vemo::snmpbind b;
        const char *want;
    } cases[] = {
        {num(vemo::ASN_INT, -5), " {Integer} -5"},
        {num(vemo::ASN_INT, 100000), " {Integer} 100000"},
        {num(vemo::ASN_COUNTER, -1), " {Counter} 4294967295"},
        {num(vemo::ASN_GAUGE, 10000000), " {Gauge} 10000000"},
        {num(vemo::ASN_TIMETICKS, 4242), " {Timeticks} 4242"},
        {str("IBM PC VEMO 7.9", 15), " {Octet Str} {IBM PC VEMO 7.9}"},
        {str("", 0), " {Octet Str} {}"},
        {str("\x52\x54\x00\xab", 4), " {Octet Str} {0x52 0x54 0x00 0xab}"},
        {str("a\tb", 3), " {Octet Str} {0x61 0x09 0x62}"},
        {oid, " {Object ID} 0"},
        {ip, " {IP Address} 10.77.0.255"},
        {null, "Null"},
        {odd, ""},
    };
    for (auto &k : cases) {
        char out[vemo::SNMPVALLEN];
        vemo::snmpvaltext(&k.b, out);
        EXPECT_STREQ(out, k.want);
    }
}

// On success the result is the number of bindings added, with blanks around the names ignored and
// zero names allowed. One bad name fails the whole text, and the list must then be empty even if
// earlier names were good.
TEST_F(Snmpclient, TextOfNamesToBindings) {
    struct c {
        const char *text;
        int result;
        std::vector<oidv> want;
    } cases[] = {
        {"", 0, {}},
        {"   ", 0, {}},
        {"system.sysDescr", 1, {{1, 1, 0}}},
        {"  system.sysDescr   if.ifTable.ifEntry.2.1 1.3 ", 3, {{1, 1, 0}, {2, 2, 1, 2, 1}, {1, 3}}},
        {"system.sysDescr sysDescr", vemo::SN_UNKNOWN, {}},   // all or nothing
        {"system.sysDescr. 1.1.0", vemo::SN_UNKNOWN, {}},     // a run ending in a dot names nothing
    };
    for (auto &k : cases) {
        vemo::snmpreq req{};
        EXPECT_EQ(vemo::snmpaddnames(&req, k.text), k.result) << k.text;
        std::vector<oidv> got;
        for (auto *b = req.bindhead; b; b = b->next) {
            // Each name gets a null value, the form a get request sends.
            EXPECT_EQ(b->valtype, vemo::ASN_NULL);
            got.emplace_back(b->oid.id, b->oid.id + b->oid.len);
        }
        EXPECT_EQ(got, k.want) << k.text;
        // Releases this case's bindings; the request is a fresh local in each round, so nothing
        // else would free them.
        vemo::snmpclear(&req);
    }
}

}  // namespace
