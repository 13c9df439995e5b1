// The rpc devices over a fake datagram network: opening, the client call
// with its retransmissions and checks, server calls and the port mapper.

#include <functional>
#include <string>
#include <vector>

#include "dev/devtest.h"
#include "fakenet.h"

using namespace vemotest;
namespace v = vemo;
using bytes = std::vector<std::uint8_t>;

namespace {

bytes words(std::initializer_list<std::uint32_t> ws) {
    bytes b;
    for (auto w : ws)
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(w >> s));
    return b;
}
bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::uint32_t at(const bytes &b, std::size_t i) { return v::xdrget32(b.data() + i); }

// The parts of a call message a fake server looks at.
struct callinfo {
    std::uint32_t xid, prog, vers, proc;
    bytes args;
};
callinfo parsecall(const bytes &m) {
    callinfo c{at(m, 0), at(m, 12), at(m, 16), at(m, 20), {}};
    std::size_t p = 28;
    p += 4 + ((at(m, p) + 3) & ~3u);   // credential body
    p += 4;                             // verifier flavour
    p += 4 + ((at(m, p) + 3) & ~3u);   // verifier body
    c.args.assign(m.begin() + static_cast<long>(p), m.end());
    return c;
}
bytes success(std::uint32_t xid, const bytes &results) { return words({xid, 1, 0, 0, 0, 0}) + results; }

constexpr std::uint32_t REMOTE = (10u << 24) | 9;   // 10.0.0.9

// The process the test drives its requests from, and what it saw.
std::function<void()> body;
int bodyproc() {
    body();
    return v::OK;
}

class RpcDev : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        net().install();
        // 10.0.0.9: a port mapper knowing program 77 version 2 at port 900,
        // and program 77 that echoes its arguments unless told to be silent.
        net().hosts[REMOTE] = [this](const fakedgram &g) -> std::vector<bytes> {
            if ((g.dstport != 111 && g.dstport != 900) || g.data.size() < 40)
                return {};
            callinfo c = parsecall(g.data);
            if (g.dstport == 111 && c.proc == 3) {
                bool known = at(c.args, 0) == 77 && at(c.args, 4) == 2;
                return {success(c.xid, words({known ? 900u : 0u}))};
            }
            if (g.dstport == 900) {
                ++calls;
                if (calls <= silentcalls)
                    return {};
                std::vector<bytes> out;
                if (strayfirst)
                    out.push_back(success(c.xid + 98, {}));
                out.push_back(success(c.xid, c.args));
                return out;
            }
            return {};
        };
    }
    static fakenet &net() { return fakenet::get(); }
    // Run fn as a process, letting up to ticks clock ticks pass while it runs.
    void run(std::function<void()> fn, int ticks = 2000) {
        done = false;
        body = [fn, this] {
            fn();
            done = true;
        };
        spawn(bodyproc);
        for (int i = 0; i < ticks && !done; ++i)
            idle(1);
        ASSERT_TRUE(done) << "the process did not finish";
    }
    static v::rpcblk &blk(int dev) { return v::rpctab[dev - v::RPCSLOT0]; }
    static int usedslots() {
        int n = 0;
        for (auto &b : v::rpctab)
            n += b.state == v::RPCSLOT_USED;
        return n;
    }
    int calls = 0, silentcalls = 0;
    bool strayfirst = false;
    bool done = false;
};

}  // namespace

