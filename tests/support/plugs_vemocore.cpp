// plugs_vemocore.cpp - the compact system's entries of the test plug
// record: it has no editor.

#include "testplugs.h"

namespace vemotest {
int (*const statusline)(int, int, const char *, int) = nullptr;
}
