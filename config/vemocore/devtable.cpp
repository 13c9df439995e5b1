// devtable.cpp - the device table of the compact system, one row per
// device: the console (no windows), the descriptors, the null device, DOS
// files, the namespace and pipes.  Each row names what differs from a
// failing entry (devent in io.h); the slot families come from devrows.h.

#include "dev/devrows.h"
#include "dev/name.h"
#include "dev/tty.h"
#include "devices.h"

namespace vemo {

namespace {

constexpr devtable_t rows = {{
    // the console (keyboard vector 9, chained)
    {.num = CONSOLE, .name = "tty", .refct = -1, .init = ttyinit, .open = ttyopen,
     .close = ioskip, .read = ttyread, .write = ttywrite, .seek = ioskip, .getc = ttygetc,
     .putc = ttyputc, .cntl = ttycntl, .ivec = 0x109, .iint = ttyiint},
    // the descriptor allocator and the descriptor pseudo-devices
    {.num = STDIODEV, .name = "stdio", .refct = -1, .init = ioskip, .open = stdallocopen,
     .close = ioskip},
    descriptor(STDIN, "stdin", 0), descriptor(STDOUT, "stdout", 1),
    descriptor(STDERR, "stderr", 2),
    // the null device
    {.num = NULLDEV, .name = "null", .refct = -1, .init = ioskip, .open = openslot,
     .close = ioskip, .read = nullread, .write = nullwrite, .seek = ioskip, .getc = nullgetc,
     .putc = ioskip, .cntl = ioskip},
    descriptor(DESC3, "", 3), descriptor(DESC3 + 1, "", 4), descriptor(DESC3 + 2, "", 5),
    descriptor(DESC3 + 3, "", 6), descriptor(DESC3 + 4, "", 7),
    // DOS files
    {.num = DOSMASTER, .name = "dos", .refct = -1, .init = ioskip, .open = dosopen,
     .close = ioskip, .cntl = doscntl},
    dosfile(DOSSLOT0, 0), dosfile(DOSSLOT0 + 1, 1), dosfile(DOSSLOT0 + 2, 2),
    dosfile(DOSSLOT0 + 3, 3),
    // the namespace
    {.num = NAMESPACE, .name = "namespace", .refct = -1, .init = nsinit, .open = nsopen,
     .close = ioskip, .cntl = nscntl},
    // pipes
    {.num = PIPEMASTER, .name = "pipe", .refct = -1, .init = ioskip, .open = pipeopen,
     .close = ioskip, .cntl = ioskip},
    pipeslot(PIPESLOT0, 0), pipeslot(PIPESLOT0 + 1, 1), pipeslot(PIPESLOT0 + 2, 2),
    pipeslot(PIPESLOT0 + 3, 3),
}};
[[maybe_unused]] constexpr rowcheck<badrow(rows)> rowsok{};

// What each name of devices.h stands for, and the families' counts against
// their drivers'.
constexpr auto names = std::to_array<namedrow>({
    {.first = CONSOLE, .name = "tty", .open = ttyopen},
    {.first = STDIODEV, .name = "stdio", .open = stdallocopen},
    {.first = STDIN, .name = "stdin", .init = stdioinit},
    {.first = STDOUT, .name = "stdout", .init = stdioinit},
    {.first = STDERR, .name = "stderr", .init = stdioinit},
    {.first = NULLDEV, .name = "null", .read = nullread},
    {.first = DESC3, .count = NDESCDEVS - 3, .init = stdioinit},
    {.first = DOSMASTER, .name = "dos", .open = dosopen},
    {.first = DOSSLOT0, .count = NDOSDEVS, .init = dfinit},
    {.first = NAMESPACE, .name = "namespace", .init = nsinit},
    {.first = PIPEMASTER, .name = "pipe", .open = pipeopen},
    {.first = PIPESLOT0, .count = NPIPEDEVS, .init = pipinit},
});
[[maybe_unused]] constexpr namecheck<badname(rows, names)> namesok{};
static_assert(NDESCDEVS == NDESC && NDOSDEVS == NDFILES && NPIPEDEVS == NPIPES,
              "device table: a family's rows and its driver's slots differ in number");

}  // namespace

constinit devtable_t devtable = rows;

}  // namespace vemo
