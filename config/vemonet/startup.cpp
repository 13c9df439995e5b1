// startup.cpp - the first processes of the full system.
//
// "-n 1" and "-n 2" log in without the network.  Without arguments the
// network starts first (once it is part of this build) and the login is then
// interactive, as "-n 1".

#include "shell.h"
#include "tty.h"

namespace vemo {

int startsystem(int argc, char **argv) {
    static char dflt_n[] = "-n";
    static char dflt_1[] = "1";
    static char *dflt[] = {nullptr, dflt_n, dflt_1, nullptr};
    if (argc <= 1) {
        dflt[0] = argv[0];
        argc = 3;
        argv = dflt;
    }
    newshell_hook = shell;   // control-F4 starts a shell on the console
    int pid = create(xmain, 2048, 20, "xmain", 3, argc, argv);
    resume(pid);
    return OK;
}

}  // namespace vemo
