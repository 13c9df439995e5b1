// The agent's MIB against fixture tables: the walk order across groups and
// tables, every error status and index, the set rules, tooBig replacement.
// Requests go through the whole agent path (parse, decode, dispatch,
// build) as snmpd runs it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/harness.h"
#include "net/arp.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/route.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "snmp/mib.h"
#include "snmp/snmptest.h"

using namespace snmptest;

namespace {

using oidv = std::vector<std::uint16_t>;

// One decoded response. The vectors run in parallel: element i of each belongs to binding i. The
// status starts at -1 so that a missing answer cannot pass for status 0. nums is filled whatever
// the type and means something only for numeric values; strs holds text for octet strings and the
// four raw bytes for addresses, and is empty otherwise.
struct answer {
    bool answered = false;
    int errstat = -1, errindex = -1;
    std::vector<oidv> names;
    std::vector<std::uint8_t> types;
    std::vector<std::int32_t> nums;
    std::vector<std::string> strs;
    bytes wire;
};

// Encodes an identifier written relative to MIB-2, so {1, 1, 0} is sysDescr.0 and {} is the bare
// prefix. oidencode writes from the second byte on, which leaves the first for the tag; hence n +
// 1 bytes in the result.
bytes name(const oidv &o) {
    vemo::snmpoid x{};
    for (auto s : o)
        x.id[x.len++] = s;
    std::uint8_t buf[120];
    int n = vemo::oidencode(buf + 1, x);
    buf[0] = vemo::ASN_OBJID;
    return bytes(buf, buf + n + 1);
}

// Fills the kernel's global tables with a small known network, then sends requests as encoded
// messages and decodes the responses. The tests' identifiers and counts follow from these rows, so
// adding an interface, ARP entry, route or connection here changes the expected walk and its
// total.
class Mib : public vemotest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The count includes slot 0, which is left alone here. The agent reports one interface, so
        // ifNumber reads 1 and row 2 does not exist.
        vemo::nifs = 2;
        auto &f = vemo::iftab[1];
        std::memset(&f, 0, sizeof f);
        f.if_num = 1;
        f.if_descr = "PKTDRV";
        f.if_type = 6;
        f.if_mtu = 1500;
        f.if_speed = 10000000;
        f.if_hwaddr.ha_len = 6;
        std::memcpy(f.if_hwaddr.ha_addr, "\x52\x54\x00\x12\x34\x56", 6);
        f.if_admin = 1;
        f.if_state = 1;
        f.if_ip = vemo::mkipaddr(10, 77, 0, 2);
        f.if_mask = vemo::mkipaddr(255, 255, 255, 0);
        f.if_bcast = vemo::mkipaddr(10, 77, 0, 255);
        // Two different values in an otherwise cleared record: columns 11 and 18 can then be told
        // apart from the counters beside them, which stay 0.
        f.if_inucast = 7;
        f.if_outnucast = 3;
        for (auto &a : vemo::arptab)
            a.at_state = vemo::AT_FREE;
        // Two cache entries, out of order in the table.
        arp(20, 10, 77, 0, 9);
        arp(3, 10, 77, 0, 1);
        for (auto &c : vemo::rttab)
            c = nullptr;
        // Three routes: two in one chain (out of order), one in another,
        // and the default route.
        // Route entries live in the arena (their chain links are arena
        // addresses), as the route pool's do.
        rt = reinterpret_cast<vemo::rtent *>(vemo::getblk(4 * sizeof(vemo::rtent)));
        // A fatal failure here returns from SetUp, and the test body is then not run, so route()
        // never writes through a null rt.
        ASSERT_NE(rt, nullptr);
        route(0, 10, 77, 0, 0, 0, 1, 5);
        route(1, 10, 0, 0, 0, 1, 1, 7);
        vemo::setrtnext(vemo::rttab[5], &rt[1]);
        route(2, 127, 0, 0, 0, 0, 0, 9);
        route(3, 0, 0, 0, 0, 1, 1, -1);
        vemo::rtdefault = &rt[3];
        vemo::rtmutex = vemo::semcreate(1);   // the walks take it
        for (auto &t : vemo::tcptab)
            t.tc_state = vemo::TCPS_FREE;
        // A listener and a connection, the connection first in the table.
        tcp(5, vemo::TCPS_ESTABLISHED, vemo::mkipaddr(10, 77, 0, 2), 23, vemo::mkipaddr(10, 77, 0, 1), 40000);
        tcp(2, vemo::TCPS_LISTEN, vemo::mkipaddr(0, 0, 0, 0), 79, vemo::mkipaddr(0, 0, 0, 0), 0);
        vemo::mibinit();
    }
    // The tables are globals that outlive a test. The route chains and rtdefault point into the
    // block taken in SetUp, so they are cleared before the base class takes the kernel down.
    void TearDown() override {
        for (auto &a : vemo::arptab)
            a.at_state = vemo::AT_FREE;
        for (auto &c : vemo::rttab)
            c = nullptr;
        vemo::rtdefault = nullptr;
        vemo::rtmutex = -1;
        for (auto &t : vemo::tcptab)
            t.tc_state = vemo::TCPS_FREE;
        vemo::nifs = 0;
        KernelTest::TearDown();
    }

    vemo::rtent *rt = nullptr;
    void arp(int slot, int a, int b, int c, int d) {
        auto &e = vemo::arptab[slot];
        e.at_state = vemo::AT_RESOLVED;
        e.at_ifp = &vemo::iftab[1];
        e.at_praddr = vemo::mkipaddr(a, b, c, d);
        std::memset(e.at_hwaddr, d, 6);
    }
    // The four address and port values are also the row's index in tcpConnEntry, in the order
    // local address, local port, remote address, remote port.
    void tcp(int i, int state, vemo::ipaddr l, int lport, vemo::ipaddr r, int rport) {
        auto &t = vemo::tcptab[i];
        t.tc_state = static_cast<std::int16_t>(state);
        t.tc_lip = l;
        t.tc_lport = static_cast<std::uint16_t>(lport);
        t.tc_rip = r;
        t.tc_rport = static_cast<std::uint16_t>(rport);
    }
    // Mask, next hop and age are the same for each route; destination, metric and interface tell
    // them apart. A chain of 0 or more makes the entry that chain's head, replacing what was
    // there. The entry's own link is cleared, so a further entry must be linked with setrtnext
    // after this call, as SetUp does.
    void route(int i, int a, int b, int c, int d, int metric, int intf, int chain) {
        auto &r = rt[i];
        r.re_dest = vemo::mkipaddr(a, b, c, d);
        r.re_mask = vemo::mkipaddr(255, 255, 255, 0);
        r.re_nexthop = vemo::mkipaddr(10, 77, 0, 1);
        r.re_metric = static_cast<std::int16_t>(metric);
        r.re_intf = static_cast<std::int16_t>(intf);
        r.re_ttl = 999;
        vemo::setrtnext(&r, nullptr);
        if (chain >= 0)
            vemo::rttab[chain] = &r;
    }

    // Builds a complete version 1 request around the given bindings. After the community come the
    // PDU's three integers: the request id 01 02, which send() looks for in the response, then
    // error status 0 and error index 0. The binding list is the last element.
    answer ask(std::uint8_t pdu, std::vector<bytes> binds) {
        bytes list;
        for (auto &b : binds)
            list.insert(list.end(), b.begin(), b.end());
        bytes m = tlv(0x30, cat({hex("02 01 00"), octets("anotha"),
                                 tlv(pdu, cat({hex("02 02 01 02 02 01 00 02 01 00"), tlv(0x30, list)}))}));
        return send(m);
    }
    answer send(const bytes &m) {
        answer a;
        std::uint8_t out[vemo::SNMPMAXMSG];
        // The buffer has the agent's largest message size, so a response that needs more has to
        // end as tooBig. That is what the tooBig test provokes.
        int n = vemo::snmpanswer(m.data(), static_cast<int>(m.size()), out, sizeof out);
        // No response leaves the defaults in place: answered is false and the vectors are empty. A
        // caller that indexes them must first know that there was an answer.
        if (n <= 0)
            return a;
        a.answered = true;
        a.wire.assign(out, out + n);
        vemo::snmpreq r{};
        // The response is read back with the agent's own parser, so each answered request also
        // checks that the message is well formed, is a GetResponse and carries the request's id.
        EXPECT_EQ(vemo::snmpparse(&r, out, n), vemo::OK);
        EXPECT_EQ(vemo::snmpbinds(&r), vemo::OK);
        EXPECT_EQ(r.pdutype, vemo::PDU_RESP);
        EXPECT_EQ(bytes(r.reqid, r.reqid + r.reqidlen), hex("01 02"));
        a.errstat = r.errstat;
        a.errindex = r.errindex;
        // Everything is copied out of the binding list, names and strings included, because the
        // list is freed before the answer is returned.
        for (auto *b = r.bindhead; b; b = b->next) {
            a.names.emplace_back(b->oid.id, b->oid.id + b->oid.len);
            a.types.push_back(b->valtype);
            a.nums.push_back(b->value.num);
            std::string text;
            if (b->valtype == vemo::ASN_OCTSTR)
                text.assign(reinterpret_cast<const char *>(b->value.str.ptr), b->value.str.len);
            else if (b->valtype == vemo::ASN_IPADDR)
                text.assign(reinterpret_cast<const char *>(b->value.ip), 4);
            a.strs.push_back(text);
        }
        vemo::snmpfree(r.bindhead);
        return a;
    }
    // The three helpers send a single binding, so a failure in it has error index 1. Reads carry a
    // null value, as the value is for the agent to fill in.
    answer get(const oidv &o) { return ask(vemo::PDU_GET, {vb(name(o), null())}); }
    answer next(const oidv &o) { return ask(vemo::PDU_GETNEXT, {vb(name(o), null())}); }
    answer set(const oidv &o, const bytes &v) { return ask(vemo::PDU_SET, {vb(name(o), v)}); }
};

