// snmpcmd.cpp - the shell command snmp: an interactive prompt with its own
// line editor on the window of standard input, name completion over the
// MIB, a key that steps to the next object, and one request per line.
//
// cmd_snmp -> getc loop (window raw) -> runline -> snmpexchange -> print
//
// The prompt and every echo go to the window; results and messages go to
// STDOUT, so they can be redirected while the editing stays on the screen.

#include <cstring>

#include "dev/print.h"
#include "dev/tty.h"
#include "kernel/io.h"
#include "snmp/snmpclient.h"
#include "text/fmt.h"

namespace vemo {

namespace {

inline constexpr int LINELEN = 256;
inline constexpr char BELL = 7, TAB = 9, BS = 8, CR = 13, CTRLN = 14, CTRLW = 23;

// The editing block: one xmalloc block for the command's whole run.
struct editblk {
    char line[LINELEN];     // at most 255 characters typed
    int len;
    char word[LINELEN];     // the word typed before the first TAB
    int wordlen;
    std::int16_t matches[MIBSIZE];
    int nmatch;             // 0: no completion under way
    int nextmatch;
    int shown;              // length of the word now on the screen
    int pos;                // parse position in the line
    snmpoid last;           // the last variable
    bool haslast;
    char target[32];
    std::uint8_t buf[SX_BUFSIZE];
    char text[SNMPVALLEN];
    char name[SNMPNAMELEN];
};

struct session {
    editblk *e;
    int win;   // the window of standard input: prompt and echo

