// vde.cpp - the VDE back end: --net=vde:DIR, one port of the vde_switch
// whose control directory is DIR.  Needs no privileges, so several
// machines can share a virtual LAN.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
extern "C" {
#include <libvdeplug.h>
}

#include "platform/net/hostwire.h"

namespace pc::net {
namespace {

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
        // Always the classic switch module: a URL naming another module
        // (cmd://, tap://, ...) is not a switch directory.
        std::string url = "vde://" + dir_;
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
