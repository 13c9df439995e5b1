// devtable.cpp - the device table of the full system, one row per device.
// Each row names what differs from a failing entry (devent in io.h); the
// slot families come from devrows.h.
//
// A family whose driver is not part of this build yet keeps its row with
// init as ioskip (so start-up succeeds) and its data entries failing.

#include "dev/devrows.h"
#include "dev/name.h"
#include "dev/tty.h"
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
    {.num = 0, .name = "tty", .refct = -1, .init = ttyinit, .open = ttyopen, .close = ioskip,
     .read = ttyread, .write = ttywrite, .seek = ioskip, .getc = ttygetc, .putc = ttyputc,
     .cntl = ttycntl, .ivec = 0x109, .iint = ttyiint},
    window(1, 1), window(2, 2), window(3, 3), window(4, 4), window(5, 5), window(6, 6),
    window(7, 7),
    // the descriptor allocator and the descriptor pseudo-devices
    {.num = 8, .name = "stdio", .refct = -1, .init = ioskip, .open = stdallocopen,
     .close = ioskip},
    descriptor(9, "stdin", 0), descriptor(10, "stdout", 1), descriptor(11, "stderr", 2),
    descriptor(12, "", 3), descriptor(13, "", 4), descriptor(14, "", 5), descriptor(15, "", 6),
    descriptor(16, "", 7), descriptor(17, "", 8), descriptor(18, "", 9),
    // the null device
    {.num = 19, .name = "null", .refct = -1, .init = ioskip, .open = openslot, .close = ioskip,
     .read = nullread, .write = nullwrite, .seek = ioskip, .getc = nullgetc, .putc = ioskip,
     .cntl = ioskip},
    // DOS files
    {.num = 20, .name = "dos", .refct = -1, .init = ioskip, .open = dosopen, .close = ioskip,
     .cntl = doscntl},
    dosfile(21, 0), dosfile(22, 1), dosfile(23, 2), dosfile(24, 3),
    // the namespace
    {.num = 25, .name = "namespace", .refct = -1, .init = nsinit, .open = nsopen,
     .close = ioskip, .cntl = nscntl},
    // the Ethernet interface (ioblk: the packet driver's software interrupt,
    // as text; input vector: the driver's receive interrupt, chained)
    {.num = 26, .name = "ec0", .init = ethinit, .open = openslot, .close = ioskip,
     .write = ethwrite, .cntl = ethcntl, .ivec = 0x100 | pc::VEC_NETRX, .iint = ethintr,
     .ioblk = const_cast<char *>(pc::PKT_VECTOR)},
    // UDP: the master and the eight datagram slots
    {.num = 27, .name = "udp", .refct = -1, .init = ioskip, .open = udpopen, .close = ioskip},
    udpslot(28, 0), udpslot(29, 1), udpslot(30, 2), udpslot(31, 3), udpslot(32, 4),
    udpslot(33, 5), udpslot(34, 6), udpslot(35, 7),
    // TCP: the master and one slot per TCB
    {.num = 36, .name = "tcp", .refct = -1, .init = ioskip, .open = tcpmasteropen,
     .close = ioskip, .cntl = tcpmastercntl},
    tcpslot(37, 0), tcpslot(38, 1), tcpslot(39, 2), tcpslot(40, 3), tcpslot(41, 4),
    tcpslot(42, 5), tcpslot(43, 6), tcpslot(44, 7),
    // RPC
    {.num = 45, .name = "rpc", .init = rpcminit, .open = rpcopen, .cntl = rpcmcntl},
    rpcslot(46, 0), rpcslot(47, 1), rpcslot(48, 2), rpcslot(49, 3),
    // remote files: the master, the server connections, the file slots
    {.num = 50, .name = "rfilesys", .refct = -1, .init = ioskip, .open = rfmopen,
     .close = ioskip},
    rserver(51, 0), rserver(52, 1),
    rfslot(53, 0), rfslot(54, 1), rfslot(55, 2), rfslot(56, 3),
    // pipes
    {.num = 57, .name = "pipe", .refct = -1, .init = ioskip, .open = pipeopen, .close = ioskip,
     .cntl = ioskip},
    pipeslot(58, 0), pipeslot(59, 1), pipeslot(60, 2), pipeslot(61, 3),
}};
[[maybe_unused]] constexpr rowcheck<badrow(rows)> rowsok{};

}  // namespace

constinit devtable_t devtable = rows;

}  // namespace vemo
