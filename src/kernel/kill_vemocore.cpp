// kill_vemocore.cpp - what the compact system's die gives back: the stack
// block alone.  Blocks the process took with getblk stay allocated.

#include "kbuild.h"

namespace vemo {

void freeprocmem(procent &p) { freeblk(p.stackbase, p.stacklen); }

}  // namespace vemo
