// forward.h - host port forwards of the slirp back end (private to
// src/platform).
//
// --forward=udp:HOSTPORT:PORT and --forward=tcp:HOSTPORT:PORT listen on
// 127.0.0.1:HOSTPORT of the host and reach PORT of the system's own address
// on the slirp LAN.  The options are kept as the site setting "forward", one
// forward per blank-separated word, so a configuration file can hold them.
#pragma once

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

}  // namespace pc::net
