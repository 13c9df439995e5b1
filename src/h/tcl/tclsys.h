// tclsys.h - the Tcl bindings as the rest of the system sees them: no type
// of the library shows here.
#pragma once

#include <string>

namespace vemo {

// tcl ?fileName? ?arg ...?: the shell command (an interpreter on standard
// input, or on the script file).  Results: OK.
int cmd_tcl(int argc, char **argv);

// A session: one interpreter with the system's command set (and echo), used
// by the process that opens it and by no other.
struct tclsession;

// tcl_opensession: a new session, or null when the library cannot make an
// interpreter.  maxcommands > 0 stops every script of the session once it
// has run that many commands in all (the library's "command count limit
// exceeded" error from then on).
tclsession *tcl_opensession(long maxcommands = 0);
void tcl_closesession(tclsession *s);

// tcl_eval: evaluate script text at the global level.  Results: the
// library's code (0 ok, 1 error ...); the result text, as device bytes, in
// result.
int tcl_eval(tclsession *s, const std::string &script, std::string &result);
// tcl_call: run one command given as words, with no substitution.
int tcl_call(tclsession *s, int argc, const char *const *argv, std::string &result);
// The value of a global variable ("" when it is not set).
std::string tcl_getvar(tclsession *s, const char *name);

// An address inside the library's code, for checking that an interrupt
// landing there is taken as one in host code.
const void *tcl_librarycode();

}  // namespace vemo
