// tclfiles.cpp - the open-file table of an interpreter and the commands on
// files, pipes, connections, processes and time.
//
// Call chain: a script's open -> the namespace device (a name), the pipe
// master and the shell routine ("|command"), or the tcp master (an address
// and port) -> a device number kept in the table at that number's index;
// gets, read, puts ... -> getc, read, write on that device.
//
// Every command blocks, when it must, inside the system's device calls;
// none waits in the library.

#include <cstring>

#include "dev/print.h"
#include "devices.h"
#include "kernel/kernel.h"
#include "shell/shell.h"
#include "tcl_local.h"

namespace vemo {

// exit only raises this flag. The interactive loop in tclcmd.cpp clears it when it starts and
// tests it after each command that succeeded.
bool tcl_exitflag = false;

namespace {

// ---------------------------------------------------------------------------
// The open-file table.

struct fileent {
    // The table is indexed by device number and so has holes; an entry means nothing unless this
    // is true.
    bool used = false;
    std::int16_t device = -1;
    bool readable = false;
    bool writable = false;
    bool ateof = false;   // the last gets or read met the end
};

// Slots 0 to 2 are the standard entries, and any other open file sits at its device number.
// "file0" and "stdin" therefore name the same slot.
struct filetable {
    std::vector<fileent> slots;
};

constexpr const char *TABLEKEY = "vemo:files";

// The library calls this when the interpreter is deleted. It frees the entries alone; the devices
// they name are not closed here.
void freetable(ClientData data, Tcl_Interp *) { delete static_cast<filetable *>(data); }

// Null until something needs the table; callers that must have one go through tablefor.
filetable *table(Tcl_Interp *ip) {
    return static_cast<filetable *>(Tcl_GetAssocData(ip, TABLEKEY, nullptr));
}

// The table, made for index n with the standard entries when it is first
// needed, and grown to hold index n.
filetable &tablefor(Tcl_Interp *ip, std::size_t n) {
    filetable *ft = table(ip);
    if (!ft) {
        ft = new filetable;
        ft->slots.resize(n + 1 > 3 ? n + 1 : 3);
        ft->slots[0] = {true, static_cast<std::int16_t>(STDIN), true, false, false};
        ft->slots[1] = {true, static_cast<std::int16_t>(STDOUT), false, true, false};
        ft->slots[2] = {true, static_cast<std::int16_t>(STDERR), false, true, false};
        Tcl_SetAssocData(ip, TABLEKEY, freetable, ft);
    }
    // Growing may move the slots, so a fileent pointer obtained earlier must not be used after a
    // call that can get here.
    if (ft->slots.size() <= n)
        ft->slots.resize(n + 1);
    return *ft;
}

// The index a file identifier names, or -1 when it is not one.
long parseid(const char *id) {
    // "file7" gives 7, while "file" alone or "file7x" gives -1. The number is not checked against
    // the table; lookup does that.
    if (std::strncmp(id, "file", 4) == 0) {
        const char *p = id + 4;
        if (!*p)
            return -1;
        long n = 0;
        for (; *p; p++) {
            if (*p < '0' || *p > '9')
                return -1;
            n = n * 10 + (*p - '0');
            // The cap keeps a long row of digits from overflowing: the largest value the next step
            // can form is 16777215 * 10 + 9, which fits 32 bits.
            if (n > 0xFFFFFF)
                n = 0xFFFFFF;   // far past any table
        }
        return n;
    }
    if (std::strcmp(id, "stdin") == 0)
        return 0;
    if (std::strcmp(id, "stdout") == 0)
        return 1;
    if (std::strcmp(id, "stderr") == 0)
        return 2;
    return -1;
}

// Turns an identifier into its entry and tells two errors apart: a word that is no identifier, and
// a well-formed one whose slot is not in use. The pointer holds only until the table grows.
fileent *lookup(Tcl_Interp *ip, const char *id) {
    long n = parseid(id);
    if (n < 0) {
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("bad file identifier \"%s\"", id));
        return nullptr;
    }
    filetable *ft = table(ip);
    // The first use of a standard entry makes the table. A higher number does not, since a new
    // table could not have it open anyway.
    if (!ft && n <= 2)
        ft = &tablefor(ip, static_cast<std::size_t>(n));
    if (!ft || static_cast<std::size_t>(n) >= ft->slots.size() || !ft->slots[n].used) {
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("file \"%s\" isn't open", id));
        return nullptr;
    }
    return &ft->slots[n];
}

