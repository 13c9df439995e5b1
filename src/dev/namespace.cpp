// namespace.cpp - the namespace device and its table.
//
// Call chain: open(namespace, name, mode) -> nsopen -> fullmap -> nsmap
// (masked, once per step) -> opendirect(device found, mapped name, mode).
//
// Mapping is by textual prefix in table order: the first entry whose prefix
// starts the name wins (not the longest), its replacement takes the
// prefix's place, and an entry that leads to the namespace device itself
// has the result mapped again.

#include <cstring>

#include "dev/file.h"
#include "dev/name.h"
#include "kernel/io.h"

namespace vemo {

nsent nstable[NNAMES];
std::int16_t nnames = 0;

namespace {

const char *orempty(const char *s) { return s ? s : ""; }

// The entry with exactly this prefix, or -1.  Called masked.
int findprefix(const char *prefix) {
    for (int i = 0; i < nnames; i++)
        if (std::strcmp(nstable[i].prefix, prefix) == 0)
            return i;
    return -1;
}

// fullmap: map name into buf (NAMLEN bytes) until the result no longer
// leads to the namespace device.  Results: the final device or SYSERR.
int fullmap(char *buf, const char *name) {
    int ns = getdev("namespace");
    int dev = nsmap(buf, name);
    for (int n = 0; dev == ns && dev != SYSERR; n++) {
        if (n == NSMAXREMAP) {
            buf[0] = 0;
            return SYSERR;
        }
        dev = nsmap(buf, buf);
    }
    return dev;
}

// A mapping work buffer owned by the caller; null when there is no memory.
char *mapbuf() { return static_cast<char *>(xmalloc(NAMLEN)); }

}  // namespace

int nsmount(const char *prefix, int dev, const char *replacement, int remote) {
    prefix = orempty(prefix);
    replacement = orempty(replacement);
    if (std::strlen(prefix) >= NAMPLEN || std::strlen(replacement) >= NAMPLEN)
        return SYSERR;
    intmask m;
    int i = findprefix(prefix);
    if (i < 0) {
        if (nnames >= NNAMES)
            return SYSERR;
        // Just before the last entry, so the catch-all stays last.
        i = nnames > 0 ? nnames - 1 : 0;
        std::memmove(&nstable[i + 1], &nstable[i], sizeof(nsent) * static_cast<unsigned>(nnames - i));
        nnames++;
        std::strcpy(nstable[i].prefix, prefix);
    } else if (nstable[i].remote == 1) {
        return SYSERR;
    }
    nsent &e = nstable[i];
    std::strcpy(e.replacement, replacement);
    e.dev = static_cast<std::int16_t>(dev);
    e.remote = static_cast<std::int16_t>(remote);
    return OK;
}

int nsunmount(const char *prefix) {
    prefix = orempty(prefix);
    if (std::strlen(prefix) >= NAMPLEN)
        return SYSERR;
    intmask m;
    int i = findprefix(prefix);
    if (i < 0)
        return SYSERR;
    if (nstable[i].remote == 1 && close(nstable[i].dev) == SYSERR)
        return SYSERR;
    std::memmove(&nstable[i], &nstable[i + 1], sizeof(nsent) * static_cast<unsigned>(nnames - i - 1));
    nnames--;
    return OK;
}

int nsmap(char *out, const char *name) {
    name = orempty(name);
    intmask m;
    for (int i = 0; i < nnames; i++) {
        const nsent &e = nstable[i];
        std::size_t n = std::strlen(e.prefix);
        if (std::strncmp(name, e.prefix, n) != 0)
            continue;
        std::size_t r = std::strlen(e.replacement), rest = std::strlen(name + n);
        if (r + rest >= NAMLEN)
            break;
        // out may be name itself: move the rest first, then the replacement.
        std::memmove(out + r, name + n, rest + 1);
        std::memcpy(out, e.replacement, r);
        return e.dev;
    }
    out[0] = 0;
    return SYSERR;
}

int namedev(const char *name) {
    char *buf = mapbuf();
    if (!buf)
        return SYSERR;
    int dev = fullmap(buf, name);
    xfree(buf);
    return dev;
}

// nsinit: the default table.  "" goes in first so that every later mount,
// inserted before the last entry, leaves it last.
int nsinit(devent *dev, int flag) {
    if (!flag)
        return OK;
    intmask m;
    nnames = 0;
    int dos = getdev("dos");
    nsmount("", dos, "", 0);
    nsmount("/dev/", dev->num, "", 0);
    nsmount("tty", dev->num, "", 0);
    nsmount("console", getdev("tty"), "", 0);
    nsmount("null", getdev("null"), "", 0);
    nsmount("pipe", getdev("pipe"), "", 0);
    static constexpr const char *drives[] = {"a:", "b:", "c:", "d:", "e:"};
    for (const char *d : drives)
        nsmount(d, dos, d, 0);
    return OK;
}

// nsopen: open whatever the name maps to, on that device, with the mapped
// name; the caller's open counts the reference of the device returned.
int nsopen(devent *, const char *name, devarg mode) {
    char *buf = mapbuf();
    if (!buf)
        return SYSERR;
    int dev = fullmap(buf, name);
    int r = dev == SYSERR ? SYSERR : opendirect(dev, buf, mode);
    xfree(buf);
    return r;
}

// nscntl: map the name argument and pass the call on to the device found.
// A rename maps both names, which must lead to the same device.
int nscntl(devent *, int func, devarg name, devarg second) {
    char *buf = mapbuf();
    if (!buf)
        return SYSERR;
    int r = SYSERR;
    int dev = fullmap(buf, reinterpret_cast<const char *>(name));
    if (dev != SYSERR && func == FILEC_RENAME) {
        char *buf2 = mapbuf();
        if (buf2) {
            if (fullmap(buf2, reinterpret_cast<const char *>(second)) == dev)
                r = control(dev, func, reinterpret_cast<devarg>(buf), reinterpret_cast<devarg>(buf2));
            xfree(buf2);
        }
    } else if (dev != SYSERR) {
        r = control(dev, func, reinterpret_cast<devarg>(buf), second);
    }
    xfree(buf);
    return r;
}

}  // namespace vemo