TEST_F(RpcDev, OpenNames) {
    run([&] {
        int d = v::open(v::RPCMASTER, "10.0.0.9:77:2", v::RPC_CLIENT);
        ASSERT_GE(d, v::RPCSLOT0);
        EXPECT_EQ(blk(d).proc, 0u);
        EXPECT_EQ(blk(d).rport, 900);
        // The GETPORT call to the same host stored its estimate: srtt 40
        // and a round trip of at most a second give 36, so rto is 8.
        EXPECT_EQ(blk(d).rto, 8);
        EXPECT_EQ(blk(d).maxattempt, 3);
        EXPECT_EQ(blk(d).authtype, 1);
        EXPECT_EQ(v::close(d), v::OK);

        struct {
            const char *name;
            int kind;
            int result;
        } refused[] = {
            {"10.0.0.9:77", v::RPC_CLIENT, v::SYSERR},
            {"10.0.0.9:77:2:x", v::RPC_CLIENT, v::SYSERR},
            {"10.0.0.9:77:2:", v::RPC_CLIENT, v::SYSERR},
            {"10.0.0.9:77:99999999999", v::RPC_CLIENT, v::SYSERR},
            {"nosuchhost:77:2", v::RPC_CLIENT, v::SYSERR},
            {"10.0.0.9:78:2", v::RPC_CLIENT, v::RPCS_PROGUNAVAIL},
            {"10.0.0.9:77:2", 3, v::SYSERR},
            {"77", v::RPC_SERVER, v::SYSERR},
            {"77:3-1", v::RPC_SERVER, v::SYSERR},
            {"77:1-", v::RPC_SERVER, v::SYSERR},
        };
        for (auto &c : refused)
            EXPECT_EQ(v::open(v::RPCMASTER, c.name, c.kind), c.result) << c.name;
        std::string longhost(100, 'h');
        EXPECT_EQ(v::open(v::RPCMASTER, (longhost + ":77:2").c_str(), v::RPC_CLIENT), v::SYSERR);
        EXPECT_EQ(usedslots(), 0);

        d = v::open(v::RPCMASTER, "10.0.0.9:77:2:7", v::RPC_CLIENT);
        EXPECT_EQ(blk(d).proc, 7u);
        v::close(d);
        EXPECT_EQ(v::open(v::RPCSLOT0, "", 0), v::SYSERR);   // a slot is not opened by number
    });
    // The second open of 77:2 took the port from the cache: GETPORT was
    // asked for 77:2 once, and once for 78:2.
    int getports = 0;
    for (auto &g : net().sent)
        getports += g.dstport == 111;
    EXPECT_EQ(getports, 2);
    EXPECT_EQ(net().opened, 0);
    output();
}

TEST_F(RpcDev, CallAndResults) {
    run([&] {
        int d = v::open(v::RPCMASTER, "10.0.0.9:77:2:1", v::RPC_CLIENT);
        ASSERT_GE(d, 0);
        EXPECT_EQ(v::control(d, v::RPC_GETVERS), 2);
        EXPECT_EQ(v::control(d, v::RPC_SETINT, -7), v::OK);
        EXPECT_EQ(v::control(d, v::RPC_SETSTRING, reinterpret_cast<v::devarg>("hello")), v::OK);
        ASSERT_EQ(v::control(d, v::RPC_CALL), v::OK);
        std::int32_t i = 0, st = 0;
        char s[16];
        EXPECT_EQ(v::control(d, v::RPC_GETINT, reinterpret_cast<v::devarg>(&i)), v::OK);
        EXPECT_EQ(v::control(d, v::RPC_GETSTRING, reinterpret_cast<v::devarg>(s), sizeof s), v::OK);
        EXPECT_EQ(i, -7);
        EXPECT_STREQ(s, "hello");
        EXPECT_EQ(v::control(d, v::RPC_GETSTATUS, reinterpret_cast<v::devarg>(&st)), v::OK);
        EXPECT_EQ(st, v::RPCS_OK);
        std::uint8_t host[4];
        EXPECT_EQ(v::control(d, v::RPC_GETRHOST, reinterpret_cast<v::devarg>(host)), v::OK);
        EXPECT_EQ(fakenet::word(host), REMOTE);
        EXPECT_EQ(blk(d).argxlen, 0);   // the arguments went with the call
        EXPECT_EQ(blk(d).xid, 1u);

        // The format language through the control interface.
        v::rpcpack<> args(5, "abc");
        EXPECT_EQ(v::control(d, v::RPC_SETFORMAT, reinterpret_cast<v::devarg>("%I %S"),
                             reinterpret_cast<v::devarg>(args.bytes)),
                  v::OK);
        ASSERT_EQ(v::control(d, v::RPC_CALL), v::OK);
        std::int32_t five = 0;
        char abc[8];
        v::rpcpack<> out(&five, abc, 8);
        EXPECT_EQ(v::control(d, v::RPC_GETFORMAT, reinterpret_cast<v::devarg>("%I%S"),
                             reinterpret_cast<v::devarg>(out.bytes)),
                  v::OK);
        EXPECT_EQ(five, 5);
        EXPECT_STREQ(abc, "abc");
        EXPECT_EQ(blk(d).xid, 2u);

        // Size: 1876 bytes of arguments go, 1877 do not.
        static std::uint8_t big[1880];
        EXPECT_EQ(v::control(d, v::RPC_SETFOPAQ, reinterpret_cast<v::devarg>(big), 1876), v::OK);
        EXPECT_EQ(v::control(d, v::RPC_CALL), v::OK);
        blk(d).argxlen = 1877;
        EXPECT_EQ(v::control(d, v::RPC_CALL), v::SYSERR);
        EXPECT_EQ(blk(d).argxlen, 0);

        EXPECT_EQ(v::control(d, 55), v::SYSERR);
        EXPECT_EQ(v::control(d, v::RPC_LISTEN), v::SYSERR);
        EXPECT_EQ(v::control(d, v::RPC_REPLY, v::RPCS_OK), v::SYSERR);
        EXPECT_EQ(v::control(v::RPCMASTER, v::RPC_CALL), v::SYSERR);
        v::close(d);
    });
    EXPECT_EQ(output(), "rpccall() request too large: 2029 bytes\n"
                        "rpccntl ==> SYSERR, unknown control: 55\n"
                        "rpccntl: Only listening servers may perform an RPC_LISTEN.\n"
                        "rpccntl: Only servers may perform an RPC_REPLY.\n");
}

