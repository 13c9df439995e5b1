// devcall.cpp - the device switch: the device-independent calls, which reach
// each driver through its row of the device table.
//
// open and close run with interrupts masked around the reference-count test
// and the driver call, so the test, the driver's work and the count update
// are one step.  The other calls leave masking to the driver.

#include <cstring>

#include "kernel/io.h"

namespace vemo {

// open: a counted device already open is shared by an open without a name;
// otherwise the driver opens it and the device it returns gains a reference.
int open(int dev, const char *name, devarg arg) {
    if (isbaddev(dev))
        return SYSERR;
    intmask m;
    devent &d = devtable[dev];
    int r;
    if (d.refct > 0)
        r = (!name || !*name) ? d.num : SYSERR;
    else
        r = d.open(&d, name, arg);
    if (!isbaddev(r) && devtable[r].refct >= 0)
        devtable[r].refct++;
    return r;
}

// close: the driver's close runs only when the last reference goes, or for a
// device that is not counted.
int close(int dev) {
    if (isbaddev(dev))
        return SYSERR;
    intmask m;
    devent &d = devtable[dev];
    if (d.refct > 0) {
        if (d.refct-- > 1)
            return OK;
    }
    return d.close(&d);
}

int read(int dev, char *buf, int count) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].read(&devtable[dev], buf, count);
}

int write(int dev, const char *buf, int count) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].write(&devtable[dev], buf, count);
}

int getc(int dev) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].getc(&devtable[dev]);
}

int putc(int dev, char ch) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].putc(&devtable[dev], ch);
}

int seek(int dev, std::int32_t pos) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].seek(&devtable[dev], pos);
}

int control(int dev, int func, devarg first, devarg second) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].cntl(&devtable[dev], func, first, second);
}

int init(int dev, int flag) {
    if (isbaddev(dev))
        return SYSERR;
    return devtable[dev].init(&devtable[dev], flag);
}

// opendirect: the driver's open with no reference counting.
int opendirect(int dev, const char *name, devarg arg) {
    if (isbaddev(dev))
        return SYSERR;
    intmask m;
    return devtable[dev].open(&devtable[dev], name, arg);
}

// getdev: the first entry, in table order, whose name is exactly name.
int getdev(const char *name) {
    if (!name)
        return SYSERR;
    for (int i = 0; i < NDEVS; i++)
        if (std::strncmp(devtable[i].name, name, DEVNAMELEN) == 0 &&
            std::strlen(name) < DEVNAMELEN)
            return i;
    return SYSERR;
}

}  // namespace vemo
