// The descriptor back ends' two readers: the host thread, and the idle
// kernel thread while it watches the descriptor.  The wire here is a
// socket pair of packets, so each write is one frame.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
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

TEST_F(FdLink, DuringAWatchTheWatcherReadsAndTheHostThreadWaits) {
    link.idle(true);
    for (int i = 0; i < 4; i++)
        put(link.peer, i);
    // The host thread wakes for them too, and must leave them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.count(), 0u);
    link.idle_read();
    ASSERT_EQ(sink.count(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(sink.got[i].second, i);
        EXPECT_EQ(sink.got[i].first, std::this_thread::get_id());
    }
    // The watch over, the host thread reads again.
    link.idle(false);
    put(link.peer, 4);
    ASSERT_TRUE(sink.await(5));
    EXPECT_NE(sink.got[4].first, std::this_thread::get_id());
}

// The end of a watch leaves the reader asleep; the late timer wakes it for
// a busy spell.  A timer that fired during the next watch must not leave the
// reader asleep for the busy spell after it: that end arms it again.
TEST_F(FdLink, ABusySpellAfterALateWakeThatCameDuringAWatchIsStillRead) {
    link.idle(true);
    put(link.peer, 0);   // the reader wakes for it, leaves it and parks
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    link.idle_read();
    link.idle(false);   // arms the late wake
    link.idle(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // it fires meanwhile
    link.idle(false);   // a busy spell begins; nobody else wakes the reader
    put(link.peer, 1);
    ASSERT_TRUE(sink.await(2));
    EXPECT_EQ(sink.got[0].first, std::this_thread::get_id());
    EXPECT_NE(sink.got[1].first, std::this_thread::get_id());
}

TEST_F(FdLink, FramesKeepTheirOrderAcrossWatchesComingAndGoing) {
    constexpr int N = 3000;
    std::thread writer([this] {
        for (int i = 0; i < N; i++) {
            put(link.peer, i);
            if (i % 7 == 0)
                std::this_thread::yield();
        }
    });
    // The idle kernel thread's part, as hlt plays it: watch, take what
    // comes, end the watch; over and over while frames stream in.
    for (int round = 0; round < 20000 && sink.count() < static_cast<std::size_t>(N); round++) {
        link.idle(true);
        if (round % 3 == 0)
            std::this_thread::yield();
        link.idle_read();
        link.idle(false);
    }
    writer.join();
    ASSERT_TRUE(sink.await(N));
    ASSERT_EQ(sink.count(), static_cast<std::size_t>(N));
    for (int i = 0; i < N; i++)
        ASSERT_EQ(sink.got[i].second, i) << "frame " << i;
}

}  // namespace
