// edit.cpp - the screen editor: the text grid and its keys, drawing straight
// into the window's cells of screen memory, loading and saving.
//
// Call chain: shell -> cmd_edit -> openedit (file, "filename: " prompts)
//   -> edloadch for every character of the file -> raw mode, draw
//   -> per key: edkey (grid and cursor) -> bell / status / save and run /
//      leave -> draw (edscrline per row) -> TTYC_GOTO.
//
// The grid routines work only on the state block; the command routines
// add the devices.  Several editors may run at once, one per window: all
// their state is in their own block.

#include "shell/edit.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "dev/file.h"
#include "dev/print.h"
#include "dev/tty.h"
#include "kernel/mem.h"
#include "shell/shell.h"

namespace vemo {

// ---------------------------------------------------------------------------
// The grid.

namespace {

char *lineat(const edstate &s, int line) { return s.edbuf + line * s.edcols; }

// The line holding the marker.
int markline(const edstate &s) { return s.edend / s.edcols; }

// Index of the last non-blank cell of a line, -1 when the line is blank.
int lastnonblank(const char *l, int w) {
    for (int i = w - 1; i >= 0; i--)
        if (l[i] != ' ')
            return i;
    return -1;
}

// Shift the line left over the cell at col, blanking the last cell.  The
// marker moves with the line when it lies after col.
void shiftleft(edstate &s, int line, int col) {
    int w = s.edcols;
    char *l = lineat(s, line);
    std::memmove(l + col, l + col + 1, static_cast<std::size_t>(w - col - 1));
    l[w - 1] = ' ';
    if (markline(s) == line && s.edend > line * w + col)
        s.edend--;
}

// Remove a line before the marker's: every later line moves up one line.
void pullup(edstate &s, int line) {
    int w = s.edcols, m = markline(s);
    std::memmove(lineat(s, line), lineat(s, line + 1), static_cast<std::size_t>((m - line) * w));
    std::memset(lineat(s, m), ' ', static_cast<std::size_t>(w));
    s.edend = static_cast<std::int16_t>(s.edend - w);
}

// Keep the cursor at or before the marker and inside the view, and the
// view on the cursor.
void settle(edstate &s) {
    int w = s.edcols, m = markline(s);
    if (s.edline > m)
        s.edline = static_cast<std::int16_t>(m);
    if (s.edline < 0)
        s.edline = 0;
    if (s.edline == m && s.edcol > s.edend % w)
        s.edcol = static_cast<std::int16_t>(s.edend % w);
    if (s.edtop > s.edline)
        s.edtop = s.edline;
    if (s.edline >= s.edtop + s.edrows)
        s.edtop = static_cast<std::int16_t>(s.edline - s.edrows + 1);
    if (s.edtop < 0)
        s.edtop = 0;
    s.edrow = static_cast<std::int16_t>(s.edline - s.edtop);
}

int cursorcell(const edstate &s) { return s.edline * s.edcols + s.edcol; }

// A character key.  Overwrite mode replaces the character under the
// cursor; at the end of the text there is none, so the character is added
// as in insert mode.
int typechar(edstate &s, char ch) {
    if (s.edins || cursorcell(s) >= s.edend) {
        if (!edinsert(s, s.edline, s.edcol, ch))
            return ED_BELL;
    } else {
        s.edbuf[cursorcell(s)] = ch;
    }
    s.edmod = 1;
    if (s.edcol < s.edcols - 1)
        s.edcol++;
    return ED_NONE;
}

// Tab: to the next multiple of 4 (the last column at most); insert mode
// inserts blanks while the line has room and then only moves on.  The
// cursor stops at the end of the text.
void tab(edstate &s) {
    int target = s.edcol - s.edcol % 4 + 4;
    if (target > s.edcols - 1)
        target = s.edcols - 1;
    while (s.edcol < target) {
        if (s.edins && edinsert(s, s.edline, s.edcol, ' ')) {
            s.edmod = 1;
        } else if (cursorcell(s) + 1 > s.edend) {
            break;
        }
        s.edcol++;
    }
}

// End: after the last non-blank character; on it when it is in the last
// column or in column 0; column 0 on a blank line.
int endcolumn(const edstate &s) {
    int last = lastnonblank(lineat(s, s.edline), s.edcols);
    if (last < 0)
        return 0;
    return (last == s.edcols - 1 || last == 0) ? last : last + 1;
}

int smaller(int a, int b) { return a < b ? a : b; }

}  // namespace

int edgridsize(int cols, int size) { return cols <= 0 ? 0 : (size + cols - 1) / cols * cols; }

void edreset(edstate &s, int rows, int cols) {
    s.edrows = static_cast<std::int16_t>(rows);
    s.edcols = static_cast<std::int16_t>(cols);
    s.edcells = static_cast<std::int16_t>(rows * cols);
    s.edsize = EDSIZE;
    std::memset(s.edbuf, ' ', static_cast<std::size_t>(edgridsize(cols, EDSIZE)));
    s.edbuf[0] = EDEOT;
    s.edend = 0;
    s.edline = s.edcol = s.edrow = s.edtop = 0;
    s.edins = 1;
    s.edmod = 0;
}

int edloadch(edstate &s, edloader &ld, int ch) {
    int w = s.edcols;
    if (ld.e == 0)
        s.edbuf[0] = ' ';   // the empty text's marker: nothing is stored yet
    switch (ch) {
    case '\r':
        return OK;
    case '\n':
        if (!ld.filled)
            ld.e = (ld.e / w + 1) * w;
        ld.filled = false;
        return OK;
    case '\t': {
        int col = ld.e % w;
        int next = col - col % 4 + 4;
        ld.e += smaller(next, w) - col;
        ld.filled = ld.e % w == 0;
        return OK;
    }
    default:
        break;
    }
    if (ld.e >= s.edsize)
        return SYSERR;
    if (ch == EOF) {
        s.edbuf[ld.e] = EDEOT;
        s.edend = static_cast<std::int16_t>(ld.e);
        return EOF;
    }
    s.edbuf[ld.e++] = static_cast<char>(ch);
    ld.filled = ld.e % w == 0;
    return OK;
}

bool edinsert(edstate &s, int line, int col, char ch) {
    int w = s.edcols;
    char *l = lineat(s, line);
    if (col >= w - 1 || l[w - 1] != ' ' || line * w + col > s.edend)
        return false;
    bool onmark = markline(s) == line;
    if (onmark && s.edend + 1 >= s.edsize)
        return false;
    for (int i = lastnonblank(l, w); i >= col; i--)
        l[i + 1] = l[i];
    l[col] = ch;
    if (onmark)
        s.edend++;
    return true;
}

bool edsplit(edstate &s, int line, int col) {
    int w = s.edcols, m = markline(s);
    if (s.edend + w >= s.edsize || line * w + col > s.edend)
        return false;
    std::memmove(lineat(s, line + 2), lineat(s, line + 1), static_cast<std::size_t>((m - line) * w));
    char *l = lineat(s, line), *next = l + w;
    std::memset(next, ' ', static_cast<std::size_t>(w));
    std::memcpy(next, l + col, static_cast<std::size_t>(w - col));
    std::memset(l + col, ' ', static_cast<std::size_t>(w - col));
    if (m == line)
        s.edend = static_cast<std::int16_t>((line + 1) * w + s.edend % w - col);
    else
        s.edend = static_cast<std::int16_t>(s.edend + w);
    return true;
}

void eddelete(edstate &s, int line, int col) {
    if (line * s.edcols + col >= s.edend)
        return;
    if (col == 0 && lastnonblank(lineat(s, line), s.edcols) < 0)
        pullup(s, line);
    else
        shiftleft(s, line, col);
}

void edkillline(edstate &s, int line) {
    int m = markline(s);
    if (line < m) {
        pullup(s, line);
    } else if (line == m) {
        char *l = lineat(s, line);
        std::memset(l, ' ', static_cast<std::size_t>(s.edcols));
        l[0] = EDEOT;
        s.edend = static_cast<std::int16_t>(line * s.edcols);
    }
}

int edkey(edstate &s, int key) {
    int act = ED_NONE;
    switch (key) {
    case 8:   // Backspace: the rest of the line closes up over the character
        if (s.edcol > 0) {
            shiftleft(s, s.edline, s.edcol - 1);
            s.edcol--;
            s.edmod = 1;
        }
        break;
    case 9:
        tab(s);
        break;
    case 13:
        if (!s.edins) {
            if (s.edline < markline(s)) {
                s.edline++;
                s.edcol = 0;
            }
        } else if (edsplit(s, s.edline, s.edcol)) {
            s.edline++;
            s.edcol = 0;
            s.edmod = 1;
        } else {
            act = ED_BELL;
        }
        break;
    case 19:
        act = ED_STATUS;
        break;
    case 24:
        act = ED_RUN;
        break;
    case 25:
        edkillline(s, s.edline);
        s.edcol = 0;
        s.edmod = 1;
        break;
    case 27:
        act = ED_QUIT;
        break;
    case EDK_HOME:
        s.edcol = 0;
        break;
    case EDK_UP:
        if (s.edline > 0)
            s.edline--;
        break;
    case EDK_PGUP: {
        int d = smaller(s.edrows, s.edline);
        s.edline = static_cast<std::int16_t>(s.edline - d);
        s.edtop = static_cast<std::int16_t>(s.edtop > d ? s.edtop - d : 0);
        break;
    }
    case EDK_LEFT:
        if (s.edcol > 0)
            s.edcol--;
        break;
    case EDK_RIGHT:
        if (s.edcol < s.edcols - 1)
            s.edcol++;
        break;
    case EDK_END:
        s.edcol = static_cast<std::int16_t>(endcolumn(s));
        break;
    case EDK_DOWN:
        if (s.edline < markline(s))
            s.edline++;
        break;
    case EDK_PGDN: {
        int d = smaller(s.edrows, markline(s) - s.edline);
        s.edline = static_cast<std::int16_t>(s.edline + d);
        s.edtop = static_cast<std::int16_t>(s.edtop + d);
        break;
    }
    case EDK_INS:
        s.edins = !s.edins;
        break;
    case EDK_DEL:
        if (cursorcell(s) < s.edend) {
            eddelete(s, s.edline, s.edcol);
            s.edmod = 1;
        }
        break;
    default:
        if (key >= 1 && key <= 255)
            act = typechar(s, static_cast<char>(key));
        break;
    }
    settle(s);
    return act;
}

int edlines(const edstate &s, edlinefn fn, void *ctx) {
    int w = s.edcols, m = markline(s), n = 0;
    for (int line = 0; line <= m; line++) {
        const char *l = lineat(s, line);
        int len = line < m ? w : s.edend % w;
        while (len > 0 && l[len - 1] == ' ')
            len--;
        if (line == m && len == 0)
            break;
        if (!fn(ctx, l, len))
            return -1;
        n++;
    }
    return n;
}

// ---------------------------------------------------------------------------
// The screen.

int edscrline(int dev, int row, const char *text, int len) {
    if (!iswindow(dev) || !text)
        return SYSERR;
    intmask m;
    int w = devtable[dev].mdev;
    const ttyblk &t = ttytab[w];
    if ((w != 0 && t.state != TTY_INUSE) || row < 0 || row >= t.height)
        return SYSERR;
    int n = smaller(len, t.width);
    int lock = schedlock();
    pc::cell *c = pc::screen() + (t.top + row) * pc::COLS + t.left;
    for (int i = 0; i < n; i++)
        c[i].ch = static_cast<std::uint8_t>(text[i]);
    schedunlock(lock);
    pc::screen_changed();
    return OK;
}

void edruncmd(char *buf, const char *name) {
    char *q = buf;
    *q++ = '\'';
    for (const char *p = name; *p && p - name < EDNAMELEN; p++) {
        if (*p == '\'') {
            std::memcpy(q, "'\"'\"'", 5);   // close, a quoted quote, reopen
            q += 5;
        } else {
            *q++ = *p;
        }
    }
    std::strcpy(q, "' ^>shell2");
}

// ---------------------------------------------------------------------------
// The command.

namespace {

constexpr int LINELEN = IBUFLEN;   // a cooked line never holds more

int openfile(const char *name, const char *mode) {
    return open(getdev("stdio"), name, reinterpret_cast<devarg>(mode));
}

// Every row of the window from the grid; rows past the buffer are blank.
void draw(const edstate &s) {
    int w = s.edcols, lines = edgridsize(w, s.edsize) / w;
    char blank[pc::COLS];
    std::memset(blank, ' ', sizeof blank);
    for (int r = 0; r < s.edrows; r++) {
        int line = s.edtop + r;
        edscrline(s.edout, r, line < lines ? lineat(s, line) : blank, w);
    }
}

void placecursor(const edstate &s) {
    char pos[16];
    sprint(pos, "%d,%d", s.edcol, s.edrow);
    if (control(s.edout, TTYC_GOTO, reinterpret_cast<devarg>(pos)) == SYSERR)
        dprint(STDERR, "pos: could not position cursor at %s\n", pos);
}

// One line typed on STDIN (cooked), without its newline.  Results: its
// length, or -1 at the end of input.
int readline(char *buf) {
    int n = read(STDIN, buf, LINELEN - 1);
    if (n <= 0)
        return -1;
    if (buf[n - 1] == '\n')
        n--;
    buf[n] = 0;
    return n;
}

// Ask for a file name until one can be opened for writing; it becomes the
// editor's file.  Results: OK, or SYSERR when the user gave up (an empty
// line or the end of input).
int askname(edstate &s) {
    char name[LINELEN];
    for (;;) {
        oprint("filename: ");
        int n = readline(name);
        if (n <= 0)
            return SYSERR;
        int dev = n <= EDNAMELEN ? openfile(name, "w") : SYSERR;
        if (dev == SYSERR) {
            dprint(STDERR, "couldn't open %s\n", name);
            continue;
        }
        std::strcpy(s.edname, name);
        s.edfile = static_cast<std::int16_t>(dev);
        return OK;
    }
}

void status(const edstate &s) {
    int dev = getdev("status");
    if (dev != SYSERR)
        dprint(dev, "\n Filename: %s %c [%d:%d] mem %d", s.edname, s.edins ? 'I' : 'A', s.edcol,
               s.edline, s.edsize - s.edend);
}

bool writeline(void *ctx, const char *text, int len) {
    int dev = *static_cast<int *>(ctx);
    return (len == 0 || write(dev, text, len) == len) && write(dev, "\n", 1) == 1;
}

// Write the text to the file name: the old file goes first, since a file
// opened for writing keeps whatever lies past the new end.  Results: OK, or
// SYSERR (reported) when the file cannot be written; the text is kept.
int savefile(edstate &s) {
    if (s.edfile >= 0) {
        close(s.edfile);
        s.edfile = -1;
    }
    control(getdev("namespace"), FILEC_REMOVE, reinterpret_cast<devarg>(s.edname));
    int dev = openfile(s.edname, "w");
    if (dev == SYSERR) {
        dprint(STDERR, "couldn't open %s\n", s.edname);
        return SYSERR;
    }
    int n = edlines(s, writeline, &dev);
    if (close(dev) == SYSERR)
        n = -1;
    if (n < 0) {
        dprint(STDERR, "edit: cannot write %s\n", s.edname);
        return SYSERR;
    }
    int st = getdev("status");
    if (st != SYSERR)
        dprint(st, "wrote %d lines to %s\n", n, s.edname);
    s.edmod = 0;
    return OK;
}

// Save, asking for a name when there is none or the file could not be
// written.  Results: OK, or SYSERR when the user gave up.
int save(edstate &s) {
    for (;;) {
        if (!s.edname[0] && askname(s) != OK)
            return SYSERR;
        if (savefile(s) == OK)
            return OK;
        s.edname[0] = 0;
    }
}

// Back to cooked mode.  Keys still unread were typed for the editor and
// stored raw (an Enter as a bare carriage return), so they are dropped
// rather than left for the next reader.
void cooked() {
    control(STDIN, TTYC_COOKED);
    char junk[LINELEN];
    for (int i = 0; i < IBUFLEN && control(STDIN, TTYC_ICOUNT) > 0; i++)
        read(STDIN, junk, 0);
}

// Control-X: save, then run the file as a shell script with its output and
// errors going to the name shell2.
void saverun(edstate &s) {
    control(s.edout, TTYC_CLEAR);
    cooked();
    if (save(s) == OK) {
        char cmd[EDRUNLEN];
        edruncmd(cmd, s.edname);
        char a0[] = "sh", a1[] = "-c";
        char *args[] = {a0, a1, cmd, nullptr};
        shell(3, args);
    }
    control(STDIN, TTYC_RAW);
    control(s.edout, TTYC_CLEAR);
}

// Esc: back to a cleared, cooked window; a changed text is saved unless
// the answer to the prompt is n.
void leave(edstate &s) {
    control(s.edout, TTYC_CLEAR);
    cooked();
    if (!s.edmod)
        return;
    oprint("save file ? (Y/N): ");
    int k = getc(STDIN);
    if (k >= 0 && k != '\n') {
        char rest[LINELEN];
        read(STDIN, rest, 0);   // the rest of the answer's line
    }
    if (k == 'n' || k == 'N')
        return;
    save(s);
}

// Open the named file, or one whose name is asked for.  Results: OK with
// s.edfile open ("rw": loadable, or "w": a new, empty text), or SYSERR
// when the user gave up.
int openedit(edstate &s, const char *name, bool &loadable) {
    loadable = false;
    if (!name)
        return OK;
    int dev = std::strlen(name) <= EDNAMELEN ? openfile(name, "rw") : SYSERR;
    if (dev != SYSERR) {
        std::strcpy(s.edname, name);
        s.edfile = static_cast<std::int16_t>(dev);
        loadable = true;
        return OK;
    }
    dprint(STDERR, "file %s not found\n", name);
    return askname(s);
}

// Load the open file into the grid and close it.  Results: OK, or SYSERR
// (reported) when it does not fit or cannot be read.
int load(edstate &s) {
    edloader ld;
    int r;
    do {
        int ch = getc(s.edfile);
        r = ch == SYSERR ? SYSERR : edloadch(s, ld, ch);
        if (ch == SYSERR)
            dprint(STDERR, "edit: cannot read %s\n", s.edname);
        else if (r == SYSERR)
            dprint(STDERR, "file %s too large\n", s.edname);
    } while (r == OK);
    close(s.edfile);
    s.edfile = -1;
    return r == EOF ? OK : SYSERR;
}

// A state block from xmalloc.  Its blocks are aligned only as the 16-bit
// fields need (a paragraph plus the 6-byte header), so the state, which
// holds a pointer, goes at the first address inside that suits it.
edstate *newstate() {
    constexpr std::uintptr_t align = alignof(edstate);
    void *block = xmalloc(static_cast<unsigned>(sizeof(edstate) + align));
    if (!block)
        return nullptr;
    auto at = (reinterpret_cast<std::uintptr_t>(block) + align - 1) & ~(align - 1);
    auto *s = new (reinterpret_cast<void *>(at)) edstate{};
    s->edblock = block;
    s->edfile = -1;
    return s;
}

void finish(edstate *s) {
    if (s->edfile >= 0)
        close(s->edfile);
    if (s->edbuf)
        xfree(s->edbuf);
    xfree(s->edblock);
}

}  // namespace

// edit [filename].  Results: OK when the editor ran or was given up,
// SYSERR for a wrong argument count or a memory shortage.
int cmd_edit(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "usage: edit [filename]\n");
        return SYSERR;
    }
    edstate *s = newstate();
    if (!s) {
        dwrite(STDERR, "edit: not enough memory\n");
        return SYSERR;
    }
    int in = getstdio(getpid(), STDIN);
    int out = getstdio(getpid(), STDOUT);
    if (!iswindow(in) || !iswindow(out)) {
        dwrite(STDERR, "STDIN and STDOUT must be TTY devices\n");
        finish(s);
        return OK;
    }
    s->edout = static_cast<std::int16_t>(out);
    const ttyblk &t = ttytab[devtable[out].mdev];
    int rows = t.height, cols = t.width;

    bool loadable;
    if (openedit(*s, argc == 2 ? argv[1] : nullptr, loadable) != OK) {
        finish(s);
        return OK;
    }
    s->edbuf = static_cast<char *>(xmalloc(static_cast<unsigned>(edgridsize(cols, EDSIZE))));
    if (!s->edbuf) {
        dwrite(STDERR, "edit: not enough memory\n");
        finish(s);
        return SYSERR;
    }
    edreset(*s, rows, cols);
    if (loadable && load(*s) != OK) {
        finish(s);
        return OK;
    }

    control(STDIN, TTYC_RAW);
    control(s->edout, TTYC_CLEAR);
    draw(*s);
    for (;;) {
        placecursor(*s);
        int key = getc(STDIN);
        if (key == SYSERR)
            break;   // the window is gone
        if (key == EOF)
            continue;
        int act = edkey(*s, key);
        if (act == ED_QUIT) {
            leave(*s);
            break;
        }
        if (act == ED_BELL)
            putc(STDOUT, 7);
        else if (act == ED_STATUS)
            status(*s);
        else if (act == ED_RUN)
            saverun(*s);
        draw(*s);
    }
    finish(s);
    return OK;
}

}  // namespace vemo
