// tcldirs.cpp - cd, pwd, file and glob.
//
// cd, pwd, glob and the status options of file work on the platform's
// drives directly (DOS services), the access options of file through the
// namespace's file-access control.  Every name stays inside its drive: the
// DOS services refuse what would leave a drive's root.

#include <cctype>
#include <cstring>

#include "kernel/kernel.h"
#include "tcl_local.h"

namespace vemo {

namespace {

// The working-directory text: what pwd answered last, until a cd.
std::string g_wd;
// Both variables are file-wide, so a cd in one interpreter also drops the text pwd would answer in
// another. Code that changes the working directory by another way must clear this flag, or pwd
// goes on giving the old text.
bool g_wdkept = false;

// With no argument the name is "~", which tcl_tilde turns into TCL_HOME. The kept text is dropped
// before the change is tried, so after a failed cd the next pwd asks the platform again.
int tclcd(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc > 2)
        return tcl_usage(ip, objv[0], " dirName\"");
    bytes dir(objc == 2 ? Tcl_GetString(objv[1]) : "~");
    // Copied at once: the pointer from tcl_tilde leads either into dir or into the buffer that the
    // next expansion overwrites.
    std::string name = tcl_tilde(dir.data());
    g_wd.clear();
    g_wdkept = false;
    tcl_clearerror();
    if (pc::dos_chdir(name.c_str()) < 0)
        return tcl_syserror(ip, "couldn't change working directory to \"" + name + "\": ");
    return TCL_OK;
}

int tclpwd(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc != 1)
        return tcl_usage(ip, objv[0], "\"");
    if (!g_wdkept) {
        std::vector<char> area(2048);
        tcl_clearerror();
        int r = pc::dos_getcwd(area.data(), area.size());
        if (r < 0) {
            // The error record is taken before anything else can replace it. A directory name that
            // does not fit the area (ERANGE) gets a message of its own and no errorCode; other
            // failures go through tcl_syserror.
            pc::doserror e = pc::dos_lasterror();
            if (std::strcmp(e.name, "ERANGE") == 0) {
                Tcl_SetObjResult(ip, Tcl_NewStringObj("working directory name is too long", -1));
                return TCL_ERROR;
            }
            return tcl_syserror(ip, "error getting working directory name: ");
        }
        g_wd = area.data();
        g_wdkept = true;
    }
    Tcl_SetObjResult(ip, tcl_text(g_wd.data(), static_cast<int>(g_wd.size())));
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// file.

enum fileopt {
    // The values double as row numbers of FILEOPTS: findopt returns a row and tclfile compares it
    // with these names. A new option must go to the same place in both lists.
    F_ATIME, F_DIRNAME, F_EXECUTABLE, F_EXISTS, F_EXTENSION, F_ISDIRECTORY, F_ISFILE, F_LSTAT,
    F_MTIME, F_OWNED, F_READABLE, F_ROOTNAME, F_SIZE, F_STAT, F_TAIL, F_TYPE, F_WRITABLE
};

// shortest is the least number of characters an abbreviation needs, chosen so that no word fits
// two rows: "ex" is refused, while "exe", "exi" and "ext" each name one option. "read" is refused
// and "reada" taken.
constexpr struct {
    const char *name;
    std::size_t shortest;
} FILEOPTS[] = {
    {"atime", 1},       {"dirname", 1}, {"executable", 3}, {"exists", 3}, {"extension", 3},
    {"isdirectory", 3}, {"isfile", 3},  {"lstat", 1},      {"mtime", 1},  {"owned", 1},
    {"readable", 5},    {"rootname", 2}, {"size", 2},      {"stat", 2},   {"tail", 2},
    {"type", 2},        {"writable", 1},
};

// A word matches when it is a prefix of the option's name and long enough for that row. An empty
// word is shorter than every minimum and gives -1.
int findopt(const char *word) {
    std::size_t len = std::strlen(word);
    for (int i = 0; i < static_cast<int>(std::size(FILEOPTS)); i++)
        if (len >= FILEOPTS[i].shortest && std::strncmp(word, FILEOPTS[i].name, len) == 0 &&
            len <= std::strlen(FILEOPTS[i].name))
            return i;
    return -1;
}

Tcl_Obj *text(const std::string &s) { return tcl_text(s.data(), static_cast<int>(s.size())); }

// The file-access control through the namespace: "1" when it succeeds.
const char *access(const std::string &name, int test) {
    // A name of NAMLEN or more characters is answered here and never reaches the device.
    if (name.size() >= NAMLEN)
        return "0";
    int r = control(getdev("namespace"), FILEC_ACCESS, reinterpret_cast<devarg>(name.c_str()),
                    test);
    return r == SYSERR ? "0" : "1";
}

// The key holds a reference across the call, so it is freed here whatever the library does with
// it. The value arrives without a reference and passes to the library. On failure, as when var is
// already a plain variable, the library's message is left as the result.
int setelem(Tcl_Interp *ip, Tcl_Obj *var, const char *elem, Tcl_Obj *value) {
    Tcl_Obj *e = Tcl_NewStringObj(elem, -1);
    Tcl_IncrRefCount(e);
    Tcl_Obj *r = Tcl_ObjSetVar2(ip, var, e, value, TCL_LEAVE_ERR_MSG);
    Tcl_DecrRefCount(e);
    return r ? TCL_OK : TCL_ERROR;
}

// Works in three stages: options on the text of the name, which touch no drive; access options,
// asked of the namespace device; and status options, all served by one dos_stat call.
int tclfile(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 3)
        return tcl_usage(ip, objv[0], " option name ?arg ...?\"");
    const char *word = Tcl_GetString(objv[1]);
    int opt = findopt(word);
    if (opt < 0) {
        Tcl_SetObjResult(ip, Tcl_ObjPrintf(
                                 "bad option \"%s\": should be atime, dirname, executable, exists, "
                                 "extension, isdirectory, isfile, lstat, mtime, owned, "
                                 "readable, root, size, stat, tail, type, or writable",
                                 word));
        return TCL_ERROR;
    }
    bool statform = opt == F_STAT || opt == F_LSTAT;
    if (objc != (statform ? 4 : 3)) {
        // The message gives the option's full name from the table, also when the script
        // abbreviated it.
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("wrong # args: should be \"%s %s name%s\"",
                                           Tcl_GetString(objv[0]), FILEOPTS[opt].name,
                                           statform ? " varName" : ""));
        return TCL_ERROR;
    }
    bytes given(objv[2]);
    std::string name = tcl_tilde(given.data());
    // For "/A/B.TXT" slash is 2 and dot is 4: dirname "/A", tail "B.TXT", extension ".TXT",
    // rootname "/A/B". A dot before the last slash belongs to a directory, so "/A.D/B" (slash 4,
    // dot 2) has no extension.
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    bool hasext = dot != std::string::npos && (slash == std::string::npos || dot > slash);

    switch (opt) {
    case F_DIRNAME:
        if (slash == std::string::npos)
            Tcl_SetObjResult(ip, Tcl_NewStringObj(".", 1));
        else if (slash == 0)
            Tcl_SetObjResult(ip, Tcl_NewStringObj("/", 1));
        else
            Tcl_SetObjResult(ip, text(name.substr(0, slash)));
        return TCL_OK;
    case F_TAIL:
        Tcl_SetObjResult(ip, text(slash == std::string::npos ? name : name.substr(slash + 1)));
        return TCL_OK;
    case F_EXTENSION:
        Tcl_SetObjResult(ip, text(hasext ? name.substr(dot) : std::string()));
        return TCL_OK;
    case F_ROOTNAME:
        Tcl_SetObjResult(ip, text(hasext ? name.substr(0, dot) : name));
        return TCL_OK;
    case F_READABLE:
    case F_WRITABLE:
    case F_EXECUTABLE:
    case F_EXISTS: {
        // These are the test values of the usual access call: 4 read, 2 write, 1 execute, and 0
        // for existence alone.
        int test = opt == F_READABLE ? 4 : opt == F_WRITABLE ? 2 : opt == F_EXECUTABLE ? 1 : 0;
        Tcl_SetObjResult(ip, Tcl_NewStringObj(access(name, test), 1));
        return TCL_OK;
    }
    default:
        break;
    }

    // The status options.
    pc::dosstat st{};
    tcl_clearerror();
    bool ok = pc::dos_stat(name.c_str(), st) >= 0;
    switch (opt) {
    // Answered before the test of ok below, so a name that cannot be read gives "0" here, where
    // the options further down raise an error.
    case F_OWNED:
        Tcl_SetObjResult(ip, Tcl_NewStringObj(ok && st.uid == 0 ? "1" : "0", 1));
        return TCL_OK;
    case F_ISFILE:
    case F_ISDIRECTORY:
        Tcl_SetObjResult(ip, Tcl_NewStringObj("0", 1));
        return TCL_OK;
    default:
        break;
    }
    if (!ok)
        return tcl_syserror(ip, std::string(opt == F_LSTAT ? "couldn't lstat \"" : "couldn't stat \"") +
                                    name + "\": ");
    switch (opt) {
    case F_ATIME:
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("%ld", static_cast<long>(st.atime)));
        return TCL_OK;
    case F_MTIME:
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("%ld", static_cast<long>(st.mtime)));
        return TCL_OK;
    case F_SIZE:
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("%ld", static_cast<long>(st.size)));
        return TCL_OK;
    case F_TYPE:
        Tcl_SetObjResult(ip, Tcl_NewStringObj("unknown", -1));
        return TCL_OK;
    default:
        break;
    }
    // stat and lstat.
    const struct {
        const char *elem;
        long value;
    } fields[] = {
        {"dev", st.dev},     {"ino", st.ino},     {"mode", st.mode},
        {"nlink", st.nlink}, {"uid", st.uid},     {"gid", st.gid},
        {"size", st.size},   {"atime", st.atime}, {"mtime", st.mtime},
        {"ctime", st.ctime},
    };
    // The first element that cannot be set ends the command with the library's message; the
    // elements before it stay set.
    for (const auto &f : fields)
        if (setelem(ip, objv[3], f.elem, Tcl_ObjPrintf("%ld", f.value)) != TCL_OK)
            return TCL_ERROR;
    if (setelem(ip, objv[3], "type", Tcl_NewStringObj("unknown", -1)) != TCL_OK)
        return TCL_ERROR;
    Tcl_ResetResult(ip);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// glob.

