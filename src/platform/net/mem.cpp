// mem.cpp - the in-memory back end (memwire.h): no host thread; injected
// frames go straight into the driver's ring.

#include <deque>
#include <mutex>

#include "platform/net/link.h"
#include "platform/net/memwire.h"
#include "platform/pktdrv_host.h"

namespace pc::net {
namespace {

// Sent frames queue up in order until taken, unless a peer routine is set, which then gets them
// instead. Injected frames go to the sink that start() stored. The memwire functions find the link
// through g_current, which make_mem() points at the newest one; with no link they do nothing, or
// return false or zero.
class mem_link;
mem_link *g_current = nullptr;

class mem_link final : public link {
public:
    bool start(rxsink &sink, std::string &) override {
        std::lock_guard<std::mutex> g(lock_);
        sink_ = &sink;
        return true;
    }
    void send(const std::uint8_t *frame, std::size_t len) override {
        // Called without lock_ held: a peer that answers through inject() takes that same
        // non-recursive mutex.
        if (peer_) {
            peer_(frame, len);
            return;
        }
        std::lock_guard<std::mutex> g(lock_);
        sent_.emplace_back(frame, frame + len);
    }
    void stop() override {
        std::lock_guard<std::mutex> g(lock_);
        // Later injected frames are dropped, but frames already sent can still be taken.
        sink_ = nullptr;
    }
    ~mem_link() override {
        // A newer link may already be current, since make_mem() sets g_current before an older
        // link is destroyed.
        if (g_current == this)
            g_current = nullptr;
    }

    void inject(const std::uint8_t *data, std::size_t len) {
        rxsink *s;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Copied under the lock, called outside it, so the sink's code never runs with lock_
            // held.
            s = sink_;
        }
        if (s)
            s->frame(data, len);
    }
    bool take(memwire::frame &out) {
        std::lock_guard<std::mutex> g(lock_);
        if (sent_.empty())
            return false;
        out = std::move(sent_.front());
        sent_.pop_front();
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(lock_);
        return sent_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        sent_.clear();
    }
    std::function<void(const std::uint8_t *, std::size_t)> peer_;

private:
    std::mutex lock_;
    rxsink *sink_ = nullptr;
    std::deque<memwire::frame> sent_;
};

}  // namespace

std::unique_ptr<link> make_mem() {
    auto l = std::make_unique<mem_link>();
    g_current = l.get();
    return l;
}

}  // namespace pc::net

namespace pc::memwire {

void install() { host::pkt_attach(net::make_mem()); }

void inject(const std::uint8_t *data, std::size_t len) {
    if (net::g_current)
        net::g_current->inject(data, len);
}

bool take(frame &out) { return net::g_current && net::g_current->take(out); }

std::size_t sent() { return net::g_current ? net::g_current->count() : 0; }

void clear() {
    if (net::g_current)
        net::g_current->clear();
}

// The peer belongs to the current link, so set it after install(), and again after each new one.
void set_peer(std::function<void(const std::uint8_t *, std::size_t)> peer) {
    if (net::g_current)
        net::g_current->peer_ = std::move(peer);
}

}  // namespace pc::memwire
