// RPC headers byte by byte: calls built and checked, replies built and
// checked, the time-out arithmetic and the local server search.

#include <vector>

#include "kernel/harness.h"
#include "rpc/rpc.h"

using namespace vemotest;
namespace v = vemo;
using bytes = std::vector<std::uint8_t>;

namespace {

// Big-endian words, for writing messages in the tests.
bytes words(std::initializer_list<std::uint32_t> ws) {
    bytes b;
    for (auto w : ws)
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(w >> s));
    return b;
}
// The left operand is taken by value, so shared pieces such as a common header can be reused in
// many cases. No padding is added; a test writes the zero bytes that XDR needs itself.
bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test one rpc block with its data buffer and an output buffer of exactly RPC_MAXMSG
// bytes. The same block plays the client or the server, depending on the fields a test sets.
class RpcMsg : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        b.xbuf = xbuf;
        b.xbufsize = v::RPC_XBUFSIZE;
        // Four different bytes, so a wrong byte order would show in the expected messages.
        b.xid = 0x11223344;
        b.prog = 77;
        b.vers = 2;
        b.proc = 5;
    }
    char xbuf[v::RPC_XBUFSIZE];
    v::rpcblk b;
    std::uint8_t out[v::RPC_MAXMSG];
};

}  // namespace

TEST_F(RpcMsg, CallMessages) {
    // The arguments are already encoded when the request is built: one word holding 9, which ends
    // each expected message.
    std::memcpy(xbuf, "\0\0\0\x09", 4);
    b.argxlen = 4;
    bytes head = words({0x11223344, 0, 2});
    // The AUTH_UNIX body length 24 is six words: stamp 0, name length 2, "ab" padded to four
    // bytes, uid, gid and a group count of 0. The indirect call is addressed to the port mapper,
    // program 100000 version 2 procedure 5, and carries the real program, version, procedure and
    // argument length 4 ahead of the argument.
    struct {
        int auth, indirect;
        bytes want;
    } cases[] = {
        {0, 0, head + words({77, 2, 5, 0, 0, 0, 0, 9})},
        {1, 0, head + words({77, 2, 5, 1, 24, 0, 2}) + bytes{'a', 'b', 0, 0} +
                   words({32767, 100, 0, 0, 0, 9})},
        {0, 1, head + words({100000, 2, 5, 0, 0, 0, 0, 77, 2, 5, 4, 9})},
    };
    for (auto &c : cases) {
        b.authtype = static_cast<std::int16_t>(c.auth);
        b.indirect = static_cast<std::int16_t>(c.indirect);
        b.uid = 32767;
        b.gid = 100;
        int n = v::rpcmakreq(&b, out, "ab");
        ASSERT_GT(n, 0);
        EXPECT_EQ(bytes(out, out + n), c.want) << c.auth << c.indirect;
    }
    // An unknown flavour must fail and print. Since output is read only here, the match also shows
    // that the calls built above printed nothing.
    b.authtype = 3;
    EXPECT_EQ(v::rpcmakreq(&b, out, "ab"), v::SYSERR);
    EXPECT_EQ(output(), "rpcmakreq() bad auth: 3\n");
}

// The largest request that the size check lets through fits the buffer
// with a machine name of the length the check allows for.
TEST_F(RpcMsg, LargestCallFits) {
    b.argxlen = 1876;
    b.authtype = 1;
    std::string name(60, 'm');
    // By the layout checked in CallMessages a direct call takes 24 bytes of fixed header, 88 of
    // credential with this name and 8 of verifier, so 1996 with the arguments.
    int n = v::rpcmakreq(&b, out, name.c_str());
    EXPECT_LE(n, v::RPC_MAXMSG);
    EXPECT_GT(n, 1876);
    b.indirect = 1;
    // The longer name adds 140 bytes and the forwarding words 16, giving 2152; the builder has to
    // refuse this instead of writing past out.
    EXPECT_EQ(v::rpcmakreq(&b, out, std::string(200, 'm').c_str()), v::SYSERR);
}

