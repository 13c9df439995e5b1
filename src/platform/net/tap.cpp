// tap.cpp - the TAP back end: --net=tap:NAME.
//
// The device must exist already (ip tuntap add NAME mode tap); it is opened
// without the packet-information prefix, so each read or write is exactly
// one Ethernet frame.  A TAP device takes one process only: a second open
// fails with EBUSY.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/net/hostwire.h"

namespace pc::net {
namespace {

class taplink final : public fdlink {
public:
    explicit taplink(std::string name) : name_(std::move(name)) {}
    ~taplink() override { stop(); }

protected:
    int open_wire(std::string &err) override {
        if (name_.empty() || name_.size() >= IFNAMSIZ) {
            err = "tap: bad device name \"" + name_ + "\"";
            return -1;
        }
        // TUNSETIFF would make a new, unconfigured device for a name that
        // does not exist; the user asked for one that is set up.
        if (if_nametoindex(name_.c_str()) == 0) {
            err = "tap: no device " + name_;
            return -1;
        }
        fd_ = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            err = std::string("tap: /dev/net/tun: ") + std::strerror(errno);
            return -1;
        }
        ifreq ifr{};
        ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::memcpy(ifr.ifr_name, name_.c_str(), name_.size());
        if (ioctl(fd_, TUNSETIFF, &ifr) < 0) {
            err = "tap: " + name_ + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return -1;
        }
        return fd_;
    }
    void close_wire() override {
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<link> make_tap(const std::string &name) { return std::make_unique<taplink>(name); }

}  // namespace pc::net