TEST_F(Mib, EightyTwoObjectsEachFoundByItsIdentifier) {
    int groups = 0, tables = 0;
    for (auto &e : vemo::mib) {
        // The address is compared, not just the identifier, so the search must return this very
        // entry. An entry hidden behind another with the same identifier would fail.
        EXPECT_EQ(vemo::mibfind(e.oid), &e) << e.name;
        groups += e.func == nullptr;   // type 6 is also OBJECT IDENTIFIER
        EXPECT_EQ(e.func == nullptr, e.type == vemo::MIB_GROUP && !e.leaf) << e.name;
        tables += e.type == vemo::MIB_TABLE;
    }
    // The 82 of the test's name are these 12 groups and 5 tables and the 65 scalars that the walk
    // below counts.
    EXPECT_EQ(groups, 12);
    EXPECT_EQ(tables, 5);
    // The comparison is strict: besides the order it rules out two entries with the same
    // identifier.
    for (int i = 1; i < vemo::MIBSIZE; i++)
        EXPECT_LT(vemo::oidcmp(vemo::mib[i - 1].oid, vemo::mib[i].oid), 0) << vemo::mib[i].name;
    // A cell is found through the table entry it lies under.
    vemo::snmpoid cell{{6, 13, 1, 1, 10, 0, 0, 1, 23}, 9};
    // The index here stops after the local port, so it names no connection at all. mibfind still
    // returns the entry: it settles which table is meant, not whether the row exists.
    EXPECT_STREQ(vemo::mibfind(cell)->name, "tcpConnEntry");
    // The last group is 7, so 8 lies under no entry.
    EXPECT_EQ(vemo::mibfind(vemo::snmpoid{{8}, 1}), nullptr);
}