fileent *lookup(Tcl_Interp *ip, Tcl_Obj *id) { return lookup(ip, Tcl_GetString(id)); }

// Store an entry at the index of its device; the identifier is the result.
void store(Tcl_Interp *ip, int dev, bool readable, bool writable) {
    // Replaces whatever the slot held, so a device number that comes into use again starts with a
    // fresh end-of-file flag.
    filetable &ft = tablefor(ip, static_cast<std::size_t>(dev));
    ft.slots[dev] = {true, static_cast<std::int16_t>(dev), readable, writable, false};
    Tcl_SetObjResult(ip, Tcl_ObjPrintf("file%d", dev));
}

// The entry of a command that takes exactly a file identifier; null with
// the usage message or the lookup's error as the result.
fileent *onlyid(Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        tcl_usage(ip, objv[0], " fileId\"");
        return nullptr;
    }
    return lookup(ip, objv[1]);
}

int notfor(Tcl_Interp *ip, Tcl_Obj *id, const char *what) {
    Tcl_SetObjResult(ip, Tcl_ObjPrintf("\"%s\" wasn't opened for %s", Tcl_GetString(id), what));
    return TCL_ERROR;
}

// ---------------------------------------------------------------------------
// Devices behind an entry.

// The device an operation finally reaches: a descriptor pseudo-device's
// binding in the calling process, or the device itself.
int realdev(int dev) {
    // SYSERR from getstdio is no failure here; it means that dev has no binding and stands for
    // itself.
    int b = getstdio(getpid(), dev);
    return b == SYSERR ? dev : b;
}

// The DOS file slot behind a device, or null.
dfblock *dosslot(int dev) {
    // Resolved first, so that standard input or output redirected to a DOS file is found as one.
    // The test with isdosfile must come before the cast, because ioblk is read here as a dfblock
    // only for such devices.
    dev = realdev(dev);
    if (!isdosfile(dev))
        return nullptr;
    return static_cast<dfblock *>(devtable[dev].ioblk);
}

// Carries the mode string in the device argument by its address, so the string must live until the
// open returns.
devarg modearg(const char *m) { return reinterpret_cast<devarg>(m); }

// While a command started through the shell routine is being wired to its
// pipe, the calling process outranks it, so the command cannot run (and
// no other process can take a pipe) before the wiring is done.
class outrank {
public:
    // Raises the caller's priority by one, so 20 becomes 21; a process already at MAXPRIO keeps
    // what it has. The table entry is read and written under the interrupt mask.
    outrank() {
        intmask m;
        saved_ = proctable[currentpid].priority;
        if (saved_ < MAXPRIO)
            proctable[currentpid].priority = static_cast<std::int16_t>(saved_ + 1);
    }
    ~outrank() { end(); }
    // May be called early and again: done_ makes later calls, the destructor's among them, do
    // nothing, so a priority given to the process in between is not overwritten.
    void end() {
        if (done_)
            return;
        intmask m;
        proctable[currentpid].priority = saved_;
        done_ = true;
    }

private:
    std::int16_t saved_;
    bool done_ = false;
};

// Runs the text as "shell -c text" would. The words are writable local copies because argv holds
// char pointers, and the count of 3 leaves out the closing null.
int runshell(const char *text) {
    char sh[] = "shell", c[] = "-c";
    std::string t(text);
    char *argv[] = {sh, c, t.data(), nullptr};
    return shell(3, argv);
}

// The process other than the caller whose standard output is dev.
int writerof(int dev) {
    // Scans from the highest slot down to 1 and takes the first match; the mask keeps the table
    // still during the scan.
    intmask m;
    for (int pid = NPROC - 1; pid > 0; pid--) {
        const procent &p = proctable[pid];
        if (pid != currentpid && p.state != PR_FREE && p.fdesc[1] == dev)
            return pid;
    }
    return SYSERR;
}

