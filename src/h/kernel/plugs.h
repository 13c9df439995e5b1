// plugs.h - what a program plugs into the layers below it.
//
// A lower layer never calls up into a higher one by name; where it must
// reach a part that only some programs carry, it calls through this record.
// Each program defines its one constant record, `buildplugs`, in
// config/<program>/plugs.cpp, so everything a build plugs in is listed in
// one place.  A null entry means the program carries no such part.
#pragma once

#include <cstdint>

namespace vemo {

// The login record of the one user: the shell keeps it (login.cpp), the
// finger command and server read it through the plug below.
struct loginrecord {
    std::int16_t loggedin;
    char username[9];
    std::int16_t logindev;
    std::uint32_t logintime;
    std::uint32_t lastcmdtime;
};

struct plugs {
    // The butler's message 2 (control-F2): the window table dump.
    void (*windowdump)();
    // The console's new-shell hot key (control-F4): the routine run as the
    // process "shell" with argc 0 and no argv.
    int (*newshell)(int argc, char **argv);
    // ns: the name a remote namespace entry shows for its device.
    const char *(*remotename)(int dev);
    // status: the editor's direct screen-line routine, which writes a line
    // into a window's row without moving its cursor.
    int (*statusline)(int dev, int row, const char *text, int len);
    // finger and its server: the login record of the one user.
    const loginrecord *login;
    // The servers network start-up starts last (the port mapper, and in a
    // test program its own servers).
    void (*netservers)();
};

extern const plugs buildplugs;

}  // namespace vemo