TEST_F(RpcDev, RetransmitsWithTheAdaptiveTimeout) {
    // The port lookup before each call leaves rto 8 (srtt 36) for the host.
    struct {
        int maxattempt, silent;
        bool ok;
        const char *printed;
        int resent;
    } cases[] = {
        {3, 9, false,
         "rpccall(46): timeout (16), trying #2\nrpccall(46): timeout (32), trying #3\n", 2},
        {1, 9, false, "", 0},
        {3, 2, true,
         "rpccall(46): timeout (16), trying #2\nrpccall(46): timeout (32), trying #3\n", 2},
    };
    for (auto &c : cases) {
        calls = 0;
        silentcalls = c.silent;
        int result = 0;
        std::int32_t st = 0;
        v::rpcblk after;
        run([&] {
            int d = v::open(v::RPCMASTER, "10.0.0.9:77:2:1", v::RPC_CLIENT);
            v::control(d, v::RPC_SETRETRY, c.maxattempt);
            result = v::control(d, v::RPC_CALL);
            v::control(d, v::RPC_GETSTATUS, reinterpret_cast<v::devarg>(&st));
            after = blk(d);
            v::close(d);
        });
        EXPECT_EQ(result, c.ok ? v::OK : v::SYSERR);
        EXPECT_EQ(st, c.ok ? v::RPCS_OK : v::RPCS_TIMEOUT);
        EXPECT_EQ(output(), c.printed);
        EXPECT_EQ(after.resent, c.resent);
        EXPECT_EQ(after.xid, 1u);   // one call, however many attempts
        // A reply to a retransmission leaves the doubled estimate unsampled.
        if (c.ok) {
            EXPECT_EQ(after.srtt, 144);   // 36, doubled twice
        }
        // The estimate survives the slot in "rpc_rto"; start afresh.
        net().install();
        SetUp();
    }
}

TEST_F(RpcDev, StrayRepliesAreCountedAndSkipped) {
    strayfirst = true;
    v::rpcblk after;
    int result = 0;
    run([&] {
        int d = v::open(v::RPCMASTER, "10.0.0.9:77:2:1", v::RPC_CLIENT);
        result = v::control(d, v::RPC_CALL);
        after = blk(d);
        v::close(d);
    });
    EXPECT_EQ(result, v::OK);
    EXPECT_EQ(after.badrcv, 1);
    EXPECT_EQ(output(), "rpcgetresp: expected xid:1, got 99\n");
}

// ---------------------------------------------------------------------------
// Server calls and the port mapper.

namespace {

const std::uint8_t caller[4] = {10, 0, 0, 9};

bytes nullcall(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc,
               const bytes &args = {}, std::uint32_t rpcvers = 2, std::uint32_t verf = 0) {
    return words({xid, 0, rpcvers, prog, vers, proc, 0, 0, verf, 0}) + args;
}

}  // namespace