TEST_F(RpcMsg, ReplyChecks) {
    bytes top = words({0x11223344, 1});
    // Three words: reply accepted, verifier flavour 0, verifier length 0. The accept status
    // follows.
    bytes nullverf = words({0, 0, 0});
    // hdrlen is where the results start. With the null verifier it is 8 + 12 + 4 = 24. The
    // AUTH_UNIX verifier has a 24-byte body, giving 48, and the unknown flavour 7 has a 5-byte
    // body padded to 8, giving 32.
    struct {
        bytes msg;
        int result, status;
        const char *printed;
        int hdrlen;
    } cases[] = {
        {top + nullverf + words({0, 42}), v::OK, v::RPCS_OK, "", 24},
        {top + words({0, 1, 24, 0, 1}) + bytes{'h', 0, 0, 0} + words({5, 6, 0, 0, 7}), v::OK,
         v::RPCS_OK, "", 48},
        {top + words({0, 7, 5}) + bytes{1, 2, 3, 4, 5, 0, 0, 0} + words({0}), v::OK, v::RPCS_OK, "",
         32},
        {top + words({1, 0, 2, 2}), v::SYSERR, v::RPCS_RPCMISMATCH, "rpccheckreply: RPCMISMATCH\n", 0},
        {top + words({1, 1, 1}), v::SYSERR, v::RPCS_AUTHERROR, "rpccheckreply: AUTHERROR\n", 0},
        {top + words({1, 9}), v::SYSERR, v::RPCS_MISC, "rpccheckreply: UNKNOWN ERROR\n", 0},
        {top + words({2}), v::SYSERR, v::RPCS_MISC,
         "rpccheckreply: UNKNOWN ERROR, but reply code\n", 0},
        {top + nullverf + words({1}), v::SYSERR, v::RPCS_PROGUNAVAIL,
         "rpccheckreply: PROGRAM UNAVAILABLE\n", 0},
        {top + nullverf + words({2, 1, 3}), v::SYSERR, v::RPCS_PROGMISMATCH,
         "rpccheckreply: PROGRAM MISMATCH\n", 0},
        {top + nullverf + words({3}), v::SYSERR, v::RPCS_PROCUNAVAIL,
         "rpccheckreply: PROCEDURE UNAVAILABLE\n", 0},
        {top + nullverf + words({4}), v::SYSERR, v::RPCS_GARBAGEARGS, "rpccheckreply: GARBAGE ARGS\n",
         0},
        {top + nullverf + words({5}), v::SYSERR, v::RPCS_MISC, "rpccheckreply: UNKNOWN STATUS\n", 0},
        // a verifier body length near 2^32 is refused, not wrapped
        {top + words({0, 0, 0xfffffffc, 0}), v::SYSERR, v::RPCS_MISC, "", 0},
    };
    for (auto &c : cases) {
        // The block is reused, so the status is reset to keep one case's error from satisfying the
        // next.
        b.status = v::RPCS_OK;
        std::uint16_t hdr = 0;
        int r = v::rpccheckreply(&b, c.msg.data(), static_cast<std::uint16_t>(c.msg.size()), &hdr);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(b.status, c.status);
        // Reading the output also empties it, so each comparison sees the text of its own case.
        EXPECT_EQ(output(), c.printed);
        if (r == v::OK) {
            EXPECT_EQ(hdr, c.hdrlen);
        }
    }
    // The AUTH_UNIX verifier gave its uid and gid, the others -1.
    bytes unixverf = top + words({0, 1, 24, 0, 1}) + bytes{'h', 0, 0, 0} + words({5, 6, 0, 0});
    std::uint16_t hdr;
    ASSERT_EQ(v::rpccheckreply(&b, unixverf.data(), static_cast<std::uint16_t>(unixverf.size()), &hdr), v::OK);
    EXPECT_EQ(b.credtype, 1);
    EXPECT_EQ(b.calluid, 5);
    EXPECT_EQ(b.callgid, 6);

    // Every cut of a good reply is refused, and nothing past it is read
    // (the reply is copied into a block of exactly its size).
    bytes good = top + words({0, 1, 24, 0, 1}) + bytes{'h', 0, 0, 0} + words({5, 6, 0, 0, 7});
    // Starts once the xid and type words are present and stops at 47, one byte short of the full
    // header. 48 bytes would be a complete reply without results, not a cut one.
    for (std::size_t n = 8; n < 48; ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(v::rpccheckreply(&b, cut.data(), static_cast<std::uint16_t>(n), &hdr), v::SYSERR) << n;
    }
    // Discards whatever the refused cuts printed, as the wording is not under test here.
    output();
}

