// rpcmsg.cpp - RPC message headers (RFC 1057): building calls and replies,
// checking replies and calls, the adaptive time-out and the local server
// search.  Nothing here waits, sends or owns a device.
//
// Every header is read through one bounded reader: a field past the end of
// the received message is never read, and a length near 2^32 is compared in
// 64 bits before it is added to anything.

#include "kernel/kprint.h"
#include "rpc/rpc.h"

#include <algorithm>

namespace vemo {

// Each path returns a string literal, so the result is never null and must not be freed. A status
// without a case of its own gets the default text.
const char *rpcerrtext(int status) {
    switch (status) {
    case RPCS_OK: return "no error";
    case RPCS_MISC: return "misc RPC protocol error";
    case RPCS_NOTREG: return "program not registered";
    case RPCS_TIMEOUT: return "no response within timeout";
    case RPCS_RPCMISMATCH: return "RPC version not supported";
    case RPCS_AUTHERROR: return "permission denied";
    case RPCS_PROGUNAVAIL: return "program not exported";
    case RPCS_GARBAGEARGS: return "parameters unparseable ";
    case RPCS_PROGMISMATCH: return "program version unsupported";
    case RPCS_PROCUNAVAIL: return "procedure not available";
    default: return "invalid RPC error code";
    }
}

namespace {

// A bounded reader of 4-byte XDR words.  Once a read would pass the end,
// ok turns false, every later read gives 0 and the position stays put.
struct xdrreader {
    const std::uint8_t *msg;
    // Kept in 64 bits like the position, so adding a 32-bit length taken from the message cannot
    // wrap below the end.
    std::uint64_t len;
    std::uint64_t at = 0;
    bool ok = true;

    // Callers may read several words in a row and test ok once afterwards, but a 0 means nothing
    // until ok has been tested.
    std::uint32_t word() {
        if (!ok || at + 4 > len) {
            ok = false;
            return 0;
        }
        std::uint32_t v = xdrget32(msg + at);
        at += 4;
        return v;
    }
    // skip n bytes and their fill
    void skip(std::uint64_t n) {
        // Rounds up to a multiple of 4, so 5 becomes 8. In 64 bits a length of 0xffffffff becomes
        // 0x100000000 and fails the test below, where 32 bits would wrap it to 0.
        std::uint64_t next = at + ((n + 3) & ~std::uint64_t{3});
        if (!ok || next > len) {
            ok = false;
            return;
        }
        at = next;
    }
    void skipcounted() { skip(word()); }   // a STRING or VOPAQ
};

// A writer of 4-byte words into a buffer of RPC_MAXMSG bytes.
struct xdrwriter {
    std::uint8_t *out;
    std::uint32_t at = 0;
    bool ok = true;

