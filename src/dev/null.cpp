// null.cpp - the null device, and the open every slot device shares.

#include "kernel/io.h"

namespace vemo {

int openslot(devent *dev, const char *, devarg) { return dev->num; }

// The null device: reads nothing, swallows everything.
int nullread(devent *, char *, int) { return 0; }
int nullwrite(devent *, const char *, int count) { return count; }
int nullgetc(devent *) { return EOF; }

}  // namespace vemo
