// create_vemonet.cpp - the order in which the full system's create takes
// a new process's resources: the entry first, then its stack block.

#include "kbuild.h"

namespace vemo {

int claimslot(unsigned stacksize, char *&stack) {
    int pid = newpid();
    if (pid == SYSERR)
        return SYSERR;
    stack = getblk(stacksize);
    return stack ? pid : SYSERR;
}

}  // namespace vemo
