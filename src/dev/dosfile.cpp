// dosfile.cpp - DOS files: the dos master device and its four file slots.
//
// Call chain: open(namespace, "a:x.txt", "w") -> nsopen -> dosopen ->
// pc::dos_open / pc::dos_create; then read/getc/write/putc on the slot work
// on its 512-byte buffer, and DOS is called only when the position leaves
// the buffered block.
//
// The buffer always holds the block that contains the position.  Text files
// (no 'b') store a newline as carriage return and newline and read that pair
// back as one newline.

#include <algorithm>
#include <cstring>

#include "dev/file.h"
#include "kernel/io.h"

namespace vemo {

dfblock dftab[NDFILES];

namespace {

dfblock &blk(devent *d) { return *static_cast<dfblock *>(d->ioblk); }

bool cursor_out(const dfblock &f) { return f.cursor >= f.buffer + DFBUFSIZ; }

// The DOS handle to offset at: a seek only when it stands elsewhere (a file
// read straight through needs none).
bool seekto(dfblock &f, std::int32_t at) {
    if (f.hostpos == at)
        return true;
    f.hostpos = pc::dos_lseek(f.handle, at, pc::DOS_SEEK_SET);
    return f.hostpos == at;
}

// Write the buffer back when it holds unwritten bytes: up to the position,
// or the whole block once the position has left it.  Errors of DOS here are
// not reported.
void flush(dfblock &f) {
    if (!f.dirty)
        return;
    std::int32_t n = f.position - f.bufpos;
    if (n >= DFBUFSIZ || n < 0)
        n = DFBUFSIZ;
    int put = seekto(f, f.bufpos) ? pc::dos_write(f.handle, f.buffer, n) : -1;
    f.hostpos = put >= 0 ? f.bufpos + put : -1;
    f.dirty = 0;
}

// Load the block that holds the position.  Bytes past the end of the file
// are zero, so nothing of an earlier block leaks into a gap.
void reload(dfblock &f) {
    f.bufpos = f.position & ~std::int32_t(DFBUFSIZ - 1);
    int got = 0;
    if (f.bufpos < f.size && seekto(f, f.bufpos))
        got = pc::dos_read(f.handle, f.buffer, DFBUFSIZ);
    f.hostpos = got >= 0 ? f.bufpos + got : -1;
    if (got < 0)
        got = 0;
    std::memset(f.buffer + got, 0, static_cast<std::size_t>(DFBUFSIZ - got));
    f.cursor = f.buffer + (f.position - f.bufpos);
    f.dirty = 0;
}

void refill_if_out(dfblock &f) {
    if (cursor_out(f)) {
        flush(f);
        reload(f);
    }
}

// One byte into the buffer, untranslated.
void putbyte(dfblock &f, char ch) {
    refill_if_out(f);
    if (++f.position > f.size)
        f.size = f.position;
    *f.cursor++ = ch;
    f.dirty = 1;
}

// dev's minor number names a file slot that records dev as its device.
bool isslot(int dev) {
    int k = devtable[dev].mdev;
    return k >= 0 && k < NDFILES && dftab[k].device == dev;
}

}  // namespace

bool isdosfile(int dev) { return !isbaddev(dev) && devtable[dev].init == dfinit && isslot(dev); }

int dfmode(const char *mode) {
    if (!mode)
        return SYSERR;
    int bits = 0;
    for (const char *p = mode; *p; p++) {
        int b;
        switch (*p) {
        case 'r': b = FLREAD; break;
        case 'w': b = FLWRITE; break;
        case 'n': b = FLNEW; break;
        case 'o': b = FLOLD; break;
        case 'b': b = FLBINARY; break;
        default: return SYSERR;
        }
        if (bits & b)
            return SYSERR;
        bits |= b;
    }
    if ((bits & FLNEW) && (bits & FLOLD))
        return SYSERR;
    if (!(bits & (FLREAD | FLWRITE)))
        return SYSERR;
    return bits;
}

// dosopen: open (or create) a DOS file and bind it to a free slot.
// Results: the slot's device number or SYSERR.
int dosopen(devent *dev, const char *name, devarg modearg) {
    int mode = dfmode(reinterpret_cast<const char *>(modearg));
    if (mode == SYSERR)
        return SYSERR;
    int lock = schedlock();
    struct unlock {
        int l;
        ~unlock() { schedunlock(l); }
    } guard{lock};
    if (!name || !*name)
        return SYSERR;
    int access = (mode & FLREAD) && (mode & FLWRITE) ? pc::DOS_RDWR
                 : (mode & FLWRITE)                  ? pc::DOS_WRITE
                                                     : pc::DOS_READ;
    int h = pc::dos_open(name, access);
    if (h < 0) {
        if (mode & FLOLD)
            return SYSERR;
        if ((h = pc::dos_create(name)) < 0)
            return SYSERR;
    } else if (mode & FLNEW) {
        pc::dos_close(h);
        return SYSERR;
    }
    std::int32_t size = pc::dos_lseek(h, 0, pc::DOS_SEEK_END);
    if (size < 0) {
        pc::dos_close(h);
        return SYSERR;
    }
    intmask m;
    for (dfblock &f : dftab) {
        if (f.owner != 0)
            continue;
        f.owner = currentpid;
        f.master = dev->num;
        f.handle = static_cast<std::int16_t>(h);
        f.flags = static_cast<std::int16_t>(mode & FLKEPT);
        f.size = size;
        f.position = f.bufpos = 0;
        f.hostpos = size;   // the size was found by a seek to the end
        f.dirty = 0;
        std::strncpy(f.name, name, DFNAMLEN - 1);
        f.name[DFNAMLEN - 1] = 0;
        f.cursor = f.buffer;
        reload(f);
        return f.device;
    }
    pc::dos_close(h);
    return SYSERR;
}

// doscntl: the file control functions on names.
int doscntl(devent *, int func, devarg first, devarg second) {
    const char *name = reinterpret_cast<const char *>(first);
    if (!name)
        return SYSERR;
    auto okor = [](int r) { return r >= 0 ? OK : r; };
    switch (func) {
    case FILEC_REMOVE:
        return pc::dos_delete(name) >= 0 ? OK : SYSERR;
    case FILEC_RENAME:
        if (!second)
            return SYSERR;
        return pc::dos_rename(name, reinterpret_cast<const char *>(second)) >= 0 ? OK : SYSERR;
    case FILEC_MKDIR:
        return okor(pc::dos_mkdir(name));
    case FILEC_RMDIR:
        return okor(pc::dos_rmdir(name));
    case FILEC_MKPATH: {
        // Every directory on the way to the file, outermost first.
        char dir[DFNAMLEN];
        int r = OK;
        for (const char *s = name + (*name ? 1 : 0); (s = std::strchr(s, '/')); s++) {
            std::size_t n = static_cast<std::size_t>(s - name);
            if (n >= sizeof dir)
                return SYSERR;
            std::memcpy(dir, name, n);
            dir[n] = 0;
            r = okor(pc::dos_mkdir(dir));
        }
        return r;
    }
    case FILEC_RMPATH: {
        // Every directory on the way to the file, innermost first, until
        // one will not go.
        char dir[DFNAMLEN];
        std::strncpy(dir, name, DFNAMLEN - 1);
        dir[DFNAMLEN - 1] = 0;
        for (char *s; (s = std::strrchr(dir, '/')) && s != dir;) {
            *s = 0;
            if (pc::dos_rmdir(dir) < 0)
                break;
        }
        return OK;
    }
    default:
        return SYSERR;
    }
}

// dfinit: with flag 1 the slot is free and its block is the entry's; with
// flag 0 (shutdown) a file still open is written back and closed, so a
// halt loses nothing that was written.
int dfinit(devent *dev, int flag) {
    dfblock &f = dftab[dev->mdev];
    if (flag) {
        f.device = dev->num;
        f.owner = 0;
        dev->ioblk = &f;
    } else if (f.owner != 0) {
        dfclose(dev);
    }
    return OK;
}

int dfclose(devent *dev) {
    intmask m;
    dfblock &f = blk(dev);
    if (f.owner == 0)
        return SYSERR;
    if (f.flags & FLWRITE)
        flush(f);
    pc::dos_close(f.handle);
    f.owner = 0;
    return OK;
}

int dfgetc(devent *dev) {
    intmask m;
    dfblock &f = blk(dev);
    if (f.owner == 0 || !(f.flags & FLREAD))
        return SYSERR;
    if (f.position >= f.size)
        return EOF;
    refill_if_out(f);
    unsigned char ch = static_cast<unsigned char>(*f.cursor++);
    f.position++;
    if (ch == '\r' && !(f.flags & FLBINARY) && f.position < f.size) {
        refill_if_out(f);
        if (*f.cursor == '\n') {
            f.cursor++;
            f.position++;
            ch = '\n';
        }
    }
    return ch;
}

// dfread: what getc would give count times, copied a stretch of the buffer
// at a time; only a carriage return (text mode) goes through getc.
int dfread(devent *dev, char *buf, int count) {
    if (count <= 0)
        return count < 0 ? SYSERR : 0;
    intmask m;
    dfblock &f = blk(dev);
    if (f.owner == 0 || !(f.flags & FLREAD))
        return SYSERR;
    int n = 0;
    while (n < count && f.position < f.size) {
        refill_if_out(f);
        std::int32_t left = count - n;
        left = std::min(left, f.size - f.position);
        left = std::min(left, static_cast<std::int32_t>(f.buffer + DFBUFSIZ - f.cursor));
        if (!(f.flags & FLBINARY)) {
            auto *cr = static_cast<char *>(std::memchr(f.cursor, '\r', static_cast<std::size_t>(left)));
            if (cr == f.cursor) {
                buf[n++] = static_cast<char>(dfgetc(dev));
                continue;
            }
            if (cr != nullptr)
                left = static_cast<std::int32_t>(cr - f.cursor);
        }
        std::memcpy(buf + n, f.cursor, static_cast<std::size_t>(left));
        f.cursor += left;
        f.position += left;
        n += left;
    }
    return n == 0 ? EOF : n;
}

int dfputc(devent *dev, char ch) {
    intmask m;
    dfblock &f = blk(dev);
    if (f.owner == 0 || !(f.flags & FLWRITE))
        return SYSERR;
    if (ch == '\n' && !(f.flags & FLBINARY))
        putbyte(f, '\r');
    putbyte(f, ch);
    return OK;
}

int dfwrite(devent *dev, const char *buf, int count) {
    if (count < 0)
        return SYSERR;
    for (int i = 0; i < count; i++)
        if (dfputc(dev, buf[i]) == SYSERR)
            return SYSERR;
    return count;
}

int dfseek(devent *dev, std::int32_t pos) {
    intmask m;
    dfblock &f = blk(dev);
    if (f.owner == 0 || pos < 0)
        return SYSERR;
    if (f.flags & FLWRITE)
        flush(f);
    else if (pos > f.size)
        return SYSERR;
    f.position = pos;
    reload(f);
    return OK;
}

void dossetdta(pc::dosfind *rec) { pc::dos_setdta(rec); }

int dosfindfirst(const char *pattern, int attrmask) {
    int r = pc::dos_findfirst(pattern, attrmask);
    return r >= 0 ? OK : r;
}

int dosfindnext() {
    int r = pc::dos_findnext();
    return r >= 0 ? OK : r;
}

}  // namespace vemo
