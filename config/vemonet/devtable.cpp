// devtable.cpp - the device table of the full system, one row per device.
// Each row names what differs from a failing entry (devent in io.h); the
// slot families come from devrows.h.
//
// A family whose driver is not part of this build yet keeps its row with
// init as ioskip (so start-up succeeds) and its data entries failing.

#include "dev/devrows.h"
#include "dev/name.h"
#include "dev/tty.h"
#include "devices.h"
#include "net/ether.h"
#include "net/rfile.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "platform/pktdrv.h"
#include "rpc/rpc.h"

namespace vemo {

namespace {

// An rpc slot (mdev: its rpctab entry); opened only through the rpc master.
constexpr devent rpcslot(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .init = rpcinit, .close = rpcclose,
            .cntl = rpccntl, .mdev = static_cast<std::int16_t>(md)};
}

// A remote-file server connection (mdev: its server block).
constexpr devent rserver(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .refct = -1, .init = rsinit, .open = rsopen,
            .close = rsclose, .cntl = rscntl, .mdev = static_cast<std::int16_t>(md)};
}

// A remote file slot (mdev: its file block).
constexpr devent rfslot(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .init = rfinit, .open = openslot,
            .close = rfclose, .read = rfread, .write = rfwrite, .seek = rfseek, .getc = rfgetc,
            .putc = rfputc, .cntl = rfcntl, .mdev = static_cast<std::int16_t>(md)};
}

// A window slot (mdev: the window).
constexpr devent window(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .init = ttyinit, .open = winopen,
            .close = winclose, .read = ttyread, .write = ttywrite, .seek = ioskip,
            .getc = ttygetc, .putc = ttyputc, .cntl = ttycntl,
            .mdev = static_cast<std::int16_t>(md)};
}

// A datagram slot (mdev: the slot).
constexpr devent udpslot(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .init = udpslotinit, .open = openslot,
            .close = udpclose, .read = udpread, .write = udpwrite, .cntl = udpcntl,
            .mdev = static_cast<std::int16_t>(md)};
}

// A TCP slot (mdev: its TCB), counted from 0: an open gains a reference,
// a slot from TCPC_GETCONN has none, and either way the last close reaches
// the connection.  A freed TCB clears its slot's count (tcbdealloc).
constexpr devent tcpslot(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .refct = 0, .init = tcpslotinit,
            .open = tcpslotopen, .close = tcpslotclose, .read = tcpslotread,
            .write = tcpslotwrite, .getc = tcpslotgetc, .putc = tcpslotputc, .cntl = tcpslotcntl,
            .mdev = static_cast<std::int16_t>(md)};
}

