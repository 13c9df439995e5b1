// plugs.cpp - the parts this program plugs into the layers below it.

#include "dev/tty.h"
#include "kernel/plugs.h"
#include "net/rfile.h"
#include "rpc/rpc.h"
#include "shell/edit.h"
#include "shell/shell.h"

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
