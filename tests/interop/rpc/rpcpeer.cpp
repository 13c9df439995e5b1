// rpcpeer.cpp - vemonet_rpcpeer: the full system whose plug record adds
// the test servers and client of the RPC interop tests to the servers that
// network start-up starts.
//
// Network start-up starts the port mapper, then either
//   - two servers: 77:1-3 (the NULL procedure of each version) and the peer
//     program 0x20000099:1 of peer.x, each served in its own process, or
//   - with the site setting "rpc peer" (an address): one client run of the
//     peer program against that host, its results printed on the console
//     as "rpcpeer: ..." lines, ending with "rpcpeer: done".
// Everything else is vemonet's: started without arguments, the network
// comes up and the console logs in.

#include <cstring>

#include "dev/print.h"
#include "dev/tty.h"
#include "kernel/kernel.h"
#include "kernel/kprint.h"
#include "kernel/plugs.h"
#include "net/rfile.h"
#include "platform/pc.h"
#include "rpc/rpc.h"
#include "shell/edit.h"
#include "shell/shell.h"

namespace vemo {
namespace {

constexpr std::uint32_t PEERPROG = 0x20000099;

// The peer's own setting, known before the options are read.
const bool rpcpeer_setting = pc::declare_setting("rpc peer");

devarg a(const void *p) { return reinterpret_cast<devarg>(p); }

#pragma pack(push, 1)
struct peerrec {
    std::int32_t n;
    char s[64];
    char o[32];
};
#pragma pack(pop)

// One call on a server-call slot of the peer program.
void servepeer(int call) {
    std::int32_t proc = 0;
    control(call, RPC_GETPROC, a(&proc));
    int r = OK;
    switch (proc) {
    case 0:
        break;
    case 1: {
        std::int32_t x;
        r = control(call, RPC_GETINT, a(&x));
        if (r == OK)
            r = control(call, RPC_SETINT, x + 1);
        break;
    }
    case 2: {
        char s[256];
        r = control(call, RPC_GETSTRING, a(s), sizeof s);
        if (r == OK)
            r = control(call, RPC_SETSTRING, a(s));
        break;
    }
    case 3: {
        char b[64];
        std::uint16_t n = sizeof b;
        r = control(call, RPC_GETVOPAQ, a(b), a(&n));
        if (r == OK)
            r = n <= sizeof b ? control(call, RPC_SETVOPAQ, a(b), n) : SYSERR;
        break;
    }
    case 4: {
        peerrec rec{};
        std::uint16_t scap = sizeof rec.s, olen = sizeof rec.o;
        rpcpack<> in(&rec, &scap, &olen);
        r = control(call, RPC_GETFORMAT, a("{%I %S %V}"), a(in.bytes));
        if (r == OK && olen <= sizeof rec.o) {
            rec.n++;
            rpcpack<> out(&rec, sizeof rec.s, olen);
            r = control(call, RPC_SETFORMAT, a("{%I %S %V}"), a(out.bytes));
        } else {
            r = SYSERR;
        }
        break;
    }
    default:
        control(call, RPC_REPLY, RPCS_PROCUNAVAIL);
        close(call);
        return;
    }
    control(call, RPC_REPLY, r == OK ? RPCS_OK : RPCS_GARBAGEARGS);
    close(call);
}

// A server of name: every call handed to serve, in this process.
int server(const char *name, void (*serve)(int)) {
    int s = open(RPCMASTER, name, RPC_SERVER);
    if (s < 0) {
        kprint("rpcpeer: failed to open server %s\n", name);
        return SYSERR;
    }
    for (;;) {
        std::int16_t call;
        if (control(s, RPC_LISTEN, a(&call)) == OK)
            serve(call);
    }
}

void servenull(int call) {
    std::int32_t proc = 0;
    control(call, RPC_GETPROC, a(&proc));
    control(call, RPC_REPLY, proc == 0 ? RPCS_OK : RPCS_PROCUNAVAIL);
    close(call);
}

int nullserver() { return server("77:1-3", servenull); }
int peerserver() {
    char name[32];
    sprint(name, "%lu:1", PEERPROG);
    return server(name, servepeer);
}

// The client run against the Linux peer.
int peerclient() {
    const char *host = pc::setting("rpc peer", nullptr);
    char name[64];
    sprint(name, "%s:%lu:1:1", host, PEERPROG);
    int d = open(RPCMASTER, name, RPC_CLIENT);
    if (d < 0) {
        kprint("rpcpeer: failed to open %s (%d)\n", name, d);
        kprint("rpcpeer: done\n");
        return SYSERR;
    }
    auto call = [d](const char *what) {
        if (control(d, RPC_CALL) == OK)
            return true;
        kprint("rpcpeer: failed %s\n", what);
        return false;
    };
    std::int32_t sum = 0;
    control(d, RPC_SETINT, 41);
    if (call("add") && control(d, RPC_GETINT, a(&sum)) == OK)
        kprint("rpcpeer: add %d\n", sum);

    control(d, RPC_SETPROC, 2);
    control(d, RPC_SETSTRING, a("hello, world"));
    char s[64];
    if (call("echo") && control(d, RPC_GETSTRING, a(s), sizeof s) == OK)
        kprint("rpcpeer: echo '%s'\n", s);

    control(d, RPC_SETPROC, 3);
    const char bytes[5] = {1, 2, 3, 4, 5};
    control(d, RPC_SETVOPAQ, a(bytes), sizeof bytes);
    char back[64];
    std::uint16_t n = sizeof back;
    if (call("blob") && control(d, RPC_GETVOPAQ, a(back), a(&n)) == OK) {
        kprint("rpcpeer: opaque %d", n);
        for (int i = 0; i < n && i < 16; ++i)
            kprint(" %02x", static_cast<unsigned char>(back[i]));
        kprint("\n");
    }

    // The structure both ways through the format language.
    control(d, RPC_SETPROC, 4);
    peerrec rec{};
    rec.n = 7;
    std::strcpy(rec.s, "ab");
    std::memcpy(rec.o, "\x09\x08\x07", 3);
    rpcpack<> out(&rec, sizeof rec.s, 3);
    control(d, RPC_SETFORMAT, a("{%I %S %V}"), a(out.bytes));
    peerrec got{};
    std::uint16_t scap = sizeof got.s, olen = sizeof got.o;
    rpcpack<> in(&got, &scap, &olen);
    if (call("rec") && control(d, RPC_GETFORMAT, a("{%I %S %V}"), a(in.bytes)) == OK)
        kprint("rpcpeer: rec %d '%s' %d\n", got.n, got.s, olen);
    close(d);
    kprint("rpcpeer: done\n");
    return OK;
}

void netservers() {
    pmapstart();
    if (pc::setting("rpc peer", nullptr)) {
        resume(create(peerclient, 4096, 20, "rpcpeer", 0));
    } else {
        resume(create(nullserver, 4096, 20, "rpcnull", 0));
        resume(create(peerserver, 4096, 20, "rpcpeer", 0));
    }
}

}  // namespace

const plugs buildplugs = {
    .windowdump = ttydump,
    .newshell = shell,
    .remotename = rfhostname,
    .statusline = edscrline,
    .login = &loginrec,
    .netservers = netservers,
};

}  // namespace vemo
