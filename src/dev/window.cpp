// window.cpp - the console and window blocks: start-up, window creation
// and close, the control functions, the geometry, attribute and cursor
// string parsers, the title writer and the window table dump.
//
// open(tty, "[#]c1,r1:c2,r2", attrs) -> ttyopen -> wincreate: a free block,
//   its output process *LWOn*, new semaphores, the rectangle cleared
// close(window) -> winclose: the output process killed, the semaphores
//   deleted (waking readers and writers), the rectangle cleared

#include <cctype>
#include <cstring>

#include "kernel/butler.h"
#include "kernel/kprint.h"
#include "tty_local.h"

namespace vemo {

ttyblk ttytab[NTTY];
std::int16_t curwin = 0;

using namespace ttydrv;

namespace {

bool accepted(int func) {
    for (int f : conf::TTY_CONTROLS)
        if (f == func)
            return true;
    return false;
}

bool iswindev(int dev) {
    int w = devtable[dev].mdev;
    return devtable[dev].init == ttyinit && w >= 0 && w < NTTY && ttytab[w].devnum == dev;
}

// A decimal number 0..255 at s; advances s.  False when there is none or it
// is too large.
bool byteval(const char *&s, int &v) {
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        v = v * 10 + (*s++ - '0');
        if (v > 255)
            return false;
    }
    return true;
}

struct geometry {
    bool titled;
    int c1, r1, c2, r2;
};

// "[#]c1,r1:c2,r2", nothing after it.
bool parsegeometry(const char *s, geometry &g) {
    g.titled = *s == '#';
    if (g.titled)
        s++;
    return byteval(s, g.c1) && *s++ == ',' && byteval(s, g.r1) && *s++ == ':' &&
           byteval(s, g.c2) && *s++ == ',' && byteval(s, g.r2) && *s == 0;
}

// A colour: one digit 0-7 or a three-letter name.  Absent: unchanged (true,
// v untouched); a bad one: false.
bool colour(const char *&s, int &v, bool &given) {
    static const char *const names[8] = {"blk", "blu", "grn", "cyn", "red", "mag", "yel", "wht"};
    given = false;
    if (std::isdigit(static_cast<unsigned char>(*s))) {
        if (*s > '7')
            return false;
        v = *s++ - '0';
        given = true;
        return true;
    }
    int n = 0;
    while (std::isalpha(static_cast<unsigned char>(s[n])))
        n++;
    if (n == 0)
        return true;
    if (n != 3)
        return false;
    for (int i = 0; i < 8; i++) {
        if (std::tolower(static_cast<unsigned char>(s[0])) == names[i][0] &&
            std::tolower(static_cast<unsigned char>(s[1])) == names[i][1] &&
            std::tolower(static_cast<unsigned char>(s[2])) == names[i][2]) {
            v = i;
            s += 3;
            given = true;
            return true;
        }
    }
    return false;
}

int wincreate(const char *name, const char *attrs) {
    geometry g;
    std::uint8_t attr;
    if (!parsegeometry(name, g) || parseattr(attrs, 7, attr) != OK)
        return SYSERR;
    if (g.c1 >= pc::COLS || g.r1 >= pc::ROWS || g.c2 >= pc::COLS || g.r2 >= pc::ROWS ||
        g.r1 + (g.titled ? 1 : 0) > g.r2 || g.c1 > g.c2)
        return SYSERR;

    intmask m;
    int w = 1;
    while (w < NTTY && ttytab[w].state != TTY_FREE)
        w++;
    if (w >= NTTY)
        return SYSERR;
    ttyblk &t = ttytab[w];
    t.state = TTY_INUSE;
    t.gen++;

    char pname[] = "*LWO *";
    pname[4] = static_cast<char>('0' + w);
    int pid = create(winoproc, WINOSTK, WINOPRIO, pname, 1, w);
    int isem = pid == SYSERR ? SYSERR : semcreate(0);
    int osem = isem == SYSERR ? SYSERR : semcreate(OBUFLEN);
    if (osem == SYSERR) {
        if (isem != SYSERR)
            semdelete(isem);
        if (pid != SYSERR)
            kill(pid);
        t.outpid = -1;
        t.state = TTY_FREE;
        return SYSERR;
    }
    t.outpid = static_cast<std::int16_t>(pid);

    t.titled = g.titled;
    t.left = static_cast<std::uint8_t>(g.c1);
    t.top = static_cast<std::uint8_t>(g.r1 + (g.titled ? 1 : 0));
    t.right = static_cast<std::uint8_t>(g.c2);
    t.bottom = static_cast<std::uint8_t>(g.r2);
    t.attr = attr;
    t.height = static_cast<std::int16_t>(t.bottom - t.top + 1);
    t.width = static_cast<std::int16_t>(t.right - t.left + 1);
    t.row = t.col = 0;
    t.ihead = t.itail = t.icnt = 0;
    t.ohead = t.otail = t.ocnt = t.obatch = 0;
    t.echohead = t.echotail = t.echocnt = 0;
    t.isem = static_cast<std::int16_t>(isem);
    t.osem = static_cast<std::int16_t>(osem);
    setdefaults(t);
    t.ocount = 1;
    ready(pid);

    vscroll(t.top, t.left, t.bottom, t.right, 0, t.attr);
    if (t.titled)
        vscroll(g.r1, g.c1, g.r1, g.c2, 0, 0x70);
    return t.devnum;
}

// The real close of window w, with interrupts masked and state in use.
void closewindow(int w) {
    ttyblk &t = ttytab[w];
    t.state = TTY_CLOSING;
    t.gen++;
    int pid = t.outpid;
    t.outpid = -1;
    kill(pid);
    if (curwin == w) {
        curwin = 0;
        send(ttytab[0].outpid, 0);   // the console takes the cursor back
    }
    semdelete(t.isem);
    semdelete(t.osem);
    if (t.titled)
        t.top--;
    vscroll(t.top, t.left, t.bottom, t.right, 0, 7);
    t.state = TTY_FREE;
}

int startconsole(devent *d) {
    ttyblk &t = ttytab[0];
    std::memset(&t, 0, sizeof t);
    setdefaults(t);
    t.devnum = d->num;
    t.width = pc::COLS;
    t.height = pc::ROWS;
    t.attr = 7;
    t.left = t.top = 0;
    t.right = pc::COLS - 1;
    t.bottom = pc::ROWS - 1;
    t.ocount = 0;
    t.outpid = -1;
    t.isem = static_cast<std::int16_t>(semcreate(0));
    t.osem = static_cast<std::int16_t>(semcreate(OBUFLEN));
    d->ioblk = &t;
    curwin = 0;
    pc::set_input_wanted(ttywanted);
    pc::set_input_unread(ttyunread);
    pc::set_input_room(ttyroom, IBUFLEN);

    int pid = create(ttyoproc, TTYOSTK, TTYOPRIO, "*TTYO*", 0);
    if (pid == SYSERR) {
        kprint("Can't create console output process\n");
        return SYSERR;
    }
    setimmortal(pid);
    ready(pid);
    t.outpid = static_cast<std::int16_t>(pid);
    pid = create(ttyiproc, TTYISTK, TTYIPRIO, "*TTYI*", 0);
    if (pid == SYSERR) {
        kprint("Can't create console input process\n");
        return SYSERR;
    }
    setimmortal(pid);
    t.inpid = static_cast<std::int16_t>(pid);
    t.state = TTY_INUSE;
    ready(pid);
    return OK;
}

}  // namespace

