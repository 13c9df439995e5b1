// cmd_rpc.cpp - the rpc and rpcinfo commands.

#include "devices.h"
#include "rpc/rpc.h"

#include "dev/print.h"
#include "kernel/kprint.h"

namespace vemo {

// rpc: the semaphore and the slots in use.  Results: OK.
int cmd_rpc(int, char **) {
    oprint("rpcmutex: %d\n", rpcmutex);
    oprint("\nRPC table:\n");
    oprint("dev sem RTO   sent  recv  resent badrcv prog   vers proc lport rhost\n");
    oprint("=== === ===== ===== ===== ====== ====== ====== ==== ==== ===== =============\n");
    // Every entry is read without taking rpcmutex, so the table can change while it is being
    // printed.
    for (const rpcblk &b : rpctab) {
        if (b.state == RPCSLOT_FREE)
            continue;
        char host[100] = "";
        // The tests run left to right, so a missing lookup function is never called. A failed
        // lookup or an empty name falls back to the dotted address.
        if (!rpcio.addrname || rpcio.addrname(b.rhost, host, sizeof host) != OK || !host[0])
            sprint(host, "%u.%u.%u.%u", b.rhost[0], b.rhost[1], b.rhost[2], b.rhost[3]);
        oprint("%3d %3d %5u %5d %5d %6d %6d ", b.dev, b.sem, b.rto, b.sent, b.recv, b.resent,
               b.badrcv);
        oprint("%6lu %4lu %4lu %5u %s:%u  \n", b.prog, b.vers, b.proc, b.lport, host, b.rport);
    }
    return OK;
}

namespace {

int rpcinfousage() {
    dprint(STDERR, "use: rpcinfo -p host\n");
    dprint(STDERR, "     rpcinfo -u host program version\n");
    return SYSERR;
}

// The port mapper's list of host.  A failed call or a reply that cannot be
// decoded ends the listing with a message.
int rpcinfodump(const char *host) {
    char name[128];
    // With at most 99 characters of host, the 11 characters of ":100000:2:4" and the final zero,
    // the name takes 111 of its 128 bytes. rpcopen refuses longer hosts as well.
    if (std::strlen(host) >= 100) {
        dprint(STDERR, "rpcinfo: host name too long\n");
        return SYSERR;
    }
    // The last number is the procedure: 4 is DUMP, which pmapdump answers on the other side.
    sprint(name, "%s:100000:2:4", host);
    int slot = open(RPCMASTER, name, RPC_CLIENT);
    if (slot < 0) {
        dprint(STDERR, "rpcinfo: cannot reach the port mapper of %s\n", host);
        return SYSERR;
    }
    int r = control(slot, RPC_CALL);
    kprint("RPCCALL return value: %d\n", r);
    oprint("    program     vers  proto  port\n");
    oprint("    ==========  ====  =====  ======\n");
    auto get = [slot](std::uint32_t *v) {
        return control(slot, RPC_GETUINT, reinterpret_cast<devarg>(v)) == OK;
    };
    // The list has a true word before each entry and a false word at its end. One UDP server
    // arrives as 1, program, version, 17, port, 0 and gives one line.
    std::uint32_t more = 1;
    bool ok = get(&more);
    while (ok && more) {
        std::uint32_t prog, vers, proto, port;
        ok = get(&prog) && get(&vers) && get(&proto) && get(&port);
        // An entry cut off in the middle is not printed; the message after the loop reports it.
        if (!ok)
            break;
        const char *pname = proto == 17 ? "UDP" : proto == 6 ? "TCP" : "??";
        oprint("    %-10lu  %-4lu  %-5s  %-6lu\n", prog, vers, pname, port);
        ok = get(&more);
    }
    if (!ok)
        dprint(STDERR, "rpcinfo: the listing ends here: no further entries could be read\n");
    return close(slot);
}

}  // namespace

// rpcinfo -p [host] | -u host program version.  Results: OK or SYSERR.
int cmd_rpcinfo(int argc, char **argv) {
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "-p") == 0)
        return rpcinfodump(argc == 3 ? argv[2] : "localhost");
    if (argc != 5 || std::strcmp(argv[1], "-u") != 0)
        return rpcinfousage();
    std::uint32_t prog, vers;
    const char *p = rpcdecimal(argv[3], &prog);
    const char *q = rpcdecimal(argv[4], &vers);
    // rpcdecimal gives null for a missing or too large number and otherwise points behind the last
    // digit, so a nonzero *p or *q catches input such as "12x".
    if (!p || *p || !q || *q || std::strlen(argv[2]) >= 100)
        return rpcinfousage();
    kprint("Calling program %lu:%lu:%d on host '%s'\n", prog, vers, 0, argv[2]);
    char name[128];
    // The longest name is 99 characters of host, two numbers of up to 10 digits, two colons and
    // ":0", which is 123 characters and fits.
    sprint(name, "%s:%lu:%lu:0", argv[2], prog, vers);
    int slot = open(RPCMASTER, name, RPC_CLIENT);
    if (slot < 0) {
        dprint(STDERR, "rpcinfo: cannot reach program %lu version %lu on %s\n", prog, vers, argv[2]);
        return SYSERR;
    }
    int r = control(slot, RPC_CALL);
    kprint("RPCCALL return value: %d\n", r);
    close(slot);
    return OK;
}

}  // namespace vemo
