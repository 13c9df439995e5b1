// rpcdev.cpp - the rpc master and slot devices and the client side of a
// call: open with its name parsing and port lookup, close, the control
// table, the call with retransmission and the adaptive time-out.
//
//   open(RPC, "host:prog:vers[:proc]", 1) -> rpcopen -> rpcgetport -> UDP slot
//   control(slot, RPC_CALL) -> rpccall -> rpcmakreq -> rpcio.send
//                                      -> rpcgetresp (rpcio.recv, xid check)
//                                      -> rpccheckreply -> rpcsetresults
//
// rpcmutex guards the claiming of a free slot only; the rest of a slot
// belongs to the process driving it.

#include "devices.h"
#include "rpc/rpc.h"

#include <algorithm>

#include "dev/print.h"
#include "kernel/kprint.h"

namespace vemo {

// A device's mdev is its index here, and callers reach the block of an open slot through devtable.
// A slot is taken by rpcclaim and given back by freeslot.
rpcblk rpctab[NRPC];
std::int16_t rpcmutex = -1;
// The network functions, all null until rpcminit copies rpcudp in. Code that can do without one,
// or can fail cleanly, tests the pointer first.
rpcnet rpcio{};

namespace {

// The caches of the client, made on first use; -1 until then (or when none
// could be made, in which case nothing is cached).
runmark cachemark = -1;
// portcache maps a 12-byte key of host address, program and version to a port; rtocache maps a
// 4-byte host address to the srtt of the last client closed for that host.
int portcache = -1;
int rtocache = -1;

constexpr int RPCRECVTRIES = 50;   // consecutive receive errors before a wait gives up

// Called before each use of a cache on opening; setmark lets only the first call through, so the
// caches are made once.
void rpccaches() {
    if (setmark(&cachemark) != 1)
        return;
    if (rpcio.cachecreate) {
        portcache = rpcio.cachecreate("rpcport", 40, 3600);
        rtocache = rpcio.cachecreate("rpc_rto", 50, 3600);
    }
}

// The clock cut to 16 bits. It wraps from 65535 to 0, so two readings can only be compared by
// their difference modulo 65536.
std::uint16_t now16() {
    std::uint32_t t;
    gettime(&t);
    return static_cast<std::uint16_t>(t);
}

// A wait of rto units: 10 ticks each, at least one tick and at most what
// a timed read can wait.
int waitticks(int units) { return std::clamp(units * 10, 1, 32767); }

}  // namespace

// Reads decimal digits and returns a pointer to the first other character, which the caller must
// check itself. Without a digit, or above 32 bits, the result is null and *out is left alone.
const char *rpcdecimal(const char *p, std::uint32_t *out) {
    std::uint64_t v = 0;
    const char *start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Testing after each digit keeps v far from the 64-bit limit however long the input is:
        // 4294967295 passes, 4294967296 is refused.
        if (v > 0xffffffffu)
            return nullptr;
    }
    if (p == start)
        return nullptr;
    *out = static_cast<std::uint32_t>(v);
    return p;
}

