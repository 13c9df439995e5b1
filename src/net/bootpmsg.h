// bootpmsg.h - the BOOTP request the system sends and the reading of a reply
// (the BOOTP message itself, without its UDP and IP headers).
#pragma once

#include <cstdint>

namespace vemo {

inline constexpr int BOOTP_MSGLEN = 300;
inline constexpr int BOOTP_VENDOFF = 236;   // the vendor area
inline constexpr int BOOTP_VENDLEN = 64;
inline constexpr std::uint8_t BOOTP_XID[4] = {47, 0, 0, 0};   // least significant byte first
inline constexpr std::uint16_t BOOTP_CLIENTPORT = 68;   // UDP: the asking station
inline constexpr std::uint16_t BOOTP_SERVERPORT = 67;   // UDP: the server
inline constexpr std::uint8_t BOOTP_REQUEST = 1, BOOTP_REPLY = 2;   // the message's operation (first byte)

// Fill the 300-byte request for the station address chaddr: operation 1,
// hardware type 1 and length 6, transaction 47, the magic cookie and the
// requests for the subnet mask, router and name server.
void bootprequest(std::uint8_t *msg, const std::uint8_t chaddr[6]);

struct bootpinfo {
    std::uint8_t yiaddr[4];
    std::uint8_t mask[4], gateway[4], timesrv[4], namesrv[4];
    bool hasmask, hasgateway, hastimesrv, hasnamesrv;
};

enum class bootpstatus {
    ok,
    notours,      // another transaction or another station's reply
    badcookie,    // the vendor area does not start with the magic cookie
    truncated,    // too short to hold the fixed part and the cookie
    badaddress,   // the address given is none a host can have
};

// Read a reply of len bytes for station chaddr.  Only the reply's own bytes
// are read: an option whose length runs past the received message or past
// the 64-byte vendor area ends the walk.  The address given must be one a
// host can have (not 0.x, 127.x, multicast or broadcast); a subnet mask
// that is not leading ones, or a router or server that is no host address,
// is passed over as if it were not there.
[[nodiscard]] bootpstatus bootpreply(const std::uint8_t *msg, int len,
                                     const std::uint8_t chaddr[6], bootpinfo &out);

// The BOOTP message inside an IP datagram of len bytes (as received, the
// Ethernet header stripped): a whole, unfragmented IPv4 datagram without
// options, UDP from port 67 to port 68, the UDP length inside the IP length.
// Results: the message's length (it starts after the 28 bytes of IP and UDP
// headers; whatever follows the UDP length is not part of it), or -1.
[[nodiscard]] int bootpdatagram(const std::uint8_t *ip, int len);

}  // namespace vemo
