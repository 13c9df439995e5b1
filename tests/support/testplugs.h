// testplugs.h - what the test programs' plug record (plugs.cpp) records.
#pragma once

namespace vemotest {

// Runs of the new-shell plug with the shell's arguments since the last reset.
extern int newshells;

}  // namespace vemotest