// An address and port "a.b.c.d:port", the name of a TCP connection.
bool tcpname(const char *s) {
    // Each of the four parts needs one to three digits and a value up to 255, followed by a dot,
    // or by a colon after the fourth. The port must be 1 to 65535 with nothing after it. A name
    // that fails is not an error: tclopen then treats it as a file name.
    for (int part = 0; part < 4; part++) {
        int v = 0, digits = 0;
        for (; *s >= '0' && *s <= '9'; s++, digits++)
            v = v * 10 + (*s - '0');
        if (digits == 0 || digits > 3 || v > 255)
            return false;
        if (*s++ != (part < 3 ? '.' : ':'))
            return false;
    }
    long port = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; s++, digits++)
        port = port * 10 + (*s - '0');
    return digits > 0 && digits <= 5 && port > 0 && port <= 65535 && *s == 0;
}

// The words of a failed connection (the TCP error codes).
const char *tcperror(int code) {
    switch (code) {
    case -2: return "connection refused";
    case -3: return "not enough buffer space";
    case -4: return "connection timed out";
    default: return "connection reset";
    }
}

// ---------------------------------------------------------------------------
// The commands.

int tclopen(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    // The first character or the form of the name picks the path: "|" starts a command on a pipe,
    // an address with a port opens a connection, and anything else goes to the namespace. Without
    // an access word "w" is used, and here that allows reading as well; only "r" and "a" without a
    // plus limit the entry to one direction.
    if (objc < 2 || objc > 3)
        return tcl_usage(ip, objv[0], " filename ?access?\"");
    const char *access = objc == 3 ? Tcl_GetString(objv[2]) : "w";
    bool readable = false, writable = false;
    switch (access[0]) {
    case 'r': readable = true; break;
    case 'w': readable = writable = true; break;
    case 'a': writable = true; break;
    // An empty access word ends up here too. The names declared further down sit in a block of
    // their own, because C++ forbids a jump past their initialisation in the same scope.
    default: goto badmode;
    }
    if (access[0] && access[1]) {
        // After the letter only a single plus may follow, so "rw" and "r+b" are refused.
        if (access[1] != '+' || access[2])
            goto badmode;
        readable = writable = true;
    }
    {
        bytes name(objv[1]);
        if (name.data()[0] == '|') {
            // A pipe to a new command reading it.
            int dev = open(getdev("pipe"), "pipe", modearg(access));
            if (dev == SYSERR) {
                Tcl_SetObjResult(ip, Tcl_NewStringObj("couldn't open pipe", -1));
                return TCL_ERROR;
            }
            // Lives until this branch returns, so the caller gets its own priority back on the
            // error paths as well as after store.
            outrank first;
            // The command attaches to the newest pipe in use: this one,
            // unless a higher one is in use by another pipeline.
            bool higher = false;
            {
                intmask m;
                for (const pipent &p : pipetab)
                    if (p.device > dev && p.state == 1)
                        higher = true;
            }
            if (higher) {
                close(dev);
                Tcl_SetObjResult(ip, Tcl_NewStringObj("couldn't open pipe", -1));
                return TCL_ERROR;
            }
            pipewriter(dev, getpid());
            // "|cat" becomes "cat<pipe &". The command must run in the background, since its input
            // comes from this process, which could not write while waiting for it to end.
            std::string text = std::string(name.data() + 1) + "<pipe &";
            if (runshell(text.c_str()) == SYSERR) {
                close(dev);
                Tcl_SetObjResult(ip, Tcl_NewStringObj("Vemo Shell SYSERR", -1));
                return TCL_ERROR;
            }
            store(ip, dev, readable, writable);
            return TCL_OK;
        }
        if (tcpname(name.data())) {
            int dev = open(getdev("tcp"), name.data(), 0);
            if (dev < 0 || isbaddev(dev)) {
                // The errorCode is set here and not by tcl_syserror, because the reason lies in
                // the negative code that open returned and not in the platform's error record.
                Tcl_SetErrorCode(ip, "UNIX", "unknown error", tcperror(dev), nullptr);
                Tcl_SetObjResult(ip, Tcl_ObjPrintf("couldn't open \"%s\": %s",
                                                   Tcl_GetString(objv[1]), tcperror(dev)));
                return TCL_ERROR;
            }
            // The access word limits only what the table entry allows; the connection itself is
            // opened without a mode.
            store(ip, dev, readable, writable);
            return TCL_OK;
        }
        tcl_clearerror();
        int dev = open(getdev("namespace"), tcl_tilde(name.data()), modearg(access));
        if (dev == SYSERR || isbaddev(dev))
            return tcl_syserror(ip, std::string("couldn't open \"") + Tcl_GetString(objv[1]) +
                                        "\": ");
        store(ip, dev, readable, writable);
        return TCL_OK;
    }
badmode:
    Tcl_SetObjResult(ip, Tcl_ObjPrintf("illegal access mode \"%s\"", access));
    return TCL_ERROR;
}