TEST_F(RpcMsg, CallChecks) {
    b.prog = 77;
    // For a server block minvers and vers are the two ends of the served range, here 1 to 3, both
    // included.
    b.minvers = 1;
    b.vers = 3;
    // Six words, 24 bytes, with xid 9 and procedure 4. With the 16 bytes of nullauth the header is
    // 40.
    auto call = [](std::uint32_t rpcvers, std::uint32_t prog, std::uint32_t vers) {
        return words({9, 0, rpcvers, prog, vers, 4});
    };
    bytes nullauth = words({0, 0, 0, 0});
    // The length word is 0 although the body holds 328 bytes. Accepting it with a header of 368
    // shows that the end is found by walking the name and group list, not from that word.
    bytes unixcred = words({1, 0, 0, 300}) + bytes(300, 'm') + words({1000, 50, 2, 7, 8});
    using cv = v::callverdict;
    // Three kinds of failure are kept apart: a well-formed call that cannot be served gets a reply
    // with a status, a malformed one is dropped with the status left alone, and a message that is
    // not a call is badtype. For a credential flavour other than 0 or 1 the header ends after the
    // flavour word, 24 + 4 = 28, leaving the body to the server.
    struct {
        bytes msg;
        cv verdict;
        int status;
        int hdrlen;
    } cases[] = {
        {call(3, 77, 2) + nullauth, cv::reply, v::RPCS_RPCMISMATCH, 0},
        {call(2, 78, 2) + nullauth, cv::reply, v::RPCS_PROGUNAVAIL, 0},
        {call(2, 77, 4) + nullauth, cv::reply, v::RPCS_PROGMISMATCH, 0},
        {call(2, 77, 0) + nullauth, cv::reply, v::RPCS_PROGMISMATCH, 0},
        {call(2, 77, 1) + nullauth, cv::accept, v::RPCS_OK, 40},
        {call(2, 77, 3) + nullauth + words({5}), cv::accept, v::RPCS_OK, 40},
        {call(2, 77, 2) + unixcred + words({0, 0}), cv::accept, v::RPCS_OK, 24 + 12 + 4 + 300 + 20 + 8},
        {call(2, 77, 2) + words({0, 0, 1, 0}), cv::drop, v::RPCS_OK, 0},   // verifier AUTH_UNIX
        {call(2, 77, 2) + words({2, 99}), cv::accept, v::RPCS_OK, 28},      // other flavour
        {words({9, 1}), cv::badtype, v::RPCS_OK, 0},
        {call(2, 77, 2) + words({1, 0, 0, 0, 1, 2, 0xffffffff, 0, 0}), cv::drop, v::RPCS_OK, 0},
        {call(2, 77, 2) + words({0, 0xfffffffc, 0, 0}), cv::drop, v::RPCS_OK, 0},
        {words({9, 0, 2}), cv::drop, v::RPCS_OK, 0},
    };
    for (auto &c : cases) {
        b.status = v::RPCS_OK;
        std::uint16_t hdr = 0;
        cv got = v::rpccheckcall(&b, c.msg.data(), static_cast<std::uint16_t>(c.msg.size()), &hdr);
        // The scoped enum is cast so that a failure shows plain numbers; &c - cases is the index
        // of the failing case.
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.verdict)) << &c - cases;
        EXPECT_EQ(b.status, c.status) << &c - cases;
        if (got == cv::accept) {
            EXPECT_EQ(hdr, c.hdrlen) << &c - cases;
        }
    }
    // The AUTH_UNIX call gave its uid and gid; the version and procedure
    // were kept.
    bytes m = call(2, 77, 2) + unixcred + words({0, 0});
    std::uint16_t hdr;
    ASSERT_EQ(v::rpccheckcall(&b, m.data(), static_cast<std::uint16_t>(m.size()), &hdr), cv::accept);
    EXPECT_EQ(b.credtype, 1);
    EXPECT_EQ(b.calluid, 1000);
    EXPECT_EQ(b.callgid, 50);
    // The caller's version is kept apart from vers, which stays the top of the served range.
    // Procedure and xid, however, replace the values from SetUp.
    EXPECT_EQ(b.callvers, 2u);
    EXPECT_EQ(b.proc, 4u);
    EXPECT_EQ(b.xid, 9u);
    // Unlike the reply check, the call check prints nothing, even for calls it refuses.
    EXPECT_EQ(output(), "");
}

