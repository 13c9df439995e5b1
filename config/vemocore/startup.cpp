// startup.cpp - the first user process of the compact system.  There is no
// login: xmain runs an interactive shell on the console.

#include "shell/shell.h"

namespace vemo {

// xmain: the shell with argc 1 and argv {"Shell"}; the arguments of the
// program are not used.  Results: 0 when the shell ends.
int xmain(int, char **) {
    char name[] = "Shell";
    char *argv[] = {name, nullptr};
    shell(1, argv);
    return 0;
}

// startsystem: xmain with stack 2048, priority 20, two argument words.
int startsystem(int argc, char **argv) {
    int pid = create(xmain, 2048, 20, "xmain", 2, argc, argv);
    if (pid == SYSERR)
        return SYSERR;
    resume(pid);
    return OK;
}

}  // namespace vemo