int tclclose(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    fileent *f = onlyid(ip, objc, objv);
    if (!f)
        return TCL_ERROR;
    // The number is kept and the slot emptied before the device is closed, so the identifier is no
    // longer open even when the close fails.
    int dev = f->device;
    *f = fileent{};
    tcl_clearerror();
    if (close(dev) < 0) {
        tcl_syserror(ip, std::string("error closing \"") + Tcl_GetString(objv[1]) + "\": ");
        Tcl_AppendResult(ip, "\n", nullptr);
        return TCL_ERROR;
    }
    return TCL_OK;
}

// Answers from the flag that the last gets or read left and does not ask the device. A read that
// takes exactly the remaining bytes leaves it at 0; only the next one meets the end and sets it.
int tcleof(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    fileent *f = onlyid(ip, objc, objv);
    if (!f)
        return TCL_ERROR;
    Tcl_SetObjResult(ip, Tcl_NewStringObj(f->ateof ? "1" : "0", 1));
    return TCL_OK;
}

int tclflush(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    fileent *f = onlyid(ip, objc, objv);
    if (!f)
        return TCL_ERROR;
    if (!f->writable)
        return notfor(ip, objv[1], "writing");
    // Only a DOS file holds back what was written: seeking to where it
    // stands writes its buffer out.
    if (dfblock *b = dosslot(f->device)) {
        std::int32_t pos;
        {
            intmask m;
            pos = b->position;
        }
        tcl_clearerror();
        if (seek(f->device, pos) == SYSERR)
            return tcl_syserror(ip, std::string("error flushing \"") + Tcl_GetString(objv[1]) +
                                        "\": ");
    }
    return TCL_OK;
}

// Gathers a line of any length in pieces of up to 199 bytes. A line of 450 characters comes as
// 199, 199 and 52: the first piece sets the variable and the others are appended. The newline is
// neither stored nor counted.
int tclgets(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2 || objc > 3)
        return tcl_usage(ip, objv[0], " fileId ?varName?\"");
    fileent *f = lookup(ip, objv[1]);
    if (!f)
        return TCL_ERROR;
    if (!f->readable)
        return notfor(ip, objv[1], "reading");
    int dev = f->device;
    constexpr int PIECE = 199;
    char piece[PIECE];
    Tcl_Obj *line = objc == 2 ? Tcl_NewObj() : nullptr;
    int total = 0;
    bool ended = false, first = true, sawend = false;
    while (!ended) {
        int n = 0;
        while (n < PIECE) {
            int c = getc(dev);
            if (c == SYSERR) {
                // The line has not been given to anyone yet, so dropping it here frees it.
                if (line)
                    Tcl_DecrRefCount(line);
                return tcl_syserror(ip, std::string("error reading \"") +
                                            Tcl_GetString(objv[1]) + "\": ");
            }
            if (c == EOF) {
                ended = sawend = true;
                break;
            }
            if (c == '\n') {
                ended = true;
                break;
            }
            piece[n++] = static_cast<char>(c);
        }
        total += n;
        if (line) {
            tcl_appendtext(line, piece, n);
        } else if (!Tcl_ObjSetVar2(ip, objv[2], nullptr, tcl_text(piece, n),
                                   TCL_LEAVE_ERR_MSG | (first ? 0 : TCL_APPEND_VALUE))) {
            return TCL_ERROR;
        }
        first = false;
    }
    f = lookup(ip, objv[1]);   // a trace on the variable may have changed the table
    if (f)
        f->ateof = sawend;
    // Without a variable the line itself is the result. With one it is the length, and -1 only
    // when the end came before any character: a last line "abc" with no newline gives 3 and sets
    // the end flag.
    if (line)
        Tcl_SetObjResult(ip, line);
    else
        Tcl_SetObjResult(ip, Tcl_NewIntObj(sawend && total == 0 ? -1 : total));
    return TCL_OK;
}

// True when word is a prefix of "nonewline"; otherwise the error result.
bool nonewline(Tcl_Interp *ip, Tcl_Obj *word) {
    const char *w = Tcl_GetString(word);
    if (std::strncmp(w, "nonewline", std::strlen(w)) == 0 && std::strlen(w) <= 9)
        return true;
    Tcl_SetObjResult(ip, Tcl_ObjPrintf("bad argument \"%s\": should be \"nonewline\"", w));
    return false;
}