class RpcServer : public RpcDev {
protected:
    // The datagrams sent to the caller from index `from` on.
    std::vector<fakedgram> answers(std::size_t from) {
        std::vector<fakedgram> out;
        for (std::size_t i = from; i < net().sent.size(); ++i)
            if (fakenet::word(net().sent[i].dst) == REMOTE && net().sent[i].dstport == 5000)
                out.push_back(net().sent[i]);
        return out;
    }
    bytes ask(std::uint16_t port, const bytes &call) {
        std::size_t from = net().sent.size();
        net().deliver(caller, 5000, port, call);
        idle(1);
        auto a = answers(from);
        return a.empty() ? bytes{} : a.back().data;
    }
};

TEST_F(RpcServer, ListenChecksAndHandsOver) {
    std::uint16_t lport = 0;
    bool served = false;
    std::int32_t got = 0, vers = 0, uid = 0;
    // The server process: listen, decode one INT, answer it plus one.
    body = [&] {
        int s = v::open(v::RPCMASTER, "77:1-3", v::RPC_SERVER);
        ASSERT_GE(s, 0);
        lport = blk(s).lport;
        std::int16_t call = -1;
        ASSERT_EQ(v::control(s, v::RPC_LISTEN, reinterpret_cast<v::devarg>(&call)), v::OK);
        EXPECT_EQ(blk(call).type, v::RPC_SERVCALL);
        v::control(call, v::RPC_GETINT, reinterpret_cast<v::devarg>(&got));
        v::control(call, v::RPC_GETCALLVERS, reinterpret_cast<v::devarg>(&vers));
        v::control(call, v::RPC_GETUID, reinterpret_cast<v::devarg>(&uid));
        v::control(call, v::RPC_SETINT, got + 1);
        EXPECT_EQ(v::control(call, v::RPC_REPLY, v::RPCS_OK), v::OK);
        v::close(call);
        served = true;
        v::close(s);
    };
    spawn(bodyproc);
    ASSERT_NE(lport, 0);

    struct {
        bytes call;
        bytes reply;   // empty: no reply at all
    } rejected[] = {
        {nullcall(1, 77, 2, 1, {}, 3), words({1, 1, 1, 0, 2, 2})},
        {nullcall(2, 78, 2, 1), words({2, 1, 0, 0, 0, 1})},
        {nullcall(3, 77, 4, 1), words({3, 1, 0, 0, 0, 2, 1, 3})},
        {nullcall(4, 77, 2, 1, {}, 2, 1), {}},
        {words({5, 1, 0, 0}), {}},
    };
    for (auto &c : rejected) {
        EXPECT_EQ(ask(lport, c.call), c.reply);
        EXPECT_FALSE(served);
    }
    std::size_t from = net().sent.size();
    net().deliver(caller, 5000, lport, nullcall(6, 77, 3, 1, words({41})));
    idle(1);
    EXPECT_TRUE(served);
    EXPECT_EQ(got, 41);
    EXPECT_EQ(vers, 3);
    EXPECT_EQ(uid, -1);
    auto a = answers(from);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].data, words({6, 1, 0, 0, 0, 0, 42}));
    EXPECT_EQ(a[0].srcport, lport);   // the reply leaves from the port the call came to
    EXPECT_EQ(output(), "");
}

TEST_F(RpcServer, AReplyAfterItsListenerClosedLeavesFromTheCallsOwnPort) {
    std::uint16_t lport = 0;
    std::int16_t call = -1;
    body = [&] {
        int s = v::open(v::RPCMASTER, "77:1", v::RPC_SERVER);
        ASSERT_GE(s, 0);
        lport = blk(s).lport;
        ASSERT_EQ(v::control(s, v::RPC_LISTEN, reinterpret_cast<v::devarg>(&call)), v::OK);
        v::close(s);   // the listener goes before the reply
        EXPECT_EQ(v::control(call, v::RPC_REPLY, v::RPCS_OK), v::OK);
        v::close(call);
    };
    spawn(bodyproc);
    ASSERT_NE(lport, 0);
    std::size_t from = net().sent.size();
    net().deliver(caller, 5000, lport, nullcall(6, 77, 1, 0));
    idle(1);
    auto a = answers(from);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].data, words({6, 1, 0, 0, 0, 0}));
    EXPECT_NE(a[0].srcport, lport);
}

