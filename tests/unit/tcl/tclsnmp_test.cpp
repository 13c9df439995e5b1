// The Tcl command snmp against the system's own agent over loopback: usage
// texts, the variables agent and last, short-name expansion, the results
// of every kind of exchange.

#include <regex>
#include <string>
#include <vector>

#include "dev/devtest.h"
#include "net/nettest.h"
#include "snmp/mib.h"
#include "tcl/tclsys.h"

namespace v = vemo;

namespace {

struct tclcase {
    const char *script;
    int code;              // 0 ok, 1 error
    const char *result;    // exact, or a regular expression when it starts with '^'
};

// One interpreter per group of cases, each in a process of its own.
std::vector<std::vector<tclcase>> g_groups;
std::vector<std::vector<std::pair<int, std::string>>> g_got;
bool g_done;

int rungroups() {
    for (const auto &group : g_groups) {
        v::tclsession *s = v::tcl_opensession();
        g_got.emplace_back();
        for (const tclcase &c : group) {
            std::string r;
            int code = v::tcl_eval(s, c.script, r);
            g_got.back().emplace_back(code, r);
        }
        v::tcl_closesession(s);
    }
    g_done = true;
    return v::OK;
}

const char *const SYSDESCR = "system.sysDescr {Octet Str} {IBM PC VEMO 7.9} ";

}  // namespace

class TclSnmp : public nettest::NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_NE(v::snmpdstart(), v::SYSERR);
        settle();
        g_groups.clear();
        g_got.clear();
        g_done = false;
    }

    // Run each group in a fresh interpreter, letting time pass (a silent
    // agent costs two read time-outs of 100 ticks).
    void run(std::vector<std::vector<tclcase>> groups) {
        g_groups = std::move(groups);
        vemotest::spawn(rungroups);
        for (int i = 0; i < 5000 && !g_done; i++) {
            settle();
            idle(1);
        }
        ASSERT_TRUE(g_done);
        for (std::size_t g = 0; g < g_groups.size(); g++) {
            for (std::size_t i = 0; i < g_groups[g].size(); i++) {
                const tclcase &c = g_groups[g][i];
                const auto &got = g_got[g][i];
                EXPECT_EQ(got.first, c.code) << c.script << " -> " << got.second;
                if (c.result[0] == '^')
                    EXPECT_TRUE(std::regex_search(got.second, std::regex(c.result)))
                        << c.script << " -> " << got.second;
                else
                    EXPECT_EQ(got.second, c.result) << c.script;
            }
        }
    }
};

TEST_F(TclSnmp, UsageAndTheStateBeforeAnAgent) {
    run({{
        {"snmp", 1, "wrong # args: should be \"snmp option ?arg ...?\""},
        {"info exists last", 0, "0"},
        {"snmp agent", 1, "wrong # args: should be \"agent name\""},
        {"set last", 0, "system"},   // any word past the first sets it
        {"snmp agent a b", 1, "wrong # args: should be \"agent name\""},
        {"snmp set system.sysDescr str x", 1, "SET not implemented"},
        {"snmp sysDescr", 1, "no agent"},
        {"snmp next", 1, "no agent"},
        {"snmp foo", 1, "no agent"},
        {"snmp agent 127.0.0.1", 0, "127.0.0.1:161"},
        {"set agent", 0, "127.0.0.1:161"},
        {"snmp agent 10.77.0.300", 1, "couldn't resolve name 10.77.0.300"},
        {"info exists agent", 0, "0"},
        {"snmp sysDescr", 1, "no agent"},
        {"snmp agent nosuchhost", 1, "couldn't resolve name nosuchhost"},
        {"snmp agent 10.77.0.2", 0, "10.77.0.2:161"},
        {"snmp set", 1, "SET not implemented"},
    }});
}

TEST_F(TclSnmp, AnswersOfTheOwnAgent) {
    run({
        {
            // A fresh start: next asks for the object after system.
            {"snmp agent 127.0.0.1", 0, "127.0.0.1:161"},
            {"snmp next", 0, SYSDESCR},
            {"set last", 0, "system.sysDescr"},
            {"snmp next", 0, "system.sysObjectID {Object ID} 0 "},
            {"set last", 0, "system.sysObjectID"},
            {"snmp next", 0, "^^system\\.sysUpTime \\{Timeticks\\} [0-9]+ $"},
            // Get by short names, full names, table cells.
            {"snmp sysDescr", 0, SYSDESCR},
            {"set last", 0, "system.sysDescr"},
            {"snmp system.sysDescr", 0, SYSDESCR},
            {"snmp sysDescr ipDefaultTTL", 0,
             "system.sysDescr {Octet Str} {IBM PC VEMO 7.9} ip.ipDefaultTTL {Integer} 16 "},
            {"set last", 0, "ip.ipDefaultTTL"},
            {"snmp ifEntry.6.1", 0,
             "if.ifTable.ifEntry.6.1 {Octet Str} {0x52 0x54 0x00 0x12 0x34 0x56} "},
            {"snmp next ifEntry.6.1", 0, "^^if\\.ifTable\\.ifEntry\\.7\\.1 \\{Integer\\} 1 $"},
            {"llength [snmp ipAddrEntry.1.10.77.0.2]", 0, "3"},
            {"snmp next udpOutDatagrams", 0, "error 2 7.4.0"},
            {"snmp sysDescr.0", 0, "error 2 1.1.0.0"},
            {"snmp sysDescr.x", 0, "unknown variable"},
            // Names that expand to nothing.
            {"snmp foo", 1, "bad name"},
            {"snmp foo bar", 0, ""},
            {"snmp foo sysDescr", 0, SYSDESCR},
            {"snmp next foo", 0, ""},
            {"snmp 1.1.0", 1, "bad name"},
            {"snmp \"sysDescr\\0\"", 1, "bad name"},
            {"set last nosuch; snmp next", 0, "unknown variable"},
            {"set last 1.1.0; snmp next", 0, "system.sysObjectID {Object ID} 0 "},
            // Failed exchanges answer OK: a silent agent names it.
            {"set agent 127.0.0.1:9; snmp sysDescr", 0, "no response from agent 127.0.0.1:9"},
            {"set agent nowhere; snmp sysDescr", 0, ""},
        },
        {
            // The variables are the running scope's.
            {"proc ask {} {snmp agent 127.0.0.1; snmp sysDescr; "
             "list [info exists ::agent] [info exists ::last] $last}; ask",
             0, "0 0 system.sysDescr"},
            {"snmp agent 127.0.0.1; proc p {} {snmp sysDescr}; p", 1, "no agent"},
            {"proc walk {} {global agent last; snmp next; snmp next}; walk; set last", 0,
             "system.sysObjectID"},
        },
    });
}