    // A failure sticks: once one field did not fit, no shorter later field can be written in its
    // place and leave a message with a hole.
    bool room(std::uint64_t n) {
        if (!ok || at + n > RPC_MAXMSG)
            ok = false;
        return ok;
    }
    void word(std::uint32_t v) {
        if (room(4)) {
            xdrput32(out + at, v);
            at += 4;
        }
    }
    void bytes(const void *p, std::uint32_t n) {
        // The test on n lets a caller pass a null pointer with a zero length, as rpcmakreq does
        // for a missing machine name.
        if (room(n) && n) {
            std::memcpy(out + at, p, n);
            at += n;
        }
    }
    // Pads with zero bytes, each the terminator of the empty literal. Alignment is counted from
    // the start of the message, which works because every field before the padded one ends on a
    // multiple of 4.
    void fill() {
        while (ok && (at & 3))
            bytes("", 1);
    }
};

}  // namespace

// Returns the message length, or SYSERR for an unknown authtype or a message that does not fit.
// The buffer must hold RPC_MAXMSG bytes, since that is the only limit the writer knows.
int rpcmakreq(const rpcblk *prpc, std::uint8_t *out, const char *machine) {
    if (prpc->authtype != 0 && prpc->authtype != 1) {
        kprint("rpcmakreq() bad auth: %d\n", prpc->authtype);
        return SYSERR;
    }
    const bool ind = prpc->indirect != 0;
    xdrwriter w{out};
    w.word(prpc->xid);
    w.word(0);   // CALL
    w.word(2);   // RPC version
    // An indirect call is addressed to the port mapper's procedure 5. The program, version and
    // procedure really wanted follow the verifier, together with the argument length.
    w.word(ind ? PMAP_PROG : prpc->prog);
    w.word(ind ? PMAP_VERS : prpc->vers);
    w.word(ind ? 5 : prpc->proc);
    w.word(static_cast<std::uint16_t>(prpc->authtype));
    if (prpc->authtype == 0) {
        w.word(0);
    } else {
        // Remembers where the length goes, as it depends on the padded name. A 5-letter name gives
        // 4 + 4 + 8 + 4 + 4 + 4 = 28, which leaves out the length word itself.
        std::uint32_t lenat = w.at;
        w.word(0);   // the body length, filled in below
        w.word(0);   // stamp
        auto n = static_cast<std::uint32_t>(std::strlen(machine ? machine : ""));
        w.word(n);
        w.bytes(machine, n);
        w.fill();
        w.word(static_cast<std::uint32_t>(prpc->uid));
        w.word(static_cast<std::uint32_t>(prpc->gid));
        w.word(0);   // no further group ids
        if (w.ok)
            xdrput32(out + lenat, w.at - lenat - 4);
    }
    w.word(0);   // verifier AUTH_NULL
    w.word(0);
    if (ind) {
        w.word(prpc->prog);
        w.word(prpc->vers);
        w.word(prpc->proc);
        w.word(prpc->argxlen);
    }
    w.bytes(prpc->xbuf, std::min<std::uint32_t>(prpc->argxlen, prpc->xbufsize));
    return w.ok ? static_cast<int>(w.at) : SYSERR;
}

// On OK, hdrlen is the offset of the results, 24 when the verifier is empty. On SYSERR the reason
// is in prpc->status and hdrlen is untouched.
int rpccheckreply(rpcblk *prpc, const std::uint8_t *msg, std::uint16_t len, std::uint16_t *hdrlen) {
    // Starts at 8, past the transaction id and message type, which are not checked here. A message
    // shorter than that fails at the first read.
    xdrreader r{msg, len, 8};
    auto fail = [&](int status, const char *text) {
        if (text)
            kprint("%s", text);
        prpc->status = static_cast<std::int16_t>(status);
        return SYSERR;
    };
    std::uint32_t rstat = r.word();
    if (!r.ok)
        return fail(RPCS_MISC, nullptr);
    if (rstat == 1) {   // MSG_DENIED
        std::uint32_t why = r.word();
        if (!r.ok)
            return fail(RPCS_MISC, nullptr);
        if (why == 0)
            return fail(RPCS_RPCMISMATCH, "rpccheckreply: RPCMISMATCH\n");
        if (why == 1)
            return fail(RPCS_AUTHERROR, "rpccheckreply: AUTHERROR\n");
        return fail(RPCS_MISC, "rpccheckreply: UNKNOWN ERROR\n");
    }
    if (rstat != 0)
        return fail(RPCS_MISC, "rpccheckreply: UNKNOWN ERROR, but reply code\n");

    // MSG_ACCEPTED: the verifier.
    prpc->credtype = static_cast<std::int16_t>(r.word());
    // Minus one stands for no ids given, and it stays if the verifier body cannot be parsed.
    prpc->calluid = prpc->callgid = -1;
    if (prpc->credtype == 1) {
        std::uint32_t body = r.word();
        // A second reader confined to the verifier body. With the body at offset 20 and a length
        // of 20 it stops at 40, so a bad name length cannot make it take result bytes for ids.
        xdrreader b{msg, std::min<std::uint64_t>(len, r.at + body), r.at};
        b.word();          // stamp
        b.skipcounted();   // machine name
        std::uint32_t uid = b.word();
        std::uint32_t gid = b.word();
        if (b.ok) {
            prpc->calluid = static_cast<std::int16_t>(uid);
            prpc->callgid = static_cast<std::int16_t>(gid);
        }
        // Moves on by the declared length, not by what the inner reader managed to parse, so an
        // odd body costs the ids but not the reply.
        r.skip(body);
    } else {
        r.skipcounted();
    }
    std::uint32_t astat = r.word();
    if (!r.ok)
        return fail(RPCS_MISC, nullptr);
    switch (astat) {
    case 0:
        *hdrlen = static_cast<std::uint16_t>(r.at);
        return OK;
    case 1: return fail(RPCS_PROGUNAVAIL, "rpccheckreply: PROGRAM UNAVAILABLE\n");
    case 2: return fail(RPCS_PROGMISMATCH, "rpccheckreply: PROGRAM MISMATCH\n");
    case 3: return fail(RPCS_PROCUNAVAIL, "rpccheckreply: PROCEDURE UNAVAILABLE\n");
    case 4: return fail(RPCS_GARBAGEARGS, "rpccheckreply: GARBAGE ARGS\n");
    default: return fail(RPCS_MISC, "rpccheckreply: UNKNOWN STATUS\n");
    }
}

// Expects a resppkt and the hdrlen set by rpccheckreply. Nothing is copied: respdata points into
// the receive record and is good only as long as that record keeps this message.
int rpcsetresults(rpcblk *prpc, std::uint16_t hdrlen) {
    const rpcrecv *m = prpc->resppkt;
    std::uint16_t left = m->len > hdrlen ? m->len - hdrlen : 0;
    const std::uint8_t *start = m->data + hdrlen;
    // The port mapper puts the server's port and a byte count before the results. With 20 bytes
    // left and a count of 12, start moves up 8 and respxlen becomes 12.
    if (prpc->indirect) {
        if (left < 8) {
            prpc->status = RPCS_MISC;
            return SYSERR;
        }
        prpc->replyport = static_cast<std::uint16_t>(xdrget32(start));
        std::uint32_t n = xdrget32(start + 4);
        start += 8;
        left -= 8;
        // Compared in full width before the narrowing below, since a count of 0x10004 would
        // otherwise pass as 4.
        if (n > left) {
            prpc->status = RPCS_MISC;
            return SYSERR;
        }
        left = static_cast<std::uint16_t>(n);
    }
    prpc->respdata = start;
    prpc->respxlen = left;
    prpc->resptotal = left;
    prpc->respxix = 0;
    return OK;
}

// Fills the slot as it goes, so a call refused late has already changed some fields. On reply the
// caller answers with prpc->status; on drop and badtype nothing is to be sent. hdrlen is set only
// on accept, to 40 when credential and verifier are both empty.
callverdict rpccheckcall(rpcblk *prpc, const std::uint8_t *msg, std::uint16_t len,
                         std::uint16_t *hdrlen) {
    xdrreader r{msg, len};
    std::uint32_t xid = r.word();
    std::uint32_t mtype = r.word();
    if (!r.ok)
        return callverdict::drop;
    // Stored before the other checks because rpcmakreply takes the id from the slot, for error
    // replies too.
    prpc->xid = xid;
    if (mtype != 0)
        return callverdict::badtype;
    std::uint32_t rpcvers = r.word();
    std::uint32_t prog = r.word();
    std::uint32_t vers = r.word();
    std::uint32_t proc = r.word();
    if (!r.ok)
        return callverdict::drop;
    auto reject = [&](int status) {
        prpc->status = static_cast<std::int16_t>(status);
        return callverdict::reply;
    };
    if (rpcvers != 2)
        return reject(RPCS_RPCMISMATCH);
    if (prog != prpc->prog)
        return reject(RPCS_PROGUNAVAIL);
    prpc->callvers = vers;
    // Both ends are inclusive: with minvers 2 and vers 3, versions 1 and 4 are refused, and the
    // reply carries 2 and 3 back to the caller.
    if (vers < prpc->minvers || vers > prpc->vers)
        return reject(RPCS_PROGMISMATCH);
    prpc->proc = proc;
    std::uint32_t flavour = r.word();
    if (!r.ok)
        return callverdict::drop;
    prpc->credtype = static_cast<std::int16_t>(flavour);
    prpc->calluid = prpc->callgid = -1;
    if (flavour == 0) {
        r.skipcounted();
    } else if (flavour == 1) {
        r.word();          // body length
        r.word();          // stamp
        r.skipcounted();   // machine name, dropped
        std::uint32_t uid = r.word();
        std::uint32_t gid = r.word();
        std::uint32_t ngids = r.word();
        // Widened before the multiplication, as 0x40000001 ids would come to just 4 bytes in 32
        // bits.
        r.skip(std::uint64_t{ngids} * 4);
        if (r.ok) {
            prpc->calluid = static_cast<std::int16_t>(uid);
            prpc->callgid = static_cast<std::int16_t>(gid);
        }
    }
    if (flavour == 0 || flavour == 1) {
        std::uint32_t vflavour = r.word();
        // A failed read gives 0 and passes this test; the check of ok further down catches it.
        if (vflavour != 0)
            return callverdict::drop;
        r.skipcounted();
    }
    if (!r.ok)
        return callverdict::drop;
    prpc->status = RPCS_OK;
    *hdrlen = static_cast<std::uint16_t>(r.at);
    return callverdict::accept;
}

int rpcmakreply(const rpcblk *prpc, int status, std::uint8_t *out) {
    // Leaves 150 bytes for the header, well above the 24 a successful reply needs. The test
    // applies to error replies as well, although they carry no results.
    if (prpc->argxlen + 150 > RPC_MAXMSG)
        return SYSERR;
    xdrwriter w{out};
    w.word(prpc->xid);
    w.word(1);   // REPLY
    auto accepted = [&](std::uint32_t astat) {
        w.word(0);   // MSG_ACCEPTED
        w.word(0);   // verifier AUTH_NULL, empty
        w.word(0);
        w.word(astat);
    };
    auto denied = [&](std::uint32_t why) {
        w.word(1);   // MSG_DENIED
        w.word(why);
    };
    switch (status) {
    case RPCS_OK:
        accepted(0);
        w.bytes(prpc->xbuf, std::min<std::uint32_t>(prpc->argxlen, prpc->xbufsize));
        break;
    case RPCS_PROGUNAVAIL: accepted(1); break;
    case RPCS_PROGMISMATCH:
        accepted(2);
        w.word(prpc->minvers);
        w.word(prpc->vers);
        break;
    case RPCS_PROCUNAVAIL: accepted(3); break;
    case RPCS_GARBAGEARGS: accepted(4); break;
    // The two words are the lowest and highest RPC version supported, both 2, the only one
    // rpccheckcall lets through.
    case RPCS_RPCMISMATCH:
        denied(0);
        w.word(2);
        w.word(2);
        break;
    case RPCS_AUTHBADCRED: denied(1); w.word(1); break;
    case RPCS_AUTHREJECTEDCRED: denied(1); w.word(2); break;
    case RPCS_AUTHBADVERF: denied(1); w.word(3); break;
    case RPCS_AUTHREJECTEDVERF: denied(1); w.word(4); break;
    case RPCS_AUTHTOOWEAK: denied(1); w.word(5); break;
    // The id and message type are already in the buffer by now, so its contents must not be sent
    // after SYSERR.
    default:
        return SYSERR;
    }
    return w.ok ? static_cast<int>(w.at) : SYSERR;
}

// ---------------------------------------------------------------------------
// The time-out estimate.  srtt is seconds times 8; a wait lasts 10 x rto
// ticks.  Doubling saturates at the 16-bit limit rather than wrapping to a
// zero wait.

namespace {
// 0x7fff still doubles to 0xfffe; from 0x8000 on the result is 0xffff.
std::uint16_t twice(std::uint16_t v) { return v > 0x7fff ? 0xffff : static_cast<std::uint16_t>(v * 2); }
}  // namespace

void rpcrtoload(rpcblk *prpc, bool cached, std::uint16_t srtt) {
    if (cached) {
        prpc->srtt = srtt;
        // Twice the smoothed time in whole seconds, at most 60: an srtt of 40 is 5 seconds and
        // gives 10.
        prpc->rto = static_cast<std::uint16_t>(std::min(2 * (srtt / 8), 60));
    } else {
        prpc->rto = 5;
        prpc->srtt = 40;
    }
}

void rpcrtoupdate(rpcblk *prpc) {
    // A zero recvtime means no reply came, so both values back off, and the longer srtt also
    // carries into later estimates.
    if (prpc->recvtime == 0) {
        prpc->srtt = twice(prpc->srtt);
        prpc->rto = twice(prpc->rto);
        return;
    }
    if (prpc->attempt != 1)
        return;   // a reply to a retransmission says nothing about the round trip
    // The 16-bit difference survives a clock wrap: sent at 65530 and received at 4 gives 10. A
    // difference of 0x8000 or more counts as negative and becomes 1 below.
    auto rtt = static_cast<std::uint16_t>(prpc->recvtime - prpc->sendtime);
    if (rtt <= 1 || rtt >= 0x8000)
        rtt = 1;
    // Moves the average an eighth of the way to the new sample. With srtt 40 and a round trip of
    // 13 it becomes 40 + 13 - 5 = 48, or 6 seconds, and rto becomes 12.
    std::uint32_t s = std::uint32_t{prpc->srtt} + rtt - prpc->srtt / 8;
    prpc->srtt = static_cast<std::uint16_t>(std::min<std::uint32_t>(s, 0xffff));
    prpc->rto = twice(static_cast<std::uint16_t>(prpc->srtt / 8));
}

// Returns the index of the first matching slot, or -1. A nonzero port only narrows the search to
// slots with an lport set; its value is not compared.
int findserver(std::uint32_t prog, std::uint32_t vers, int proto, std::uint32_t port) {
    for (int i = 0; i < NRPC; ++i) {
        const rpcblk &b = rpctab[i];
        if (b.state == RPCSLOT_USED && b.type == RPC_SERVER && b.prog == prog &&
            b.proto == proto && b.minvers <= vers && vers <= b.vers && (port == 0 || b.lport != 0))
            return i;
    }
    return -1;
}

}  // namespace vemo
