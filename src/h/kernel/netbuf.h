// netbuf.h - the network buffer, IP addresses, Ethernet types, byte order
// and the two buffer pools every protocol draws from.
//
// Byte order: every multi-byte field of a buffer is in host order inside the
// system and in network order only on the wire.  Each protocol converts its
// own header in one routine each way (ipnet2h/iph2net for IP and the like),
// using bswap16/bswap32 below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace vemo {

// An IP address: 4 bytes in network order, copied and compared bytewise.
struct ipaddr {
    std::uint8_t b[4];
    friend bool operator==(const ipaddr &, const ipaddr &) = default;
};
static_assert(sizeof(ipaddr) == 4 && alignof(ipaddr) == 1);

inline constexpr ipaddr mkipaddr(int a, int b, int c, int d) {
    return {{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
             static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)}};
}

inline constexpr int IP_ALEN = 4;   // bytes of an IP address
inline constexpr int EP_ALEN = 6;   // bytes of an Ethernet address

// Ethernet types.
inline constexpr std::uint16_t PT_IP = 0x0800;
inline constexpr std::uint16_t PT_ARP = 0x0806;
inline constexpr std::uint16_t PT_RARP = 0x8035;

// Frame sizes: header, smallest and largest frame without the check sequence,
// largest payload.
inline constexpr int EP_HLEN = 14;
inline constexpr int EP_MINLEN = 60;
inline constexpr int EP_MAXLEN = 1514;
inline constexpr int EP_DLEN = 1500;

// The two pools.  netpool takes every received frame and most output;
// bigpool takes reassembled datagrams, ICMP echo requests and UDP output.
inline constexpr int NETBUFS = 10, NETBUFSIZE = 1526;
inline constexpr int BIGBUFS = 5, BIGBUFSIZE = 2048;

// The network buffer: a 6-byte prefix used only inside the system, then the
// Ethernet frame exactly as on the wire.  A netpool buffer ends 1506 bytes
// into pk_data, a bigpool buffer 2028 bytes into it; the array is declared
// for the larger.  Buffers are 2-aligned (pool buffers are), so no record
// laid over pk_data may hold a field wider than 16 bits.
struct pkbuf {
    ipaddr pk_nexthop;           // next hop, set before output; ARP resolves it
    std::uint16_t pk_len;        // frame length (received, or given to the output routine)
    std::uint8_t pk_dst[EP_ALEN];
    std::uint8_t pk_src[EP_ALEN];   // filled by ethout
    std::uint16_t pk_type;       // host order inside the system
    std::uint8_t pk_data[BIGBUFSIZE - 20];
};
static_assert(offsetof(pkbuf, pk_nexthop) == 0 && offsetof(pkbuf, pk_len) == 4 &&
              offsetof(pkbuf, pk_dst) == 6 && offsetof(pkbuf, pk_src) == 12 &&
              offsetof(pkbuf, pk_type) == 18 && offsetof(pkbuf, pk_data) == 20 &&
              sizeof(pkbuf) == BIGBUFSIZE && alignof(pkbuf) == 2,
              "pkbuf: the prefix and the Ethernet header as on the wire");
inline constexpr int PK_PREFIX = 6;                  // bytes before pk_dst
inline constexpr int PK_NETDATA = NETBUFSIZE - 20;   // pk_data room of a netpool buffer
inline constexpr int PK_BIGDATA = BIGBUFSIZE - 20;   // of a bigpool buffer

// The pools and the start-up semaphore (created by netifinit; -1 before).
extern int netpool;
extern int bigpool;
extern int netsem;   // each network process signals it once when it runs

// A buffer travels through ports and keyed queues as a 32-bit message: its
// linear address in the arena (every pool lives there).  0 is no buffer.
inline std::int32_t pkmsg(const pkbuf *p) { return static_cast<std::int32_t>(pc::linear(p)); }
inline pkbuf *msgpk(std::int32_t m) {
    auto base = static_cast<char *>(pc::para_to_ptr(static_cast<std::uint16_t>(m >> 4)));
    return base ? reinterpret_cast<pkbuf *>(base + (m & 15)) : nullptr;
}

// Host order <-> network order.
inline constexpr std::uint16_t bswap16(std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::big)
        return v;
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
inline constexpr std::uint32_t bswap32(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        return v;
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// The address as one 32-bit number with the first byte most significant,
// and back; for masks and arithmetic, never for storage.
inline constexpr std::uint32_t ipword(const ipaddr &a) {
    return (std::uint32_t(a.b[0]) << 24) | (std::uint32_t(a.b[1]) << 16) |
           (std::uint32_t(a.b[2]) << 8) | a.b[3];
}
inline constexpr ipaddr wordip(std::uint32_t w) {
    return mkipaddr(int(w >> 24), int((w >> 16) & 0xff), int((w >> 8) & 0xff), int(w & 0xff));
}

}  // namespace vemo
