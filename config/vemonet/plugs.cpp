// plugs.cpp - the parts this program plugs into the layers below it.

#include "plugs.h"
#include "rpc.h"
#include "shell.h"
#include "tty.h"

namespace vemo {

const plugs buildplugs = {
    .windowdump = ttydump,
    .newshell = shell,
    .remotename = nullptr,   // no remote files in this build yet
    .netservers = [] { pmapstart(); },
};

}  // namespace vemo
