// forward.h - host port forwards and the restricted LAN's rule of the
// slirp back end (private to src/platform).
//
// --forward=udp:HOSTPORT:PORT and --forward=tcp:HOSTPORT:PORT listen on
// 127.0.0.1:HOSTPORT of the host and reach PORT of the system's own address
// on the slirp LAN.  The options are kept as the site setting "forward", one
// forward per blank-separated word, so a configuration file can hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc::net {

struct forward {
    bool udp;
    std::uint16_t hostport;
    std::uint16_t port;
};

// "udp:HOSTPORT:PORT" or "tcp:HOSTPORT:PORT", ports 1 to 65535.
std::optional<forward> parse_forward(const std::string &word);
// Every word of a "forward" setting; nullopt when one of them is malformed.
std::optional<std::vector<forward>> parse_forwards(const std::string &words);

// The restricted LAN's rule for a frame the system sends.  libslirp sends
// whatever is addressed to the LAN's own addresses (10.0.2.x) on to the
// host's loopback, and whatever is addressed elsewhere out through NAT; the
// rule lets through only what the gateway itself serves and the answers of
// the forwarded ports:
//   ARP; ICMP to the gateway (it answers ping itself); UDP to port 67 of the
//   gateway or a broadcast address (BOOTP) and to port 69 of the gateway
//   (TFTP); UDP and TCP to the gateway from the system's port of a forward
//   of that protocol, TCP only within a connection (no SYN without ACK);
//   UDP to the gateway's port fsport, the remote-file server on the host's
//   loopback (the "file server" setting's port, 2001 by default).
// Everything else is dropped before libslirp sees it.
bool stays_on_lan(const std::uint8_t *frame, std::size_t len, const std::vector<forward> &fwds,
                  std::uint16_t fsport = 2001);

// The restricted LAN's name server: a DNS query (UDP to 10.0.2.3 port 53)
// is answered at once with "refused" (response code 5, no answers, the
// question echoed), so the system's lookups fail quickly instead of waiting
// for a time-out.  The answer frame, or an empty one when frame is no such
// query.
std::vector<std::uint8_t> dns_refusal(const std::uint8_t *frame, std::size_t len);

}  // namespace pc::net