// The whole walk: every scalar and every cell in identifier order, from the
// bare MIB-2 prefix to the end of the MIB.
TEST_F(Mib, WalkOrderAcrossTheTables) {
    std::vector<oidv> walk;
    oidv at;   // the bare prefix
    // The full walk has 146 steps and then one refusal. A walk that does not end stops at 300 and
    // fails the count below.
    for (int i = 0; i < 300; i++) {
        answer a = next(at);
        ASSERT_TRUE(a.answered);
        if (a.errstat != 0) {
            EXPECT_EQ(a.errstat, vemo::SNMP_NOSUCHNAME);
            EXPECT_EQ(a.errindex, 1);
            break;
        }
        ASSERT_EQ(a.names.size(), 1u);
        if (!walk.empty()) {
            // Vectors compare element by element and a prefix sorts first, which is also the order
            // of identifiers. A walk that repeats a name or turns back fails at that step, not
            // only in the final count.
            ASSERT_LT(walk.back(), a.names[0]) << "walk goes backwards after " << walk.size();
        }
        walk.push_back(a.names[0]);
        at = a.names[0];
    }
    // 65 scalars, 21 interface cells, 2 x 3 ARP cells, 4 address cells,
    // 4 x 10 route cells and 2 x 5 connection cells.
    EXPECT_EQ(walk.size(), 65u + 21 + 6 + 4 + 40 + 10);
    auto pos = [&](const oidv &o) {
        for (std::size_t i = 0; i < walk.size(); i++)
            if (walk[i] == o)
                return static_cast<int>(i);
        return -1;
    };
    // The walk starts at the first scalar of the first group and ends at the last scalar of group
    // 7. The empty prefix itself is never returned as a name.
    EXPECT_EQ(walk.front(), (oidv{1, 1, 0}));
    EXPECT_EQ(walk.back(), (oidv{7, 4, 0}));
    struct step {
        oidv from, to;
    } steps[] = {
        {{1, 3, 0}, {2, 1, 0}},
        {{2, 1, 0}, {2, 2, 1, 1, 1}},
        {{2, 2, 1, 1, 1}, {2, 2, 1, 2, 1}},
        {{2, 2, 1, 21, 1}, {3, 1, 1, 1, 1, 1, 10, 77, 0, 1}},
        {{3, 1, 1, 1, 1, 1, 10, 77, 0, 1}, {3, 1, 1, 1, 1, 1, 10, 77, 0, 9}},
        {{3, 1, 1, 3, 1, 1, 10, 77, 0, 9}, {4, 1, 0}},
        {{4, 19, 0}, {4, 20, 1, 1, 10, 77, 0, 2}},
        {{4, 20, 1, 4, 10, 77, 0, 2}, {4, 21, 1, 1, 0, 0, 0, 0}},
        {{4, 21, 1, 1, 0, 0, 0, 0}, {4, 21, 1, 1, 10, 0, 0, 0}},
        {{4, 21, 1, 1, 10, 0, 0, 0}, {4, 21, 1, 1, 10, 77, 0, 0}},
        {{4, 21, 1, 1, 10, 77, 0, 0}, {4, 21, 1, 1, 127, 0, 0, 0}},
        {{4, 21, 1, 10, 127, 0, 0, 0}, {5, 1, 0}},
        {{6, 12, 0}, {6, 13, 1, 1, 0, 0, 0, 0, 79, 0, 0, 0, 0, 0}},
        {{6, 13, 1, 1, 0, 0, 0, 0, 79, 0, 0, 0, 0, 0}, {6, 13, 1, 1, 10, 77, 0, 2, 23, 10, 77, 0, 1, 40000}},
        {{6, 13, 1, 5, 10, 77, 0, 2, 23, 10, 77, 0, 1, 40000}, {7, 1, 0}},
    };
    for (auto &s : steps) {
        int i = pos(s.from);
        // Stops before walk[i + 1] is read with i at -1. The last name, 7.4.0, must not be used as
        // a starting point here, since nothing follows it.
        ASSERT_GE(i, 0);
        EXPECT_EQ(walk[i + 1], s.to);
    }
}

