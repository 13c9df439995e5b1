// login.cpp - login asks for the login name and runs the shell in the same
// process (xmain, the build's first user process, calls it; see
// config/<program>/startup.cpp).

#include <cstring>

#include "dev/print.h"
#include "shell/shell.h"

namespace vemo {

loginrecord loginrec;
runmark loginmark = -1;

// loginname: the one accepted login name, a site setting ("login").
const char *loginname() { return pc::setting("login", "pc"); }

// login: ask for the login name until one is typed; the accepted name runs
// the shell, anything else halts the system.  Results: OK after the shell.
int login(int n) {
    loginrec.loggedin = 0;
    loginrec.username[0] = 0;
    char *buf = getblk(128);
    for (;;) {
        oprint("\nVEMO %s PC - The magic of Vemo\n\nlogin: ", conf::VERSION_NUMBER);
        int len = read(STDIN, buf, 128);
        if (len == EOF) {
            read(STDIN, buf, 0);
            loginrec.loggedin = 0;
            continue;
        }
        const char *name = loginname();
        int nl = static_cast<int>(std::strlen(name));
        if (len != nl + 1 || std::strncmp(buf, name, nl) != 0 || buf[nl] != '\n') {
            // The line ends here: what the halt prints next starts on a
            // line of its own.  The run then exits with a failure status.
            oprint("\nSorry, you are not authorized to use Vemo.\n");
            pc::end_refused("Sorry, you are not authorized to use Vemo.");
            xdone();
            return OK;
        }
        buf[nl] = 0;
        break;
    }
    std::strncpy(loginrec.username, buf, 8);
    loginrec.username[8] = 0;
    loginrec.logindev = static_cast<std::int16_t>(getstdio(getpid(), STDIN));
    gettime(&loginrec.logintime);
    loginrec.lastcmdtime = loginrec.logintime;
    loginrec.loggedin = 1;
    setmark(&loginmark);
    freeblk(buf, 128);
    char sh[] = "sh";
    char script[] = "startup";
    char *argv[] = {sh, script, nullptr};
    shell(n, argv);
    pc::session_ended();
    return OK;
}

// hotshell: the shell the control-F4 hot key starts.  The login is the
// system's only check of who is at the keyboard, so before anyone has
// logged in (at the login prompt, or while a refused name halts the system)
// the key gives nothing: the process ends at once.
int hotshell(int argc, char **argv) {
    if (!loginrec.loggedin)
        return OK;
    return shell(argc, argv);
}

}  // namespace vemo
