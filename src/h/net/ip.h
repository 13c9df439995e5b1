// ip.h - IP: the header record, the counters, input, output, local delivery,
// reassembly, the address helpers, and the hooks to the transport layers.
//
// Call chains:
//   in:  packet driver -> ethrecv -> ifinput -> ipinput (queue) -> ip process
//        -> ifsend(IF_LOCAL) -> iplocal -> icmpinput | udpinput | tcpinput
//   out: icmpsend | udpsend | TCP -> ipoutput -> IF_LOCAL queue -> ip process
//        -> routefind -> ipxmit -> ifsend -> ARP -> ethsend -> ethout
#pragma once

#include <cstdint>

#include "net/netif.h"

namespace vemo {

// Protocol numbers.
inline constexpr std::uint8_t IPT_ICMP = 1;
inline constexpr std::uint8_t IPT_TCP = 6;
inline constexpr std::uint8_t IPT_UDP = 17;

inline constexpr int IP_HLEN = 20;            // header without options
inline constexpr std::uint8_t IP_VERLEN = 0x45;
inline constexpr std::uint8_t IP_TTL = 32;    // time to live of datagrams built here
inline constexpr std::uint16_t IP_DF = 0x4000;    // don't fragment
inline constexpr std::uint16_t IP_MF = 0x2000;    // more fragments
inline constexpr std::uint16_t IP_FRAGOFF = 0x1fff;   // offset in 8-byte units
inline constexpr int IP_MAXLEN = 65535;

// The IP header laid over pk_data.  Host order from the moment input checks
// it (or output builds it) until ipxmit converts it for the wire.
struct [[gnu::may_alias]] iphdr {
    std::uint8_t ip_verlen;     // version (high 4 bits), header length in words
    std::uint8_t ip_tos;
    std::uint16_t ip_len;       // total length
    std::uint16_t ip_id;
    std::uint16_t ip_fragoff;   // flags and offset
    std::uint8_t ip_ttl;
    std::uint8_t ip_proto;
    std::uint16_t ip_cksum;
    ipaddr ip_src;
    ipaddr ip_dst;
    std::uint8_t ip_data[1];    // options, then the payload
};
static_assert(offsetof(iphdr, ip_src) == 12 && offsetof(iphdr, ip_data) == IP_HLEN);

inline iphdr *pkip(pkbuf *p) { return reinterpret_cast<iphdr *>(p->pk_data); }
inline const iphdr *pkip(const pkbuf *p) { return reinterpret_cast<const iphdr *>(p->pk_data); }
inline int iphlen(const iphdr *ip) { return (ip->ip_verlen & 0x0f) * 4; }
// The payload of a datagram whose header is 20 bytes (any datagram past
// iplocal: upper layers may assume it).
inline std::uint8_t *ippayload(pkbuf *p) { return p->pk_data + IP_HLEN; }

// Header byte order, the one place it is converted.
inline void ipnet2h(iphdr *ip) {
    ip->ip_len = bswap16(ip->ip_len);
    ip->ip_id = bswap16(ip->ip_id);
    ip->ip_fragoff = bswap16(ip->ip_fragoff);
}
inline void iph2net(iphdr *ip) { ipnet2h(ip); }

// Fixed addresses.
inline constexpr ipaddr addr_any = mkipaddr(0, 0, 0, 0);
inline constexpr ipaddr addr_allones = mkipaddr(255, 255, 255, 255);
inline constexpr ipaddr addr_loopback = mkipaddr(127, 0, 0, 1);

// Management counters (MIB-II ip group).
extern std::uint32_t ipInReceives, ipInHdrErrors, ipInAddrErrors, ipForwDatagrams,
    ipInUnknownProtos, ipInDiscards, ipInDelivers, ipOutRequests, ipOutDiscards, ipOutNoRoutes,
    ipReasmReqds, ipReasmOKs, ipReasmFails, ipFragOKs, ipFragFails, ipFragCreates;
extern std::int32_t ipForwarding;   // 2: this system does not forward
inline constexpr int IP_REASMTIMEOUT = 60;   // ipReasmTimeout, seconds

extern std::int16_t ipprocid;   // the ip process
extern std::int16_t ipnextif;   // the interface it looks at next

// ipinput: queue a received datagram for the ip process (interrupt level).
// Results: OK.  The buffer passes on (or is freed when the queue is full).
int ipinput(ifent *ifp, pkbuf *pkb);

// ipoutput: send a datagram from this host.  The caller has filled ip_proto
// and datalen bytes of payload after a 20-byte header (for ICMP also the
// source).  Results: OK (also when the datagram was dropped for a full
// queue, counted in ipOutDiscards).  The buffer always passes on.
int ipoutput(ipaddr dest, pkbuf *pkb, int datalen);

// ipxmit: put a routed datagram (header in host order) on an interface,
// fragmenting to its MTU.  Results: OK/SYSERR.
int ipxmit(int ifnum, ipaddr nexthop, pkbuf *pkb);

// iplocal: local delivery of a datagram whose header is in network order
// (called by ifsend on IF_LOCAL): reassembly, options removed, then the
// protocol's input.  Results: the protocol's result.
int iplocal(pkbuf *pkb);

// The ip process (stack 1024, priority 100).
int ipproc();

// Reassembly.
void fraginit();
void fragtimer(int seconds);

// Address helpers.
bool isbcast(const ipaddr &a);
bool addrmatch(const ipaddr &dest, const ipaddr &net, const ipaddr &mask, bool islocal);
void classnet(ipaddr &out, const ipaddr &a);
void defaultmask(ipaddr &out, const ipaddr &a);
int setifmask(int ifnum, const ipaddr &mask);
void ipparse(ipaddr &out, const char *text);
char *ipfmt(char *out, const ipaddr &a);   // "a.b.c.d"; out holds 16 bytes
inline ipaddr ipand(const ipaddr &a, const ipaddr &m) {
    return mkipaddr(a.b[0] & m.b[0], a.b[1] & m.b[1], a.b[2] & m.b[2], a.b[3] & m.b[3]);
}

// The Internet checksum over a pseudo-header (source, destination, protocol,
// length) and len bytes at p, an odd last byte padded with zero.  The result
// is the checksum field's value, in the same byte order as the data.
std::uint16_t pseudosum(const ipaddr &src, const ipaddr &dst, std::uint8_t proto, const void *p,
                        int len);

// ---------------------------------------------------------------------------
// TCP's side of the stack.  iplocal hands protocol 6 to tcpinput; network
// start-up creates the three TCP processes (tcptimer, tcpinp, tcpout, in that
// order, each signalling netsem once it runs); netstat without an argument
// prints the connection table with tcpnetstat.
int tcpinput(pkbuf *pkb);
int tcptimer();
int tcpinp();
int tcpout();
int tcpnetstat(int dev);

}  // namespace vemo