TEST_F(RpcMsg, ReplyMessages) {
    b.minvers = 1;
    b.vers = 3;
    bytes top = words({0x11223344, 1});
    // Accepted replies start with 0 and a null verifier, then the accept status; denied ones start
    // with 1 and the reason. Only the version mismatch uses the block's range, sent as 1 and 3.
    struct {
        int status;
        bytes want;
    } cases[] = {
        {v::RPCS_OK, top + words({0, 0, 0, 0})},
        {v::RPCS_PROGUNAVAIL, top + words({0, 0, 0, 1})},
        {v::RPCS_PROGMISMATCH, top + words({0, 0, 0, 2, 1, 3})},
        {v::RPCS_PROCUNAVAIL, top + words({0, 0, 0, 3})},
        {v::RPCS_GARBAGEARGS, top + words({0, 0, 0, 4})},
        {v::RPCS_RPCMISMATCH, top + words({1, 0, 2, 2})},
        {v::RPCS_AUTHBADCRED, top + words({1, 1, 1})},
        {v::RPCS_AUTHREJECTEDCRED, top + words({1, 1, 2})},
        {v::RPCS_AUTHBADVERF, top + words({1, 1, 3})},
        {v::RPCS_AUTHREJECTEDVERF, top + words({1, 1, 4})},
        {v::RPCS_AUTHTOOWEAK, top + words({1, 1, 5})},
    };
    for (auto &c : cases) {
        int n = v::rpcmakreply(&b, c.status, out);
        ASSERT_GT(n, 0) << c.status;
        EXPECT_EQ(bytes(out, out + n), c.want) << c.status;
    }
    // These two have no form on the wire: AUTHERROR is the general status a client gets for any
    // authentication refusal, and a time-out is noticed only by the client.
    EXPECT_EQ(v::rpcmakreply(&b, v::RPCS_AUTHERROR, out), v::SYSERR);
    EXPECT_EQ(v::rpcmakreply(&b, v::RPCS_TIMEOUT, out), v::SYSERR);

    // Results follow the header; 1878 bytes is the most a reply carries.
    std::memset(xbuf, 7, sizeof xbuf);
    b.argxlen = 1878;
    EXPECT_EQ(v::rpcmakreply(&b, v::RPCS_OK, out), 24 + 1878);
    b.argxlen = 1879;
    EXPECT_EQ(v::rpcmakreply(&b, v::RPCS_OK, out), v::SYSERR);
}

