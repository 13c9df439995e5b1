// pktdrv.h - the packet driver of the hosted PC.
//
// The system reaches its Ethernet card the way it reached a resident DOS
// packet driver: by a software-interrupt number (the ec0 device's setting,
// PKT_VECTOR by default) and the five operations it uses.  Behind the driver
// sits one host back end (src/platform/net/link.h): libslirp, a TAP device,
// a VDE switch, nothing, or the in-memory wire of the tests.
//
// Receive path: the back end's host thread copies each frame into a bounded
// ring (a full ring drops the frame and counts it) and raises VEC_NETRX.  The
// vector's routine runs on the kernel thread with interrupts masked and calls
// the registered up-call twice per frame, exactly as the DOS driver did:
//   flag 0: "give me a buffer for a frame of len bytes" - the up-call returns
//           the address to copy into, or nullptr to drop the frame;
//   flag 1: "the frame is now in that buffer".
// Every operation below is called on the kernel thread.  The results follow
// the published interface: 0 for success (carry clear), else the error code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Error codes of the published packet-driver interface.
inline constexpr int PKE_BAD_HANDLE = 1, PKE_NO_CLASS = 2, PKE_NO_TYPE = 3,
                     PKE_NO_NUMBER = 4, PKE_BAD_TYPE = 5, PKE_NO_SPACE = 9,
                     PKE_TYPE_INUSE = 10, PKE_BAD_COMMAND = 11, PKE_CANT_SEND = 12;

inline constexpr int PKT_CLASS_ETHERNET = 1;
inline constexpr int PKT_TYPE_ANY = 0xffff;
inline constexpr int PKT_ILLEGAL_HANDLE = 0xffff;
inline constexpr std::size_t PKT_MAXFRAME = 1514;   // without the frame check sequence
// Frames one receive interrupt hands up; more waiting are the next entry's.
inline constexpr int PKT_RXBUDGET = 16;

// The hardware interrupt on which received frames are delivered.
inline constexpr int VEC_NETRX = 11;

// The software interrupt the driver answers at unless the "packet driver
// vector" setting names another, as that setting's text; the ec0 device's
// own setting (its row's ioblk) is the same text.
inline constexpr char PKT_VECTOR[] = "0x65";

using pkt_upcall = void *(*)(int handle, int flag, int len);

// The presence test: true when the packet driver answers at this software
// interrupt (the "PKT DRVR" signature of a resident driver).
bool pkt_present(int intno);

int pkt_driver_info(int intno, int handle, std::uint8_t &functions);
// Register for one Ethernet type (typelen bytes at type, network order).
int pkt_access_type(int intno, int ifclass, int iftype, int ifnumber, const std::uint8_t *type,
                    int typelen, pkt_upcall receiver, int &handle);
int pkt_release_type(int intno, int handle);
// Send one frame starting at its destination address.
int pkt_send(int intno, const void *frame, int len);
int pkt_get_address(int intno, int handle, std::uint8_t *buf, int len);

// Figures of the driver itself, for benchmarks and tests.
struct pkt_stats {
    std::uint64_t rx_frames;      // frames taken off the ring
    std::uint64_t rx_ring_drops;  // frames dropped because the ring was full
    std::uint64_t rx_no_taker;    // frames for a type nobody registered
    std::uint64_t tx_frames;
    std::uint64_t rx_bad;         // frames shorter than a header or over PKT_MAXFRAME
    std::uint64_t tx_bad;         // sends refused for their length
};
pkt_stats pkt_figures();

}  // namespace pc
