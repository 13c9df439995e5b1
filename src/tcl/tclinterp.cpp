// tclinterp.cpp - the library inside the system: its start, the
// interpreters the system makes, and text between the library and devices.
//
// Call chain: cmd_tcl -> tcl_newinterp -> librarystart (once) ->
// Tcl_CreateInterp -> confine -> the command sets of cmdsets[].
//
// Decisions:
// - The library's initialisation script is never run (no Tcl_Init): the
//   commands the system keeps are all built into the library, so an
//   interpreter needs no host file, and no auto-loading or package search
//   can lead a script to the host's Tcl directory.
// - The library's notifier is replaced before the library starts by one
//   that has nothing to wait for and never blocks, so its notifier thread
//   is never created; the commands that would use it (after, vwait, update,
//   the channel commands) are gone.
// - What a script may reach is decided by keeping, not by removing: every
//   command outside the list below is deleted, with the library's own
//   namespaces of file, channel, encoding, clock and unsupported commands.
// - Tcl's code may not be switched away from at an arbitrary instruction
//   (its allocator keeps per-thread lists, and every interpreter shares the
//   one thread).  A command-count limit calls limitpoint every SAFESTEP
//   commands, where the interpreter is between commands, and a switch a
//   locked interrupt refused is made there (preemptpoint).  A loop whose
//   body holds no command at all (while 1 {}) counts no command; a time
//   limit, which the library also looks at inside such a loop, calls the
//   same safe point every TIMESTEP_US of host time, so Ctrl-C and the
//   rest of the system still get the processor.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/kernel.h"
#include "tcl/tclsys.h"
#include "tcl_local.h"

namespace vemo {

namespace {

// The library's commands an interpreter keeps: those the system documents
// and the other pure ones (text, lists, dictionaries, control, procedures,
// namespaces, objects).  Everything else reaches the host and goes.
constexpr const char *KEPT[] = {
    // documented
    "append", "array", "break", "case", "catch", "concat", "continue", "error", "eval", "expr",
    "for", "foreach", "format", "global", "if", "incr", "info", "join", "lappend", "lindex",
    "linsert", "list", "llength", "lrange", "lreplace", "lsearch", "lsort", "proc", "regexp",
    "regsub", "rename", "return", "scan", "set", "split", "string", "trace", "unset", "uplevel",
    "upvar", "while",
    // the library's other pure commands
    "apply", "binary", "coroutine", "dict", "lassign", "lmap", "lrepeat", "lreverse", "lset",
    "namespace", "package", "subst", "switch", "tailcall", "throw", "try", "variable", "yield",
    "yieldto"};

// Run once in every new interpreter, completed with the list above as its
// argument, before the system's commands exist.
constexpr const char *CONFINE = R"TCL(
apply {{kept} {
    foreach cmd [info commands ::*] {
        if {[lsearch -exact $kept [namespace tail $cmd]] < 0} {
            rename $cmd {}
        }
    }
    foreach ns {::tcl::file ::tcl::chan ::tcl::encoding ::tcl::clock
                ::tcl::unsupported ::tcl::zlib ::zlib} {
        if {[namespace exists $ns]} {
            namespace delete $ns
        }
    }
    foreach cmd [info commands ::tcl::*] {
        if {$cmd ne "::tcl::prefix"} {
            rename $cmd {}
        }
    }
    set map [namespace ensemble configure ::info -map]
    foreach sub {hostname nameofexecutable library} {
        if {[dict exists $map $sub]} {
            catch {rename [dict get $map $sub] {}}
            dict unset map $sub
        }
    }
    namespace ensemble configure ::info -map $map
    foreach var {::env ::tcl_pkgPath ::tcl_library ::auto_path} {
        unset -nocomplain $var
    }
    foreach el {user os osVersion machine} {
        unset -nocomplain ::tcl_platform($el)
    }
    set ::tcl_platform(os) VEMO
}}
)TCL";   // the final newline is dropped: the argument follows

// The command sets of every interpreter.  A subsystem with a Tcl command
// adds its registration routine here.
void (*const cmdsets[])(Tcl_Interp *) = {
    tcl_filecmds,
    tcl_dircmds,
    tcl_snmpcmds,
};

// Commands between two safe points, and how often the library looks at
// the count.  A check every CHECKEVERY counts and a step far larger than
// any jump of the count between two checks keep the limit from ever
// being reached for real.
constexpr int SAFESTEP = 10000;
constexpr int CHECKEVERY = 100;

// The time between two safe points reached by time, and how many of the
// library's limit checks (one every few dozen instructions) go by between
// two readings of the clock.
constexpr long TIMESTEP_US = 10000;
constexpr int TIMECHECKEVERY = 16;

// Nesting depth of evaluations.  Procedure calls cost the host stack
// nothing (the library runs them without recursing in C), but each level
// of a command that evaluates a script through the C stack does: about
// 650 bytes for source, less for time, so that 800 nested sources overrun
// a process's 512 KiB host stack.  400 leaves half of it for the rest.
// (The library's compiler also recurses once per nesting of braced
// scripts; a script nested about 700 deep overruns the stack whatever
// this limit is.)
#if defined(VEMO_SANITIZE)
constexpr int RECURSIONLIMIT = 200;   // the sanitizers' frames are about twice as large
#else
constexpr int RECURSIONLIMIT = 400;
#endif

Tcl_Encoding g_latin1 = nullptr;

// The notifier: nothing ever waits in the library.
void nosettimer(const Tcl_Time *) {}
int nowait(const Tcl_Time *) { return 0; }
void nofilehandler(int, int, Tcl_FileProc *, ClientData) {}
void nodeletefile(int) {}
ClientData noinit() { return nullptr; }
void nofinalize(ClientData) {}
void noalert(ClientData) {}
void noservicemode(int) {}

// A broken invariant inside the library stops the system.
void onpanic(const char *fmt, ...) {
    char msg[200] = "tcl: ";
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg + 5, sizeof msg - 5, fmt, ap);
    va_end(ap);
    panic(msg);
    pc::dos_exit(1);
}