// Without a count at most 16384 bytes are read, so a longer file takes several calls, with eof
// telling when to stop. A third word that begins with a digit is a count, limited to 32767 by
// tcl_getshort; otherwise it must abbreviate "nonewline".
int tclread(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2 || objc > 3) {
        const char *a0 = Tcl_GetString(objv[0]);
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("wrong # args: should be \"%s fileId ?numBytes?\" or "
                                           "\"%s ?-nonewline? fileId\"",
                                           a0, a0));
        return TCL_ERROR;
    }
    Tcl_Obj *id = objv[1];
    bool strip = false;
    int want = 16384;
    if (objc == 3) {
        if (std::strcmp(Tcl_GetString(objv[1]), "-nonewline") == 0) {
            id = objv[2];
            strip = true;
        } else {
            const char *w = Tcl_GetString(objv[2]);
            if (*w >= '0' && *w <= '9') {
                if (tcl_getshort(ip, objv[2], want) != TCL_OK)
                    return TCL_ERROR;
            } else if (!nonewline(ip, objv[2])) {
                return TCL_ERROR;
            } else {
                strip = true;
            }
        }
    }
    fileent *f = lookup(ip, id);
    if (!f)
        return TCL_ERROR;
    if (!f->readable)
        return notfor(ip, id, "reading");
    int dev = f->device;
    constexpr int PIECE = 4096;
    std::string data;
    bool sawend = false;
    // Loops because a device may give fewer bytes than asked. For 5000 bytes it asks for 4096,
    // then 904 if the first read was full. A count of 0 reads nothing and leaves the end flag
    // false.
    while (static_cast<int>(data.size()) < want) {
        char buf[PIECE];
        int ask = want - static_cast<int>(data.size());
        int n = read(dev, buf, ask < PIECE ? ask : PIECE);
        // Tested before the general n < 0, so that an end reported as EOF is not taken for an
        // error.
        if (n == 0 || n == EOF) {
            sawend = true;
            break;
        }
        if (n < 0)
            return tcl_syserror(ip, std::string("error reading \"") + Tcl_GetString(id) + "\": ");
        data.append(buf, static_cast<std::size_t>(n));
    }
    f->ateof = sawend;
    // Only one newline is removed, and only from the end of what this call read.
    if (strip && !data.empty() && data.back() == '\n')
        data.pop_back();
    Tcl_SetObjResult(ip, tcl_text(data.data(), static_cast<int>(data.size())));
    return TCL_OK;
}

int tclputs(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    // k is the index of the first word after the option. From there one word is the text for
    // stdout, two are identifier and text, and a third must abbreviate "nonewline".
    int k = (objc > 1 && std::strcmp(Tcl_GetString(objv[1]), "-nonewline") == 0) ? 2 : 1;
    if (!(k < objc && objc <= k + 3))
        return tcl_usage(ip, objv[0], "\" ?-nonewline? ?fileId? string");
    bool newline = k == 1;
    if (objc == k + 3) {
        if (!nonewline(ip, objv[objc - 1]))
            return TCL_ERROR;
        newline = false;
    }
    Tcl_Obj *id, *text;
    // Made once and kept with a reference of its own, so no command can free it. All interpreters
    // can share it because they run on the one host thread.
    static Tcl_Obj *stdoutname = [] {
        Tcl_Obj *o = Tcl_NewStringObj("stdout", -1);
        Tcl_IncrRefCount(o);
        return o;
    }();
    if (objc == k + 1) {
        id = stdoutname;
        text = objv[k];
    } else {
        id = objv[k];
        text = objv[k + 1];
    }
    fileent *f = lookup(ip, id);
    if (!f)
        return TCL_ERROR;
    if (!f->writable)
        return notfor(ip, id, "writing");
    bytes out(text);
    int n = out.size();
    if (newline) {
        // One write for the text and its newline.
        std::string all(out.data(), static_cast<std::size_t>(n));
        all.push_back('\n');
        tcl_clearerror();
        if (write(f->device, all.data(), n + 1) < 0)
            return tcl_syserror(ip, std::string("error writing \"") + Tcl_GetString(id) + "\": ");
        return TCL_OK;
    }
    tcl_clearerror();
    if (write(f->device, out.data(), n) < 0)
        return tcl_syserror(ip, std::string("error writing \"") + Tcl_GetString(id) + "\": ");
    return TCL_OK;
}