TEST_F(Mib, GetNextFromAnywhere) {
    struct c {
        oidv from, to;
    } cases[] = {
        {{}, {1, 1, 0}},
        {{1}, {1, 1, 0}},
        {{1, 1}, {1, 1, 0}},      // before the first object
        {{0, 5}, {1, 1, 0}},
        {{2, 2}, {2, 2, 1, 1, 1}},
        {{2, 2, 1}, {2, 2, 1, 1, 1}},
        {{2, 2, 1, 3}, {2, 2, 1, 3, 1}},     // a column without an index
        {{2, 2, 1, 0}, {2, 2, 1, 1, 1}},
        {{2, 2, 1, 22}, {3, 1, 1, 1, 1, 1, 10, 77, 0, 1}},
        {{3, 1, 1, 2, 1, 1, 10, 77}, {3, 1, 1, 2, 1, 1, 10, 77, 0, 1}},   // part of an index
        {{3, 1, 1, 2, 1, 1, 10, 77, 0, 5}, {3, 1, 1, 2, 1, 1, 10, 77, 0, 9}},  // no such row
        {{3}, {3, 1, 1, 1, 1, 1, 10, 77, 0, 1}},
        {{6, 13}, {6, 13, 1, 1, 0, 0, 0, 0, 79, 0, 0, 0, 0, 0}},
        {{6, 13, 1, 6}, {7, 1, 0}},
        {{1, 1, 0}, {1, 2, 0}},
        {{1, 3, 0}, {2, 1, 0}},
    };
    for (auto &k : cases) {
        answer a = next(k.from);
        ASSERT_EQ(a.errstat, 0) << "from " << ::testing::PrintToString(k.from);
        EXPECT_EQ(a.names[0], k.to) << "from " << ::testing::PrintToString(k.from);
    }
    // Nothing follows the last object, whether the search starts on it or in a group beyond it;
    // both give noSuchName.
    EXPECT_EQ(next({7, 4, 0}).errstat, vemo::SNMP_NOSUCHNAME);
    EXPECT_EQ(next({1, 1, 0, 0}).errstat, vemo::SNMP_NOSUCHNAME);
    EXPECT_EQ(next({8}).errstat, vemo::SNMP_NOSUCHNAME);
}

