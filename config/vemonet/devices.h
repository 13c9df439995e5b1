// devices.h - the device numbers of the full system: one name for every row
// of the device table (devtable.cpp), and the first row and the count of
// each slot family.  The table writes its rows with these names and checks
// that each named row holds the driver it names, so a number changed here
// and not there, or there and not here, does not compile.
#pragma once

namespace vemo {

inline constexpr int CONSOLE = 0;                  // "tty": the console; open creates a window
inline constexpr int WINSLOT0 = 1, NWINDEVS = 7;   // the window slots
inline constexpr int STDIODEV = 8;                 // "stdio": the descriptor allocator
// The descriptor pseudo-devices: slots 0, 1 and 2, then the unnamed ones
// from slot 3 on (NDESCDEVS in all).
inline constexpr int STDIN = 9, STDOUT = 10, STDERR = 11;
inline constexpr int DESC3 = 12, NDESCDEVS = 10;
inline constexpr int NULLDEV = 19;                 // "null"
inline constexpr int DOSMASTER = 20;               // "dos"
inline constexpr int DOSSLOT0 = 21, NDOSDEVS = 4;  // the DOS file slots
inline constexpr int NAMESPACE = 25;               // "namespace"
inline constexpr int EC0 = 26;                     // "ec0": the Ethernet interface
inline constexpr int UDPMASTER = 27;               // "udp"
inline constexpr int UDPSLOT0 = 28, NUDPDEVS = 8;  // the datagram slots
inline constexpr int TCPMASTER = 36;               // "tcp"
inline constexpr int TCPSLOT0 = 37, NTCPDEVS = 8;  // one slot per TCB
inline constexpr int RPCMASTER = 45;               // "rpc"
inline constexpr int RPCSLOT0 = 46, NRPCDEVS = 4;  // the rpc slots
inline constexpr int RFMASTER = 50;                // "rfilesys": the remote file master
inline constexpr int RSERVER0 = 51, NRSERVDEVS = 2;  // the remote file server connections
inline constexpr int RFSLOT0 = 53, NRFDEVS = 4;    // the remote file slots
inline constexpr int PIPEMASTER = 57;              // "pipe"
inline constexpr int PIPESLOT0 = 58, NPIPEDEVS = 4;  // the pipe slots

}  // namespace vemo
