// plugs.cpp - the parts this program plugs into the layers below it.

#include "edit.h"
#include "plugs.h"
#include "shell.h"
#include "tty.h"

namespace vemo {

const plugs buildplugs = {
    .windowdump = ttydump,
    .newshell = shell,
    .remotename = nullptr,   // no remote files in this build yet
    .statusline = edscrline,
    .snmpd = nullptr,        // no SNMP agent in this build yet
};

}  // namespace vemo
