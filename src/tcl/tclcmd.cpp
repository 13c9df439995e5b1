// tclcmd.cpp - the shell command tcl: an interpreter on standard input or
// on a script file, and its echo command.
//
// Call chain: shell -> cmd_tcl -> tcl_newinterp; interactive: read(STDIN)
// -> the command buffer -> Tcl_EvalEx; a script: the source command.

#include <cstring>

#include "dev/print.h"
#include "tcl/tclsys.h"
#include "tcl_local.h"

namespace vemo {

namespace {

constexpr int INPUT = 256;   // one read of standard input

}  // namespace

int tcl_echo(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    std::string line;
    for (int i = 1; i < objc; i++) {
        bytes word(objv[i]);
        if (i > 1)
            line.push_back(' ');
        line.append(word.data(), static_cast<std::size_t>(word.size()));
    }
    line.push_back('\n');
    write(STDOUT, line.data(), static_cast<int>(line.size()));
    Tcl_ResetResult(ip);
    return TCL_OK;
}

namespace {

// Write a result as "%s\n" on a device.
void putresult(int dev, Tcl_Obj *result) {
    bytes out(result);
    std::string line(out.data(), static_cast<std::size_t>(out.size()));
    line.push_back('\n');
    write(dev, line.data(), static_cast<int>(line.size()));
}

void interactive(Tcl_Interp *ip) {
    tcl_exitflag = false;
    Tcl_DString buffer;
    Tcl_DStringInit(&buffer);
    bool partial = false;
    char in[INPUT];
    for (;;) {
        if (!partial)
            write(STDOUT, "tcl> ", 5);
        int n = read(STDIN, in, INPUT);
        // The end of input (or a device with nothing to give) ends the
        // loop; a command left incomplete by it is not evaluated.
        if (n <= 0)
            break;
        Tcl_Obj *piece = tcl_text(in, n);
        Tcl_IncrRefCount(piece);
        int len;
        const char *s = Tcl_GetStringFromObj(piece, &len);
        Tcl_DStringAppend(&buffer, s, len);
        Tcl_DecrRefCount(piece);
        if (!Tcl_CommandComplete(Tcl_DStringValue(&buffer))) {
            partial = true;
            continue;
        }
        partial = false;
        Tcl_AllowExceptions(ip);
        int code = Tcl_EvalEx(ip, Tcl_DStringValue(&buffer), Tcl_DStringLength(&buffer),
                              TCL_EVAL_GLOBAL);
        Tcl_DStringSetLength(&buffer, 0);
        Tcl_Obj *result = Tcl_GetObjResult(ip);
        int rlen;
        Tcl_GetStringFromObj(result, &rlen);
        if (code == TCL_OK) {
            if (rlen > 0)
                putresult(STDOUT, result);
            if (tcl_exitflag)
                break;
            continue;
        }
        std::string head = code == TCL_ERROR ? "Error" : "Error " + std::to_string(code);
        if (rlen > 0) {
            head += ": ";
            write(STDERR, head.data(), static_cast<int>(head.size()));
            putresult(STDERR, result);
        } else {
            head += "\n";
            write(STDERR, head.data(), static_cast<int>(head.size()));
        }
    }
    Tcl_DStringFree(&buffer);
}

}  // namespace

// tcl ?fileName? ?arg ...?: an interpreter on standard input, or on the
// script file.  Results: OK.
int cmd_tcl(int argc, char **argv) {
    Tcl_Interp *ip = tcl_newinterp();
    if (!ip) {
        dprint(STDERR, "%s: cannot create an interpreter\n", argv[0]);
        return OK;
    }
    Tcl_CreateObjCommand(ip, "echo", tcl_echo, nullptr, nullptr);

    const char *script = nullptr;
    int first = 1;
    if (argc > 1 && argv[1][0] != '-') {
        script = argv[1];
        first = 2;
    }
    Tcl_Obj *args = Tcl_NewListObj(0, nullptr);
    for (int i = first; i < argc; i++)
        Tcl_ListObjAppendElement(nullptr, args, tcl_text(argv[i], static_cast<int>(std::strlen(argv[i]))));
    Tcl_SetVar2Ex(ip, "argv", nullptr, args, TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(ip, "argc", nullptr, Tcl_NewIntObj(argc - first), TCL_GLOBAL_ONLY);
    const char *a0 = script ? script : argv[0];
    Tcl_SetVar2Ex(ip, "argv0", nullptr, tcl_text(a0, static_cast<int>(std::strlen(a0))),
                  TCL_GLOBAL_ONLY);

    if (script) {
        Tcl_Obj *cmd[] = {Tcl_NewStringObj("source", -1),
                          tcl_text(script, static_cast<int>(std::strlen(script)))};
        for (Tcl_Obj *o : cmd)
            Tcl_IncrRefCount(o);
        Tcl_EvalObjv(ip, 2, cmd, TCL_EVAL_GLOBAL);
        for (Tcl_Obj *o : cmd)
            Tcl_DecrRefCount(o);
        Tcl_Obj *result = Tcl_GetObjResult(ip);
        int rlen;
        Tcl_GetStringFromObj(result, &rlen);
        if (rlen > 0)
            putresult(STDOUT, result);
    } else {
        interactive(ip);
    }
    Tcl_DeleteInterp(ip);
    return OK;
}

}  // namespace vemo