TEST_F(RpcServer, CredentialOfAnotherFlavourIsLeftToTheServer) {
    std::int32_t auth = 0, body1 = 0;
    body = [&] {
        int s = v::open(v::RPCMASTER, "77:1", v::RPC_SERVER);
        std::int16_t call = -1;
        v::control(s, v::RPC_LISTEN, reinterpret_cast<v::devarg>(&call));
        v::control(call, v::RPC_GETAUTH, reinterpret_cast<v::devarg>(&auth));
        v::control(call, v::RPC_GETINT, reinterpret_cast<v::devarg>(&body1));
        v::close(call);
        v::close(s);
    };
    spawn(bodyproc);
    std::uint16_t lport = v::rpctab[0].lport;
    net().deliver(caller, 5000, lport, words({1, 0, 2, 77, 1, 0, 2, 4, 1234, 0, 0}));
    idle(1);
    EXPECT_EQ(auth, 2);
    EXPECT_EQ(body1, 4);   // the word after the flavour: the body's length
}

TEST_F(RpcServer, PortMapperAnswersFromTheOpenServers) {
    std::uint16_t lport = 0;
    body = [&] {
        int s = v::open(v::RPCMASTER, "77:1-3", v::RPC_SERVER);
        lport = blk(s).lport;
        std::int16_t call;
        v::control(s, v::RPC_LISTEN, reinterpret_cast<v::devarg>(&call));   // waits for ever
    };
    spawn(bodyproc);
    idle(1);
    // pmapd was started by the first server open and listens on 111.
    ASSERT_EQ(v::findserver(100000, 2, 17, 0), 1);
    struct {
        std::uint32_t proc;
        bytes args, results;
    } cases[] = {
        {0, {}, {}},
        {3, words({77, 2, 17, 0}), words({lport})},
        {3, words({77, 4, 17, 0}), words({0})},
        {3, words({77, 2, 6, 0}), words({0})},
        {1, words({77, 2, 17, 0}), words({1})},
        {1, words({77, 5, 17, 0}), words({0})},
        {2, words({77, 2, 17, 0}), words({0})},
        {2, words({77, 5, 17, 0}), words({1})},
        {4, {}, words({1, 77, 1, 17, lport, 1, 77, 2, 17, lport, 1, 77, 3, 17, lport, 1, 100000, 2,
                       17, 111, 0})},
    };
    std::uint32_t xid = 100;
    for (auto &c : cases) {
        ++xid;
        EXPECT_EQ(ask(111, nullcall(xid, 100000, 2, c.proc, c.args)), success(xid, c.results))
            << "procedure " << c.proc;
    }
    EXPECT_EQ(ask(111, nullcall(200, 100000, 2, 9)), words({200, 1, 0, 0, 0, 3}));
    EXPECT_EQ(ask(111, nullcall(201, 100000, 2, 3, words({77}))), bytes{});   // cut short: no reply
    // CALLIT to a program not served here: no reply at all.
    EXPECT_EQ(ask(111, nullcall(202, 100000, 2, 5, words({55, 1, 0, 0}))), bytes{});
    // A flood of calls: each served, and afterwards only the two listeners
    // and the server's slot remain, with no pmapp left.
    unsigned idlefree = v::freeparas;
    for (std::uint32_t i = 0; i < 60; ++i)
        net().deliver(caller, 5000, 111, nullcall(300 + i, 100000, 2, 0));
    idle(5);
    EXPECT_EQ(answers(0).size(), 10u + 60u);   // the table and the PROC_UNAVAIL answer, then all the flood
    EXPECT_EQ(usedslots(), 2);
    EXPECT_EQ(v::freeparas, idlefree);
    for (int p = 0; p < v::NPROC; ++p) {
        if (v::proctable[p].state != v::PR_FREE) {
            EXPECT_STRNE(v::proctable[p].name, "pmapp");
        }
    }
    output();
}