TEST_F(Mib, GetValues) {
    answer a = get({1, 1, 0});
    ASSERT_EQ(a.errstat, 0);
    EXPECT_EQ(a.types[0], vemo::ASN_OCTSTR);
    EXPECT_EQ(a.strs[0], "IBM PC VEMO 7.9");
    a = get({1, 2, 0});
    // The answer keeps no text for an object identifier, so the value is looked for in the raw
    // message below.
    EXPECT_EQ(a.wire.size() > 0 && a.types[0] == vemo::ASN_OBJID, true);
    // Tag 06, length 06, then the contents: 2b is 43, that is 1 * 40 + 3, so the value is
    // 1.3.6.1.2.1.0. The explicit 8 matters because the last byte is zero and would be lost from a
    // plain C string.
    EXPECT_NE(std::string(a.wire.begin(), a.wire.end()).find(std::string("\x06\x06\x2b\x06\x01\x02\x01\x00", 8)),
              std::string::npos);
    // The variable is changed after mibinit and the new value is reported, so the agent reads it
    // at the time of the request.
    vemo::sysUpTime = 4242;
    a = get({1, 3, 0});
    EXPECT_EQ(a.types[0], vemo::ASN_TIMETICKS);
    EXPECT_EQ(a.nums[0], 4242);
    EXPECT_EQ(get({2, 1, 0}).nums[0], 1);
    EXPECT_EQ(get({4, 2, 0}).nums[0], 16);
    EXPECT_EQ(get({4, 13, 0}).nums[0], 60);
    EXPECT_EQ(get({6, 1, 0}).nums[0], 4);
    EXPECT_EQ(get({6, 2, 0}).nums[0], 5000);
    EXPECT_EQ(get({6, 3, 0}).nums[0], 20000);
    EXPECT_EQ(get({6, 4, 0}).nums[0], 8);
    // Live counters: what the owning module counts is what the agent reports.
    vemo::ipInReceives = 12;
    // The largest counter value arrives in a signed field, where it would read as -1. The cast
    // below turns it back before the comparison.
    vemo::udpOutDatagrams = 0xFFFFFFFFu;
    EXPECT_EQ(get({4, 3, 0}).nums[0], 12);
    a = get({7, 4, 0});
    EXPECT_EQ(a.types[0], vemo::ASN_COUNTER);
    EXPECT_EQ(static_cast<std::uint32_t>(a.nums[0]), 0xFFFFFFFFu);
    // Table cells.
    EXPECT_EQ(get({2, 2, 1, 2, 1}).strs[0], "PKTDRV");
    // The length is given because the address has a zero as its third byte; without it the
    // expected string would end after two bytes. The mask and the remote address below need theirs
    // for the same reason.
    EXPECT_EQ(get({2, 2, 1, 6, 1}).strs[0], std::string("\x52\x54\x00\x12\x34\x56", 6));
    EXPECT_EQ(get({2, 2, 1, 11, 1}).nums[0], 7);   // unicast in
    EXPECT_EQ(get({2, 2, 1, 18, 1}).nums[0], 3);   // non-unicast out
    a = get({2, 2, 1, 5, 1});
    EXPECT_EQ(a.types[0], vemo::ASN_GAUGE);
    EXPECT_EQ(a.nums[0], 10000000);
    EXPECT_EQ(get({3, 1, 1, 2, 1, 1, 10, 77, 0, 9}).strs[0], std::string(6, '\x09'));
    EXPECT_EQ(get({4, 20, 1, 3, 10, 77, 0, 2}).strs[0], std::string("\xff\xff\xff\x00", 4));
    EXPECT_EQ(get({4, 20, 1, 4, 10, 77, 0, 2}).nums[0], 1);
    EXPECT_EQ(get({4, 21, 1, 8, 10, 0, 0, 0}).nums[0], 4);    // metric 1: indirect
    EXPECT_EQ(get({4, 21, 1, 8, 10, 77, 0, 0}).nums[0], 3);   // metric 0: direct
    EXPECT_EQ(get({4, 21, 1, 5, 10, 77, 0, 0}).nums[0], -1);
    EXPECT_EQ(get({4, 21, 1, 10, 10, 77, 0, 0}).nums[0], 999);
    EXPECT_EQ(get({6, 13, 1, 1, 10, 77, 0, 2, 23, 10, 77, 0, 1, 40000}).nums[0], vemo::TCPS_ESTABLISHED);
    // Port 40000 is above 32767, so it shows that ports are treated as unsigned: as a signed
    // 16-bit number it would read -25536, both here and in the row's index.
    EXPECT_EQ(get({6, 13, 1, 5, 10, 77, 0, 2, 23, 10, 77, 0, 1, 40000}).nums[0], 40000);
    EXPECT_EQ(get({6, 13, 1, 4, 10, 77, 0, 2, 23, 10, 77, 0, 1, 40000}).strs[0], std::string("\x0a\x4d\x00\x01", 4));
    vemo::tcpActiveOpens = 3;
    EXPECT_EQ(get({6, 5, 0}).nums[0], 3);
}