// librarystart: start the library once, with its notifier replaced.  The
// library holds its own locks while it starts; nothing may switch away
// from it then.
void librarystart() {
    static bool started = false;
    if (started)
        return;
    int lock = schedlock();
    static Tcl_NotifierProcs procs = {nosettimer, nowait,   nofilehandler, nodeletefile,
                                      noinit,     nofinalize, noalert,    noservicemode};
    Tcl_SetNotifier(&procs);
    Tcl_SetPanicProc(onpanic);
    Tcl_FindExecutable(nullptr);
    g_latin1 = Tcl_GetEncoding(nullptr, "iso8859-1");
    started = true;
    schedunlock(lock);
}

// A command budget of an interpreter: the limit stops being raised once it
// has passed the budget.
constexpr const char *BUDGETKEY = "vemo:budget";

void freebudget(ClientData data, Tcl_Interp *) { delete static_cast<long *>(data); }

// The safe point: raise the limit by another step and let a waiting
// process have the processor.
void limitpoint(ClientData, Tcl_Interp *ip) {
    auto *budget = static_cast<long *>(Tcl_GetAssocData(ip, BUDGETKEY, nullptr));
    if (!budget || Tcl_LimitGetCommands(ip) < *budget)
        Tcl_LimitSetCommands(ip, Tcl_LimitGetCommands(ip) + SAFESTEP);
    preemptpoint();
}

// The next safe point by time: TIMESTEP_US from now.
void settimepoint(Tcl_Interp *ip) {
    Tcl_Time t;
    Tcl_GetTime(&t);
    t.usec += TIMESTEP_US;
    t.sec += t.usec / 1000000;
    t.usec %= 1000000;
    Tcl_LimitSetTime(ip, &t);
}

// The safe point by time: never an error, only the next point and the switch.
void timepoint(ClientData, Tcl_Interp *ip) {
    settimepoint(ip);
    preemptpoint();
}

bool ascii(const char *s, int len) {
    for (int i = 0; i < len; i++)
        if (static_cast<unsigned char>(s[i]) >= 0x80 || s[i] == 0)
            return false;
    return true;
}

}  // namespace

