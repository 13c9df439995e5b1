// plugs.cpp - the parts this program plugs into the layers below it.

#include "edit.h"
#include "plugs.h"
#include "rfile.h"
#include "rpc.h"
#include "shell.h"
#include "tty.h"

namespace vemo {

const plugs buildplugs = {
    .windowdump = ttydump,
    .newshell = shell,
    .remotename = rfhostname,
    .statusline = edscrline,
    .netservers = [] { pmapstart(); },
};

}  // namespace vemo