// Status 2 is noSuchName and 3 is badValue; the index counts bindings from 1. Setting an object
// that exists but cannot be written gives 2, the same as an unknown name, while 3 is for a
// writable object with the wrong type, length or range. So ifMtu gives 2 and ifAdminStatus 2 gives
// 3.
TEST_F(Mib, ErrorStatusAndIndex) {
    struct c {
        const char *what;
        std::uint8_t pdu;
        std::vector<bytes> binds;
        int errstat, errindex;
    } cases[] = {
        {"sysDescr without .0", vemo::PDU_GET, {vb(name({1, 1}), null())}, 2, 1},
        {"the bare prefix", vemo::PDU_GET, {vb(name({}), null())}, 2, 1},
        {"a group", vemo::PDU_GET, {vb(name({1}), null())}, 2, 1},
        {"a table entry", vemo::PDU_GET, {vb(name({2, 2, 1}), null())}, 2, 1},
        {"second of three unknown", vemo::PDU_GET,
         {vb(name({1, 1, 0}), null()), vb(name({1, 9, 0}), null()), vb(name({1, 3, 0}), null())}, 2, 2},
        {"row 0", vemo::PDU_GET, {vb(name({2, 2, 1, 1, 0}), null())}, 2, 1},
        {"row past the interfaces", vemo::PDU_GET, {vb(name({2, 2, 1, 1, 2}), null())}, 2, 1},
        {"row 65535", vemo::PDU_GET, {vb(name({2, 2, 1, 1, 65535}), null())}, 2, 1},
        {"column 0", vemo::PDU_GET, {vb(name({2, 2, 1, 0, 1}), null())}, 2, 1},
        {"column 22", vemo::PDU_GET, {vb(name({2, 2, 1, 22, 1}), null())}, 2, 1},
        {"index too long", vemo::PDU_GET, {vb(name({2, 2, 1, 1, 1, 0}), null())}, 2, 1},
        {"index too short", vemo::PDU_GET, {vb(name({3, 1, 1, 1, 1, 1, 10, 77, 0}), null())}, 2, 1},
        {"no such ARP entry", vemo::PDU_GET, {vb(name({3, 1, 1, 1, 1, 1, 10, 77, 0, 2}), null())}, 2, 1},
        {"no such connection", vemo::PDU_GET, {vb(name({6, 13, 1, 1, 0, 0, 0, 0, 80, 0, 0, 0, 0, 0}), null())}, 2, 1},
        {"read-only scalar", vemo::PDU_SET, {vb(name({4, 1, 0}), integer(1))}, 2, 1},
        {"sysDescr", vemo::PDU_SET, {vb(name({1, 1, 0}), octets("x"))}, 2, 1},
        {"a counter", vemo::PDU_SET, {vb(name({7, 1, 0}), integer(1, vemo::ASN_COUNTER))}, 2, 1},
        {"TTL as a string", vemo::PDU_SET,
         {vb(name({4, 2, 0}), integer(20)), vb(name({4, 2, 0}), octets("32"))}, 3, 2},
        {"a group", vemo::PDU_SET, {vb(name({4}), integer(1))}, 2, 1},
        {"ifAdminStatus 2", vemo::PDU_SET, {vb(name({2, 2, 1, 7, 1}), integer(2))}, 3, 1},
        {"ifAdminStatus as a counter", vemo::PDU_SET, {vb(name({2, 2, 1, 7, 1}), integer(1, vemo::ASN_COUNTER))}, 3, 1},
        {"ifMtu", vemo::PDU_SET, {vb(name({2, 2, 1, 4, 1}), integer(576))}, 2, 1},
        {"ipAddrEntry", vemo::PDU_SET, {vb(name({4, 20, 1, 2, 10, 77, 0, 2}), integer(1))}, 2, 1},
        {"atIfIndex 2", vemo::PDU_SET, {vb(name({3, 1, 1, 1, 1, 1, 10, 77, 0, 1}), integer(2))}, 3, 1},
        {"atPhysAddress of 5", vemo::PDU_SET, {vb(name({3, 1, 1, 2, 1, 1, 10, 77, 0, 1}), octets("abcde"))}, 3, 1},
        {"atNetAddress as text", vemo::PDU_SET, {vb(name({3, 1, 1, 3, 1, 1, 10, 77, 0, 1}), octets("abcd"))}, 3, 1},
        {"route metric -1", vemo::PDU_SET, {vb(name({4, 21, 1, 3, 10, 0, 0, 0}), integer(-1))}, 3, 1},
        {"route type 5", vemo::PDU_SET, {vb(name({4, 21, 1, 8, 10, 0, 0, 0}), integer(5))}, 3, 1},
        {"route interface 2", vemo::PDU_SET, {vb(name({4, 21, 1, 2, 10, 0, 0, 0}), integer(2))}, 3, 1},
        {"no such route", vemo::PDU_SET, {vb(name({4, 21, 1, 3, 10, 0, 0, 1}), integer(1))}, 2, 1},
        {"tcpConnEntry", vemo::PDU_SET, {vb(name({6, 13, 1, 1, 0, 0, 0, 0, 79, 0, 0, 0, 0, 0}), integer(1))}, 2, 1},
        {"after the last object", vemo::PDU_GETNEXT, {vb(name({1, 1, 0}), null()), vb(name({7, 4, 0}), null())}, 2, 2},
    };
    // The cases share one fixture and run in order. The string case leaves the TTL at 20 through
    // its first binding and no later case writes it, which the last check of this test relies on.
    for (auto &k : cases) {
        answer a = ask(k.pdu, k.binds);
        ASSERT_TRUE(a.answered) << k.what;
        EXPECT_EQ(a.errstat, k.errstat) << k.what;
        EXPECT_EQ(a.errindex, k.errindex) << k.what;
        // An error response still carries all the request's bindings, not just those up to the
        // failing one.
        EXPECT_EQ(a.names.size(), k.binds.size()) << k.what;
    }
    // The binding before the failing one holds its result.
    answer a = ask(vemo::PDU_GET, {vb(name({1, 1, 0}), null()), vb(name({1, 9, 0}), null())});
    EXPECT_EQ(a.strs[0], "IBM PC VEMO 7.9");
    // The bindings before the failing one of a set stay changed.
    EXPECT_EQ(get({4, 2, 0}).nums[0], 20);
}

