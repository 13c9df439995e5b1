// tty_out.cpp - console and window output: the output processes, drawing,
// write and putc, and the screen services as the driver uses them.
//
// write/putc -> obuf, osem counts the free slots -> message 0
//   -> *TTYO* (console: every byte through the teletype)
//   -> *LWOn* (window n: drawn inside the window's rectangle)
// Echo bytes from *TTYI* go the same way through echobuf and come first.

#include <algorithm>
#include <cstring>

#include "tty_local.h"

namespace vemo {

using namespace ttydrv;

void vscroll(int top, int left, int bottom, int right, int lines, int attr) {
    intmask m;
    int lock = schedlock();
    pc::scroll_up(top, left, bottom, right, lines, attr);
    schedunlock(lock);
}

void vcursor(int row, int col) {
    intmask m;
    int lock = schedlock();
    pc::set_cursor(row, col);
    schedunlock(lock);
}

void vteletype(int ch) {
    intmask m;
    int lock = schedlock();
    pc::tty_write(ch);
    schedunlock(lock);
}

namespace {

// The console's cursor is the hardware cursor as the teletype leaves it.
// When something else placed the hardware cursor since (a window, a title,
// the editor), the console takes its own back; text the kernel wrote
// through the teletype (kprint) is simply continued.
void homeconsole(const ttyblk &t) {
    int r, c;
    pc::get_cursor(r, c);
    if (pc::cursor_placed() && (r != t.row || c != t.col))
        pc::set_cursor(t.row, t.col);
}

void drawconsole(ttyblk &t, const char *run, int n) {
    int lock = schedlock();
    homeconsole(t);
    pc::tty_write_run(run, n);
    int r, c;
    pc::get_cursor(r, c);
    t.row = static_cast<std::uint8_t>(r);
    t.col = static_cast<std::uint8_t>(c);
    schedunlock(lock);
}

void follow(const ttyblk &t) { pc::set_cursor(t.top + t.row, t.left + t.col); }

void newline(ttyblk &t) {
    if (t.row + 1 >= t.height)
        pc::scroll_up(t.top, t.left, t.bottom, t.right, 1, t.attr);
    else
        t.row++;
}

void wrap(ttyblk &t) {
    if (t.col >= t.width) {
        t.col = 0;
        newline(t);
    }
}

// A window draws inside its rectangle, scrolling only that.
void drawwindow(ttyblk &t, int ch) {
    int lock = schedlock();
    switch (ch) {
    case CH_BEL:
        pc::tty_write(CH_BEL);
        break;
    case CH_BS:
        if (t.col > 0)
            t.col--;
        follow(t);
        break;
    case '\t':
        t.col = static_cast<std::uint8_t>((t.col + 8) & ~7);
        wrap(t);
        follow(t);
        break;
    case '\n':
        newline(t);
        follow(t);
        break;
    case '\r':
        t.col = 0;
        follow(t);
        break;
    default:
        if (ch >= 32 && ch <= 127) {
            pc::put_char(t.top + t.row, t.left + t.col, ch);
            t.col++;
            wrap(t);
        }
        break;
    }
    schedunlock(lock);
}

// One output slot is free again: one by one while the ring is short, in
// groups of OBATCH while it is at least OBMINSP full, so that a writer
// blocked on a full ring wakes once per group.
void releaseslot(ttyblk &t) {
    int before = t.ocnt--;
    if (before < OBMINSP && t.obatch == 0) {
        semsignal(t.osem);
    } else if (++t.obatch >= OBATCH) {
        t.obatch = 0;
        semsignaln(t.osem, OBATCH);
    }
}

// releaseslot k times, counted rather than looped, the signals given in one
// call at the end (the caller holds the scheduler, so nobody could have run
// in between).  The slots freed while the ring was at least OBMINSP full go
// in groups; below that a group already begun is completed first, and the
// rest go one by one.
void releaseslots(ttyblk &t, int k) {
    int hi = std::clamp(t.ocnt - OBMINSP + 1, 0, k);
    int lo = k - hi;
    int batch = t.obatch + hi;
    int signals = batch / OBATCH * OBATCH;
    batch %= OBATCH;
    if (batch != 0) {
        int fill = std::min(lo, OBATCH - batch);
        batch += fill;
        lo -= fill;
        if (batch == OBATCH) {
            signals += OBATCH;
            batch = 0;
        }
    }
    signals += lo;   // one by one (lo is 0 if a group is still open)
    t.obatch = static_cast<std::int16_t>(batch);
    t.ocnt = static_cast<std::int16_t>(t.ocnt - k);
    if (signals > 0)
        semsignaln(t.osem, signals);
}

}  // namespace

namespace ttydrv {

// outloop: the output process of block w; echo first, then output unless
// held; idle in receive.  Never returns.
int outloop(int w) {
    if (w < 0 || w >= NTTY)
        return SYSERR;
    disable();
    ttyblk &t = ttytab[w];
    bool echonl = false, outnl = false;   // a newline owed after a CR
    for (;;) {
        int ch = -1;
        if (echonl) {
            ch = '\n';
            echonl = false;
        } else if (t.echocnt > 0) {
            ch = static_cast<std::uint8_t>(t.echobuf[t.echotail]);
            t.echotail = static_cast<std::int16_t>((t.echotail + 1) % EBUFLEN);
            t.echocnt--;
            if (ch == '\n' && t.echocrlf) {
                ch = '\r';
                echonl = true;
            }
        } else if (t.held) {
            ch = -1;
        } else if (outnl) {
            ch = '\n';
            outnl = false;
        } else if (t.ocnt > 0) {
            ch = static_cast<std::uint8_t>(t.obuf[t.otail]);
            t.otail = static_cast<std::int16_t>((t.otail + 1) % OBUFLEN);
            releaseslot(t);
            if (ch == '\n' && t.outcrlf) {
                ch = '\r';
                outnl = true;
            }
        }
        if (ch >= 0 && w == 0) {
            // The console takes what else the ring holds with it and draws
            // it as one run (with the scheduler held, nothing can come
            // between them that the byte-by-byte loop would have put first).
            char run[OBUFLEN * 2 + 2];   // every slot once, its newline, a CR LF echo
            int n = 0, taken = 0;
            run[n++] = static_cast<char>(ch);
            int lock = schedlock();
            if (echonl)
                run[n++] = '\n', echonl = false;
            while (t.echocnt == 0 && !t.held) {
                if (outnl) {
                    run[n++] = '\n';
                    outnl = false;
                } else if (t.ocnt > taken) {
                    // The bytes up to the ring's end or the first newline
                    // to be turned into CR LF go in one copy (the slots are
                    // released after the loop).
                    int k = std::min<int>(t.ocnt - taken, OBUFLEN - t.otail);
                    k = std::min(k, static_cast<int>(sizeof run) - n - 1);   // room for a CR LF's LF
                    if (k <= 0)
                        break;
                    const char *from = &t.obuf[t.otail];
                    if (t.outcrlf) {
                        auto *nl = static_cast<const char *>(std::memchr(from, '\n', k));
                        if (nl != nullptr)
                            k = static_cast<int>(nl - from) + 1;
                    }
                    std::memcpy(run + n, from, k);
                    n += k;
                    t.otail = static_cast<std::int16_t>((t.otail + k) % OBUFLEN);
                    taken += k;
                    if (run[n - 1] == '\n' && t.outcrlf) {
                        run[n - 1] = '\r';
                        outnl = true;
                    }
                } else {
                    break;
                }
            }
            releaseslots(t, taken);
            drawconsole(t, run, n);
            schedunlock(lock);
            preemptpoint();   // a writer woken by the freed slots may come first
            continue;
        }
        if (ch >= 0) {
            drawwindow(t, ch);
            continue;
        }
        // Idle: the hardware cursor shows where the focused block types.
        const ttyblk &f = ttytab[curwin];
        if (curwin != 0) {
            vcursor(f.top + f.row, f.left + f.col);
        } else {
            int lock = schedlock();
            homeconsole(f);
            schedunlock(lock);
        }
        if (receive() == 1)
            for (int i = w == 0 ? 3 : 1; i > 0; i--)
                vteletype(CH_BEL);
    }
}

}  // namespace ttydrv

int ttyoproc() { return outloop(0); }
int winoproc(int w) { return outloop(w); }

// ttyputc: one byte into the output ring, waiting for a free slot.
// Results: OK, or SYSERR for a window not in use or closed meanwhile.
int ttyputc(devent *d, char ch) {
    intmask m;
    int w = d->mdev;
    ttyblk &t = blkof(d);
    if (!usable(w))
        return SYSERR;
    if (!waitblock(w, t.osem))
        return SYSERR;
    t.obuf[t.ohead] = ch;
    t.ohead = static_cast<std::int16_t>((t.ohead + 1) % OBUFLEN);
    t.ocnt++;
    if (w == 0)
        isend(t.outpid, 0);
    else
        send(t.outpid, 0);
    return OK;
}

// ttywrite: what fits goes into the ring in one step with a single wake-up
// of the output process; when the ring is full, one byte waits in putc and
// the slots freed meanwhile take the next step.  Results:
// count, or SYSERR for a window not in use or closed meanwhile.
int ttywrite(devent *d, const char *buf, int count) {
    if (count < 0)
        return SYSERR;
    if (count == 0)
        return 0;
    intmask m;
    int w = d->mdev;
    ttyblk &t = blkof(d);
    if (!usable(w))
        return SYSERR;
    // Whatever slots are free are filled in one step; when none are, one
    // byte waits through putc, and by then the output process has freed a
    // group of slots for the next step.
    for (int i = 0; i < count;) {
        int free = semcount(t.osem);
        int n = free >= count - i ? count - i : (free > 0 ? free : 0);
        if (n == 0) {
            if (ttyputc(d, buf[i++]) == SYSERR)
                return SYSERR;
            continue;
        }
        int first = std::min(n, OBUFLEN - t.ohead);   // up to the ring's end, then from its start
        std::memcpy(&t.obuf[t.ohead], buf + i, first);
        std::memcpy(&t.obuf[0], buf + i + first, n - first);
        t.ohead = static_cast<std::int16_t>((t.ohead + n) % OBUFLEN);
        i += n;
        t.ocnt = static_cast<std::int16_t>(t.ocnt + n);
        semreset(t.osem, free - n);
        isend(t.outpid, 0);
    }
    return count;
}

}  // namespace vemo
