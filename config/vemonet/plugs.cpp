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
    .newshell = hotshell,   // control-F4: a shell on the console, once someone has logged in
    .remotename = rfhostname,
    .statusline = edscrline,
    .login = &loginrec,
    .netservers = nullptr,   // the port mapper starts at the first server open (rpcopen)
};

}  // namespace vemo
