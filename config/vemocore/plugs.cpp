// plugs.cpp - the parts this program plugs into the layers below it.

#include "dev/tty.h"
#include "kernel/plugs.h"

namespace vemo {

const plugs buildplugs = {
    .windowdump = ttydump,
    .newshell = nullptr,     // control-F4 is an ordinary key here
    .remotename = nullptr,   // no remote files
    .statusline = nullptr,   // its status prints lines
    .login = nullptr,
    .netservers = nullptr,   // no network
};

}  // namespace vemo