TEST_F(Mib, SetRules) {
    answer a = set({4, 2, 0}, integer(32));
    EXPECT_EQ(a.errstat, 0);
    EXPECT_EQ(a.nums[0], 32);   // the response echoes the value
    EXPECT_EQ(get({4, 2, 0}).nums[0], 32);

    // Each set is checked in the kernel's own table as well as by its status, so a set that
    // answers well but stores nothing is caught.
    EXPECT_EQ(set({2, 2, 1, 7, 1}, integer(0)).errstat, 0);
    EXPECT_EQ(vemo::iftab[1].if_admin, 0);
    EXPECT_EQ(get({2, 2, 1, 7, 1}).nums[0], 0);

    EXPECT_EQ(set({3, 1, 1, 2, 1, 1, 10, 77, 0, 1}, octets("\x01\x02\x03\x04\x05\x06")).errstat, 0);
    EXPECT_EQ(std::memcmp(vemo::arptab[3].at_hwaddr, "\x01\x02\x03\x04\x05\x06", 6), 0);
    EXPECT_EQ(set({3, 1, 1, 3, 1, 1, 10, 77, 0, 1}, hex("40 04 0A 4D 00 05")).errstat, 0);
    EXPECT_EQ(vemo::arptab[3].at_praddr, vemo::mkipaddr(10, 77, 0, 5));
    EXPECT_EQ(get({3, 1, 1, 1, 1, 1, 10, 77, 0, 5}).nums[0], 1);
    EXPECT_EQ(set({3, 1, 1, 1, 1, 1, 10, 77, 0, 5}, integer(1)).errstat, 0);

    EXPECT_EQ(set({4, 21, 1, 3, 10, 0, 0, 0}, integer(3)).errstat, 0);
    EXPECT_EQ(rt[1].re_metric, 3);
    EXPECT_EQ(set({4, 21, 1, 7, 10, 0, 0, 0}, hex("40 04 0A 4D 00 FE")).errstat, 0);
    EXPECT_EQ(rt[1].re_nexthop, vemo::mkipaddr(10, 77, 0, 254));
    EXPECT_EQ(set({4, 21, 1, 10, 10, 0, 0, 0}, integer(120)).errstat, 0);
    EXPECT_EQ(rt[1].re_ttl, 120);
    EXPECT_EQ(set({4, 21, 1, 4, 10, 0, 0, 0}, octets("anything")).errstat, 0);
    EXPECT_EQ(set({4, 21, 1, 8, 10, 0, 0, 0}, integer(4)).errstat, 0);   // changes nothing
    EXPECT_EQ(get({4, 21, 1, 8, 10, 0, 0, 0}).nums[0], 4);
    EXPECT_EQ(set({4, 21, 1, 1, 10, 0, 0, 0}, hex("40 04 0A 01 00 00")).errstat, 0);
    EXPECT_EQ(rt[1].re_dest, vemo::mkipaddr(10, 1, 0, 0));
}

TEST_F(Mib, TooBigAnswersWithTheRequestItself) {
    std::string longtext(600, 'd');
    vemo::sysDescr = longtext.c_str();
    // Four descriptions of 600 bytes need 2400 bytes of text and do not fit; three need 1800 and
    // do. The request itself is small, since its values are null.
    std::vector<bytes> four(4, vb(name({1, 1, 0}), null()));
    bytes list;
    for (auto &b : four)
        list.insert(list.end(), b.begin(), b.end());
    bytes m = tlv(0x30, cat({hex("02 01 00"), octets("anotha"),
                             tlv(0xA0, cat({hex("02 02 01 02 02 01 00 02 01 00"), tlv(0x30, list)}))}));
    answer a = send(m);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, vemo::SNMP_TOOBIG);
    EXPECT_EQ(a.errindex, 0);
    // The expected response is the request byte for byte, null values included, with two bytes
    // changed. The first is the PDU tag at offset 13: 2 bytes of outer header, 3 of version and 8
    // of community come before it.
    bytes want = m;
    want[13] = 0xA2;
    // Counted from the end: the bindings, the 2-byte header of their list, then 4 back over the 3
    // bytes of the error index to the last byte of the error status. With bindings of 14 bytes
    // that is 83 - 56 - 2 - 4 = 21.
    want[want.size() - list.size() - 2 - 4] = 1;   // error status content byte
    EXPECT_EQ(a.wire, want);
    // Three fit.
    a = ask(vemo::PDU_GET, {four[0], four[1], four[2]});
    EXPECT_EQ(a.errstat, 0);
    EXPECT_EQ(a.strs[2], longtext);
}

TEST_F(Mib, NoAnswerForWhatDoesNotParse) {
    EXPECT_FALSE(send(message(vemo::PDU_GET, {vb(name({1, 1, 0}), null())}, "public")).answered);
    EXPECT_FALSE(send(message(vemo::PDU_TRAP, {vb(name({1, 1, 0}), null())})).answered);
    EXPECT_FALSE(send(message(vemo::PDU_GET, {vb(hex("06 03 2B 06 01"), null())})).answered);
    // A proper request is still answered after the three dropped ones.
    EXPECT_TRUE(get({1, 1, 0}).answered);
}

