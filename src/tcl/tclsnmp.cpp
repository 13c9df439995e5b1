// tclsnmp.cpp - the Tcl command snmp: one request to an SNMP agent per
// command, with the client's exchange, names and value texts.
//
// tclsnmp -> expand (MIB short names) -> snmpaddnames -> snmpexchange
//         -> result text, variable last
//
// The command keeps no state of its own: the agent's target and the name
// of the last object answered live in the variables agent and last of the
// scope the command runs in, so a procedure can talk to an agent of its own.
//
// Decisions:
// - next without a variable agent gives "no agent", as a Get does, instead
//   of an exchange that has no target.
// - An error response whose error index names no binding gives
//   "error N" alone.
// - Every failed exchange but a silent agent gives an empty result with
//   code OK: the script tests the result, the command does not stop it.
// - A word or host name holding a NUL byte names nothing (the client's
//   calls take terminated text, which would cut it short).

#include <cstring>
#include <string>

#include "snmp/snmpclient.h"
#include "tcl_local.h"

namespace vemo {

namespace {

// The running scope's variable name; null when it does not exist (or is an
// array).
Tcl_Obj *getvar(Tcl_Interp *ip, const char *name) { return Tcl_GetVar2Ex(ip, name, nullptr, 0); }

void setvar(Tcl_Interp *ip, const char *name, const char *text) {
    Tcl_SetVar2Ex(ip, name, nullptr, tcl_text(text, static_cast<int>(std::strlen(text))), 0);
}

int error(Tcl_Interp *ip, const std::string &text) {
    Tcl_SetObjResult(ip, tcl_text(text.data(), static_cast<int>(text.size())));
    return TCL_ERROR;
}

// expand: each name as its MIB entry's prefix followed by the name, where
// the entry is the one whose short name is the name's text up to its first
// dot (sysDescr, ifEntry.2.1).  A name of no entry adds only its blank.
std::string expand(int objc, Tcl_Obj *const objv[]) {
    mibinit();
    std::string text;
    for (int i = 0; i < objc; i++) {
        bytes name(objv[i]);
        std::string word(name.data(), static_cast<std::size_t>(name.size()));
        if (word.find('\0') != std::string::npos) {
            text += ' ';   // no MIB name holds a NUL
            continue;
        }
        std::string head = word.substr(0, word.find('.'));
        for (const mibent &e : mib) {
            if (head == e.name) {
                text += e.prefix;
                text += word;
                break;
            }
        }
        text += ' ';
    }
    return text;
}

// ask: the request of text's names with pdutype to the agent; the result
// text, and last set to the name of every binding answered in turn.
void ask(Tcl_Interp *ip, std::uint8_t pdutype, const std::string &text) {
    snmpreq req{};
    req.pdutype = pdutype;
    int n = snmpaddnames(&req, text.c_str());
    if (n == SN_UNKNOWN) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj("unknown variable", -1));
        return;
    }
    if (n <= 0)
        return;   // nothing to ask for (or no memory for it): empty result
    Tcl_Obj *agentvar = getvar(ip, "agent");
    bytes target(agentvar);
    std::string buf(SX_BUFSIZE, '\0');
    int code = snmpexchange(&req, target.data(), reinterpret_cast<std::uint8_t *>(buf.data()));
    if (code == SX_NORESP) {
        std::string msg = "no response from agent ";
        msg.append(target.data(), static_cast<std::size_t>(target.size()));
        Tcl_SetObjResult(ip, tcl_text(msg.data(), static_cast<int>(msg.size())));
    } else if (code == SX_OK && req.errstat != 0) {
        std::string msg = "error " + std::to_string(req.errstat);
        if (const snmpbind *b = snmperrbind(&req)) {
            char name[SNMPNAMELEN];
            snmpoid2dotted(b->oid, name);
            msg += ' ';
            msg += name;
        }
        Tcl_SetObjResult(ip, tcl_text(msg.data(), static_cast<int>(msg.size())));
    } else if (code == SX_OK) {
        Tcl_Obj *result = Tcl_NewObj();
        std::string value(SNMPVALLEN, '\0');
        for (const snmpbind *b = req.bindhead; b != nullptr; b = b->next) {
            char name[SNMPNAMELEN];
            snmpoid2name(b->oid, name);
            snmpvaltext(b, value.data());
            tcl_appendtext(result, name, static_cast<int>(std::strlen(name)));
            tcl_appendtext(result, value.data(), static_cast<int>(std::strlen(value.data())));
            Tcl_AppendToObj(result, " ", 1);
            setvar(ip, "last", name);
        }
        Tcl_SetObjResult(ip, result);
    }
    snmpclear(&req);
}

// snmp option ?arg ...?
int tclsnmp(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2)
        return error(ip, "wrong # args: should be \"snmp option ?arg ...?\"");
    if (getvar(ip, "last") == nullptr)
        setvar(ip, "last", "system");
    std::string option = Tcl_GetString(objv[1]);
    if (option == "agent") {
        if (objc != 3)
            return error(ip, "wrong # args: should be \"agent name\"");
        bytes host(objv[2]);
        char target[32];
        bool whole = std::strlen(host.data()) == static_cast<std::size_t>(host.size());
        if (!whole || snmptarget(host.data(), target) != OK) {
            Tcl_UnsetVar2(ip, "agent", nullptr, 0);
            std::string msg = "couldn't resolve name ";
            msg.append(host.data(), static_cast<std::size_t>(host.size()));
            return error(ip, msg);
        }
        setvar(ip, "agent", target);
        Tcl_SetObjResult(ip, Tcl_NewStringObj(target, -1));
        return TCL_OK;
    }
    if (option == "set")
        return error(ip, "SET not implemented");
    if (getvar(ip, "agent") == nullptr)
        return error(ip, "no agent");
    if (option == "next") {
        if (objc == 2) {
            // last unexpanded, as the previous answer named it; an array
            // named last holds no name (nothing is asked).
            Tcl_Obj *lastvar = getvar(ip, "last");
            std::string text;
            if (lastvar != nullptr) {
                bytes last(lastvar);
                text.assign(last.data(), std::strlen(last.data()));
            }
            ask(ip, PDU_GETNEXT, text);
        } else {
            ask(ip, PDU_GETNEXT, expand(objc - 2, objv + 2));
        }
        return TCL_OK;
    }
    std::string text = expand(objc - 1, objv + 1);
    if (text == " ")
        return error(ip, "bad name");
    ask(ip, PDU_GET, text);
    return TCL_OK;
}

}  // namespace

void tcl_snmpcmds(Tcl_Interp *ip) { Tcl_CreateObjCommand(ip, "snmp", tclsnmp, nullptr, nullptr); }

}  // namespace vemo
