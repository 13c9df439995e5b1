// select.cpp - --net=KIND[:ARG]: which back end stands behind the packet
// driver.  The in-memory wire is not among them: it keeps every frame sent
// for a test to take, and only the tests install it (memwire.h).

#include "platform/net/link.h"

namespace pc::net {

std::unique_ptr<link> make_link(const std::string &netopt, std::string &err) {
    std::size_t colon = netopt.find(':');
    std::string kind = netopt.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : netopt.substr(colon + 1);
    bool hasarg = colon != std::string::npos;
    std::unique_ptr<link> l;
    if (kind == "none" && !hasarg)
        l = make_none();
    else if (kind == "slirp" && (!hasarg || arg == "open"))
        l = make_slirp(arg);
    else if (kind == "tap" && !arg.empty())
        l = make_tap(arg);
    else if (kind == "vde" && !arg.empty())
        l = make_vde(arg);
    if (!l)
        err = "unknown network \"" + netopt +
              "\" (none, slirp, slirp:open, tap:NAME or vde:DIR)";
    return l;
}

}  // namespace pc::net