// ttyinit: the console starts its two processes; a window slot starts
// free.  At shutdown (flag 0) an open window is closed, whatever its count.
int ttyinit(devent *d, int flag) {
    intmask m;
    int w = d->mdev;
    if (w == 0)
        return flag ? startconsole(d) : OK;
    if (w < 0 || w >= NTTY)
        return SYSERR;
    ttyblk &t = ttytab[w];
    if (flag) {
        std::memset(&t, 0, sizeof t);
        t.devnum = d->num;
        t.outpid = -1;
        t.state = TTY_FREE;
        t.gen = 0;
        t.ocount = 0;
        d->ioblk = &t;
        d->refct = 0;   // a free slot holds no references
        return OK;
    }
    if (t.state == TTY_INUSE)
        closewindow(w);
    return OK;
}

// ttyopen: the console itself (no name, or any name in a build without
// windows) or a new window from a geometry and an attribute string.
// Results: the device number, or SYSERR.
int ttyopen(devent *d, const char *name, devarg arg) {
    if (!conf::WINDOWS || !name || !*name)
        return d->num;
    return wincreate(name, reinterpret_cast<const char *>(arg));
}

// winopen: another open of a window in use.  The open is counted in
// ocount only when the device switch does not count it itself: an open
// reached through opendirect (the namespace) while the window's refct is
// positive gains its reference in refct, and its close never reaches the
// driver, so counting it here too would keep the window open for ever.
int winopen(devent *d, const char *, devarg) {
    intmask m;
    ttyblk &t = blkof(d);
    if (t.state != TTY_INUSE)
        return SYSERR;
    if (d->refct <= 0)
        t.ocount++;
    return t.devnum;
}