int tclseek(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 3 || objc > 4)
        return tcl_usage(ip, objv[0], " fileId offset ?origin?\"");
    fileent *f = lookup(ip, objv[1]);
    if (!f)
        return TCL_ERROR;
    int offset;
    if (Tcl_GetIntFromObj(ip, objv[2], &offset) != TCL_OK)
        return TCL_ERROR;
    char origin = 's';
    if (objc == 4) {
        const char *o = Tcl_GetString(objv[3]);
        std::size_t len = std::strlen(o);
        // The first letter picks the full word, and the argument must then be a prefix of it: "c"
        // and "cur" both mean current. An empty word picks none and is refused.
        const char *full = *o == 's' ? "start" : *o == 'c' ? "current" : *o == 'e' ? "end" : "";
        if (!*full || len > std::strlen(full) || std::strncmp(o, full, len) != 0) {
            Tcl_SetObjResult(ip, Tcl_ObjPrintf("bad origin \"%s\": should be start, current, or "
                                               "end",
                                               o));
            return TCL_ERROR;
        }
        origin = *o;
    }
    std::int32_t pos = offset;
    // Only a DOS file knows its position and size, read here under the mask: with a size of 1000,
    // offset -10 from the end gives 990. For other devices the offset is passed on as given,
    // whatever the origin.
    if (dfblock *b = dosslot(f->device)) {
        intmask m;
        if (origin == 'c')
            pos = b->position + offset;
        else if (origin == 'e')
            pos = b->size + offset;
    }
    tcl_clearerror();
    if (seek(f->device, pos) == SYSERR)
        return tcl_syserror(ip, "error during seek: ");
    // Cleared only after the seek succeeded; a failed one leaves what eof answers unchanged.
    f->ateof = false;
    return TCL_OK;
}

int tcltell(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2)
        return tcl_usage(ip, objv[0], " fileId\"");
    fileent *f = lookup(ip, objv[1]);
    if (!f)
        return TCL_ERROR;
    // The answer for a device that is not a DOS file and so has no position to report.
    std::int32_t pos = -1;
    if (dfblock *b = dosslot(f->device)) {
        intmask m;
        pos = b->position;
    }
    Tcl_SetObjResult(ip, Tcl_ObjPrintf("%d", static_cast<int>(pos)));
    return TCL_OK;
}

