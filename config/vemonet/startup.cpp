// startup.cpp - the first processes of the full system.
//
// "-n 1" and "-n 2" log in without the network.  Without arguments the
// network starts first: netstart runs, then resumes xmain, whose login is
// then interactive, as "-n 1".

#include <cstring>

#include "dev/print.h"
#include "dev/tty.h"
#include "kernel/plugs.h"
#include "net/netstart.h"
#include "shell/shell.h"
#include "snmp/mib.h"

namespace vemo {

// xmain: "-n 1|2" logs in; anything else prints the usage line and halts.
int xmain(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], "-n") != 0) {
        dprint(STDERR, "Usage: %s -n 1|2 (windows)\n", argv[0]);
        xdone();
        return OK;
    }
    int n = toint(argv[2]);
    dprint(STDERR, "\n\nCalling login(%d)...\n\n", n);
    login(n);
    return OK;
}

// The servers network start-up creates once the address is known: the
// agent, then what the program plugs in (the port mapper).
void startservers() {
    snmpdstart();
    if (buildplugs.netservers)
        buildplugs.netservers();
}

int startsystem(int argc, char **argv) {
    static char dflt_n[] = "-n";
    static char dflt_1[] = "1";
    static char *dflt[] = {nullptr, dflt_n, dflt_1, nullptr};
    bool network = argc <= 1;
    if (network) {
        dflt[0] = argv[0];
        argc = 3;
        argv = dflt;
    }
    netservers_hook = startservers;
    int pid = create(xmain, 2048, 20, "xmain", 3, argc, argv);
    if (network)
        resume(create(netstart, NETSTK, NETPRIO, "netstart", 1, pid));
    else
        resume(pid);
    return OK;
}

}  // namespace vemo