// winclose: the last close ends the window and clears its rectangle;
// processes waiting on it wake and give up.
int winclose(devent *d) {
    intmask m;
    ttyblk &t = blkof(d);
    if (t.state != TTY_INUSE)
        return SYSERR;
    if (--t.ocount > 0)
        return OK;
    closewindow(d->mdev);
    return OK;
}

int parseattr(const char *s, int def, std::uint8_t &attr) {
    int a = def & 0xFF;
    if (s) {
        for (; *s && !std::isalnum(static_cast<unsigned char>(*s)) && *s != '/'; s++) {
            switch (*s) {
            case '*': a &= 0x3F; break;
            case '+': a |= 0x08; break;
            case '-': a &= 0x87; break;
            case '?': a |= 0x80; break;
            default: return SYSERR;
            }
        }
        int v;
        bool given;
        if (!colour(s, v, given))
            return SYSERR;
        if (given)
            a = (a & ~0x07) | v;
        if (*s == '/') {
            s++;
            if (!colour(s, v, given))
                return SYSERR;
            if (given)
                a = (a & ~0x70) | (v << 4);
        }
        if (*s)
            return SYSERR;
    }
    attr = static_cast<std::uint8_t>(a);
    return OK;
}

int parsecursor(const char *s, int &col, int &row) {
    if (!s)
        return SYSERR;
    int v[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        if (i == 1 && *s++ != ',')
            return SYSERR;
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return SYSERR;
        while (std::isdigit(static_cast<unsigned char>(*s)))
            v[i] = (v[i] * 10 + (*s++ - '0')) % 256;
    }
    if (*s)
        return SYSERR;
    col = v[0];
    row = v[1];
    return OK;
}

// ttycntl: the control functions the build lists (conf::TTY_CONTROLS);
// the console and windows in use take them all but the two teletype ones,
// which only windows take.  Any other function: SYSERR.
int ttycntl(devent *d, int func, devarg first, devarg) {
    intmask m;
    int w = d->mdev;
    ttyblk &t = blkof(d);
    if (!usable(w) || !accepted(func))
        return SYSERR;
    auto word = reinterpret_cast<std::int16_t *>(first);
    auto text = reinterpret_cast<const char *>(first);
    switch (func) {
    case TTYC_PEEKW: {
        if (!waitblock(w, t.isem))
            return SYSERR;
        int ch = sext(t.ibuf[t.itail]);
        semsignal(t.isem);
        return ch;
    }
    case TTYC_RAW:
    case TTYC_CBREAK:
        if (t.mode == 'C')
            releaseline(t);
        t.mode = func == TTYC_RAW ? 'R' : 'K';
        return OK;
    case TTYC_COOKED:
        if (t.mode != 'C')
            t.linelen = 0;
        t.mode = 'C';
        return OK;
    case TTYC_ICOUNT: {
        int n = semcount(t.isem);
        return n > 0 ? n : 0;
    }
    case TTYC_ECHOON:
    case TTYC_ECHOOFF:
        t.echo = func == TTYC_ECHOON;
        return OK;
    case TTYC_INTRME:
        t.iintr = 1;
        t.iintpid = getpid();
        return OK;
    case TTYC_INTROFF:
        t.iintr = 0;
        return OK;
    case TTYC_CLEAR:
        vscroll(t.top, t.left, t.bottom, t.right, 0, t.attr);
        t.row = t.col = 0;
        vcursor(t.top, t.left);
        return OK;
    case TTYC_GOTO: {
        int col, row;
        if (parsecursor(text, col, row) != OK || col >= t.width || row >= t.height)
            return SYSERR;
        t.col = static_cast<std::uint8_t>(col);
        t.row = static_cast<std::uint8_t>(row);
        vcursor(t.top + row, t.left + col);
        return OK;
    }
    case TTYC_COLOR: {
        std::uint8_t a;
        if (!text || parseattr(text, t.attr, a) != OK)
            return SYSERR;
        t.attr = a;
        return OK;
    }
    case TTYC_FLUSH:
        if (t.mode == 'C')
            dropline(t);
        return OK;
    case TTYC_PEEK:
        if (semcount(t.isem) <= 0)
            return SYSERR;
        return sext(t.ibuf[t.itail]);
    case TTYC_GETMODE:
    case TTYC_GETECHO:
        if (!word)
            return SYSERR;
        *word = func == TTYC_GETMODE ? t.mode : t.echo;
        return OK;
    case TTYC_SETMODE:
        if (!word)
            return SYSERR;
        switch (*word) {
        case 'C': return ttycntl(d, TTYC_COOKED, 0, 0);
        case 'K': return ttycntl(d, TTYC_CBREAK, 0, 0);
        case 'R': return ttycntl(d, TTYC_RAW, 0, 0);
        default: return SYSERR;
        }
    case TTYC_SETECHO:
        if (!word)
            return SYSERR;
        t.echo = *word != 0;
        return OK;
    case TTYC_GETINTR:
        return t.iintr == 1 ? t.iintpid : SYSERR;
    case TTYC_SETINTR:
        if (!word)
            return SYSERR;
        t.iintr = 1;
        t.iintpid = *word;
        return OK;
    case TTYC_BIOSPUTC:
        if (w == 0)
            return SYSERR;
        vteletype(static_cast<std::uint8_t>(first));
        return OK;
    case TTYC_EOL: {
        if (w == 0)
            return SYSERR;
        int n = t.width - 1 - t.col;
        for (int i = 0; i < n; i++)
            vteletype(' ');
        for (int i = 0; i < n; i++)
            vteletype(8);
        return OK;
    }
    default:
        return SYSERR;
    }
}

