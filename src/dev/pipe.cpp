// pipe.cpp - pipes: the pipe master and four one-byte pipes.
//
// Call chain: the shell's "a | b" opens "pipe" through the namespace with
// "w" for a's standard output and "ro" for b's standard input; a's putc
// waits on the space semaphore, b's getc on the data semaphore, so every
// byte is one hand-over between the two processes.
//
// End of stream.  The writer is known as the last process that wrote; its
// close signals the data semaphore once more, and a reader that finds that
// extra count with no writer left sees the end.  A pipe whose writer has
// closed stays in use until a reader has taken what it left: the shell
// attaches the reader only after starting the writer, which may well have
// written its last byte and closed by then.  The pipe is released when its
// reader closes it, or when a process other than that writer closes it with
// no reader recorded (the reading side gave up without reading).  Once a
// reader has seen the end, getc and read return EOF at once until the pipe
// is used again.

#include <cstring>

#include "dev/pipe.h"
#include "kernel/io.h"

namespace vemo {

pipent pipetab[NPIPES];

namespace {

pipent &blk(devent *d) { return *static_cast<pipent *>(d->ioblk); }

// Make the pipe free and fresh.  Fields first: the semaphore resets may
// switch to a process they release, which must find the pipe free.
void release(pipent &p) {
    p.state = 0;
    p.wpid = p.rpid = p.lastwriter = -1;
    p.eos = PE_OPEN;
    semreset(p.ssem, 1);
    semreset(p.asem, 0);
}

// Take the next byte for the reader.  Results: OK with the byte in ch, or
// EOF at the end of the stream (also when the pipe is released while the
// reader waits).  Called masked.
int take(pipent &p, char &ch) {
    if (p.eos == PE_SEEN)
        return EOF;
    if (semwait(p.asem) != OK || p.state == 0)
        return EOF;
    if (p.wpid == -1 && semtable[p.asem].count <= 0) {
        p.eos = PE_SEEN;
        return EOF;
    }
    ch = p.data;
    semsignal(p.ssem);
    return OK;
}

// asreader: dev's pipe with the caller recorded as its reader, or null when
// the pipe is free.  The caller masks interrupts.
pipent *asreader(devent *dev) {
    pipent &p = blk(dev);
    if (p.state == 0)
        return nullptr;
    p.rpid = currentpid;
    return &p;
}

}  // namespace

int pipeopen(devent *, const char *, devarg modearg) {
    const char *mode = reinterpret_cast<const char *>(modearg);
    if (!mode)
        return SYSERR;
    intmask m;
    if (std::strcmp(mode, "w") == 0) {
        for (pipent &p : pipetab) {
            if (p.state == 0) {
                p.state = 1;
                p.eos = PE_OPEN;
                p.lastwriter = -1;
                return p.device;
            }
        }
    } else if (std::strcmp(mode, "ro") == 0) {
        for (int i = NPIPES - 1; i >= 0; i--)
            if (pipetab[i].state == 1)
                return pipetab[i].device;
    }
    return SYSERR;
}

int pipewriter(int dev, int pid) {
    intmask m;
    for (pipent &p : pipetab) {
        if (p.device == dev) {
            if (p.state == 0 || isbadpid(pid))
                return SYSERR;
            p.wpid = static_cast<std::int16_t>(pid);
            return OK;
        }
    }
    return SYSERR;
}

int pipinit(devent *dev, int flag) {
    if (!flag)
        return OK;
    pipent &p = pipetab[dev->mdev];
    p.device = dev->num;
    p.state = 0;
    p.wpid = p.rpid = p.lastwriter = -1;
    p.eos = PE_OPEN;
    p.data = 0;
    p.ssem = static_cast<std::int16_t>(semcreate(1));
    p.asem = static_cast<std::int16_t>(semcreate(0));
    dev->ioblk = &p;
    return (p.ssem == SYSERR || p.asem == SYSERR) ? SYSERR : OK;
}

int pipputc(devent *dev, char ch) {
    intmask m;
    pipent &p = blk(dev);
    if (p.state == 0)
        return SYSERR;
    p.wpid = currentpid;
    // A wait ended by the pipe's release finds no pipe to write into.
    if (semwait(p.ssem) != OK || p.state == 0)
        return SYSERR;
    p.data = ch;
    semsignal(p.asem);
    return OK;
}

int pipwrite(devent *dev, const char *buf, int count) {
    if (count < 0)
        return SYSERR;
    for (int i = 0; i < count; i++)
        if (pipputc(dev, buf[i]) == SYSERR)
            return SYSERR;
    return count;
}

// pipgetc: the next byte, 0 to 255, as a file gives it (a sign-extended
// 0xFF or 0xFE would read as SYSERR or EOF and end the stream early); EOF
// at the end; SYSERR on a free pipe.
int pipgetc(devent *dev) {
    intmask m;
    pipent *p = asreader(dev);
    if (!p)
        return SYSERR;
    char ch;
    if (take(*p, ch) == EOF)
        return EOF;
    return static_cast<unsigned char>(ch);
}

// pipread: up to count bytes, ending after a newline; count 0 asks for what
// is waiting.  Every byte value is delivered.  Results: the bytes copied,
// or EOF when the stream ended before any.
int pipread(devent *dev, char *buf, int count) {
    if (count < 0)
        return SYSERR;
    intmask m;
    pipent *p = asreader(dev);
    if (!p)
        return SYSERR;
    if (count == 0) {
        int avail = semcount(p->asem);
        if (avail <= 0)
            return 0;
        count = avail;
    }
    int n = 0;
    while (n < count) {
        char ch;
        if (take(*p, ch) == EOF)
            return n == 0 ? EOF : n;
        buf[n++] = ch;
        if (ch == '\n')
            break;
    }
    return n;
}

int pipclose(devent *dev) {
    intmask m;
    pipent &p = blk(dev);
    if (p.state == 0)
        return OK;
    bool reader = p.rpid != -1 && p.rpid == currentpid;
    bool writer = p.wpid != -1 && p.wpid == currentpid;
    // A writer that wrote nothing is not recorded; its descriptors tell it
    // apart (they are still bound while a dying process closes them).  Its
    // close ends an empty stream, which a reader attached later still sees.
    if (!writer && !reader && p.wpid == -1 && p.eos == PE_OPEN) {
        int me = currentpid, d = dev->num;
        writer = (getstdio(me, STDOUT) == d || getstdio(me, STDERR) == d) && getstdio(me, STDIN) != d;
    }
    if (writer) {
        p.wpid = -1;
        p.lastwriter = currentpid;
        if (p.eos == PE_OPEN)
            p.eos = PE_PENDING;
    }
    if (reader)
        p.rpid = -1;
    bool writerside = p.eos == PE_PENDING && currentpid == p.lastwriter;
    if (p.rpid == -1 && (reader || !writerside))
        release(p);
    else if (writer)
        semsignal(p.asem);   // last, as it may switch to the waiting reader
    return OK;
}

}  // namespace vemo
