// The descriptor back ends' two readers: the host thread, and the idle
// kernel thread while it waits in the card's idle wait.  The wire here is a
// socket pair of packets, so each write is one frame.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/hostwire.h"

namespace {

constexpr std::size_t FRAME = 60;

class pairlink final : public pc::net::fdlink {
public:
    ~pairlink() override { stop(); }
    int peer = -1;   // the far end: what is written here arrives as frames

protected:
    int open_wire(std::string &err) override {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) < 0) {
            err = "socketpair";
            return -1;
        }
        fd_ = sv[0];
        peer = sv[1];
        return fd_;
    }
    ssize_t rx(std::uint8_t *buf, std::size_t len) override { return ::read(fd_, buf, len); }
    ssize_t tx(const std::uint8_t *frame, std::size_t len) override {
        return ::write(fd_, frame, len);
    }
    void close_wire() override {
        ::close(fd_);
        ::close(peer);
        fd_ = peer = -1;
    }

private:
    int fd_ = -1;
};

// Which thread delivered each frame, and the frame's number.
struct recorder final : pc::net::rxsink {
    std::mutex m;
    std::vector<std::pair<std::thread::id, int>> got;
    void frame(const std::uint8_t *data, std::size_t len) override {
        ASSERT_EQ(len, FRAME);
        int n = data[0] | (data[1] << 8);
        std::lock_guard<std::mutex> g(m);
        got.emplace_back(std::this_thread::get_id(), n);
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
    // Wait (bounded) until n frames have come.
    bool await(std::size_t n) {
        for (int i = 0; i < 2000 && count() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return count() >= n;
    }
};

void put(int fd, int n) {
    std::uint8_t f[FRAME] = {};
    f[0] = static_cast<std::uint8_t>(n);
    f[1] = static_cast<std::uint8_t>(n >> 8);
    // The far end does not block: a full socket buffer waits for the readers.
    ssize_t r = -1;
    for (int tries = 0; tries < 5000; tries++) {
        r = ::write(fd, f, sizeof f);
        if (r >= 0 || errno != EAGAIN)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(r, static_cast<ssize_t>(sizeof f));
}

class FdLink : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(link.start(sink, err)) << err;
        ASSERT_GE(link.idle_fd(), 0);
    }
    pairlink link;
    recorder sink;
};

TEST_F(FdLink, TheHostThreadReadsWhileNoWatchIsOn) {
    for (int i = 0; i < 3; i++)
        put(link.peer, i);
    ASSERT_TRUE(sink.await(3));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(sink.got[i].second, i);
        EXPECT_NE(sink.got[i].first, std::this_thread::get_id());
    }
}

// The kernel thread's idle wait, on a thread of its own here.
struct waiter {
    int wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~waiter() { ::close(wakefd); }
    void wake() {
        std::uint64_t one = 1;
        ASSERT_EQ(::write(wakefd, &one, sizeof one), 8);
    }
};

TEST_F(FdLink, AFrameThatFindsTheIdleWaiterWaitingWakesOnlyIt) {
    waiter w;
    for (int i = 0; i < 20; i++) {
        std::thread::id who;
        std::thread idle([&] {
            who = std::this_thread::get_id();
            link.idle_wait(w.wakefd, 1000);
        });
        // Let the waiter reach its wait, then send one frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        put(link.peer, i);
        idle.join();
        ASSERT_EQ(sink.count(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(sink.got[i].second, i);
        EXPECT_EQ(sink.got[i].first, who) << "frame " << i << " went to the host thread";
    }
}

TEST_F(FdLink, TheWakeDescriptorEndsTheIdleWait) {
    waiter w;
    std::thread idle([&] { link.idle_wait(w.wakefd, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t0 = std::chrono::steady_clock::now();
    w.wake();
    idle.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(FdLink, FramesKeepTheirOrderBetweenTheTwoReaders) {
    constexpr int N = 3000;
    waiter w;
    std::thread writer([this] {
        for (int i = 0; i < N; i++) {
            put(link.peer, i);
            if (i % 7 == 0)
                std::this_thread::yield();
        }
    });
    // The idle kernel thread's part, as hlt plays it: short waits, with
    // stretches between them in which the host thread takes the frames.
    for (int round = 0; round < 20000 && sink.count() < static_cast<std::size_t>(N); round++) {
        link.idle_wait(w.wakefd, 1);
        if (round % 3 == 0)
            std::this_thread::yield();
    }
    writer.join();
    ASSERT_TRUE(sink.await(N));
    ASSERT_EQ(sink.count(), static_cast<std::size_t>(N));
    std::set<std::thread::id> readers;
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(sink.got[i].second, i) << "frame " << i;
        readers.insert(sink.got[i].first);
    }
    EXPECT_EQ(readers.size(), 2u) << "both readers should have taken frames";
}

}  // namespace
