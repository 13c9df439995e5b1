// create_vemocore.cpp - the order in which the compact system's create
// takes a new process's resources: the stack block first, then a free
// entry; with no entry free the block goes back.

#include "kbuild.h"

namespace vemo {

int claimslot(unsigned stacksize, char *&stack) {
    stack = getblk(stacksize);
    if (!stack)
        return SYSERR;
    int pid = newpid();
    if (pid == SYSERR)
        freeblk(stack, stacksize);
    return pid;
}

}  // namespace vemo