// Only requests are answered; everything else is counted and dropped, so a
// forged datagram cannot bounce between two agents.
TEST_F(Mib, OnlyRequestsAreAnsweredTheRestCounted) {
    const bytes ID = hex("01 02");   // what send() looks for in the answer
    const bytes descr = vb(name({1, 1, 0}), null());
    // Written out by hand to carry error status 5 and error index 1. A response that reports an
    // error must be dropped and counted just like one that reports success.
    const bytes genErrResponse =
        tlv(0x30, cat({hex("02 01 00"), octets("anotha"),
                       tlv(vemo::PDU_RESP, cat({hex("02 02 01 02 02 01 05 02 01 01"), tlv(0x30, descr)}))}));
    // A dropped message adds to one of the two counters, never both: a GetResponse that decodes
    // counts as a response, the others here as parse errors. An answered request adds to neither.
    struct Case {
        const char *what;
        bytes m;
        bool answered;
        int parseerrs, responses;   // what the counters gain
    } cases[] = {
        {"GetRequest", message(vemo::PDU_GET, {descr}, "anotha", ID), true, 0, 0},
        {"GetNextRequest", message(vemo::PDU_GETNEXT, {descr}, "anotha", ID), true, 0, 0},
        {"SetRequest", message(vemo::PDU_SET, {vb(name({4, 2, 0}), integer(64))}, "anotha", ID), true, 0, 0},
        {"GetResponse", message(vemo::PDU_RESP, {descr}, "anotha", ID), false, 0, 1},
        {"GetResponse carrying genErr", genErrResponse, false, 0, 1},
        {"Trap", message(vemo::PDU_TRAP, {descr}, "anotha", ID), false, 1, 0},
        {"GetBulkRequest (version 2)", message(0xA5, {descr}, "anotha", ID), false, 1, 0},
        {"another community", message(vemo::PDU_GET, {descr}, "public", ID), false, 1, 0},
        {"a binding that does not decode", message(vemo::PDU_GET, {vb(hex("06 03 2B 06 01"), null())}, "anotha", ID),
         false, 1, 0},
    };
    for (const Case &c : cases) {
        // The counters are globals that keep running from case to case, so each case compares the
        // gain over a value taken just before it sends.
        std::uint32_t pkts = vemo::snmpInPkts, errs = vemo::snmpInASNParseErrs,
                      resps = vemo::snmpInGetResponses;
        EXPECT_EQ(send(c.m).answered, c.answered) << c.what;
        // Each message counts as received, whether or not it is answered.
        EXPECT_EQ(vemo::snmpInPkts - pkts, 1u) << c.what;
        EXPECT_EQ(vemo::snmpInASNParseErrs - errs, static_cast<std::uint32_t>(c.parseerrs)) << c.what;
        EXPECT_EQ(vemo::snmpInGetResponses - resps, static_cast<std::uint32_t>(c.responses)) << c.what;
    }
}

// Tries the edges of each range: a TTL of 1 or 255 is taken, 0 and 256 are refused. The metric
// 40000 does not fit the 16-bit re_metric; narrowed without a check it would become -25536.
TEST_F(Mib, WritableObjectsRefuseValuesOutOfRange) {
    const oidv ttl = {4, 2, 0}, admin = {2, 2, 1, 7, 1}, metric = {4, 21, 1, 3, 10, 0, 0, 0};
    ASSERT_EQ(set(ttl, integer(64)).errstat, 0);
    struct Case {
        oidv obj;
        bytes value;
        int errstat;
    } cases[] = {
        {ttl, integer(0), vemo::SNMP_BADVALUE},
        {ttl, integer(-1), vemo::SNMP_BADVALUE},
        {ttl, integer(INT32_MIN), vemo::SNMP_BADVALUE},
        {ttl, integer(256), vemo::SNMP_BADVALUE},
        {ttl, octets("64"), vemo::SNMP_BADVALUE},
        {ttl, integer(1), 0},
        {ttl, integer(255), 0},
        {admin, integer(2), vemo::SNMP_BADVALUE},
        {admin, integer(-1), vemo::SNMP_BADVALUE},
        {metric, integer(-1), vemo::SNMP_BADVALUE},
        {metric, integer(40000), vemo::SNMP_BADVALUE},
    };
    for (const Case &c : cases) {
        // Read afresh for each case, because the accepted ones change the value that a later
        // refusal must leave alone.
        std::int32_t before = get(c.obj).nums[0];
        answer a = set(c.obj, c.value);
        EXPECT_EQ(a.errstat, c.errstat) << c.obj.size() << " " << c.value.size();
        if (c.errstat != 0) {
            EXPECT_EQ(a.errindex, 1);
            EXPECT_EQ(get(c.obj).nums[0], before) << "a refused value is not kept";
        }
    }
    // 255 is the last TTL the table sets successfully, and the cases after it write other objects.
    EXPECT_EQ(vemo::ipDefaultTTL, 255);
}

}  // namespace
