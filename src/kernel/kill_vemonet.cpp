// kill_vemonet.cpp - what the full system's die gives back: every block
// the process owns, its stack block last.

#include "kbuild.h"

namespace vemo {

void freeprocmem(procent &p) { freeowned(p); }

}  // namespace vemo
