// hostwire.h - what the file-descriptor back ends share (private to
// src/platform/net).
//
// A TAP device and a VDE plug are both one file descriptor that carries
// whole frames.  fdlink runs the reader thread for such a back end: it
// sleeps in poll() on the descriptor and on a stop eventfd, so an idle link
// costs no processor time, and hands every frame it reads to the sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <csignal>
#include <ctime>
#include <sys/types.h>
#include <thread>

#include "platform/net/link.h"
#include "platform/pktdrv.h"

namespace pc::net {

// A host thread with every signal blocked, so that interrupts are only ever
// taken on the kernel thread; joinable, unlike host::spawn.
std::thread host_thread(void (*fn)(void *), void *arg);

class fdlink : public link {
public:
    ~fdlink() override;
    bool start(rxsink &sink, std::string &err) override;
    void send(const std::uint8_t *frame, std::size_t len) override;
    void stop() override;
    std::uint64_t tx_drops() const override { return txdrops_.load(); }
    int idle_fd() const override { return fd_; }
    void idle(bool on) override;
    void idle_read() override;
    bool answer_due() const override { return answers_.due(); }

protected:
    // Open the host side; the descriptor to poll, or -1 with err set.  The
    // descriptor must be non-blocking.
    virtual int open_wire(std::string &err) = 0;
    // Read and write one frame: by default on the descriptor open_wire gave.
    virtual ssize_t rx(std::uint8_t *buf, std::size_t len);
    virtual ssize_t tx(const std::uint8_t *frame, std::size_t len);
    virtual void close_wire() = 0;

private:
    static void reader(void *self);
    void drain();   // every frame the descriptor holds, to the sink; under rxlock_
    int fd_ = -1;
    int stopfd_ = -1;
    rxsink *sink_ = nullptr;
    std::thread thread_;
    std::atomic<std::uint64_t> txdrops_{0};
    answerwatch answers_;
    // While the kernel thread watches the descriptor (kwatch_), the reader
    // thread leaves the frames to it and waits for the watch to end, so
    // that one thread reads at a time and frames keep their order.  The end
    // of a watch does not wake the reader: the kernel thread mostly watches
    // again within microseconds, and a wake per frame would cost the host a
    // thread switch (and, on a busy host, the core the peer needs) each
    // time.  A one-shot timer, armed as a watch ends, signals the reader
    // LATEWAKE_NS later instead, so a longer busy spell is read by it.
    std::atomic<std::uint32_t> kwatch_{0};
    std::atomic<int> parked_{0};   // the reader waits for the watch to end
    void park();
    timer_t late_{};                       // signals the reader thread
    std::atomic<bool> lateready_{false};   // late_ exists
    std::atomic<bool> latearmed_{false};   // set by arming, cleared as it fires
    static constexpr long LATEWAKE_NS = 1'000'000;
    static constexpr int LATESIGNAL = SIGUSR2;
    bool late();
    static void on_late(int);
    std::mutex rxlock_;   // held by whichever thread is reading
    std::uint8_t rxbuf_[PKT_MAXFRAME + 64];   // what it reads into
};

}  // namespace pc::net