constexpr devtable_t rows = {{
    // the console (keyboard vector 9, chained) and the window slots
    {.num = CONSOLE, .name = "tty", .refct = -1, .init = ttyinit, .open = ttyopen,
     .close = ioskip, .read = ttyread, .write = ttywrite, .seek = ioskip, .getc = ttygetc,
     .putc = ttyputc, .cntl = ttycntl, .ivec = 0x109, .iint = ttyiint},
    window(WINSLOT0, 1), window(WINSLOT0 + 1, 2), window(WINSLOT0 + 2, 3),
    window(WINSLOT0 + 3, 4), window(WINSLOT0 + 4, 5), window(WINSLOT0 + 5, 6),
    window(WINSLOT0 + 6, 7),
    // the descriptor allocator and the descriptor pseudo-devices
    {.num = STDIODEV, .name = "stdio", .refct = -1, .init = ioskip, .open = stdallocopen,
     .close = ioskip},
    descriptor(STDIN, "stdin", 0), descriptor(STDOUT, "stdout", 1),
    descriptor(STDERR, "stderr", 2), descriptor(DESC3, "", 3), descriptor(DESC3 + 1, "", 4),
    descriptor(DESC3 + 2, "", 5), descriptor(DESC3 + 3, "", 6), descriptor(DESC3 + 4, "", 7),
    descriptor(DESC3 + 5, "", 8), descriptor(DESC3 + 6, "", 9),
    // the null device
    {.num = NULLDEV, .name = "null", .refct = -1, .init = ioskip, .open = openslot,
     .close = ioskip, .read = nullread, .write = nullwrite, .seek = ioskip, .getc = nullgetc,
     .putc = ioskip, .cntl = ioskip},
    // DOS files
    {.num = DOSMASTER, .name = "dos", .refct = -1, .init = ioskip, .open = dosopen,
     .close = ioskip, .cntl = doscntl},
    dosfile(DOSSLOT0, 0), dosfile(DOSSLOT0 + 1, 1), dosfile(DOSSLOT0 + 2, 2),
    dosfile(DOSSLOT0 + 3, 3),
    // the namespace
    {.num = NAMESPACE, .name = "namespace", .refct = -1, .init = nsinit, .open = nsopen,
     .close = ioskip, .cntl = nscntl},
    // the Ethernet interface (ioblk: the packet driver's software interrupt,
    // as text; input vector: the driver's receive interrupt, chained)
    {.num = EC0, .name = "ec0", .init = ethinit, .open = openslot, .close = ioskip,
     .write = ethwrite, .cntl = ethcntl, .ivec = 0x100 | pc::VEC_NETRX, .iint = ethintr,
     .ioblk = const_cast<char *>(pc::PKT_VECTOR)},
    // UDP: the master and the eight datagram slots
    {.num = UDPMASTER, .name = "udp", .refct = -1, .init = ioskip, .open = udpopen,
     .close = ioskip},
    udpslot(UDPSLOT0, 0), udpslot(UDPSLOT0 + 1, 1), udpslot(UDPSLOT0 + 2, 2),
    udpslot(UDPSLOT0 + 3, 3), udpslot(UDPSLOT0 + 4, 4), udpslot(UDPSLOT0 + 5, 5),
    udpslot(UDPSLOT0 + 6, 6), udpslot(UDPSLOT0 + 7, 7),
    // TCP: the master and one slot per TCB
    {.num = TCPMASTER, .name = "tcp", .refct = -1, .init = ioskip, .open = tcpmasteropen,
     .close = ioskip, .cntl = tcpmastercntl},
    tcpslot(TCPSLOT0, 0), tcpslot(TCPSLOT0 + 1, 1), tcpslot(TCPSLOT0 + 2, 2),
    tcpslot(TCPSLOT0 + 3, 3), tcpslot(TCPSLOT0 + 4, 4), tcpslot(TCPSLOT0 + 5, 5),
    tcpslot(TCPSLOT0 + 6, 6), tcpslot(TCPSLOT0 + 7, 7),
    // RPC
    {.num = RPCMASTER, .name = "rpc", .init = rpcminit, .open = rpcopen, .cntl = rpcmcntl},
    rpcslot(RPCSLOT0, 0), rpcslot(RPCSLOT0 + 1, 1), rpcslot(RPCSLOT0 + 2, 2),
    rpcslot(RPCSLOT0 + 3, 3),
    // remote files: the master, the server connections, the file slots
    {.num = RFMASTER, .name = "rfilesys", .refct = -1, .init = ioskip, .open = rfmopen,
     .close = ioskip},
    rserver(RSERVER0, 0), rserver(RSERVER0 + 1, 1),
    rfslot(RFSLOT0, 0), rfslot(RFSLOT0 + 1, 1), rfslot(RFSLOT0 + 2, 2), rfslot(RFSLOT0 + 3, 3),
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
    {.first = WINSLOT0, .count = NWINDEVS, .open = winopen},
    {.first = STDIODEV, .name = "stdio", .open = stdallocopen},
    {.first = STDIN, .name = "stdin", .init = stdioinit},
    {.first = STDOUT, .name = "stdout", .init = stdioinit},
    {.first = STDERR, .name = "stderr", .init = stdioinit},
    {.first = DESC3, .count = NDESCDEVS - 3, .init = stdioinit},
    {.first = NULLDEV, .name = "null", .read = nullread},
    {.first = DOSMASTER, .name = "dos", .open = dosopen},
    {.first = DOSSLOT0, .count = NDOSDEVS, .init = dfinit},
    {.first = NAMESPACE, .name = "namespace", .init = nsinit},
    {.first = EC0, .name = "ec0", .init = ethinit},
    {.first = UDPMASTER, .name = "udp", .open = udpopen},
    {.first = UDPSLOT0, .count = NUDPDEVS, .init = udpslotinit},
    {.first = TCPMASTER, .name = "tcp", .open = tcpmasteropen},
    {.first = TCPSLOT0, .count = NTCPDEVS, .init = tcpslotinit},
    {.first = RPCMASTER, .name = "rpc", .init = rpcminit},
    {.first = RPCSLOT0, .count = NRPCDEVS, .init = rpcinit},
    {.first = RFMASTER, .name = "rfilesys", .open = rfmopen},
    {.first = RSERVER0, .count = NRSERVDEVS, .init = rsinit},
    {.first = RFSLOT0, .count = NRFDEVS, .init = rfinit},
    {.first = PIPEMASTER, .name = "pipe", .open = pipeopen},
    {.first = PIPESLOT0, .count = NPIPEDEVS, .init = pipinit},
});
[[maybe_unused]] constexpr namecheck<badname(rows, names)> namesok{};
static_assert(NWINDEVS == NTTY - 1 && NDESCDEVS == NDESC && NDOSDEVS == NDFILES &&
                  NUDPDEVS == NUDPSLOTS && NTCPDEVS == NTCB && NRPCDEVS == NRPC &&
                  NRSERVDEVS == NRSERVERS && NRFDEVS == NRFILES && NPIPEDEVS == NPIPES,
              "device table: a family's rows and its driver's slots differ in number");

}  // namespace

constinit devtable_t devtable = rows;

}  // namespace vemo
