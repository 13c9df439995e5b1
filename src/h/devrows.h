// devrows.h - the rows of the device table that every build's table
// repeats for each slot of a family (fields as in devent: num, name, refct,
// init, open, close, read, write, seek, getc, putc, cntl, port, ivec, ovec,
// iint, oint, ioblk, mdev).
#pragma once

#include "file.h"
#include "io.h"
#include "pipe.h"

// A DOS file slot (mdev: the slot), free until a dos open takes it.
#define DOSFILE(n, md)                                                                             \
    {n, "", 0, dfinit, openslot, dfclose, dfread, dfwrite, dfseek, dfgetc, dfputc, iofail, 0, 0, 0, \
     iofail, iofail, nullptr, md}
// A pipe slot (mdev: the pipe).
#define PIPE(n, md)                                                                                \
    {n, "", -1, pipinit, openslot, pipclose, pipread, pipwrite, iofail, pipgetc, pipputc, ioskip, 0, \
     0, 0, iofail, iofail, nullptr, md}
// A descriptor pseudo-device (mdev: the descriptor slot it stands for).
#define DESCRIPTOR(n, nm, md)                                                                      \
    {n, nm, -1, stdioinit, stdioopen, stdioclose, stdioread, stdiowrite, stdioseek, stdiogetc,    \
     stdioputc, stdiocntl, 0, 0, 0, iofail, iofail, nullptr, md}
