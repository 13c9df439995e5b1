// rlogin.cpp - the remote-login client: the connection start, the
// window-size record, urgent data, and the small VT100 set drawn in the
// caller's window.
//
// The command itself reads the connection and draws; kbdread copies the
// keyboard to the connection until rlogin kills it.  The output filter is
// written against a byte source and a screen so that it can be tested and
// fuzzed without a connection.

#include <cstring>

#include "apps_local.h"
#include "dev/print.h"
#include "dev/tty.h"
#include "devices.h"
#include "kernel/kernel.h"
#include "net/dns.h"
#include "net/ip.h"
#include "net/netcmds.h"
#include "net/tcp.h"

namespace vemo {

namespace {

constexpr char ESC = 27;
constexpr int RLPORT = 513;
constexpr int RLLOCALPORT = 1023;
constexpr int RLBUF = 128;
constexpr int URGLEN = 256;
constexpr unsigned char WINREQ = 0x80;

bool isdigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

// No state is kept between calls to next(): each byte of a sequence is fetched where it is needed,
// and an end of input there returns at once and drops the unfinished sequence. Each branch must
// consume exactly its own bytes, or the rest of the sequence appears as text.
void rlfilter(rlsource &in, rlscreen &out) {
    for (;;) {
        int c = in.next();
        if (c < 0)
            return;
        if (c != ESC) {
            out.putc(static_cast<char>(c));
            continue;
        }
        if ((c = in.next()) < 0)
            return;
        if (c == '=' || c == '>')
            continue;
        if (c != '[') {
            out.putc(static_cast<char>(c));
            continue;
        }
        if ((c = in.next()) < 0)
            return;
        if (isdigit(c)) {
            int d = c - '0';
            int x = in.next();
            if (x < 0)
                return;
            if (x == 'J') {
                out.clear();
                continue;
            }
            if (x == 'm') {
                out.color("wht/blk");
                continue;
            }
            // Positions count from 1, gotoxy from 0. ESC[12;40H gives d=1 and x='2', so row is 11;
            // the next read drops the semicolon, a and b make colv 40, and the call is gotoxy(39,
            // 11). In ESC[5;7H x is already the semicolon, so no further byte is read for it.
            int row = (isdigit(x) ? d * 10 + (x - '0') : d) - 1;
            if (x != ';' && in.next() < 0)
                return;
            int a = in.next();
            if (a < 0)
                return;
            int b = in.next();
            if (b < 0)
                return;
            int colv = isdigit(a) ? a - '0' : 0;
            if (isdigit(b))
                colv = colv * 10 + (b - '0');
            int last = b;
            // After a one-digit column b is already the closing H, and reading on would swallow
            // the first byte of the text that follows. After two digits the closing byte is still
            // to come.
            if (b != 'H' && (last = in.next()) < 0)
                return;
            if (last == 'r') {
                for (int i = 0; i < 7; i++)
                    if (in.next() < 0)
                        return;
                continue;
            }
            out.gotoxy(colv - 1, row);
            continue;
        }
        switch (c) {
        case '?':
            if (in.next() < 0 || in.next() < 0)
                return;
            break;
        case ';':
            out.gotoxy(0, 0);
            if (in.next() < 0)
                return;
            break;
        case 'A':
            // The move starts from the screen's own cursor. From row 0 it asks for row -1, which
            // winscreen ignores.
            out.gotoxy(out.col(), out.row() - 1);
            break;
        case 'C':
            out.gotoxy(out.col() + 1, out.row());
            break;
        case 'H':
            out.gotoxy(0, 0);
            break;
        case 'J':
            out.eos();
            break;
        case 'K':
            out.eol();
            break;
        case 'm':
            out.color("wht/red");
            break;
        default:
            out.putc(static_cast<char>(c));
        }
    }
}

namespace {

// The STDOUT window of the calling process.
struct winscreen final : rlscreen {
    int dev;
    explicit winscreen(int d) : dev(d) {}
    ttyblk &blk() { return ttytab[devtable[dev].mdev]; }
    // The window's output process draws written bytes later, while a
    // control acts at once: a control waits until the bytes before it are
    // drawn (bounded, so a held window cannot stop the session).
    void drain() {
        for (int i = 0; i < 100 && blk().ocnt > 0; i++)
            sleepticks(1);
        resched();
    }
    // Without the vemo:: prefix the name would find this one-argument member and the call would
    // not compile.
    void putc(char c) override { vemo::putc(STDOUT, c); }
    void clear() override {
        drain();
        control(STDOUT, TTYC_CLEAR);
    }
    void color(const char *a) override {
        drain();
        control(STDOUT, TTYC_COLOR, reinterpret_cast<devarg>(a));
    }
    void gotoxy(int col, int row) override {
        if (col < 0 || row < 0)
            return;   // outside the text area: the cursor stays
        drain();
        // Two ten-digit numbers, the comma and the closing zero take 22 bytes, so pos has room.
        char pos[24];
        sprint(pos, "%d,%d", col, row);
        control(STDOUT, TTYC_GOTO, reinterpret_cast<devarg>(pos));
    }
    void eol() override {
        drain();
        control(STDOUT, TTYC_EOL);
    }
    void eos() override {
        drain();
        control(STDOUT, TTYC_EOL);
        // m lives to the end of the function, so the cursor row is tested and used under the same
        // mask. On the last row, say row 24 of height 25, nothing lies below and the scroll is
        // skipped.
        intmask m;
        ttyblk &t = blk();
        if (t.row + 1 < t.height)
            vscroll(t.top + t.row + 1, t.left, t.bottom, t.right, 0, t.attr);
    }
    int col() override {
        // The stored column lags behind bytes still queued, so a relative move computed without
        // this wait would start from an old position.
        drain();
        return blk().col;
    }
    int row() override {
        drain();
        return blk().row;
    }
};

// The connection as a byte source: rlread with the urgent-data handling.
struct rlconn final : rlsource {
    int conn;
    const char *winrec;
    char urg[URGLEN];
    int nurg = 0, nexturg = 0;
    bool consuming = false;
    bool winwanted = false;   // a request seen in the batch being consumed
    char buf[RLBUF];
    int have = 0, pos = 0;

