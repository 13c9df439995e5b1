// netcard_vemonet.cpp - the networked build's Ethernet card: the back end
// named by the "net" setting (--net, libslirp by default), wrapped by the
// pcap writer when "capture" (--capture) names a file, put behind the packet
// driver and started before the system initialises its devices.  The
// driver stops it at halt.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/net/forward.h"
#include "platform/net/link.h"
#include "platform/pktdrv_host.h"

namespace pc::host {

namespace {

// "--NAME=VALUE": the value, or nullptr when arg is another option.
const char *value_of(const char *arg, const std::string &name) {
    std::string head = "--" + name + "=";
    return std::string(arg).rfind(head, 0) == 0 ? arg + head.size() : nullptr;
}

[[noreturn]] void refuse(const char *prog, const std::string &why) {
    std::fprintf(stderr, "%s: %s\n", prog, why.c_str());
    std::exit(2);
}

}  // namespace

bool has_netcard() { return true; }
int netcard_idle_fd() { return pkt_idle_fd(); }
void netcard_idle(bool on) { pkt_idle(on); }
void netcard_idle_read() { pkt_idle_read(); }
void netcard_rearm() { pkt_rearm(); }
bool netcard_answer_due() { return pkt_answer_due(); }

bool netcard_option(const char *prog, const char *arg) {
    if (const char *v = value_of(arg, "net")) {
        std::string err;
        if (!net::make_link(v, err))
            refuse(prog, err);
        set_setting("net", v);
    } else if (const char *v = value_of(arg, "forward")) {
        if (!net::parse_forward(v))
            refuse(prog, std::string("bad forward ") + v +
                             " (udp:HOSTPORT:PORT or tcp:HOSTPORT:PORT)");
        // The setting is a list: each --forward adds one more.
        std::string all = setting("forward", "");
        set_setting("forward", (all.empty() ? std::string(v) : all + " " + v).c_str());
    } else if (const char *v = value_of(arg, "capture")) {
        if (!*v)
            refuse(prog, "--capture needs a file name");
        set_setting("capture", v);
    } else {
        return false;
    }
    return true;
}

void start_netcard() {
    std::string err;
    auto wire = net::make_link(setting("net", "slirp"), err);
    if (!wire) {
        refuse("vemonet", err);
    }
    std::string capture = setting("capture", "");
    if (!capture.empty())
        wire = net::make_capture(std::move(wire), capture);
    pkt_attach(std::move(wire));
    if (!pkt_start()) {
        refuse("vemonet", pkt_error());
    }
}

}  // namespace pc::host
