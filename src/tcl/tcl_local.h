// tcl_local.h - what the files of the Tcl bindings share.  The only header
// of the system that includes the library's own.
//
// Every interpreter runs on the one host thread, inside a system process.
// The library's text is host library code: an interrupt that lands in it
// never switches processes; switches happen in the system's calls the
// commands make, and at the safe points the command-count limit gives
// (tclinterp.cpp).
#pragma once

#include <tcl.h>
#undef panic   // the library's old alias; the system's panic is meant

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dev/file.h"
#include "dev/name.h"
#include "dev/pipe.h"
#include "kernel/io.h"
#include "platform/dosfs.h"

namespace vemo {

// ---------------------------------------------------------------------------
// Interpreters (tclinterp.cpp).

// tcl_newinterp: an interpreter holding the system's command set and
// nothing of the library that reaches the host.  Null when the library
// cannot make one.
Tcl_Interp *tcl_newinterp();

// The command sets registered into every interpreter, in order.  Another
// subsystem's Tcl command is one more row of this table in tclinterp.cpp,
// its routine in a file of this folder.
void tcl_filecmds(Tcl_Interp *ip);    // close eof exec exit flush gets open puts read seek source tell time
void tcl_dircmds(Tcl_Interp *ip);     // cd file glob pwd
void tcl_snmpcmds(Tcl_Interp *ip);    // snmp (tclsnmp.cpp)
// echo, held by the interpreters of the tcl command (tclcmd.cpp).
int tcl_echo(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]);

// ---------------------------------------------------------------------------
// Text between the library and the devices (tclinterp.cpp).  The devices
// carry bytes; the library holds text.  Every byte is one character
// (ISO 8859-1 both ways), so a file read and written back is unchanged.

// A string value as device bytes, valid while the holder lives.
class bytes {
public:
    explicit bytes(Tcl_Obj *obj);
    explicit bytes(const char *utf, int len = -1);
    ~bytes() { Tcl_DStringFree(&ds_); }
    bytes(const bytes &) = delete;
    bytes &operator=(const bytes &) = delete;
    const char *data() const { return Tcl_DStringValue(&ds_); }
    char *data() { return Tcl_DStringValue(&ds_); }
    int size() const { return Tcl_DStringLength(&ds_); }

private:
    Tcl_DString ds_;
};

// Device bytes as a new string value.
Tcl_Obj *tcl_text(const char *buf, int len);
// Append device bytes to a string value (unshared).
void tcl_appendtext(Tcl_Obj *obj, const char *buf, int len);

// ---------------------------------------------------------------------------
// Results and errors shared by the commands (tclfiles.cpp).

// "wrong # args: should be \"" argv0 tail, as the error result.
int tcl_usage(Tcl_Interp *ip, Tcl_Obj *argv0, const char *tail);
// A platform service failed: errorCode {UNIX name text}, and the result
// prefix followed by the text.  Returns TCL_ERROR.
int tcl_syserror(Tcl_Interp *ip, const std::string &prefix);
// Forget the last recorded platform error before an operation, so that a
// failure inside the system is not reported with an older error's words.
void tcl_clearerror();
// A 16-bit count or code, read with the library's integer conversion.
int tcl_getshort(Tcl_Interp *ip, Tcl_Obj *obj, int &out);

// Tilde expansion into the one buffer all interpreters share: valid until
// the next expansion.
const char *tcl_tilde(const char *name);
inline constexpr const char *TCL_HOME = "/VEMO79/PCVNET/MAIN";

// The exit flag of all interactive loops.
extern bool tcl_exitflag;

}  // namespace vemo