int wintitle(int dev, const char *name) {
    if (isbaddev(dev) || !iswindev(dev) || devtable[dev].mdev == 0 || !name)
        return SYSERR;
    intmask m;
    ttyblk &t = ttytab[devtable[dev].mdev];
    if (t.state != TTY_INUSE || !t.titled)
        return SYSERR;
    int len = static_cast<int>(std::strlen(name));
    int start = t.left + (t.right - t.left - len - 2) / 2;
    int row = t.top - 1;
    int lock = schedlock();
    for (int i = 0; i < len + 2; i++) {
        int c = start + i;
        if (c < t.left || c > t.right)
            continue;   // a name wider than the window is cut at its edges
        pc::put_char(row, c, (i == 0 || i == len + 1) ? ' ' : name[i - 1]);
    }
    schedunlock(lock);
    return OK;
}

void ttydump() {
    struct row {
        int ihead, itail, isem, icnt, ohead, otail, osem, ocnt, iintr, iintrc, iintpid, ocount;
        bool shown;
    } rows[NTTY];
    int focus;
    {
        intmask m;
        focus = curwin;
        for (int i = 0; i < NTTY; i++) {
            const ttyblk &t = ttytab[i];
            rows[i] = {t.ihead, t.itail, semcount(t.isem), t.icnt, t.ohead, t.otail,
                       semcount(t.osem), t.ocnt, t.iintr, static_cast<std::uint8_t>(t.iintrc),
                       t.iintpid, t.ocount, t.state == TTY_INUSE};
        }
    }
    kprint("\ncurrent window = %d\n", focus);
    kprint("%2s %5s %5s %5s %5s  %5s %5s %5s %5s %5s  %5s %5s %5s\n", "wn", "ihead", "itail",
           " isem", " icnt", "ohead", "otail", " osem", " ocnt", "iintr", "iintrc", "iintpid",
           "ocount");
    for (int i = 0; i < NTTY; i++) {
        const row &r = rows[i];
        if (!r.shown)
            continue;
        kprint("%2d %5d %5d %5d %5d  %5d %5d %5d %5d %5d  %5d %5d %5d\n", i, r.ihead, r.itail,
               r.isem, r.icnt, r.ohead, r.otail, r.osem, r.ocnt, r.iintr, r.iintrc, r.iintpid,
               r.ocount);
    }
}

bool iswindow(int dev) { return !isbaddev(dev) && iswindev(dev); }

}  // namespace vemo
