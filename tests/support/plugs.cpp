// plugs.cpp - the plug record of the test programs, benchmarks and fuzzers.
// It plugs in what the programs do, except that the new-shell hot key runs a
// routine that only counts the runs it was given the shell's arguments for
// (argc 0, no argv), so a test sees control-F4 work without a shell taking
// the console.

#include "dev/tty.h"
#include "kernel/plugs.h"
#include "shell/shell.h"
#include "testplugs.h"

namespace vemotest {
int newshells = 0;
}

namespace vemo {
namespace {

int countshell(int argc, char **argv) {
    if (argc == 0 && argv == nullptr)
        vemotest::newshells++;
    return OK;
}

}  // namespace

const plugs buildplugs = {
    .windowdump = ttydump,
    .newshell = countshell,
    .remotename = nullptr,
    .statusline = vemotest::statusline,   // the program's own (plugs_<program>.cpp)
    .login = &loginrec,
    .netservers = nullptr,
};

}  // namespace vemo