constexpr int SEARCHMASK = 0x16;   // hidden, system and directory entries too

// A backslash counts as a wildcard because Tcl_StringMatch treats it as a quoting character, so a
// name holding one must go through matching.
bool wildcard(const std::string &s) { return s.find_first_of("*?[\\") != std::string::npos; }

// search: add to result the names prefix + rest stands for.  TCL_OK or
// TCL_ERROR with the message in the interpreter.
int search(Tcl_Interp *ip, Tcl_Obj *result, const std::string &prefix, const std::string &rest) {
    // Braces are expanded before anything else, by recursion: "A{B,C}.T" becomes the searches
    // "AB.T" and "AC.T". Each level removes at least one open brace and leaves later ones to the
    // next, so the recursion ends.
    std::size_t open = rest.find('{');
    std::size_t close = rest.find('}');
    if (open != std::string::npos) {
        if (close == std::string::npos) {
            Tcl_SetObjResult(ip, Tcl_NewStringObj("unmatched open-brace in file name", -1));
            return TCL_ERROR;
        }
        // Alternatives between the brace and the first closing brace.
        std::string head = rest.substr(0, open);
        std::string tail = close > open ? rest.substr(close + 1) : std::string();
        std::string alts = close > open ? rest.substr(open + 1, close - open - 1) : std::string();
        std::size_t from = 0;
        for (;;) {
            std::size_t comma = alts.find(',', from);
            // With alts "B,C" the first pass takes "B" (from 0, comma 1) and the second "C" (from
            // 2, no comma). Empty alternatives count: "A{}B" searches "AB". from never passes the
            // end of alts, which substr requires.
            std::string alt = alts.substr(from, comma == std::string::npos ? comma : comma - from);
            if (search(ip, result, prefix, head + alt + tail) != TCL_OK)
                return TCL_ERROR;
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        return TCL_OK;
    }
    // A name without wildcards is added as written, with no look at the drive, so glob can return
    // names that do not exist.
    if (!wildcard(rest)) {
        std::string whole = prefix + rest;
        Tcl_ListObjAppendElement(nullptr, result, text(whole));
        return TCL_OK;
    }
    // A directory part without wildcards is listed; its entries are
    // matched against the last part.  Wildcards above the last part match
    // nothing (no descent).
    std::size_t wild = rest.find_first_of("*?[\\");
    std::size_t cut = rest.find_last_of("/:", wild);
    std::string dir = cut == std::string::npos ? std::string() : rest.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? rest : rest.substr(cut + 1);
    std::string spec = prefix + dir + "*.*";
    pc::dosfind rec{};
    // dosfindfirst and dosfindnext take no record as an argument; they fill the one set here. It
    // must be set before the first call and stay alive until the last.
    dossetdta(&rec);
    tcl_clearerror();
    int r = dosfindfirst(spec.c_str(), SEARCHMASK);
    // Finding nothing is no error for one pattern; tclglob judges the total once all patterns are
    // done.
    if (r == -pc::DOSE_NOFILE || r == -pc::DOSE_NOMORE)
        return TCL_OK;   // an empty directory
    if (r != OK)
        return tcl_syserror(ip, "couldn't read directory \"" + spec + "\": ");
    for (; r == OK; r = dosfindnext()) {
        std::string entry = rec.name;
        if (rec.attr & pc::DOSA_DIR)
            entry += '/';
        // Entries that begin with a dot, "." and ".." among them, are listed only for a pattern
        // that begins with one. pattern is never empty here, since it holds the wildcard.
        if (entry[0] == '.' && pattern[0] != '.')
            continue;
        if (Tcl_StringMatch(entry.c_str(), pattern.c_str()))
            Tcl_ListObjAppendElement(nullptr, result, text(prefix + dir + entry));
    }
    return TCL_OK;
}

// The names of all patterns gather in one list in the order found, neither sorted nor cleared of
// duplicates. One failing pattern discards the whole list and leaves the message of search as the
// result.
int tclglob(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    int first = 1;
    bool nocomplain = false;
    if (objc > 1 && std::strcmp(Tcl_GetString(objv[1]), "-nocomplain") == 0) {
        nocomplain = true;
        first = 2;
    }
    if (objc <= first)
        return tcl_usage(ip, objv[0], " ?-nocomplain? name ?name ...?\"");
    Tcl_Obj *result = Tcl_NewObj();
    Tcl_IncrRefCount(result);
    for (int i = first; i < objc; i++) {
        bytes pat(objv[i]);
        std::string upper(pat.data(), static_cast<std::size_t>(pat.size()));
        // DOS keeps short names in upper case and Tcl_StringMatch minds case, so the pattern is
        // raised to match. The unsigned cast is needed because toupper is undefined for the
        // negative values a byte above 127 may have.
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string expanded = tcl_tilde(upper.c_str());
        // A leading slash moves into the prefix, which is put before every name found: "/A*"
        // searches for "A*" with prefix "/".
        int code = expanded[0] == '/' ? search(ip, result, "/", expanded.substr(1))
                                      : search(ip, result, "", expanded);
        if (code != TCL_OK) {
            Tcl_DecrRefCount(result);
            return TCL_ERROR;
        }
    }
    int n = 0;
    Tcl_ListObjLength(nullptr, result, &n);
    if (n == 0 && !nocomplain) {
        Tcl_DecrRefCount(result);
        Tcl_SetObjResult(ip, Tcl_NewStringObj("no files matched glob pattern(s)", -1));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(ip, result);
    Tcl_DecrRefCount(result);
    return TCL_OK;
}

}  // namespace

// The commands get no client data, because what cd and pwd keep is file-wide and outlives the
// interpreter.
void tcl_dircmds(Tcl_Interp *ip) {
    Tcl_CreateObjCommand(ip, "cd", tclcd, nullptr, nullptr);
    Tcl_CreateObjCommand(ip, "file", tclfile, nullptr, nullptr);
    Tcl_CreateObjCommand(ip, "glob", tclglob, nullptr, nullptr);
    Tcl_CreateObjCommand(ip, "pwd", tclpwd, nullptr, nullptr);
}

}  // namespace vemo
