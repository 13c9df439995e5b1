// pmap.cpp - the port mapper, program 100000 version 2 on UDP port 111.
//
//   pmapd: RPC_LISTEN on 100000:2 -> one pmapp process per call (or the
//          call served in pmapd itself when no process can be made)
//   pmapp -> pmapserve: decode, answer from the open server slots, RPC_REPLY
//
// There is no registration table: the mappings are exactly the listening
// server slots of rpctab, so SET and UNSET only report whether one exists.

#include "devices.h"
#include "rpc/rpc.h"

#include "dev/print.h"
#include "kernel/kprint.h"

namespace vemo {

runmark pmapmark = -1;

namespace {

enum : std::uint32_t { PMAP_NULL, PMAP_SET, PMAP_UNSET, PMAP_GETPORT, PMAP_DUMP, PMAP_CALLIT };

int getword(int slot, std::uint32_t *v) { return control(slot, RPC_GETUINT, reinterpret_cast<devarg>(v)); }

// DUMP: every version of every listening server, then false.
int pmapdump(int slot) {
    for (const rpcblk &b : rpctab) {
        if (b.state != RPCSLOT_USED || b.type != RPC_SERVER)
            continue;
        for (std::uint64_t v = b.minvers; v <= b.vers; ++v) {
            if (control(slot, RPC_SETBOOL, 1) != OK || control(slot, RPC_SETUINT, b.prog) != OK ||
                control(slot, RPC_SETUINT, static_cast<devarg>(v)) != OK ||
                control(slot, RPC_SETUINT, b.proto) != OK || control(slot, RPC_SETUINT, b.lport) != OK)
                return SYSERR;
        }
    }
    return control(slot, RPC_SETBOOL, 0);
}

// CALLIT: forward the call to the local server and return its results.
int pmapcallit(int slot) {
    std::uint32_t prog, vers, proc;
    if (getword(slot, &prog) != OK || getword(slot, &vers) != OK || getword(slot, &proc) != OK)
        return SYSERR;
    // The call goes to this host by its address: the same host as its name
    // would give, without a name server round trip.
    std::uint8_t me[4];
    if (!rpcio.myaddr || rpcio.myaddr(me) != OK)
        return SYSERR;
    char name[64];
    sprint(name, "%u.%u.%u.%u:%lu:%lu:%lu", me[0], me[1], me[2], me[3], prog, vers, proc);
    int client = open(RPCMASTER, name, RPC_CLIENT);
    if (client < 0)
        return SYSERR;
    rpcblk *c = &rpctab[devtable[client].mdev];
    rpcblk *s = &rpctab[devtable[slot].mdev];
    std::uint16_t n = RPC_XBUFSIZE;
    int r = control(slot, RPC_GETVOPAQ, reinterpret_cast<devarg>(c->xbuf), reinterpret_cast<devarg>(&n));
    if (r == OK) {
        c->argxlen = n;
        r = control(client, RPC_CALL);
    }
    std::int32_t status = 0;
    control(client, RPC_GETSTATUS, reinterpret_cast<devarg>(&status));
    if (r == OK && status == RPCS_OK) {
        int found = findserver(prog, vers, IPPROTO_UDP_, 0);
        std::uint16_t results = c->respxlen;
        r = control(slot, RPC_SETUINT, found < 0 ? 0 : rpctab[found].lport);
        if (r == OK)
            r = control(slot, RPC_SETUINT, results);
        // The results are appended as they came, without fill bytes.
        if (r == OK && std::uint32_t{s->argxix} + results > s->xbufsize)
            r = SYSERR;
        if (r == OK)
            r = control(client, RPC_GETFOPAQ, reinterpret_cast<devarg>(s->xbuf + s->argxix), results);
        if (r == OK) {
            s->argxlen = static_cast<std::uint16_t>(s->argxlen + results);
            s->argxix = s->argxlen;
        }
    } else {
        r = SYSERR;
    }
    close(client);
    return r;
}

}  // namespace

int pmapserve(int slot) {
    std::int32_t auth = 0;
    control(slot, RPC_GETAUTH, reinterpret_cast<devarg>(&auth));
    if (auth != 0 && auth != 1) {
        // The call check left the credential body and the verifier to us.
        char scratch[RPC_SCRATCH];
        std::uint16_t n = sizeof scratch;
        std::uint32_t vflavour;
        if (control(slot, RPC_GETVOPAQ, reinterpret_cast<devarg>(scratch), reinterpret_cast<devarg>(&n)) != OK ||
            getword(slot, &vflavour) != OK ||
            (n = sizeof scratch,
             control(slot, RPC_GETVOPAQ, reinterpret_cast<devarg>(scratch), reinterpret_cast<devarg>(&n)) != OK)) {
            close(slot);
            return SYSERR;
        }
    }
    std::int32_t proc = 0;
    control(slot, RPC_GETPROC, reinterpret_cast<devarg>(&proc));
    int r = OK;
    switch (static_cast<std::uint32_t>(proc)) {
    case PMAP_NULL:
        break;
    case PMAP_SET:
    case PMAP_UNSET:
    case PMAP_GETPORT: {
        std::uint32_t prog, vers, prot, port;
        if (getword(slot, &prog) != OK || getword(slot, &vers) != OK || getword(slot, &prot) != OK ||
            getword(slot, &port) != OK) {
            close(slot);
            return SYSERR;
        }
        if (proc == PMAP_GETPORT) {
            int found = findserver(prog, vers, static_cast<int>(prot), 0);
            r = control(slot, RPC_SETUINT, found < 0 ? 0 : rpctab[found].lport);
        } else {
            bool exists = findserver(prog, vers, static_cast<int>(prot), port) >= 0;
            r = control(slot, RPC_SETBOOL, (proc == PMAP_SET) == exists ? 1 : 0);
        }
        break;
    }
    case PMAP_DUMP:
        r = pmapdump(slot);
        break;
    case PMAP_CALLIT:
        r = pmapcallit(slot);
        break;
    default:
        control(slot, RPC_REPLY, RPCS_PROCUNAVAIL);
        close(slot);
        return OK;
    }
    if (r != OK) {
        close(slot);
        return SYSERR;
    }
    r = control(slot, RPC_REPLY, RPCS_OK);
    close(slot);
    return r;
}

int pmapp(int slot) { return pmapserve(slot); }

int pmapd() {
    int slot = open(RPCMASTER, "100000:2", RPC_SERVER);
    if (slot < 0)
        return kill(getpid());
    for (;;) {
        std::int16_t call = -1;
        if (control(slot, RPC_LISTEN, reinterpret_cast<devarg>(&call)) != OK)
            continue;
        pid16 pid = create(pmapp, 4096, 20, "pmapp", 1, static_cast<int>(call));
        if (pid == SYSERR) {
            pmapserve(call);
        } else if (resume(pid) == SYSERR) {
            kill(pid);
            pmapserve(call);
        }
    }
}

int pmapstart() {
    if (setmark(&pmapmark) != 1)
        return OK;
    pid16 pid = create(pmapd, 4096, 20, "pmapd", 0);
    if (pid == SYSERR)
        return SYSERR;
    return resume(pid) == SYSERR ? SYSERR : OK;
}

}  // namespace vemo
