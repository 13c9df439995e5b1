// devtable.cpp - the device table of the full system, one row per device.
//
// Fields: num, name, refct, init, open, close, read, write, seek, getc,
// putc, cntl, port, ivec, ovec, iint, oint, ioblk, mdev.
//
// A family whose driver is not part of this build yet keeps its row with
// init as ioskip (so start-up succeeds) and its data entries as iofail.

#include "devrows.h"
#include "ether.h"
#include "rpc/rpc.h"
#include "tty.h"
#include "udp.h"

namespace vemo {

#define SLOT_NOTBUILT(n, rc, md)                                                                   \
    {n, "", rc, ioskip, iofail, iofail, iofail, iofail, iofail, iofail, iofail, iofail, 0, 0, 0,  \
     iofail, iofail, nullptr, md}
#define MASTER_NOTBUILT(n, nm, rc)                                                                 \
    {n, nm, rc, ioskip, iofail, ioskip, iofail, iofail, iofail, iofail, iofail, iofail, 0, 0, 0,  \
     iofail, iofail, nullptr, 0}
// An rpc slot (mdev: its rpctab entry); opened only through the rpc master.
#define RPCSLOT(n, md)                                                                             \
    {n, "", 0, rpcinit, iofail, rpcclose, iofail, iofail, iofail, iofail, iofail, rpccntl, 0, 0, 0, \
     iofail, iofail, nullptr, md}
#define UDPSLOT(n, md)                                                                             \
    {n, "", 0, udpslotinit, openslot, udpclose, udpread, udpwrite, iofail, iofail, iofail, udpcntl, \
     0, 0, 0, iofail, iofail, nullptr, md}
#define WINDOW(n, md)                                                                              \
    {n, "", 0, ttyinit, winopen, winclose, ttyread, ttywrite, ioskip, ttygetc, ttyputc, ttycntl,  \
     0, 0, 0, iofail, iofail, nullptr, md}

devent devtable[NDEVS] = {
    // the console (keyboard vector 9, chained) and the window slots
    {0, "tty", -1, ttyinit, ttyopen, ioskip, ttyread, ttywrite, ioskip, ttygetc, ttyputc, ttycntl,
     0, 0x109, 0, ttyiint, iofail, nullptr, 0},
    WINDOW(1, 1), WINDOW(2, 2), WINDOW(3, 3), WINDOW(4, 4), WINDOW(5, 5), WINDOW(6, 6),
    WINDOW(7, 7),
    // the descriptor allocator and the descriptor pseudo-devices
    {8, "stdio", -1, ioskip, stdallocopen, ioskip, iofail, iofail, iofail, iofail, iofail, iofail,
     0, 0, 0, iofail, iofail, nullptr, 0},
    DESCRIPTOR(9, "stdin", 0), DESCRIPTOR(10, "stdout", 1), DESCRIPTOR(11, "stderr", 2),
    DESCRIPTOR(12, "", 3), DESCRIPTOR(13, "", 4), DESCRIPTOR(14, "", 5), DESCRIPTOR(15, "", 6),
    DESCRIPTOR(16, "", 7), DESCRIPTOR(17, "", 8), DESCRIPTOR(18, "", 9),
    // the null device
    {19, "null", -1, ioskip, openslot, ioskip, nullread, nullwrite, ioskip, nullgetc, ioskip,
     ioskip, 0, 0, 0, iofail, iofail, nullptr, 0},
    // DOS files
    {20, "dos", -1, ioskip, dosopen, ioskip, iofail, iofail, iofail, iofail, iofail, doscntl, 0, 0,
     0, iofail, iofail, nullptr, 0},
    DOSFILE(21, 0), DOSFILE(22, 1), DOSFILE(23, 2), DOSFILE(24, 3),
    // the namespace
    {25, "namespace", -1, nsinit, nsopen, ioskip, iofail, iofail, iofail, iofail, iofail, nscntl,
     0, 0, 0, iofail, iofail, nullptr, 0},
    // the Ethernet interface
    // (ioblk: the packet driver's software interrupt, as text)
    {26, "ec0", 0, ethinit, openslot, ioskip, iofail, ethwrite, iofail, iofail, iofail, ethcntl, 0,
     0, 0, iofail, iofail, const_cast<char *>("0x65"), 0},
    // UDP: the master and the eight datagram slots
    {27, "udp", -1, ioskip, udpopen, ioskip, iofail, iofail, iofail, iofail, iofail, iofail, 0, 0,
     0, iofail, iofail, nullptr, 0},
    UDPSLOT(28, 0), UDPSLOT(29, 1), UDPSLOT(30, 2), UDPSLOT(31, 3), UDPSLOT(32, 4),
    UDPSLOT(33, 5), UDPSLOT(34, 6), UDPSLOT(35, 7),
    // TCP
    MASTER_NOTBUILT(36, "tcp", -1),
    SLOT_NOTBUILT(37, 0, 0), SLOT_NOTBUILT(38, 0, 1), SLOT_NOTBUILT(39, 0, 2),
    SLOT_NOTBUILT(40, 0, 3), SLOT_NOTBUILT(41, 0, 4), SLOT_NOTBUILT(42, 0, 5),
    SLOT_NOTBUILT(43, 0, 6), SLOT_NOTBUILT(44, 0, 7),
    // RPC
    {45, "rpc", 0, rpcminit, rpcopen, iofail, iofail, iofail, iofail, iofail, iofail, rpcmcntl, 0, 0,
     0, iofail, iofail, nullptr, 0},
    RPCSLOT(46, 0), RPCSLOT(47, 1), RPCSLOT(48, 2), RPCSLOT(49, 3),
    // remote files: the master, the server connections, the file slots
    MASTER_NOTBUILT(50, "rfilesys", -1),
    SLOT_NOTBUILT(51, -1, 0), SLOT_NOTBUILT(52, -1, 1),
    SLOT_NOTBUILT(53, 0, 0), SLOT_NOTBUILT(54, 0, 1), SLOT_NOTBUILT(55, 0, 2),
    SLOT_NOTBUILT(56, 0, 3),
    // pipes
    {57, "pipe", -1, ioskip, pipeopen, ioskip, iofail, iofail, iofail, iofail, iofail, ioskip, 0,
     0, 0, iofail, iofail, nullptr, 0},
    PIPE(58, 0), PIPE(59, 1), PIPE(60, 2), PIPE(61, 3),
};

}  // namespace vemo