TEST_F(RpcMsg, TimeoutArithmetic) {
    // Without a cached value the defaults are srtt 40 and rto 5. With one, rto is a quarter of
    // srtt but at most 60, so 40 gives 10 and 800 gives 60, not 200.
    struct {
        bool cached;
        std::uint16_t srtt;
        std::uint16_t rto, srttafter;
    } loads[] = {
        {false, 0, 5, 40}, {true, 40, 10, 40}, {true, 800, 60, 800}, {true, 8, 2, 8},
    };
    for (auto &c : loads) {
        v::rpcrtoload(&b, c.cached, c.srtt);
        EXPECT_EQ(b.rto, c.rto);
        EXPECT_EQ(b.srtt, c.srttafter);
    }
    // A sample changes srtt by the round trip minus srtt / 8, and rto becomes twice the whole part
    // of srtt / 8: 38 / 8 is 4, so rto is 8, where a plain quarter would give 9. A recv of 0
    // stands for no reply. A reply after a retransmission is not sampled, since it may answer
    // either sending.
    struct {
        std::uint16_t srtt, rto, send, recv;
        int attempt;
        std::uint16_t srttafter, rtoafter;
    } updates[] = {
        {40, 5, 100, 103, 1, 38, 8},        // 40 + 3 - 5
        {40, 5, 100, 100, 1, 36, 8},        // an rtt of 0 counts as 1
        {40, 5, 100, 99, 1, 36, 8},         // so does a negative one
        {40, 5, 100, 0, 1, 80, 10},         // no reply: both doubled
        {40, 5, 100, 0, 3, 80, 10},
        {40, 5, 100, 130, 2, 40, 5},        // a reply to a retransmission
        {0x9000, 0x9000, 1, 0, 1, 0xffff, 0xffff},   // doubling stops at the top
        {800, 60, 10, 400, 1, 1090, 272},   // no upper bound on an update
    };
    for (auto &c : updates) {
        // The update overwrites srtt and rto in place, so every input is set again for each case.
        b.srtt = c.srtt;
        b.rto = c.rto;
        b.sendtime = c.send;
        b.recvtime = c.recv;
        b.attempt = static_cast<std::int16_t>(c.attempt);
        v::rpcrtoupdate(&b);
        EXPECT_EQ(b.srtt, c.srttafter) << c.srtt << " " << c.recv;
        EXPECT_EQ(b.rto, c.rtoafter) << c.srtt << " " << c.recv;
    }
}

TEST_F(RpcMsg, FindServer) {
    for (auto &e : v::rpctab)
        e.state = v::RPCSLOT_FREE;
    // The client in slot 0 has the same program and versions as the servers and comes first, so a
    // search that ignored the type would return 0.
    auto &s1 = v::rpctab[1], &s2 = v::rpctab[3], &cl = v::rpctab[0];
    s1 = {};
    s1.state = v::RPCSLOT_USED;
    s1.type = v::RPC_SERVER;
    s1.prog = 77;
    s1.minvers = 1;
    s1.vers = 3;
    s1.lport = 0;
    s2 = s1;
    s2.lport = 1200;
    cl = s1;
    cl.type = v::RPC_CLIENT;
    // With port 0 the first matching server is found, slot 1. A nonzero port passes over servers
    // whose lport is 0, but its value need not match: 5 finds slot 3, which has port 1200.
    // Versions 0 and 4 lie just outside the range, and protocol 6 (TCP) is not served.
    struct {
        std::uint32_t prog, vers;
        int proto;
        std::uint32_t port;
        int found;
    } cases[] = {
        {77, 2, 17, 0, 1}, {77, 2, 17, 5, 3}, {77, 4, 17, 0, -1}, {77, 0, 17, 0, -1},
        {77, 2, 6, 0, -1}, {78, 2, 17, 0, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(v::findserver(c.prog, c.vers, c.proto, c.port), c.found);
    // The slot table is global, so the made-up entries are freed again before the test ends.
    for (auto &e : v::rpctab)
        e.state = v::RPCSLOT_FREE;
}
