// testplugs.h - what the test programs' plug record (plugs.cpp) records.
#pragma once

namespace vemotest {

// Runs of the new-shell plug with the shell's arguments since the last reset.
extern int newshells;

// The status line routine the program plugs in, null in a program without
// an editor (plugs_<program>.cpp).
extern int (*const statusline)(int dev, int row, const char *text, int len);

}  // namespace vemotest
