// vde.cpp - the VDE back end: --net=vde:DIR, one port of the vde_switch
// whose control directory is DIR, or --net=vde:URL, a libvdeplug URL of a
// wire module (vxvde://GROUP, a switchless Ethernet over UDP multicast that
// machines on several hosts join; vxlan://, udp://, ptp://, tap://).  Needs
// no privileges (but tap://), so several machines can share a virtual LAN.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
extern "C" {
#include <libvdeplug.h>
}

#include "platform/net/hostwire.h"

namespace pc::net {
namespace {

// The plug modules a URL may name: wires only.  cmd:// would run a command,
// and the modules that nest other URLs (multi://, bonding://, ...) could
// reach it, so every other scheme is refused.
constexpr const char *WIRES[] = {"vde", "vxvde", "vxlan", "udp", "ptp", "tap"};

// The URL libvdeplug opens for a --net=vde: value, or "" when the value
// names a module that is refused.  A value without "://", or one that
// starts with a path, is a switch directory.
std::string plug_url(const std::string &v) {
    std::size_t sep = v.find("://");
    if (sep == std::string::npos || v[0] == '/' || v[0] == '.')
        return "vde://" + v;
    std::string scheme = v.substr(0, sep);
    for (const char *w : WIRES)
        if (scheme == w)
            return v;
    return "";
}

class vdelink final : public fdlink {
public:
    explicit vdelink(std::string dir) : dir_(std::move(dir)) {}
    ~vdelink() override { stop(); }

protected:
    int open_wire(std::string &err) override {
        if (dir_.empty()) {
            err = "vde: no switch directory given";
            return -1;
        }
        vde_open_args args{};
        args.port = 0;          // any free port
        args.group = nullptr;
        args.mode = 0700;
        std::string url = plug_url(dir_);
        if (url.empty()) {
            err = "vde: " + dir_ + ": only a switch directory or a vde, vxvde, vxlan, udp, "
                  "ptp or tap URL is allowed";
            return -1;
        }
        conn_ = vde_open(url.data(), const_cast<char *>("vemonet"), &args);
        if (!conn_) {
            err = "vde: " + dir_ + ": " + std::strerror(errno);
            return -1;
        }
        int fd = vde_datafd(conn_);
        // The kernel thread must never wait on a full switch queue.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }
    ssize_t rx(std::uint8_t *buf, std::size_t len) override { return vde_recv(conn_, buf, len, 0); }
    ssize_t tx(const std::uint8_t *frame, std::size_t len) override {
        return vde_send(conn_, frame, len, 0);
    }
    void close_wire() override {
        vde_close(conn_);
        conn_ = nullptr;
    }

private:
    std::string dir_;
    VDECONN *conn_ = nullptr;
};

}  // namespace

std::unique_ptr<link> make_vde(const std::string &dir) { return std::make_unique<vdelink>(dir); }

}  // namespace pc::net
