// stdio.cpp - per-process descriptor bindings: the descriptor pseudo-devices
// (stdin, stdout, stderr and seven unnamed ones) and the stdio allocator.
//
// An operation on descriptor pseudo-device k is carried out on the device
// bound to slot k of the calling process.

#include "kernel/io.h"

namespace vemo {

std::int16_t stdiodev[NDESC];

namespace {

// The slot of a descriptor pseudo-device, or -1.
int slotof(int dev) {
    if (isbaddev(dev))
        return -1;
    int k = devtable[dev].mdev;
    return (k >= 0 && k < NDESC && stdiodev[k] == dev) ? k : -1;
}

int bound(const devent *d) { return proctable[currentpid].fdesc[d->mdev]; }

}  // namespace

// getstdio: the device bound to pseudo-device dev's slot in process pid.
int getstdio(int pid, int dev) {
    intmask m;
    int k = slotof(dev);
    if (isbadpid(pid) || proctable[pid].state == PR_FREE || k < 0)
        return SYSERR;
    return proctable[pid].fdesc[k];
}

// setstdio: rebind the slot, closing what was bound there.
int setstdio(int pid, int dev, int newdev) {
    intmask m;
    int k = slotof(dev);
    if (isbadpid(pid) || proctable[pid].state == PR_FREE || k < 0)
        return SYSERR;
    int old = proctable[pid].fdesc[k];
    if (old >= 0)
        close(old);
    proctable[pid].fdesc[k] = static_cast<std::int16_t>(isbaddev(newdev) ? -1 : newdev);
    return OK;
}

// fdalloc: bind dev to the caller's first empty slot and return that slot's
// pseudo-device; with no slot free, dev is closed again.
int fdalloc(int dev) {
    if (isbaddev(dev))
        return SYSERR;
    intmask m;
    procent &p = proctable[currentpid];
    for (int k = 0; k < NDESC; k++) {
        if (p.fdesc[k] < 0) {
            p.fdesc[k] = static_cast<std::int16_t>(dev);
            return stdiodev[k];
        }
    }
    close(dev);
    return SYSERR;
}

int stdioinit(devent *d, int flag) {
    if (flag)
        stdiodev[d->mdev] = d->num;
    return OK;
}

// Opening a pseudo-device rebinds its slot: with a name, to that name
// through the namespace; without, to the device already bound (a new
// reference of its own).
int stdioopen(devent *d, const char *name, devarg arg) {
    int target = (name && *name) ? getdev("namespace") : bound(d);
    if (isbaddev(target))
        return SYSERR;
    int r = open(target, name, arg);
    if (r == SYSERR)
        return SYSERR;
    setstdio(currentpid, d->num, r);
    return d->num;
}

int stdioclose(devent *d) {
    procent &p = proctable[currentpid];
    int dev = p.fdesc[d->mdev];
    p.fdesc[d->mdev] = -1;
    if (dev < 0)
        return SYSERR;
    return close(dev);
}

int stdioread(devent *d, char *buf, int count) { return read(bound(d), buf, count); }
int stdiowrite(devent *d, const char *buf, int count) { return write(bound(d), buf, count); }
int stdioseek(devent *d, std::int32_t pos) { return seek(bound(d), pos); }
int stdiogetc(devent *d) { return getc(bound(d)); }
int stdioputc(devent *d, char ch) { return putc(bound(d), ch); }
int stdiocntl(devent *d, int func, devarg a, devarg b) { return control(bound(d), func, a, b); }

// The stdio device: open a name through the namespace and give it a slot.
int stdallocopen(devent *, const char *name, devarg arg) {
    if (!name || !*name)
        return SYSERR;
    int r = open(getdev("namespace"), name, arg);
    if (r == SYSERR)
        return SYSERR;
    return fdalloc(r);
}

}  // namespace vemo
