// tty_in.cpp - console input: the keyboard interrupt, the input process
// *TTYI* with its line discipline, and read and getc.
//
// keyboard interrupt -> ttyiint -> forcesend to *TTYI* -> ttyiproc
//   -> hot keys (focus, monitor dumps, new shell)
//   -> the focused block: raw store, or cbreak/cooked processing with echo
//      into echobuf for the block's output process
//   -> isem counts the bytes readers may take.

#include "kernel/butler.h"
#include "kernel/plugs.h"
#include "tty_local.h"

namespace vemo {

namespace ttydrv {

void setdefaults(ttyblk &t) {
    t.mode = 'C';
    t.echo = 1;
    t.eraseblank = 1;
    t.showctl = 1;
    t.echocrlf = 1;
    t.crtolf = 1;
    t.eraseon = 1;
    t.erasech = CH_BS;
    t.killon = 1;
    t.killch = CH_ESC;
    t.iintr = 1;
    t.iintrc = CTRL_B;
    t.iintpid = -1;
    t.intr2ch = CTRL_C;
    t.eofon = 1;
    t.eofch = CTRL_D;
    t.linelen = 0;
    t.flowon = 1;
    t.held = 0;
    t.stopch = CTRL_S;
    t.startch = CTRL_Q;
    t.outcrlf = 1;
    t.fullch = CH_BEL;
}

int takebyte(ttyblk &t) {
    int ch = static_cast<std::uint8_t>(t.ibuf[t.itail]);
    t.itail = static_cast<std::int16_t>((t.itail + 1) % IBUFLEN);
    t.icnt--;
    return ch;
}

void releaseline(ttyblk &t) {
    if (t.linelen > 0)
        semsignaln(t.isem, t.linelen);
    t.linelen = 0;
}

void dropline(ttyblk &t) {
    t.ihead = static_cast<std::int16_t>(((t.ihead - t.linelen) % IBUFLEN + IBUFLEN) % IBUFLEN);
    t.icnt = static_cast<std::int16_t>(t.icnt - t.linelen);
    t.linelen = 0;
}

}  // namespace ttydrv

using namespace ttydrv;

namespace {

bool same(int ch, char setting) { return ch == static_cast<std::uint8_t>(setting); }

int kbdread() {
    intmask m;
    int lock = schedlock();
    int k = pc::kbd_get();
    schedunlock(lock);
    return k;
}

// Bytes shown as they are; every other byte is shown in caret form when
// showctl is set.
bool plainecho(int ch) {
    return ch == CH_BEL || ch == '\t' || ch == '\n' || ch == '\r' || (ch >= ' ' && ch < 127);
}

bool caretform(const ttyblk &t, int ch) { return t.showctl && !plainecho(ch); }

// The letter after the caret: the control character plus 64 ("^B"), "^?"
// for DEL; bytes above 127 show their low five bits the same way, so the
// pair is always two visible characters.
int caretletter(int ch) { return ch == 127 ? '?' : ((ch & 0x1F) | 0x40); }

// Queue one byte for the output process; a full echo ring loses it and
// asks the output process for a bell instead.
void echoraw(ttyblk &t, int ch) {
    if (t.echocnt >= EBUFLEN) {
        forcesend(t.outpid, 1);
        return;
    }
    t.echobuf[t.echohead] = static_cast<char>(ch);
    t.echohead = static_cast<std::int16_t>((t.echohead + 1) % EBUFLEN);
    t.echocnt++;
    send(t.outpid, 0);
}

void echoch(ttyblk &t, int ch) {
    if (!t.echo)
        return;
    if (caretform(t, ch)) {
        echoraw(t, '^');
        echoraw(t, caretletter(ch));
    } else {
        echoraw(t, ch);
    }
}

void store(ttyblk &t, int ch) {
    t.ibuf[t.ihead] = static_cast<char>(ch);
    t.ihead = static_cast<std::int16_t>((t.ihead + 1) % IBUFLEN);
    t.icnt++;
}

void killline(ttyblk &t) {
    dropline(t);
    echoch(t, '\n');
}

// Rub out the last byte of the pending cooked line.
void erase(ttyblk &t) {
    if (t.linelen <= 0)
        return;
    t.linelen--;
    t.ihead = static_cast<std::int16_t>((t.ihead + IBUFLEN - 1) % IBUFLEN);
    t.icnt--;
    if (!t.echo)
        return;
    int ch = static_cast<std::uint8_t>(t.ibuf[t.ihead]);
    for (int i = caretform(t, ch) ? 2 : 1; i > 0; i--) {
        if (t.eraseblank) {
            echoraw(t, CH_BS);
            echoraw(t, ' ');
        }
        echoraw(t, CH_BS);
    }
}

void full(ttyblk &t) {
    if (t.echo)
        echoraw(t, static_cast<std::uint8_t>(t.fullch));
}

// The build's hot keys (hotkeytab).  Results: true when the key was one
// (consumed).
bool hotkey(int k) {
    if (k < 256)
        return false;
    int scan = k - 256;
    for (int i = 0; i < nhotkeys; i++) {
        const hotkeyent &h = hotkeytab[i];
        if (h.scan != scan)
            continue;
        switch (h.action) {
        case hotaction::focus:
            if (h.arg >= 0 && h.arg < NTTY && ttytab[h.arg].state == TTY_INUSE) {
                curwin = h.arg;
                send(ttytab[h.arg].outpid, 0);
            }
            break;
        case hotaction::monitor:
            send(butlerpid, h.arg);
            break;
        case hotaction::newshell:
            if (buildplugs.newshell) {
                int pid = create(buildplugs.newshell, 4096, 20, "shell", 3, 0, static_cast<char **>(nullptr));
                if (pid != SYSERR)
                    resume(pid);
            }
            break;
        case hotaction::ignore:
            break;
        }
        return true;
    }
    return false;
}

// One key for the focused block, in cooked or cbreak mode.
void cookedkey(ttyblk &t, int ch) {
    if (same(ch, t.iintrc) || same(ch, t.intr2ch)) {
        echoch(t, ch);
        if (t.mode == 'C')
            killline(t);
        if (t.iintr)
            send(t.iintpid, same(ch, t.iintrc) ? TTY_INTR1 : TTY_INTR2);
        ch = 0;
    } else if (t.flowon && same(ch, t.startch)) {
        t.held = 0;
        send(t.outpid, 0);
        return;
    } else if (t.flowon && same(ch, t.stopch)) {
        t.held = 1;
        return;
    }
    if (ch == '\r' && t.crtolf)
        ch = '\n';
    t.held = 0;

    if (t.mode == 'K') {
        if (t.icnt >= IBUFLEN) {
            full(t);
            return;
        }
        store(t, ch);
        if (ch != 0)
            echoch(t, ch);
        semsignal(t.isem);
        return;
    }

    if (t.killon && same(ch, t.killch)) {
        killline(t);
        return;
    }
    if (t.eraseon && same(ch, t.erasech)) {
        erase(t);
        return;
    }
    if (t.icnt >= IBUFLEN) {
        full(t);
        return;
    }
    if (ch == '\n' || ch == '\r' || ch == 0 || (t.eofon && same(ch, t.eofch))) {
        if (ch != 0)
            echoch(t, ch);
        store(t, ch);
        semsignaln(t.isem, t.linelen + 1);
        t.linelen = 0;
        return;
    }
    if (t.icnt >= IBUFLEN - 1) {   // the last slot is kept for the terminator
        full(t);
        return;
    }
    echoch(t, ch);
    store(t, ch);
    t.linelen++;
}

// Whether some window's input count (readable bytes, or minus the readers
// waiting) passes test.
template <class Test>
bool anyinput(Test test) {
    for (const ttyblk &t : ttytab)
        if (t.state != TTY_FREE && !isbadsem(t.isem) && test(semcount(t.isem)))
            return true;
    return false;
}

}  // namespace

// ttywanted: some window has a reader waiting for typed bytes.
bool ttydrv::ttywanted() { return anyinput([](int n) { return n < 0; }); }

// ttyunread: some window holds typed bytes nobody has read yet.
bool ttydrv::ttyunread() { return anyinput([](int n) { return n > 0; }); }

// ttyroom: the free places in the input ring of the block with the focus,
// where typed keys go.
int ttydrv::ttyroom() { return IBUFLEN - ttytab[curwin].icnt; }

// ttyiint: the keyboard interrupt; wakes the input process.
void ttyiint(int) { forcesend(ttytab[0].inpid, 0); }

// ttyiproc: *TTYI*, the only reader of the keyboard.  Never returns.
int ttyiproc() {
    disable();
    for (;;) {
        int k = kbdread();
        if (k < 0) {
            receive();
            continue;
        }
        if (hotkey(k))
            continue;
        ttyblk &t = ttytab[curwin];
        // Keys without a character keep their scan code with bit 7 set.
        int ch = k >= 256 ? ((k & 0xFF) | 0x80) : (k & 0xFF);
        if (t.mode == 'R') {
            if (t.icnt >= IBUFLEN)
                continue;
            store(t, ch);
            semsignal(t.isem);
            continue;
        }
        if (k == 0)
            continue;
        cookedkey(t, ch);
    }
}

// ttyread: up to count bytes; a line at most (a newline or carriage return
// ends the read), EOF for the end-of-file character met first.  count 0
// takes whatever is readable now.  Results: the count, EOF or SYSERR; a
// window closed meanwhile returns what was read.
int ttyread(devent *d, char *buf, int count) {
    intmask m;
    int w = d->mdev;
    ttyblk &t = blkof(d);
    if (!usable(w) || count < 0)
        return SYSERR;
    int avail = semcount(t.isem);
    if (avail < 0)
        avail = 0;
    if (count == 0) {
        if (avail == 0)
            return 0;
        count = avail;
    }
    int n = count < avail ? count : avail;
    int taken = 0;
    if (n > 0) {
        bool stopped = false;
        if (t.eofon && same(static_cast<std::uint8_t>(t.ibuf[t.itail]), t.eofch)) {
            takebyte(t);
            semreset(t.isem, avail - 1);
            return EOF;
        }
        while (taken < n) {
            if (t.eofon && same(static_cast<std::uint8_t>(t.ibuf[t.itail]), t.eofch)) {
                stopped = true;
                break;
            }
            int ch = takebyte(t);
            buf[taken++] = static_cast<char>(ch);
            if (ch == '\n' || ch == '\r') {
                stopped = true;
                break;
            }
        }
        semreset(t.isem, avail - taken);
        if (stopped || taken == count)
            return taken;
    }
    while (taken < count) {
        if (!waitblock(w, t.isem))
            break;
        if (t.eofon && same(static_cast<std::uint8_t>(t.ibuf[t.itail]), t.eofch)) {
            if (taken == 0) {
                takebyte(t);
                return EOF;
            }
            semsignal(t.isem);
            break;
        }
        int ch = takebyte(t);
        buf[taken++] = static_cast<char>(ch);
        if (ch == '\n' || ch == '\r')
            break;
    }
    return taken;
}

// ttygetc: the next byte, waiting for it.  Results: the byte sign-extended,
// EOF for the end-of-file character, SYSERR for a window not in use or
// closed meanwhile.
int ttygetc(devent *d) {
    intmask m;
    int w = d->mdev;
    ttyblk &t = blkof(d);
    if (!usable(w))
        return SYSERR;
    if (!waitblock(w, t.isem))
        return SYSERR;
    int ch = takebyte(t);
    if (t.eofon && same(ch, t.eofch))
        return EOF;
    return sext(ch);
}

}  // namespace vemo