// CALLIT forwards the call to the local server.  With four slots the
// forward cannot complete: the served program's listener, the port
// mapper's listener, the worker's server call and its client slot leave no
// slot for the served program's own server call.  So the forwarded request
// arrives, gets no answer, and the caller gets none either; afterwards the
// slots are back to the two listeners.
TEST_F(RpcServer, CallitForwardsToALocalServer) {
    bool listenfailed = false;
    body = [&] {
        int s = v::open(v::RPCMASTER, "88:1", v::RPC_SERVER);
        std::int16_t call;
        listenfailed = v::control(s, v::RPC_LISTEN, reinterpret_cast<v::devarg>(&call)) == v::SYSERR;
        v::control(s, v::RPC_LISTEN, reinterpret_cast<v::devarg>(&call));
    };
    spawn(bodyproc);
    idle(1);
    std::uint16_t lport = v::rpctab[0].lport;
    std::size_t from = net().sent.size();
    EXPECT_EQ(ask(111, nullcall(7, 100000, 2, 5, words({88, 1, 1, 4, 21}))), bytes{});
    bool forwarded = false;
    for (std::size_t i = from; i < net().sent.size(); ++i) {
        const auto &g = net().sent[i];
        if (g.dstport == lport && fakenet::word(g.dst) == fakenet::word(fakenet::me)) {
            callinfo c = parsecall(g.data);
            forwarded = c.prog == 88 && c.vers == 1 && c.proc == 1 && c.args == words({21});
        }
    }
    EXPECT_TRUE(forwarded);
    EXPECT_TRUE(listenfailed);
    idle(1000);
    EXPECT_TRUE(answers(from).empty());
    EXPECT_EQ(usedslots(), 2);
    output();
}

// Host "*": the call goes to every port mapper of the network through
// CALLIT; each answer names the program's port, and RPC_NEXTRESP collects
// further answers until a wait passes without one.
TEST_F(RpcDev, BroadcastCallsThroughThePortMappers) {
    constexpr std::uint32_t BCAST = (10u << 24) | 255;
    bytes forwarded;
    net().hosts[BCAST] = [&](const fakedgram &g) -> std::vector<bytes> {
        callinfo c = parsecall(g.data);
        forwarded = c.args;
        return {success(c.xid, words({900, 4, 42}))};
    };
    int first = 0, second = 0, third = 0;
    std::uint32_t x1 = 0, x2 = 0, port1 = 0, port2 = 0;
    std::uint8_t host2[4] = {};
    v::rpcblk after;
    const std::uint8_t other[4] = {10, 0, 0, 7};
    run([&] {
        int d = v::open(v::RPCMASTER, "*:77:2:1", v::RPC_CLIENT);
        ASSERT_GE(d, 0);
        EXPECT_EQ(blk(d).indirect, 1);
        EXPECT_EQ(blk(d).rport, 111);
        v::control(d, v::RPC_SETINT, 21);
        first = v::control(d, v::RPC_CALL);
        v::control(d, v::RPC_GETUINT, reinterpret_cast<v::devarg>(&x1));
        v::control(d, v::RPC_GETRPORT, reinterpret_cast<v::devarg>(&port1));
        // A second port mapper answers later.
        std::uint32_t xid = blk(d).xid;
        net().deliver(other, 111, blk(d).lport, success(xid, words({901, 4, 43})));
        second = v::control(d, v::RPC_NEXTRESP);
        v::control(d, v::RPC_GETUINT, reinterpret_cast<v::devarg>(&x2));
        v::control(d, v::RPC_GETRPORT, reinterpret_cast<v::devarg>(&port2));
        v::control(d, v::RPC_GETRHOST, reinterpret_cast<v::devarg>(host2));
        third = v::control(d, v::RPC_NEXTRESP);
        after = blk(d);
        v::close(d);
    });
    ASSERT_FALSE(net().sent.empty());
    EXPECT_EQ(fakenet::word(net().sent[0].dst), BCAST);
    EXPECT_EQ(net().sent[0].dstport, 111);
    EXPECT_EQ(forwarded, words({77, 2, 1, 4, 21}));   // prog, vers, proc, then the arguments
    EXPECT_EQ(first, v::OK);
    EXPECT_EQ(x1, 42u);
    EXPECT_EQ(port1, 900u);
    EXPECT_EQ(second, v::OK);
    EXPECT_EQ(x2, 43u);
    EXPECT_EQ(port2, 901u);
    EXPECT_EQ(fakenet::word(host2), fakenet::word(other));
    EXPECT_EQ(third, v::SYSERR);
    EXPECT_EQ(after.status, v::RPCS_TIMEOUT);
    EXPECT_EQ(output(), "rpcnextresp() RPC time-out: 'no response within timeout'\n");
}