// Read a whole device into data.  Results: OK, or SYSERR on a read error.
[[gnu::noinline]] int slurp(int dev, std::string &data) {
    // Kept out of line so that this buffer is off the stack before tclsource evaluates the script,
    // which may itself source further files.
    char buf[4096];
    int n;
    while ((n = read(dev, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<std::size_t>(n));
    return n == SYSERR ? SYSERR : OK;
}

int tclsource(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2)
        return tcl_usage(ip, objv[0], " fileName\"");
    bytes name(objv[1]);
    // A copy, because the script may expand a tilde itself and overwrite the shared buffer, while
    // path is still needed for the messages after it has run.
    std::string path = tcl_tilde(name.data());

    // The script-file name the library reports (info script), through the
    // command behind the ensemble, which a script's rename cannot move.
    Tcl_Obj *info[] = {Tcl_NewStringObj("::tcl::info::script", -1), objv[1]};
    for (Tcl_Obj *o : info)
        Tcl_IncrRefCount(o);
    // With one word the command gives the current script name, and with two it sets a new one. The
    // old name is the interpreter's result, so it needs a reference before the second call
    // replaces it.
    Tcl_EvalObjv(ip, 1, info, TCL_EVAL_GLOBAL);
    Tcl_Obj *saved = Tcl_GetObjResult(ip);
    Tcl_IncrRefCount(saved);
    Tcl_EvalObjv(ip, 2, info, TCL_EVAL_GLOBAL);
    // Each return after this point must go through here exactly once: it puts the old script name
    // back and releases the references taken above. The interpreter's state is saved around the
    // call, since setting the name would otherwise replace the result and error details of the
    // script.
    auto restore = [&](int code) {
        Tcl_Obj *back[] = {info[0], saved};
        Tcl_InterpState state = Tcl_SaveInterpState(ip, code);
        Tcl_EvalObjv(ip, 2, back, TCL_EVAL_GLOBAL);
        code = Tcl_RestoreInterpState(ip, state);
        Tcl_DecrRefCount(saved);
        for (Tcl_Obj *o : info)
            Tcl_DecrRefCount(o);
        return code;
    };
    Tcl_ResetResult(ip);

    int dev = open(getdev("namespace"), path.c_str(), modearg("ro"));
    if (dev == SYSERR || isbaddev(dev)) {
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("couldn't open file \"%s\"", path.c_str()));
        return restore(TCL_ERROR);
    }
    std::string text;
    slurp(dev, text);
    tcl_clearerror();
    if (close(dev) != OK) {
        tcl_syserror(ip, "error closing file \"" + path + "\": ");
        return restore(TCL_ERROR);
    }
    Tcl_Obj *script = tcl_text(text.data(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(script);
    // Evaluated without the global flag, so a script sourced inside a procedure sees that
    // procedure's variables.
    int code = Tcl_EvalObjEx(ip, script, 0);
    Tcl_DecrRefCount(script);
    // A return at the top level of the script just ends the file, so it counts as success.
    if (code == TCL_RETURN)
        code = TCL_OK;
    if (code == TCL_ERROR) {
        char note[220];
        // The path is cut to 150 characters, so the note with its line number always fits the
        // buffer.
        std::snprintf(note, sizeof note, "\n    (file \"%.150s\" line %d)", path.c_str(),
                      Tcl_GetErrorLine(ip));
        Tcl_AddErrorInfo(ip, note);
    }
    return restore(code);
}

int tcltime(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2 || objc > 3)
        return tcl_usage(ip, objv[0], " command ?count?\"");
    int count = 1;
    if (objc == 3 && tcl_getshort(ip, objv[2], count) != TCL_OK)
        return TCL_ERROR;
    // The counter is read under the mask, so no tick can change it halfway.
    auto now = [] {
        intmask m;
        return tickcount;
    };
    std::uint32_t start = now();
    int code = TCL_OK;
    for (int i = 0; i < count; i++) {
        // Any code but TCL_OK, a break or return included, ends the loop and is passed on to the
        // caller without a timing.
        code = Tcl_EvalObjEx(ip, objv[1], 0);
        if (code != TCL_OK)
            break;
    }
    if (code == TCL_OK) {
        // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 3 is 5
        // ticks. The division drops the fraction, so 7 ticks over 2 runs give 3. A count of zero
        // or less runs nothing and reports 0.
        std::int32_t per = count > 0 ? static_cast<std::int32_t>(now() - start) / count : 0;
        Tcl_SetObjResult(ip, Tcl_ObjPrintf("%d ticks per iteration", static_cast<int>(per)));
        return TCL_OK;
    }
    if (code == TCL_ERROR) {
        char note[64];
        std::snprintf(note, sizeof note, "\n    (\"time\" body line %d)", Tcl_GetErrorLine(ip));
        Tcl_AddErrorInfo(ip, note);
    }
    return code;
}

// Stops nothing itself: it raises the flag and returns normally, and the interactive loop ends
// once the command it is evaluating is complete. The return code must be a 16-bit integer but is
// not kept.
int tclexit(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc > 2)
        return tcl_usage(ip, objv[0], " ?returnCode?\"");
    int code;
    if (objc == 2 && tcl_getshort(ip, objv[1], code) != TCL_OK)
        return TCL_ERROR;
    tcl_exitflag = true;
    Tcl_ResetResult(ip);
    return TCL_OK;
}

