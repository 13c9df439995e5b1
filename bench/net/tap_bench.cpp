// tap_bench.cpp - frames per second through the TAP back end's read loop:
// the host's own figure, to set beside the stack's receive-path benchmark.
//
// Needs root.  The program moves itself into a network namespace of its
// own (unshare), makes a TAP device there and opens it with make_link as
// vemonet does.  Linux's side writes minimum-size frames into the device
// through a packet socket (sendmmsg, in batches); the link's reader thread
// hands each to a sink that only counts.  Nothing leaves the namespace.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/link.h"

namespace {

constexpr const char *TAP = "vbench0";

struct counter final : pc::net::rxsink {
    std::atomic<std::uint64_t> frames{0};
    // Only the benchmark's own frames: Linux sends its IPv6 chatter too.
    void frame(const std::uint8_t *f, std::size_t len) override {
        if (len >= 14 && f[12] == 0x88 && f[13] == 0xb5)
            frames.fetch_add(1, std::memory_order_relaxed);
    }
};

// The namespace, the device and the sending socket, made once.
struct wire {
    std::string error;
    int sock = -1;
    sockaddr_ll to{};
    std::unique_ptr<pc::net::link> link;
    counter sink;

    wire() {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            error = "needs root for a network namespace";
            return;
        }
        int fd = ::open("/dev/net/tun", O_RDWR);
        ifreq ifr{};
        ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strcpy(ifr.ifr_name, TAP);
        if (fd < 0 || ioctl(fd, TUNSETIFF, &ifr) < 0 || ioctl(fd, TUNSETPERSIST, 1) < 0) {
            error = std::string("TAP: ") + std::strerror(errno);
            return;
        }
        ::close(fd);
        std::string err;
        link = pc::net::make_link(std::string("tap:") + TAP, err);
        if (!link || !link->start(sink, err)) {
            error = err;
            return;
        }
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        std::memset(&ifr, 0, sizeof ifr);
        std::strcpy(ifr.ifr_name, TAP);
        ioctl(s, SIOCGIFFLAGS, &ifr);
        ifr.ifr_flags |= IFF_UP;
        ioctl(s, SIOCSIFFLAGS, &ifr);
        ::close(s);
        sock = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(if_nametoindex(TAP));
        to.sll_halen = 6;
        if (sock < 0 || to.sll_ifindex == 0)
            error = std::string("packet socket: ") + std::strerror(errno);
    }
};

wire &the_wire() {
    static wire w;
    return w;
}

// One iteration: a batch of frames written by Linux, then wait (bounded)
// until the reader has delivered them all or the device dropped the rest.
void BM_TapReceive(benchmark::State &state) {
    wire &w = the_wire();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const std::size_t batch = static_cast<std::size_t>(state.range(0));
    const std::size_t len = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> frame(len, 0);
    std::memset(frame.data(), 0xff, 6);                        // broadcast
    const std::uint8_t src[6] = {0x52, 0x54, 0x00, 0xbe, 0xec, 0x01};
    std::memcpy(frame.data() + 6, src, 6);
    frame[12] = 0x88, frame[13] = 0xb5;                       // local experimental type
    std::vector<iovec> iov(batch, iovec{frame.data(), len});
    std::vector<mmsghdr> msgs(batch);
    for (std::size_t i = 0; i < batch; i++) {
        msgs[i].msg_hdr = msghdr{};
        msgs[i].msg_hdr.msg_name = &w.to;
        msgs[i].msg_hdr.msg_namelen = sizeof w.to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    std::uint64_t sent = 0, start = w.sink.frames.load();
    for (auto _ : state) {
        std::uint64_t before = w.sink.frames.load();
        int n = sendmmsg(w.sock, msgs.data(), static_cast<unsigned>(batch), 0);
        if (n > 0)
            sent += static_cast<std::uint64_t>(n);
        // Wait for the reader; a frame the device dropped never comes.
        for (int spin = 0; spin < 200000 && w.sink.frames.load() - before < batch; spin++)
            std::this_thread::yield();
    }
    std::uint64_t got = w.sink.frames.load() - start;
    state.SetItemsProcessed(static_cast<std::int64_t>(got));
    state.SetBytesProcessed(static_cast<std::int64_t>(got * len));
    state.counters["lost"] = benchmark::Counter(sent > got ? static_cast<double>(sent - got) : 0.0);
}
BENCHMARK(BM_TapReceive)->Args({64, 60})->Args({64, 1514})->Args({1, 60})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
