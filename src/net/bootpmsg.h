// bootpmsg.h - the BOOTP request the system sends and the reading of a reply
// (the BOOTP message itself, without its UDP and IP headers).
#pragma once

#include <cstdint>

namespace vemo {

inline constexpr int BOOTP_MSGLEN = 300;
inline constexpr int BOOTP_VENDOFF = 236;   // the vendor area
inline constexpr int BOOTP_VENDLEN = 64;
inline constexpr std::uint8_t BOOTP_XID[4] = {47, 0, 0, 0};   // least significant byte first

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
    notours,     // another transaction or another station's reply
    badcookie,   // the vendor area does not start with the magic cookie
    truncated,   // too short to hold the fixed part and the cookie
};

// Read a reply of len bytes for station chaddr.  Only the reply's own bytes
// are read: an option whose length runs past the received message or past
// the 64-byte vendor area ends the walk.
[[nodiscard]] bootpstatus bootpreply(const std::uint8_t *msg, int len,
                                     const std::uint8_t chaddr[6], bootpinfo &out);

}  // namespace vemo
