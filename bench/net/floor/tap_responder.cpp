// tap_responder.cpp - the least a program behind a TAP device can do for a
// ping: answer ARP requests and ICMP echo requests for one address, one
// frame at a time, from a poll() loop on the descriptor.  ping_rtt.py sets
// its round trip beside the system's: what is left between the two is the
// system's own path, and what lies between this floor and Linux over veth
// is the host's (a frame through the TAP device, two thread wake-ups).
//
//     tap_responder TAPNAME ADDRESS      (root; the device must exist)

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t OURMAC[6] = {0x02, 0, 0, 0, 0, 0x09};

std::uint16_t checksum(const std::uint8_t *p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    if (n & 1)
        sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An ARP request for our address becomes its reply, in place.
bool arp_reply(std::uint8_t *f, std::size_t n, const std::uint8_t ip[4]) {
    if (n < 42 || f[12] != 0x08 || f[13] != 0x06 || f[21] != 1 || std::memcmp(f + 38, ip, 4))
        return false;
    std::uint8_t sender[10];
    std::memcpy(sender, f + 22, 10);   // its hardware and protocol address
    std::memcpy(f, f + 6, 6);
    std::memcpy(f + 6, OURMAC, 6);
    f[21] = 2;
    std::memcpy(f + 22, OURMAC, 6);
    std::memcpy(f + 28, ip, 4);
    std::memcpy(f + 32, sender, 10);
    return true;
}

// An ICMP echo request to our address becomes the echo reply, in place.
bool echo_reply(std::uint8_t *f, std::size_t n, const std::uint8_t ip[4]) {
    if (n < 34 || f[12] != 0x08 || f[13] != 0x00 || f[23] != 1 || std::memcmp(f + 30, ip, 4))
        return false;
    std::size_t hl = (f[14] & 15u) * 4u;
    std::size_t total = static_cast<std::size_t>(f[16] << 8 | f[17]);
    if (total < hl + 8 || 14 + total > n || f[14 + hl] != 8)
        return false;
    std::uint8_t t[6];
    std::memcpy(t, f, 6);
    std::memcpy(f, f + 6, 6);
    std::memcpy(f + 6, t, 6);
    std::memcpy(t, f + 26, 4);
    std::memcpy(f + 26, f + 30, 4);
    std::memcpy(f + 30, t, 4);   // the IP header's checksum is unchanged by the swap
    std::uint8_t *icmp = f + 14 + hl;
    icmp[0] = 0;
    icmp[2] = icmp[3] = 0;
    std::uint16_t sum = checksum(icmp, total - hl);
    icmp[2] = static_cast<std::uint8_t>(sum >> 8);
    icmp[3] = static_cast<std::uint8_t>(sum);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::uint8_t ip[4];
    if (argc != 3 || std::strlen(argv[1]) >= IFNAMSIZ || inet_pton(AF_INET, argv[2], ip) != 1) {
        std::fprintf(stderr, "usage: tap_responder TAPNAME ADDRESS\n");
        return 2;
    }
    int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ifreq req{};
    req.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strcpy(req.ifr_name, argv[1]);
    if (fd < 0 || ioctl(fd, TUNSETIFF, &req) < 0) {
        std::perror("tap_responder: /dev/net/tun");
        return 1;
    }
    std::uint8_t frame[2048];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0)
            continue;
        ssize_t n;
        while ((n = read(fd, frame, sizeof frame)) > 0) {
            auto len = static_cast<std::size_t>(n);
            if (arp_reply(frame, len, ip) || echo_reply(frame, len, ip)) {
                if (write(fd, frame, len) < 0)
                    std::perror("tap_responder: write");
            }
        }
    }
}