    rlconn(int c, const char *w) : conn(c), winrec(w) {}

    void sendwinrec() { write(conn, winrec, 12); }
    void reset() { nurg = nexturg = 0, consuming = winwanted = false; }

    // rlread: up to len bytes into out, 0 at the end of the connection.
    // However many window-size requests (0x80) one urgent batch holds, the
    // record goes once, when the batch is used up: a peer that fills a
    // batch with requests gets 12 bytes back, not 12 for each (and cannot
    // hold this side in writes to a connection it never reads).
    int rlread(char *out, int len) {
        for (;;) {
            while (consuming) {
                unsigned char u = static_cast<unsigned char>(urg[nexturg++]);
                if (u == WINREQ)
                    winwanted = true;
                if (nexturg >= nurg) {
                    if (winwanted)
                        sendwinrec();
                    reset();
                    break;
                }
                if (u == WINREQ)
                    continue;
                out[0] = static_cast<char>(u);
                return 1;
            }
            int n = read(conn, out, len);
            if (n > 0)
                return n;
            if (n == TE_URGENT) {
                int k = read(conn, urg, URGLEN);
                if (k > 0) {
                    nurg = k;
                    nexturg = 0;
                    consuming = true;
                }
                continue;
            }
            if (n == TE_NORMAL)
                continue;
            return 0;
        }
    }
    int next() override {
        if (pos >= have) {
            have = rlread(buf, 1);
            pos = 0;
            if (have <= 0)
                return -1;
        }
        return static_cast<unsigned char>(buf[pos++]);
    }
};

// Has no way out of its loop, so it cannot undo its own keyboard settings; cmd_rlogin does that
// and then kills it.
int kbdread(int conn, int escape) {
    if (!escape) {
        control(STDIN, TTYC_RAW);
        control(STDIN, TTYC_ECHOOFF);
    }
    for (;;) {
        int c = getc(STDIN);
        if (c < 0) {
            sleepticks(10);   // no keyboard: wait for rlogin to end this process
            continue;
        }
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            putc(conn, static_cast<char>(b));
            continue;
        }
        char key = 0;
        switch (b) {
        case 0xC8: key = 'A'; break;
        case 0xD0: key = 'B'; break;
        case 0xCD: key = 'C'; break;
        case 0xCB: key = 'D'; break;
        // This continue belongs to the for loop: a high code without a mapping is dropped. The
        // four mapped ones go out as three bytes, 0xC8 as ESC O A.
        default: continue;
        }
        char seq[3] = {ESC, 'O', key};
        write(conn, seq, 3);
    }
}

}  // namespace

int cmd_rlogin(int argc, char **argv) {
    char *buf = getblk(RLBUF);
    if (!buf) {
        dwrite(STDERR, "rlogin: not enough memory\n");
        return SYSERR;
    }
    // Frees the block on every return below, so no error path needs its own freeblk.
    struct freer {
        char *b;
        ~freer() { freeblk(b, RLBUF); }
    } f{buf};
    if (argc < 3) {
        dwrite(STDERR, "usage: rlogin host user [-e]\n");
        return SYSERR;
    }
    int escape = argc == 4 ? 1 : 0;
    int in = getstdio(getpid(), STDIN), outdev = getstdio(getpid(), STDOUT);
    // The ttytab lookups below and in winscreen use the device's mdev as an index, which makes
    // sense for a window only.
    if (!iswindow(in) || !iswindow(outdev)) {
        dwrite(STDERR, "STDIN and STDOUT must be TTY devices\n");
        return SYSERR;
    }
    const ttyblk &t = ttytab[devtable[outdev].mdev];
    // The last four bytes stay zero. The record must outlive rc, which keeps just a pointer to it.
    char winrec[12] = {'\xff', '\xff', 's', 's'};
    put16(winrec + 4, t.height > 255 ? 255 : static_cast<unsigned>(t.height));
    put16(winrec + 6, t.width > 255 ? 255 : static_cast<unsigned>(t.width));
    ipaddr a;
    if (name2addr(a, argv[1]) == SYSERR) {
        dwrite(STDERR, "rlogin: unknown host\n");
        return SYSERR;
    }
    dprint(STDOUT, "[%s", argv[1]);
    char spec[32], dotted[16];
    ipfmt(dotted, a);
    sprint(spec, "%s:%d", dotted, RLPORT);
    // Remote-login servers traditionally accept clients only from reserved ports, those below
    // 1024, so an automatic local port would not do.
    int conn = open(TCPMASTER, spec, RLLOCALPORT);
    if (conn < 0) {
        // Codes -1 to -6 pick their own text; anything lower, such as -9, falls back to entry 1
        // and stays inside the table.
        int i = -conn < 7 ? -conn : 1;
        dprint(STDERR, "\nopen: %s\n", tcperrors[i]);
        return SYSERR;
    }
    dwrite(STDOUT, "]\n");
    if (control(conn, TCPC_SOPT, TF_BUFFER) == SYSERR)
        dwrite(STDERR, "TCPC_SOPT failed\n");
    int pid = create(kbdread, 4096, 20, "kbdread", 2, conn, escape);
    if (pid == SYSERR) {
        dwrite(STDERR, "rlogin: create kbdread returned SYSERR\n");
        close(conn);
        return SYSERR;
    }
    resume(pid);
    // The connection start: a zero, the local and the remote user, the
    // terminal type, each with its zero.
    char *p = buf;
    *p++ = '\0';
    int ulen = static_cast<int>(std::strlen(argv[2]));
    // The cap keeps the start record within buf: 1 + 2 * 41 + 11 = 94 of RLBUF's 128 bytes.
    if (ulen > 40)
        ulen = 40;
    for (int k = 0; k < 2; k++) {
        std::memcpy(p, argv[2], ulen);
        p += ulen;
        *p++ = '\0';
    }
    std::strcpy(p, "vt100/2400");
    p += 11;
    write(conn, buf, static_cast<int>(p - buf));
    rlconn rc(conn, winrec);
    winscreen scr(outdev);
    // The server answers the start record with one byte before its output. It is taken here,
    // whatever its value, so that it is not drawn.
    if (rc.next() >= 0)
        rlfilter(rc, scr);
    close(conn);
    if (!escape) {
        control(STDIN, TTYC_COOKED);
        control(STDIN, TTYC_ECHOON);
    }
    kill(pid);
    return OK;
}

}  // namespace vemo