int tclexec(ClientData, Tcl_Interp *ip, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2)
        return tcl_usage(ip, objv[0], " arg ?arg ...?\"");
    std::string text;
    for (int i = 1; i < objc; i++) {
        bytes word(objv[i]);
        // The words are joined by spaces without quoting, so the shell splits them again by its
        // own rules. "exec ls -l" hands it "ls -l >^pipe &".
        text.append(word.data(), static_cast<std::size_t>(word.size()));
        text.push_back(' ');
    }
    text += ">^pipe &";

    // The command's pipe is the one that comes into use while the shell
    // routine starts it; the command cannot run before the read below has
    // made this process the pipe's reader.
    outrank first;
    // Notes which pipes were in use beforehand. The one in use afterwards but not before is the
    // command's, as the raised priority keeps other processes from taking a pipe in between.
    bool before[NPIPES];
    {
        intmask m;
        for (int i = 0; i < NPIPES; i++)
            before[i] = pipetab[i].state == 1;
    }
    if (runshell(text.c_str()) == SYSERR) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj("Vemo shell error", -1));
        return TCL_ERROR;
    }
    int dev = SYSERR;
    {
        intmask m;
        for (int i = 0; i < NPIPES; i++)
            if (!before[i] && pipetab[i].state == 1)
                dev = pipetab[i].device;
    }
    if (dev != SYSERR)
        dev = open(dev, nullptr, 0);
    // When no new pipe came into use or it could not be opened, the command succeeds with an empty
    // result, and the message goes to the console and not to the script.
    if (dev == SYSERR) {
        first.end();
        dprint(CONSOLE, "TclExec: couldn't open pipe\n");
        Tcl_ResetResult(ip);
        return TCL_OK;
    }
    // The command is found by its standard output, which the shell has bound to the pipe, and
    // recorded as the writer while it still cannot run.
    int writer = writerof(dev);
    if (writer != SYSERR)
        pipewriter(dev, writer);
    std::string out;
    char buf[512];
    int n;
    while ((n = read(dev, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        // Once the first bytes are here the wiring has done its work, and the normal priority
        // returns; later passes change nothing. The call after the loop covers a command that
        // wrote nothing.
        first.end();
    }
    first.end();
    close(dev);
    // One closing newline is dropped, so the output of a one-line command can be used as a plain
    // value.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    Tcl_SetObjResult(ip, tcl_text(out.data(), static_cast<int>(out.size())));
    return TCL_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared results.

int tcl_usage(Tcl_Interp *ip, Tcl_Obj *argv0, const char *tail) {
    // The format opens a quote that it does not close; the tail must bring the closing one, as "
    // dirName\"" does.
    Tcl_SetObjResult(ip, Tcl_ObjPrintf("wrong # args: should be \"%s%s", Tcl_GetString(argv0),
                                       tail));
    return TCL_ERROR;
}

int tcl_syserror(Tcl_Interp *ip, const std::string &prefix) {
    // Reads the last recorded error, so it must be called before another platform service can
    // replace it. Callers clear the record before the operation, not after.
    pc::doserror e = pc::dos_lasterror();
    Tcl_SetErrorCode(ip, "UNIX", e.name, e.text, nullptr);
    Tcl_SetObjResult(ip, Tcl_NewStringObj((prefix + e.text).c_str(), -1));
    return TCL_ERROR;
}

void tcl_clearerror() { pc::dos_seterror(0); }

int tcl_getshort(Tcl_Interp *ip, Tcl_Obj *obj, int &out) {
    // out is written only when the value fits, so a default the caller put there survives a
    // failure. 40000 is refused although it fits the library's integer.
    int v;
    if (Tcl_GetIntFromObj(ip, obj, &v) != TCL_OK)
        return TCL_ERROR;
    if (v < -32768 || v > 32767) {
        Tcl_SetObjResult(ip, Tcl_NewStringObj("integer value too large to represent", -1));
        return TCL_ERROR;
    }
    out = v;
    return TCL_OK;
}

// "~" gives TCL_HOME and "~/X" gives TCL_HOME followed by "/X"; there is one home, so no user name
// is looked up. A name without a tilde comes back as the same pointer and lives only as long as
// the argument does.
const char *tcl_tilde(const char *name) {
    static std::string expanded;
    if (name[0] != '~')
        return name;
    expanded = TCL_HOME;
    expanded += name + 1;
    return expanded.c_str();
}

void tcl_filecmds(Tcl_Interp *ip) {
    // A new command on files is one more row here. The routines get no client data; they find
    // their interpreter's file table through TABLEKEY.
    static const struct {
        const char *name;
        Tcl_ObjCmdProc *proc;
    } cmds[] = {
        {"close", tclclose}, {"eof", tcleof},     {"exec", tclexec},   {"exit", tclexit},
        {"flush", tclflush}, {"gets", tclgets},   {"open", tclopen},   {"puts", tclputs},
        {"read", tclread},   {"seek", tclseek},   {"source", tclsource}, {"tell", tcltell},
        {"time", tcltime},
    };
    for (const auto &c : cmds)
        Tcl_CreateObjCommand(ip, c.name, c.proc, nullptr, nullptr);
}

}  // namespace vemo
