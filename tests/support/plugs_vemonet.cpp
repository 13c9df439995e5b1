// plugs_vemonet.cpp - the full system's entries of the test plug record.

#include "shell/edit.h"
#include "testplugs.h"

namespace vemotest {
int (*const statusline)(int, int, const char *, int) = vemo::edscrline;
}