Tcl_Interp *tcl_newinterp() {
    librarystart();
    Tcl_Interp *ip = Tcl_CreateInterp();
    if (!ip)
        return nullptr;
    // The keep list goes in as a variable the confining script reads.
    Tcl_Obj *kept = Tcl_NewListObj(0, nullptr);
    for (const char *name : KEPT)
        Tcl_ListObjAppendElement(nullptr, kept, Tcl_NewStringObj(name, -1));
    Tcl_Obj *obj = Tcl_NewStringObj(CONFINE, static_cast<int>(std::strlen(CONFINE)) - 1);
    Tcl_AppendToObj(obj, " ", 1);
    Tcl_AppendObjToObj(obj, Tcl_NewListObj(1, &kept));
    Tcl_IncrRefCount(obj);
    int code = Tcl_EvalObjEx(ip, obj, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(obj);
    if (code != TCL_OK) {
        Tcl_DeleteInterp(ip);
        return nullptr;
    }
    Tcl_ResetResult(ip);
    for (auto add : cmdsets)
        add(ip);
    Tcl_SetRecursionLimit(ip, RECURSIONLIMIT);
    Tcl_LimitAddHandler(ip, TCL_LIMIT_COMMANDS, limitpoint, nullptr, nullptr);
    Tcl_LimitSetGranularity(ip, TCL_LIMIT_COMMANDS, CHECKEVERY);
    Tcl_LimitSetCommands(ip, SAFESTEP);
    Tcl_LimitAddHandler(ip, TCL_LIMIT_TIME, timepoint, nullptr, nullptr);
    Tcl_LimitSetGranularity(ip, TCL_LIMIT_TIME, TIMECHECKEVERY);
    settimepoint(ip);
    Tcl_LimitTypeSet(ip, TCL_LIMIT_COMMANDS | TCL_LIMIT_TIME);
    return ip;
}

// ---------------------------------------------------------------------------
// Sessions.

struct tclsession {
    Tcl_Interp *ip;
};

tclsession *tcl_opensession(long maxcommands) {
    Tcl_Interp *ip = tcl_newinterp();
    if (!ip)
        return nullptr;
    Tcl_CreateObjCommand(ip, "echo", tcl_echo, nullptr, nullptr);
    if (maxcommands > 0) {
        Tcl_SetAssocData(ip, BUDGETKEY, freebudget, new long(maxcommands));
        if (maxcommands < SAFESTEP)
            Tcl_LimitSetCommands(ip, static_cast<int>(maxcommands));
    }
    return new tclsession{ip};
}

void tcl_closesession(tclsession *s) {
    if (!s)
        return;
    Tcl_DeleteInterp(s->ip);
    delete s;
}

namespace {

void resulttext(Tcl_Interp *ip, std::string &result) {
    bytes out(Tcl_GetObjResult(ip));
    result.assign(out.data(), static_cast<std::size_t>(out.size()));
}

}  // namespace

int tcl_eval(tclsession *s, const std::string &script, std::string &result) {
    Tcl_Obj *obj = tcl_text(script.data(), static_cast<int>(script.size()));
    Tcl_IncrRefCount(obj);
    int code = Tcl_EvalObjEx(s->ip, obj, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(obj);
    resulttext(s->ip, result);
    return code;
}

int tcl_call(tclsession *s, int argc, const char *const *argv, std::string &result) {
    std::vector<Tcl_Obj *> words;
    for (int i = 0; i < argc; i++) {
        words.push_back(tcl_text(argv[i], static_cast<int>(std::strlen(argv[i]))));
        Tcl_IncrRefCount(words.back());
    }
    int code = argc > 0 ? Tcl_EvalObjv(s->ip, argc, words.data(), TCL_EVAL_GLOBAL) : TCL_OK;
    for (Tcl_Obj *w : words)
        Tcl_DecrRefCount(w);
    resulttext(s->ip, result);
    return code;
}

std::string tcl_getvar(tclsession *s, const char *name) {
    Tcl_Obj *v = Tcl_GetVar2Ex(s->ip, name, nullptr, TCL_GLOBAL_ONLY);
    if (!v)
        return {};
    bytes out(v);
    return std::string(out.data(), static_cast<std::size_t>(out.size()));
}

const void *tcl_librarycode() { return reinterpret_cast<const void *>(&Tcl_EvalObjEx); }

// ---------------------------------------------------------------------------
// Text and bytes.

bytes::bytes(Tcl_Obj *obj) {
    int len;
    const char *s = Tcl_GetStringFromObj(obj, &len);
    Tcl_DStringInit(&ds_);
    if (ascii(s, len))
        Tcl_DStringAppend(&ds_, s, len);
    else
        Tcl_UtfToExternalDString(g_latin1, s, len, &ds_);
}

bytes::bytes(const char *utf, int len) {
    if (len < 0)
        len = static_cast<int>(std::strlen(utf));
    Tcl_DStringInit(&ds_);
    if (ascii(utf, len))
        Tcl_DStringAppend(&ds_, utf, len);
    else
        Tcl_UtfToExternalDString(g_latin1, utf, len, &ds_);
}

Tcl_Obj *tcl_text(const char *buf, int len) {
    if (ascii(buf, len))
        return Tcl_NewStringObj(buf, len);
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(g_latin1, buf, len, &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

void tcl_appendtext(Tcl_Obj *obj, const char *buf, int len) {
    if (ascii(buf, len)) {
        Tcl_AppendToObj(obj, buf, len);
        return;
    }
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(g_latin1, buf, len, &ds);
    Tcl_AppendToObj(obj, Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
}

}  // namespace vemo