namespace {

// The reply lies in the slot's own rbuf, so dropping it means forgetting the pointers and
// positions; nothing is freed here.
void releaseresp(rpcblk *prpc) {
    prpc->resppkt = nullptr;
    prpc->respdata = nullptr;
    prpc->resptotal = prpc->respxix = prpc->respxlen = 0;
}

void clearargs(rpcblk *prpc) { prpc->argxix = prpc->argxlen = 0; }

// Give a slot back: every block, the UDP slot and the semaphore.
void freeslot(rpcblk *prpc) {
    // A slot may arrive here half opened, since rpcopen uses this for its failures too. So each
    // resource is tested before it is given back.
    if (prpc->xbuf)
        freeblk(prpc->xbuf, prpc->xbufsize);
    if (prpc->rbuf)
        freeblk(prpc->rbuf, sizeof(rpcrecv));
    if (prpc->udpdev >= 0 && rpcio.close)
        rpcio.close(prpc->udpdev);
    if (prpc->sem >= 0)
        semdelete(prpc->sem);
    prpc->xbuf = nullptr;
    prpc->rbuf = nullptr;
    prpc->xbufsize = 0;
    prpc->udpdev = -1;
    prpc->sem = -1;
    releaseresp(prpc);
    clearargs(prpc);
    // This comes last: once the state is free, another process can claim the slot, and the old
    // buffers and devices must be gone by then.
    prpc->state = RPCSLOT_FREE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slot life.

int rpcclaim() {
    // The search and the marking happen under one hold of the semaphore, so two processes opening
    // at once cannot get the same entry. The result is the index of the lowest free slot, or
    // SYSERR.
    semwait(rpcmutex);
    int found = SYSERR;
    for (int i = 0; i < NRPC; ++i) {
        if (rpctab[i].state == RPCSLOT_FREE) {
            rpctab[i].state = RPCSLOT_USED;
            found = i;
            break;
        }
    }
    semsignal(rpcmutex);
    return found;
}

// rpctransport: open the UDP slot of a client or server call (to rhost:rport
// from any free port) or of a listener (any sender, port 111 for the port
// mapper), and allocate the buffers.  Results: OK or SYSERR.
int rpctransport(rpcblk *prpc, bool listener) {
    releaseresp(prpc);
    prpc->xid = 0;
    prpc->proto = IPPROTO_UDP_;
    if (!rpcio.open)
        return SYSERR;
    std::uint16_t bound = 0;
    int u = listener ? rpcio.open(nullptr, 0, prpc->prog == PMAP_PROG ? PMAP_PORT : 0, &bound)
                     : rpcio.open(prpc->rhost, prpc->rport, 0, &bound);
    if (u == SYSERR)
        return SYSERR;
    // Stored at once, so that a failure further down leaves the UDP slot where the caller's
    // freeslot finds it. The same holds for a single buffer when the other could not be had.
    prpc->udpdev = static_cast<std::int16_t>(u);
    // The port really bound. For a server this is what the port mapper hands out, as findserver
    // and pmapdump lead to lport.
    prpc->lport = bound;
    prpc->xbufsize = RPC_XBUFSIZE;
    prpc->xbuf = getblk(RPC_XBUFSIZE);
    prpc->rbuf = reinterpret_cast<rpcrecv *>(getblk(sizeof(rpcrecv)));
    if (!prpc->xbuf || !prpc->rbuf)
        return SYSERR;
    clearargs(prpc);
    prpc->authtype = 1;
    prpc->uid = prpc->gid = 32767;
    return OK;
}

// rpcgetport: the UDP port of the remote program, in rport.
// Results: OK or SYSERR (rport may then be 0: not registered).
int rpcgetport(rpcblk *prpc) {
    // The port mapper's own port is fixed. This also ends the recursion: the lookup below opens a
    // client to the port mapper, whose own rpcgetport returns here.
    if (prpc->prog == PMAP_PROG || prpc->indirect) {
        prpc->rport = PMAP_PORT;
        return OK;
    }
    std::uint8_t me[4];
    // For a program on this host the listening slots of rpctab are the mapping itself, so no call
    // and no cache are needed.
    if (rpcio.myaddr && rpcio.myaddr(me) == OK && std::memcmp(me, prpc->rhost, 4) == 0) {
        int s = findserver(prpc->prog, prpc->vers, IPPROTO_UDP_, 0);
        if (s < 0) {
            kprint("rpcgetport: Local portmapper lookup failed\n");
            return SYSERR;
        }
        prpc->rport = rpctab[s].lport;
        return OK;
    }
    std::uint8_t key[12];
    // Key layout: host address in bytes 0-3, program in 4-7, version in 8-11. The insertion below
    // uses the same key.
    std::memcpy(key, prpc->rhost, 4);
    xdrput32(key + 4, prpc->prog);
    xdrput32(key + 8, prpc->vers);
    rpccaches();
    std::uint16_t port;
    // Goes in as the room available and is compared afterwards, so an entry of another size counts
    // as a miss.
    int plen = sizeof port;
    if (portcache >= 0 && rpcio.cachelookup(portcache, key, sizeof key, &port, &plen) == OK &&
        plen == sizeof port) {
        prpc->rport = port;
        return OK;
    }
    char name[40];
    // Procedure 3 is GETPORT. The host is given as an address, at most 15 characters, so the whole
    // name needs 27 of the 40 bytes.
    sprint(name, "%u.%u.%u.%u:%lu:%lu:%lu", prpc->rhost[0], prpc->rhost[1], prpc->rhost[2],
           prpc->rhost[3], PMAP_PROG, PMAP_VERS, 3ul);
    int pm = open(RPCMASTER, name, RPC_CLIENT);
    if (pm < 0)
        return SYSERR;
    // The order is the one pmapserve decodes: program, version, protocol, port. GETPORT does not
    // use the port, so it is 0.
    int r = rpcformat(&rpctab[devtable[pm].mdev], XDR_ENCODE, "%U%U%U%U", prpc->prog, prpc->vers,
                      IPPROTO_UDP_, 0);
    if (r == OK)
        r = control(pm, RPC_CALL);
    std::uint32_t got = 0;
    if (r == OK)
        r = control(pm, RPC_GETUINT, reinterpret_cast<devarg>(&got));
    // Closed before r is looked at, so the helper slot goes back on success and failure alike; got
    // already holds the answer.
    close(pm);
    if (r != OK)
        return r;
    prpc->rport = static_cast<std::uint16_t>(got);
    port = prpc->rport;
    if (portcache >= 0)
        rpcio.cacheinsert(portcache, key, sizeof key, &port, sizeof port);
    return OK;
}

// Has to run before any slot is opened: rpcclaim waits on this semaphore, and rpctransport fails
// while rpcio is empty.
int rpcminit(devent *, int flag) {
    if (flag) {
        rpcmutex = static_cast<std::int16_t>(semcreate(1));
        rpcio = rpcudp;
    }
    return OK;
}

int rpcinit(devent *dev, int flag) {
    if (!flag)
        return OK;
    rpcblk *prpc = &rpctab[dev->mdev];
    *prpc = rpcblk{};
    prpc->dev = dev->num;
    prpc->state = RPCSLOT_FREE;
    // rpcclose and rpccntl find the slot's block through this pointer.
    dev->ioblk = prpc;
    return OK;
}

// Claims a slot, parses the name, finds the port, then opens the transport. The result is the
// device number of the claimed slot, not of the master device on which open was called.
int rpcopen(devent *, const char *name, devarg arg) {
    int kind = static_cast<std::uint16_t>(arg);
    if ((kind != RPC_CLIENT && kind != RPC_SERVER) || !name)
        return SYSERR;
    int slot = rpcclaim();
    if (slot == SYSERR)
        return SYSERR;
    rpcblk *prpc = &rpctab[slot];
    // The reset below wipes the whole block, and the device number set by rpcinit must outlive it.
    std::int16_t dev = prpc->dev;
    *prpc = rpcblk{};
    prpc->dev = dev;
    prpc->state = RPCSLOT_USED;
    prpc->sem = static_cast<std::int16_t>(semcreate(1));
    prpc->type = static_cast<std::int16_t>(kind);
    // From the claim on, each failing exit goes through here; a plain return would leave the slot
    // taken for good.
    auto fail = [&](int result) {
        freeslot(prpc);
        return result;
    };
    if (prpc->sem < 0)
        return fail(SYSERR);

    if (kind == RPC_CLIENT) {
        const char *colon = std::strchr(name, ':');
        // At most 99 characters, which leaves room for the final zero in host.
        if (!colon || colon - name >= 100)
            return fail(SYSERR);
        char host[100];
        std::memcpy(host, name, static_cast<std::size_t>(colon - name));
        host[colon - name] = '\0';
        const char *p = rpcdecimal(colon + 1, &prpc->prog);
        if (!p || *p != ':')
            return fail(SYSERR);
        p = rpcdecimal(p + 1, &prpc->vers);
        if (!p || (*p != ':' && *p != '\0'))
            return fail(SYSERR);
        // The procedure is optional; RPC_SETPROC can choose one later.
        if (*p == ':') {
            p = rpcdecimal(p + 1, &prpc->proc);
            if (!p || *p != '\0')
                return fail(SYSERR);
        }
        if (std::strcmp(host, "*") == 0) {
            if (!rpcio.broadcast || rpcio.broadcast(prpc->rhost) != OK)
                return fail(SYSERR);
            // A broadcast has no single host to ask for a port, so the call is marked indirect and
            // rpcgetport picks the port mapper's port.
            prpc->indirect = 1;
        } else if (!rpcio.resolve || rpcio.resolve(host, prpc->rhost) != OK) {
            return fail(SYSERR);
        }
        if (rpcgetport(prpc) != OK)
            return fail(SYSERR);
        // The lookup worked but the program is not registered. The caller gets a result of its own
        // for this, different from SYSERR.
        if (prpc->rport == 0)
            return fail(RPCS_PROGUNAVAIL);
    } else {
        // A server name is a program and one version or a range: "200:2" gives minvers and vers 2,
        // "200:1-3" gives 1 and 3, and "200:3-1" is refused.
        const char *p = rpcdecimal(name, &prpc->prog);
        if (!p || *p != ':')
            return fail(SYSERR);
        p = rpcdecimal(p + 1, &prpc->minvers);
        if (!p)
            return fail(SYSERR);
        prpc->vers = prpc->minvers;
        if (*p == '-')
            p = rpcdecimal(p + 1, &prpc->vers);
        if (!p || *p != '\0' || prpc->vers < prpc->minvers)
            return fail(SYSERR);
    }
    if (rpctransport(prpc, kind == RPC_SERVER) != OK)
        return fail(SYSERR);
    if (kind == RPC_CLIENT) {
        prpc->nexttmo = 5;
        prpc->maxattempt = 3;
        rpccaches();
        std::uint16_t srtt = 0;
        int slen = sizeof srtt;
        // What rpcclose saved for this host seeds the time-out of the new slot. Without a cache or
        // a matching entry, rpcrtoload is told there was no hit.
        bool hit = rtocache >= 0 &&
                   rpcio.cachelookup(rtocache, prpc->rhost, 4, &srtt, &slen) == OK &&
                   slen == sizeof srtt;
        rpcrtoload(prpc, hit, srtt);
    } else {
        // Opening any server brings up the port mapper. pmapd opens a server slot itself and comes
        // through here again, but its mark is set by then, so no second one starts. The result is
        // not used: the server opens even without a port mapper.
        pmapstart();
    }
    return prpc->dev;
}

int rpcmcntl(devent *, int, devarg, devarg) { return SYSERR; }

int rpcclose(devent *dev) {
    rpcblk *prpc = static_cast<rpcblk *>(dev->ioblk);
    // A second close of the same slot finds it free and ends here, before anything is released
    // twice.
    if (!prpc || prpc->state != RPCSLOT_USED)
        return SYSERR;
    // Saved before freeslot, because afterwards the block may belong to another opener.
    if (prpc->type == RPC_CLIENT && rtocache >= 0) {
        std::uint16_t srtt = prpc->srtt;
        rpcio.cacheinsert(rtocache, prpc->rhost, 4, &srtt, sizeof srtt);
    }
    freeslot(prpc);
    return OK;
}

// ---------------------------------------------------------------------------
// The client call.

// rpcgetresp: the next reply to the current xid, waiting at most 10 x
// timeout ticks for each datagram.  Results: OK with the reply held
// (resppkt) or SYSERR with status RPCS_TIMEOUT (or RPCS_MISC when the UDP
// slot keeps failing).
int rpcgetresp(rpcblk *prpc, int timeout) {
    releaseresp(prpc);
    for (int errors = 0;;) {
        int r = rpcio.recv(prpc->udpdev, prpc->rbuf, waitticks(timeout));
        if (r == TIMEOUT) {
            prpc->status = RPCS_TIMEOUT;
            return SYSERR;
        }
        if (r != OK) {
            if (++errors >= RPCRECVTRIES) {
                prpc->status = RPCS_MISC;
                return SYSERR;
            }
            continue;
        }
        errors = 0;
        prpc->recv++;
        const rpcrecv *m = prpc->rbuf;
        // The first 8 bytes hold the xid and the message type, which are read next.
        if (m->len < 8) {
            prpc->badrcv++;
            continue;
        }
        std::uint32_t xid = xdrget32(m->data);
        // Drops late answers to earlier calls. rpccall raises the xid once per call and not per
        // attempt, so a late answer to an earlier attempt of the same call still counts.
        if (xid != prpc->xid) {
            kprint("rpcgetresp: expected xid:%d, got %d\n", prpc->xid, xid);
            prpc->badrcv++;
            continue;
        }
        if (xdrget32(m->data + 4) != 1) {
            kprint("rpcgetresp: not a reply\n");
            prpc->badrcv++;
            continue;
        }
        // The reply is not copied: it stays valid until the next receive on this slot overwrites
        // rbuf.
        prpc->resppkt = prpc->rbuf;
        std::memcpy(prpc->replyhost, m->src, 4);
        return OK;
    }
}

// Sends the collected arguments and waits, sending again after each time-out. On success the reply
// stays held for the RPC_GET controls and the arguments are cleared for the next call.
int rpccall(rpcblk *prpc) {
    prpc->xid++;
    prpc->attempt = 1;
    prpc->status = RPCS_OK;
    // The arguments plus 152 must fit RPC_MAXMSG, the size of the block the request is built in,
    // so this is checked before the block is allocated.
    int size = prpc->argxlen + 152;
    if (size > RPC_MAXMSG) {
        kprint("rpccall() request too large: %d bytes\n", size);
        clearargs(prpc);
        return SYSERR;
    }
    char machine[64] = "";
    if (rpcio.myname)
        rpcio.myname(machine, sizeof machine);
    auto *req = reinterpret_cast<std::uint8_t *>(getblk(RPC_MAXMSG));
    if (!req)
        return SYSERR;
    for (;;) {
        // The request is built anew for each attempt, from arguments that stay in the slot until
        // the call ends.
        int len = rpcmakreq(prpc, req, machine);
        if (len == SYSERR) {
            kprint("rpccall() couldn't make request, attempt %d\n", prpc->attempt);
            freeblk(req, RPC_MAXMSG);
            return SYSERR;
        }
        prpc->sent++;
        prpc->sendtime = now16();
        prpc->recvtime = 0;
        int r = rpcio.send(prpc->udpdev, prpc->rhost, prpc->rport, req, len);
        if (r != OK) {
            kprint("rpccall(): error (%d) from udpsend\n", r);
            freeblk(req, RPC_MAXMSG);
            return SYSERR;
        }
        if (rpcgetresp(prpc, prpc->rto) == OK)
            break;
        // Only a time-out is worth another attempt; a UDP slot that keeps failing ends the call.
        if (prpc->status != RPCS_TIMEOUT) {
            freeblk(req, RPC_MAXMSG);
            clearargs(prpc);
            return SYSERR;
        }
        prpc->attempt++;
        rpcrtoupdate(prpc);
        // With maxattempt 3, the time-outs of attempts 1 and 2 each lead to a resend; after the
        // third, attempt is 4 and the call gives up with three sent and two resent.
        if (prpc->attempt > prpc->maxattempt) {
            freeblk(req, RPC_MAXMSG);
            clearargs(prpc);
            return SYSERR;
        }
        kprint("rpccall(%d): timeout (%d), trying #%d\n", prpc->dev, prpc->rto, prpc->attempt);
        // rpcgetresp left RPCS_TIMEOUT here; the new attempt starts clean.
        prpc->status = RPCS_OK;
        prpc->resent++;
    }
    freeblk(req, RPC_MAXMSG);
    prpc->recvtime = now16();
    if (prpc->recvtime == 0)
        prpc->recvtime = 1;   // 0 stands for "no reply"
    rpcrtoupdate(prpc);
    std::uint16_t hdr = 0;
    // hdr is filled in by rpccheckreply and tells rpcsetresults where to go on, so the two must
    // run in this order.
    if (rpccheckreply(prpc, prpc->resppkt->data, prpc->resppkt->len, &hdr) == OK &&
        rpcsetresults(prpc, hdr) == OK) {
        clearargs(prpc);
        return OK;
    }
    // A refused reply is let go, so that later controls do not take it for a held one.
    releaseresp(prpc);
    kprint("rpccall() bad response: '%s'\n", rpcerrtext(prpc->status));
    clearargs(prpc);
    return SYSERR;
}

// Waits for a further reply to the current xid without sending anything, as after a broadcast that
// several hosts answer. RPC_GETRHOST then tells whose reply is held. The initial nexttmo of 5
// means 50 ticks.
int rpcnextresp(rpcblk *prpc) {
    if (rpcgetresp(prpc, prpc->nexttmo) != OK) {
        kprint("rpcnextresp() RPC time-out: '%s'\n", rpcerrtext(RPCS_TIMEOUT));
        return SYSERR;
    }
    std::uint16_t hdr = 0;
    if (rpccheckreply(prpc, prpc->resppkt->data, prpc->resppkt->len, &hdr) == OK &&
        rpcsetresults(prpc, hdr) == OK)
        return OK;
    kprint("rpcnextresp() bad response: '%s'\n", rpcerrtext(prpc->status));
    releaseresp(prpc);
    return SYSERR;
}

// ---------------------------------------------------------------------------
// The control table.

namespace {

// A null address means the caller does not want the value; nothing is stored.
void store32(devarg at, std::int32_t v) {
    if (at)
        std::memcpy(reinterpret_cast<void *>(at), &v, sizeof v);
}

}  // namespace

int rpccntl(devent *dev, int func, devarg first, devarg second) {
    rpcblk *prpc = static_cast<rpcblk *>(dev->ioblk);
    if (!prpc || prpc->state != RPCSLOT_USED)
        return SYSERR;
    // Every control resets the status, so the old one is kept for RPC_GETSTATUS. It must therefore
    // directly follow the control in question: after a timed-out call the first query gives
    // RPCS_TIMEOUT, a second one RPCS_OK.
    std::int16_t before = prpc->status;
    prpc->status = RPCS_OK;
    // The item types in the order of the codes 10-18 and 30-38.
    static constexpr int itemtype[] = {INT, UINT, ENUM, BOOL, FLOAT, DOUBLE, STRING, FOPAQ, VOPAQ};
    // The distance from the first code of the range picks the type, so the codes and the table
    // must keep the same order: the fourth code of either range, distance 3, is BOOL.
    if (func >= RPC_SETINT && func <= RPC_SETVOPAQ)
        return xdrset(prpc, itemtype[func - RPC_SETINT], first, second);
    if (func >= RPC_GETINT && func <= RPC_GETVOPAQ)
        return xdrget(prpc, itemtype[func - RPC_GETINT], first, second);
    switch (func) {
    case RPC_SETFORMAT:
    case RPC_GETFORMAT: {
        // first is the format and second the address of its argument list, which cannot be done
        // without.
        if (!second)
            return SYSERR;
        xdrarglist args(reinterpret_cast<const void *>(second));
        return rpcvformat(prpc, func == RPC_SETFORMAT ? XDR_ENCODE : XDR_DECODE,
                          reinterpret_cast<const char *>(first), args);
    }
    // Moves only the position back and keeps the length, whereas RPC_CLEAR sets both to 0.
    case RPC_REWIND:
        prpc->argxix = 0;
        return OK;
    case RPC_CLEAR:
        clearargs(prpc);
        return OK;
    case RPC_GETVERS:
        // The version is the result itself; the other queries store their value at first.
        return static_cast<int>(prpc->vers);
    case RPC_SETPROC:
        prpc->proc = static_cast<std::uint32_t>(first);
        return OK;
    case RPC_SETRTO:
        prpc->rto = static_cast<std::uint16_t>(first);
        return OK;
    case RPC_SETRETRY:
        prpc->maxattempt = static_cast<std::int16_t>(first);
        return OK;
    case RPC_GETRETRY:
        store32(first, prpc->maxattempt);
        return OK;
    case RPC_GETRTO:
        store32(first, prpc->rto);
        return OK;
    case RPC_CALL:
        if (prpc->type != RPC_CLIENT) {
            kprint("rpccntl: Only clients may perform an RPC_CALL.\n");
            return SYSERR;
        }
        return rpccall(prpc);
    case RPC_NEXTRESP:
        if (prpc->type != RPC_CLIENT) {
            kprint("rpccntl: Only clients may perform an RPC_NEXTRESP.\n");
            return SYSERR;
        }
        return rpcnextresp(prpc);
    case RPC_GETRHOST:
        // replyhost belongs to the reply held, so without one there is no host to give.
        if (!prpc->resppkt) {
            kprint("rpcgetrhost ==> SYSERR, no response buffer\n");
            prpc->status = RPCS_XDRERR;
            return SYSERR;
        }
        if (first)
            std::memcpy(reinterpret_cast<void *>(first), prpc->replyhost, 4);
        return OK;
    case RPC_GETRPORT:
        if (!prpc->resppkt) {
            kprint("rpcgetrport ==> SYSERR, no response buffer\n");
            prpc->status = RPCS_XDRERR;
            return SYSERR;
        }
        store32(first, prpc->replyport);
        return OK;
    case RPC_LISTEN:
        if (prpc->type != RPC_SERVER) {
            kprint("rpccntl: Only listening servers may perform an RPC_LISTEN.\n");
            return SYSERR;
        }
        // first is where the slot number of the accepted call goes; pmapd passes that number on to
        // pmapserve.
        return rpclisten(prpc, reinterpret_cast<std::int16_t *>(first));
    case RPC_SETNEXTTMO:
        prpc->nexttmo = static_cast<std::int16_t>(first);
        return OK;
    case RPC_SETAUTH:
        prpc->authtype = static_cast<std::int16_t>(first);
        prpc->uid = prpc->gid = 32767;
        return OK;
    case RPC_GETAUTH:
        store32(first, prpc->credtype);
        return OK;
    case RPC_GETUID:
        store32(first, prpc->calluid);
        return OK;
    case RPC_GETGID:
        store32(first, prpc->callgid);
        return OK;
    case RPC_GETSTATUS:
        store32(first, before);
        return OK;
    case RPC_REPLY:
        if (prpc->type == RPC_CLIENT) {
            kprint("rpccntl: Only servers may perform an RPC_REPLY.\n");
            return SYSERR;
        }
        return rpcreply(prpc, static_cast<int>(first));
    case RPC_GETXID:
        store32(first, static_cast<std::int32_t>(prpc->xid));
        return OK;
    case RPC_GETCALLVERS:
        store32(first, static_cast<std::int32_t>(prpc->callvers));
        return OK;
    case RPC_GETPROC:
        store32(first, static_cast<std::int32_t>(prpc->proc));
        return OK;
    default:
        // The status stays RPCS_OK here, so only the result shows the failure.
        kprint("rpccntl ==> SYSERR, unknown control: %d\n", func);
        return SYSERR;
    }
}

}  // namespace vemo