    void echo(const char *s) { write(win, s, static_cast<int>(std::strlen(s))); }
    void echo(char c) { putc(win, c); }
    void rubout(int n) {
        for (int i = 0; i < n; i++)
            echo("\b \b");
    }
    void append(const char *s) {
        int n = static_cast<int>(std::strlen(s));
        if (e->len + n > LINELEN - 1)
            n = LINELEN - 1 - e->len;
        std::memcpy(e->line + e->len, s, n);
        e->len += n;
        e->line[e->len] = '\0';
        write(win, s, n);
    }
    void cut(int n) {   // remove n characters at the end, on screen too
        rubout(n);
        e->len -= n;
        e->line[e->len] = '\0';
    }
    void endcompletion() { e->nmatch = 0; }
    void complete();
    void cancelcompletion();
    void eraseword();
    void newline(const ttyblk *t) { echo(t->echocrlf ? "\r\n" : "\r"); }
};

void fullname(int i, char *out) {
    std::strcpy(out, mib[i].prefix);
    std::strcat(out, mib[i].name);
}

// complete: one TAB.
void session::complete() {
    if (e->nmatch == 0) {
        int start = e->len;
        while (start > 0 && e->line[start - 1] != ' ')
            start--;
        e->wordlen = e->len - start;
        std::memcpy(e->word, e->line + start, e->wordlen);
        e->word[e->wordlen] = '\0';
        for (int i = 0; i < MIBSIZE; i++)
            if (std::strncmp(mib[i].name, e->word, e->wordlen) == 0)
                e->matches[e->nmatch++] = static_cast<std::int16_t>(i);
        if (e->nmatch == 0) {
            echo(BELL);
            return;
        }
        e->nextmatch = 0;
        e->shown = e->wordlen;
    }
    if (e->nextmatch >= e->nmatch) {
        echo(BELL);   // all offered; the last stays
        return;
    }
    char full[SNMPNAMELEN];
    fullname(e->matches[e->nextmatch++], full);
    cut(e->shown);
    append(full);
    e->shown = static_cast<int>(std::strlen(full));
}

// cancelcompletion: control-W during a completion puts the typed word back.
void session::cancelcompletion() {
    cut(e->shown);
    append(e->word);
    endcompletion();
}

// eraseword: control-W: one blank right before the cursor, then back to the
// previous blank or the start of the line.
void session::eraseword() {
    int n = 0;
    if (e->len > 0 && e->line[e->len - 1] == ' ')
        n++;
    while (e->len - n > 0 && e->line[e->len - n - 1] != ' ')
        n++;
    cut(n);
}

// ---------------------------------------------------------------------------
// Request lines.

// nextword: the next blank-separated word of the line, or null.
char *nextword(editblk *e) {
    char *p = e->line + e->pos;
    while (*p == ' ')
        p++;
    if (*p == '\0') {
        e->pos = static_cast<int>(p - e->line);
        return nullptr;
    }
    char *w = p;
    while (*p != '\0' && *p != ' ')
        p++;
    if (*p == ' ')
        *p++ = '\0';
    e->pos = static_cast<int>(p - e->line);
    return w;
}

bool parsenum(const char *s, std::int32_t &out, bool allowneg) {
    bool neg = false;
    if (*s == '-' && allowneg) {
        neg = true;
        s++;
    }
    if (*s == '\0')
        return false;
    std::uint64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(*s - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (neg ? v > 0x80000000ull : (allowneg && v > 0x7FFFFFFFull))
        return false;
    out = static_cast<std::int32_t>(neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v));
    return true;
}

// setvalue: the value of a set binding from its type word and text.
bool setvalue(snmpbind *b, const char *type, const char *text) {
    struct settype {
        const char *word;
        std::uint8_t tag;
    };
    static const settype types[] = {{"int", ASN_INT},         {"counter", ASN_COUNTER},
                                    {"gauge", ASN_GAUGE},     {"timeticks", ASN_TIMETICKS},
                                    {"str", ASN_OCTSTR},      {"objid", ASN_OBJID},
                                    {"ipaddr", ASN_IPADDR}};
    const settype *t = nullptr;
    for (const auto &k : types)
        if (std::strcmp(k.word, type) == 0)
            t = &k;
    if (t == nullptr)
        return false;
    switch (t->tag) {
    case ASN_OCTSTR:
        return snmpsetstr(b, text, static_cast<unsigned>(std::strlen(text))) == OK;
    case ASN_OBJID: {
        if (text[0] < '0' || text[0] > '9' || snmpname2oid(text, b->value.oid) != OK)
            return false;
        break;
    }
    case ASN_IPADDR:
        if (!snmpdotted(text, b->value.ip))
            return false;
        break;
    default:
        if (!parsenum(text, b->value.num, t->tag == ASN_INT))
            return false;
        break;
    }
    b->valtype = t->tag;
    return true;
}

void report(editblk *e, snmpreq *req, int code) {
    switch (code) {
    case SX_OK:
        if (req->errstat != 0) {
            const snmpbind *b = snmperrbind(req);
            if (b == nullptr) {
                oprint("Received error %d\n", static_cast<int>(req->errstat));
            } else {
                snmpoid2dotted(b->oid, e->name);
                oprint("Received error %d for object %s\n", static_cast<int>(req->errstat), e->name);
            }
            return;
        }
        for (const snmpbind *b = req->bindhead; b != nullptr; b = b->next) {
            snmpoid2name(b->oid, e->name);
            snmpvaltext(b, e->text);
            dwrite(STDOUT, e->name);
            dwrite(STDOUT, e->text);
            dwrite(STDOUT, "\n");
        }
        return;
    case SX_OPEN: dwrite(STDOUT, "snmp: open failed\n"); return;
    case SX_WRITE: dwrite(STDOUT, "snmp: write failed\n"); return;
    case SX_NORESP: oprint("snmp: No response from server %s\n", e->target); return;
    case SX_READ: dwrite(STDOUT, "snmp: read failed\n"); return;
    case SX_BADRESP: dwrite(STDOUT, "snmp: received bad response\n"); return;
    default: return;   // too big to build: nothing
    }
}

// runline: one request line, already in e->line.
void runline(editblk *e) {
    e->pos = 0;
    char *first = nextword(e);
    if (first == nullptr)
        return;
    snmpreq req{};
    req.pdutype = PDU_GET;
    bool ok = true;
    auto add = [&](const snmpoid &oid) -> snmpbind * {
        snmpbind *b = snmpnewbind();
        if (b == nullptr)
            return nullptr;
        b->oid = oid;
        snmpappend(&req, b);
        return b;
    };
    // addnames: a binding for every name of text; false (with the request
    // dropped) at an unknown name.
    auto addnames = [&](const char *text) {
        int n = snmpaddnames(&req, text);
        if (n == SN_UNKNOWN) {
            dwrite(STDOUT, "unknown variable\n");
            return false;
        }
        ok = n != SN_NOMEM;
        return true;
    };
    const char *rest = e->line + e->pos;   // the words after the first
    if (std::strcmp(first, "next") == 0) {
        req.pdutype = PDU_GETNEXT;
        if (std::strspn(rest, " ") == std::strlen(rest)) {
            if (!e->haslast) {
                dwrite(STDOUT, "bad syntax\n");
                return;
            }
            ok = add(e->last) != nullptr;
        } else if (!addnames(rest)) {
            return;
        }
    } else if (std::strcmp(first, "set") == 0) {
        req.pdutype = PDU_SET;
        for (char *w = nextword(e); ok && w != nullptr; w = nextword(e)) {
            snmpoid oid{};
            if (snmpname2oid(w, oid) != OK) {
                snmpclear(&req);   // an unknown name ends the line silently
                return;
            }
            char *type = nextword(e);
            char *value = type != nullptr ? nextword(e) : nullptr;
            snmpbind *b = add(oid);
            ok = b != nullptr;
            if (ok && (value == nullptr || !setvalue(b, type, value))) {
                dwrite(STDOUT, "bad syntax\n");
                snmpclear(&req);
                return;
            }
        }
    } else if (!addnames(first) || (ok && !addnames(rest))) {
        return;
    }
    if (!ok || req.bindhead == nullptr) {
        if (!ok)
            dwrite(STDOUT, "snmp: not enough memory\n");
        snmpclear(&req);
        return;
    }
    snmpoid asked = req.bindhead->oid;
    int code = snmpexchange(&req, e->target, e->buf);
    report(e, &req, code);
    if (code == SX_OK && req.bindhead != nullptr)
        e->last = req.bindhead->oid;
    else
        e->last = asked;
    e->haslast = true;
    snmpclear(&req);
}

}  // namespace

// snmp agent.
int cmd_snmp(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "usage: snmp agent\n");
        return SYSERR;
    }
    mibinit();
    char target[32];
    if (snmptarget(argv[1], target) != OK) {
        oprint("snmp: couldn't resolve name %s\n", argv[1]);
        return SYSERR;
    }
    auto *e = static_cast<editblk *>(xmalloc(sizeof(editblk)));
    if (e == nullptr) {
        dwrite(STDERR, "snmp: not enough memory\n");
        return SYSERR;
    }
    std::memset(e, 0, sizeof *e);
    std::strcpy(e->target, target);
    int win = getstdio(getpid(), STDIN);
    if (!iswindow(win)) {
        dwrite(STDERR, "snmp: standard input is not a window\n");
        xfree(e);
        return SYSERR;
    }
    auto *t = static_cast<ttyblk *>(devtable[win].ioblk);
    control(win, TTYC_RAW);
    t->showctl = 0;
    t->eraseblank = 1;
    t->eraseon = 1;
    session s{e, win};
    s.echo("snmp > ");
    for (bool done = false; !done;) {
        int c = getc(win);
        if (c == EOF || c == SYSERR || (c & 0xFF) == 254) {
            s.echo("exit\n");
            break;
        }
        char ch = static_cast<char>(c);
        if (e->nmatch != 0) {
            if (ch == TAB) {
                s.complete();
                continue;
            }
            if (ch == CTRLW) {
                s.cancelcompletion();
                continue;
            }
            s.endcompletion();
        }
        if (ch == TAB) {
            s.complete();
        } else if (ch == CTRLW) {
            s.eraseword();
        } else if (t->killon && ch == t->killch) {
            s.cut(e->len);
        } else if (ch == BS) {
            if (e->len > 0)
                s.cut(1);
        } else if (ch == CR || ch == CTRLN) {
            s.newline(t);
            if (ch == CTRLN) {
                std::strcpy(e->line, "next");
                runline(e);
            } else if (std::strcmp(e->line, "exit") == 0) {
                done = true;
            } else if (std::strncmp(e->line, "agent", 5) == 0) {
                const char *host = e->len > 6 ? e->line + 6 : "";
                if (snmptarget(host, target) != OK) {
                    oprint("snmp: couldn't resolve %s\n", host);
                    done = true;
                } else {
                    std::strcpy(e->target, target);
                }
            } else {
                runline(e);
            }
            e->len = 0;
            e->line[0] = '\0';
            if (!done)
                s.echo("snmp > ");
        } else if (e->len >= LINELEN - 1) {
            s.echo(BELL);
        } else {
            e->line[e->len++] = ch;
            e->line[e->len] = '\0';
            s.echo(ch);
        }
    }
    control(win, TTYC_COOKED);
    t->showctl = 1;
    xfree(e);
    return OK;
}

}  // namespace vemo
