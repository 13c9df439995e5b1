// devtable.cpp - the device table of the compact system, one row per
// device: the console (no windows), the descriptors, the null device, DOS
// files, the namespace and pipes.  Each row names what differs from a
// failing entry (devent in io.h); the slot families come from devrows.h.

#include "dev/devrows.h"
#include "dev/name.h"
#include "dev/tty.h"

namespace vemo {

namespace {

constexpr devtable_t rows = {{
    // the console (keyboard vector 9, chained)
    {.num = 0, .name = "tty", .refct = -1, .init = ttyinit, .open = ttyopen, .close = ioskip,
     .read = ttyread, .write = ttywrite, .seek = ioskip, .getc = ttygetc, .putc = ttyputc,
     .cntl = ttycntl, .ivec = 0x109, .iint = ttyiint},
    // the descriptor allocator and the descriptor pseudo-devices
    {.num = 1, .name = "stdio", .refct = -1, .init = ioskip, .open = stdallocopen,
     .close = ioskip},
    descriptor(2, "stdin", 0), descriptor(3, "stdout", 1), descriptor(4, "stderr", 2),
    // the null device
    {.num = 5, .name = "null", .refct = -1, .init = ioskip, .open = openslot, .close = ioskip,
     .read = nullread, .write = nullwrite, .seek = ioskip, .getc = nullgetc, .putc = ioskip,
     .cntl = ioskip},
    descriptor(6, "", 3), descriptor(7, "", 4), descriptor(8, "", 5), descriptor(9, "", 6),
    descriptor(10, "", 7),
    // DOS files
    {.num = 11, .name = "dos", .refct = -1, .init = ioskip, .open = dosopen, .close = ioskip,
     .cntl = doscntl},
    dosfile(12, 0), dosfile(13, 1), dosfile(14, 2), dosfile(15, 3),
    // the namespace
    {.num = 16, .name = "namespace", .refct = -1, .init = nsinit, .open = nsopen,
     .close = ioskip, .cntl = nscntl},
    // pipes
    {.num = 17, .name = "pipe", .refct = -1, .init = ioskip, .open = pipeopen, .close = ioskip,
     .cntl = ioskip},
    pipeslot(18, 0), pipeslot(19, 1), pipeslot(20, 2), pipeslot(21, 3),
}};
[[maybe_unused]] constexpr rowcheck<badrow(rows)> rowsok{};

}  // namespace

constinit devtable_t devtable = rows;

}  // namespace vemo
