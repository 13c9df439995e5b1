// devtable.cpp - the device table of the compact system, one row per
// device: the console (no windows), the descriptors, the null device, DOS
// files, the namespace and pipes.
//
// Fields: num, name, refct, init, open, close, read, write, seek, getc,
// putc, cntl, port, ivec, ovec, iint, oint, ioblk, mdev.

#include "devrows.h"
#include "name.h"
#include "tty.h"

namespace vemo {

devent devtable[NDEVS] = {
    // the console (keyboard vector 9, chained)
    {0, "tty", -1, ttyinit, ttyopen, ioskip, ttyread, ttywrite, ioskip, ttygetc, ttyputc, ttycntl,
     0, 0x109, 0, ttyiint, iofail, nullptr, 0},
    // the descriptor allocator and the descriptor pseudo-devices
    {1, "stdio", -1, ioskip, stdallocopen, ioskip, iofail, iofail, iofail, iofail, iofail, iofail,
     0, 0, 0, iofail, iofail, nullptr, 0},
    DESCRIPTOR(2, "stdin", 0), DESCRIPTOR(3, "stdout", 1), DESCRIPTOR(4, "stderr", 2),
    // the null device
    {5, "null", -1, ioskip, openslot, ioskip, nullread, nullwrite, ioskip, nullgetc, ioskip,
     ioskip, 0, 0, 0, iofail, iofail, nullptr, 0},
    DESCRIPTOR(6, "", 3), DESCRIPTOR(7, "", 4), DESCRIPTOR(8, "", 5), DESCRIPTOR(9, "", 6),
    DESCRIPTOR(10, "", 7),
    // DOS files
    {11, "dos", -1, ioskip, dosopen, ioskip, iofail, iofail, iofail, iofail, iofail, doscntl, 0, 0,
     0, iofail, iofail, nullptr, 0},
    DOSFILE(12, 0), DOSFILE(13, 1), DOSFILE(14, 2), DOSFILE(15, 3),
    // the namespace
    {16, "namespace", -1, nsinit, nsopen, ioskip, iofail, iofail, iofail, iofail, iofail, nscntl,
     0, 0, 0, iofail, iofail, nullptr, 0},
    // pipes
    {17, "pipe", -1, ioskip, pipeopen, ioskip, iofail, iofail, iofail, iofail, iofail, ioskip, 0,
     0, 0, iofail, iofail, nullptr, 0},
    PIPE(18, 0), PIPE(19, 1), PIPE(20, 2), PIPE(21, 3),
};

}  // namespace vemo
