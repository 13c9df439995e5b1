// rpcserv.cpp - the server side of a slot: waiting for a call on a
// listening slot and handing it over on a new server-call slot, and the
// reply of either.
//
//   control(listener, RPC_LISTEN) -> rpclisten -> rpcio.recv (no time limit)
//       -> rpccheckcall -> [error reply | drop | new RPC_SERVCALL slot]
//   control(slot, RPC_REPLY) -> rpcreply -> rpcmakreply -> rpcio.send
//
// Only claiming the new slot takes rpcmutex.

#include "kernel/kprint.h"
#include "rpc/rpc.h"

namespace vemo {

int rpcclaim();
int rpctransport(rpcblk *prpc, bool listener);

namespace {

constexpr int LISTENTRIES = 50;   // consecutive receive errors before RPC_LISTEN gives up

void unhold(rpcblk *prpc) {
    prpc->resppkt = nullptr;
    prpc->respdata = nullptr;
    prpc->resptotal = prpc->respxix = prpc->respxlen = 0;
}

// The UDP slot a reply goes out on.  A server call's reply goes out from
// the port the call came to, the listener's: a NAT, a firewall or a host's
// port forward drops a reply from any other port.  From the call's own
// slot only when that listener is gone.
int replyudp(const rpcblk *prpc) {
    if (prpc->type == RPC_SERVCALL && prpc->listener >= 0 && prpc->listener < NRPC) {
        const rpcblk &l = rpctab[prpc->listener];
        if (l.state == RPCSLOT_USED && l.type == RPC_SERVER && l.udpdev == prpc->listenudp &&
            l.lport == prpc->listenport)
            return l.udpdev;
    }
    return prpc->udpdev;
}

}  // namespace

int rpclisten(rpcblk *prpc, std::int16_t *newdev) {
    for (int errors = 0;;) {
        if (rpcio.recv(prpc->udpdev, prpc->rbuf, 0) != OK) {
            if (++errors >= LISTENTRIES)
                return SYSERR;
            continue;
        }
        errors = 0;
        rpcrecv *m = prpc->rbuf;
        prpc->recv++;
        prpc->resppkt = m;
        prpc->respdata = m->data;
        prpc->resptotal = prpc->respxlen = m->len;
        prpc->respxix = 0;

        std::uint16_t hdr = 0;
        callverdict v = rpccheckcall(prpc, m->data, m->len, &hdr);
        if (v != callverdict::badtype) {
            std::memcpy(prpc->replyhost, m->src, 4);
            prpc->replyport = m->srcport;
        }
        if (v == callverdict::reply)
            rpcreply(prpc, prpc->status);
        if (v != callverdict::accept) {
            prpc->badrcv++;
            unhold(prpc);
            continue;
        }
        prpc->respdata = m->data + hdr;
        prpc->resptotal = prpc->respxlen = static_cast<std::uint16_t>(m->len - hdr);

        int slot = rpcclaim();
        if (slot == SYSERR) {
            unhold(prpc);
            return SYSERR;
        }
        rpcblk *call = &rpctab[slot];
        std::int16_t dev = call->dev;
        *call = rpcblk{};
        call->dev = dev;
        call->state = RPCSLOT_USED;
        call->sem = static_cast<std::int16_t>(semcreate(1));
        call->type = RPC_SERVCALL;
        std::memcpy(call->replyhost, m->src, 4);
        std::memcpy(call->rhost, m->src, 4);
        call->replyport = call->rport = m->srcport;
        call->listener = static_cast<std::int16_t>(prpc - rpctab);
        call->listenudp = prpc->udpdev;
        call->listenport = prpc->lport;
        if (call->sem < 0 || rpctransport(call, false) != OK) {
            close(call->dev);   // gives back whatever the slot took
            unhold(prpc);
            return SYSERR;
        }
        call->prog = prpc->prog;
        call->minvers = prpc->minvers;
        call->vers = prpc->vers;
        call->xid = prpc->xid;
        call->authtype = prpc->authtype;
        call->proc = prpc->proc;
        call->callvers = prpc->callvers;
        call->credtype = prpc->credtype;
        call->calluid = prpc->calluid;
        call->callgid = prpc->callgid;
        // The message moves into the new slot's own receive record.
        std::memcpy(call->rbuf, m, sizeof *m);
        call->resppkt = call->rbuf;
        call->respdata = call->rbuf->data + hdr;
        call->resptotal = call->respxlen = prpc->respxlen;
        call->respxix = 0;
        unhold(prpc);
        if (newdev)
            *newdev = call->dev;
        return OK;
    }
}

int rpcreply(rpcblk *prpc, int status) {
    if (prpc->argxlen + 150 > RPC_MAXMSG) {
        prpc->argxix = prpc->argxlen = 0;
        return SYSERR;
    }
    auto *out = reinterpret_cast<std::uint8_t *>(getblk(RPC_MAXMSG));
    if (!out)
        return SYSERR;
    int len = rpcmakreply(prpc, status, out);
    if (len == SYSERR) {
        freeblk(out, RPC_MAXMSG);
        return SYSERR;
    }
    prpc->sent++;
    int r = rpcio.send(replyudp(prpc), prpc->replyhost, prpc->replyport, out, len);
    freeblk(out, RPC_MAXMSG);
    if (r != OK)
        return SYSERR;
    prpc->argxix = prpc->argxlen = 0;
    return OK;
}

}  // namespace vemo
