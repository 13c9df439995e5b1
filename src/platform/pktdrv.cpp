// pktdrv.cpp - the packet driver of the hosted PC: the handle table, the
// bounded receive ring, and the receive interrupt that calls the system's
// up-call in its two steps.
//
// Producers are the back end's host thread (or a test injecting frames):
// they copy a frame into the ring under g_rxlock and raise VEC_NETRX.  The
// only consumer is the interrupt routine on the kernel thread, which reads
// the slot at the tail without the lock (the slot is published by the head
// index and not reused before the tail moves past it), so no host lock is
// ever held while the system's up-call runs.

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host.h"
#include "platform/net/link.h"
#include "platform/pktdrv.h"
#include "platform/pktdrv_host.h"
#include "platform/trace.h"

namespace pc {
namespace {

constexpr int NHANDLES = 16;
constexpr std::size_t RINGSLOTS = 64;   // frames waiting for the interrupt
// A receive interrupt hands up PKT_RXBUDGET frames at most.  One that leaves
// frames over finds the system overloaded and holds the interrupt back: new
// frames go into the ring without raising it, until the system idles or the
// next tick comes (pkt_rearm), so the processes that answer get the
// processor between batches instead of losing it to every arriving frame
// (receive livelock).  What the full ring cannot take meanwhile is dropped
// there and counted with the ring drops.
std::atomic<bool> g_rxheld{false};
constexpr std::size_t ETH_HDR = 14;

struct handle_ent {
    bool used = false;
    std::uint16_t type = 0;        // host value of the Ethernet type
    pkt_upcall receiver = nullptr;
};

struct slot {
    std::uint16_t len;
    std::uint8_t data[PKT_MAXFRAME];
};

std::array<handle_ent, NHANDLES> g_handles;
std::unique_ptr<net::link> g_link;
bool g_started = false;
bool g_failed = false;
std::string g_error;

std::mutex g_rxlock;                     // serialises producers only
std::array<slot, RINGSLOTS> g_ring;
std::atomic<std::size_t> g_head{0};      // next slot a producer fills
std::atomic<std::size_t> g_tail{0};      // next slot the interrupt takes

std::atomic<std::uint64_t> g_rx_frames{0}, g_rx_drops{0}, g_rx_notaker{0}, g_rx_bad{0},
    g_tx_frames{0}, g_tx_bad{0};

// The software interrupt the driver answers at: the "packet driver vector"
// site setting, PKT_VECTOR by default (the ec0 row's own setting).
int driver_vector() {
    const char *s = setting("packet driver vector", PKT_VECTOR);
    return static_cast<int>(std::strtol(s, nullptr, 0));
}

struct ring_sink final : net::rxsink {
    void frame(const std::uint8_t *data, std::size_t len) override {
        if (len < ETH_HDR || len > PKT_MAXFRAME) {
            g_rx_bad.fetch_add(1);
            return;
        }
        {
            std::lock_guard<std::mutex> g(g_rxlock);
            std::size_t h = g_head.load(std::memory_order_relaxed);
            if (h - g_tail.load(std::memory_order_acquire) >= RINGSLOTS) {
                g_rx_drops.fetch_add(1);
                return;
            }
            slot &s = g_ring[h % RINGSLOTS];
            std::memcpy(s.data, data, len);
            s.len = static_cast<std::uint16_t>(len);
            g_head.store(h + 1, std::memory_order_release);
        }
        // Ordered against pkt_rearm's clear-then-look: one of the two raises.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!g_rxheld.load())
            raise(VEC_NETRX);
    }
};
ring_sink g_sink;

int find_taker(std::uint16_t type) {
    for (int h = 0; h < NHANDLES; h++)
        if (g_handles[h].used && g_handles[h].type == type)
            return h;
    return -1;
}

// The receive interrupt: up to PKT_RXBUDGET frames from the ring, oldest
// first, to the receiver registered for its type; with more waiting the
// interrupt is held back.  Runs masked on the kernel thread.
void rx_interrupt(std::uintptr_t, const intframe &) {
    for (int n = 0;; n++) {
        std::size_t t = g_tail.load(std::memory_order_relaxed);
        if (t == g_head.load(std::memory_order_acquire))
            return;
        if (n == PKT_RXBUDGET) {
            g_rxheld.store(true);
            return;
        }
        const slot &s = g_ring[t % RINGSLOTS];
        std::uint16_t type = static_cast<std::uint16_t>((s.data[12] << 8) | s.data[13]);
        int h = find_taker(type);
        if (h < 0) {
            g_rx_notaker.fetch_add(1);
        } else {
            g_rx_frames.fetch_add(1);
            trace::frame(false, type, static_cast<int>(s.len));
            pkt_upcall up = g_handles[h].receiver;
            void *buf = up(h, 0, s.len);
            if (buf) {
                std::memcpy(buf, s.data, s.len);
                up(h, 1, s.len);
            }
        }
        g_tail.store(t + 1, std::memory_order_release);
    }
}

// The driver's receive routine sits on its vector from program start, so
// that the system can chain its own routine behind it when it takes the
// vector over (the ec0 row's input vector).
struct vector_owner {
    vector_owner() {
        setvect(VEC_NETRX, {rx_interrupt, 0});
        trace::name_vector(VEC_NETRX, "network");
    }
} g_vector_owner;

void stop_link() {
    if (g_link)
        g_link->stop();
}

// Bring the driver up on first use: the back end attached by the host, or
// none.  False when the back end cannot start.
bool resident() {
    if (g_started)
        return !g_failed;
    g_started = true;
    if (!g_link)
        g_link = net::make_none();
    if (!g_link->start(g_sink, g_error)) {
        g_failed = true;
        return false;
    }
    host::add_exit_hook(stop_link);
    return true;
}

bool badhandle(int h) { return h < 0 || h >= NHANDLES || !g_handles[h].used; }

bool our_vector(int intno) { return intno == driver_vector() && resident(); }

}  // namespace

bool pkt_present(int intno) { return our_vector(intno); }

int pkt_driver_info(int intno, int handle, std::uint8_t &functions) {
    if (!our_vector(intno))
        return PKE_BAD_COMMAND;
    if (badhandle(handle))
        return PKE_BAD_HANDLE;
    functions = 1;   // basic functions only
    return 0;
}

int pkt_access_type(int intno, int ifclass, int, int ifnumber, const std::uint8_t *type,
                    int typelen, pkt_upcall receiver, int &handle) {
    handle = PKT_ILLEGAL_HANDLE;
    if (!our_vector(intno))
        return PKE_BAD_COMMAND;
    if (ifclass != PKT_CLASS_ETHERNET)
        return PKE_NO_CLASS;
    if (ifnumber != 0)
        return PKE_NO_NUMBER;
    if (typelen != 2 || !type || !receiver)
        return PKE_BAD_TYPE;
    auto t = static_cast<std::uint16_t>((type[0] << 8) | type[1]);
    if (find_taker(t) >= 0)
        return PKE_TYPE_INUSE;
    for (int h = 0; h < NHANDLES; h++) {
        if (!g_handles[h].used) {
            psw_t ps = cli();
            g_handles[h] = {true, t, receiver};
            setpsw(ps);
            handle = h;
            return 0;
        }
    }
    return PKE_NO_SPACE;
}

int pkt_release_type(int intno, int handle) {
    if (!our_vector(intno))
        return PKE_BAD_COMMAND;
    if (badhandle(handle))
        return PKE_BAD_HANDLE;
    psw_t ps = cli();
    g_handles[handle] = {};
    setpsw(ps);
    return 0;
}

int pkt_send(int intno, const void *frame, int len) {
    if (!our_vector(intno))
        return PKE_BAD_COMMAND;
    if (!frame || len < static_cast<int>(ETH_HDR) || len > static_cast<int>(PKT_MAXFRAME)) {
        g_tx_bad.fetch_add(1);
        return PKE_CANT_SEND;
    }
    g_tx_frames.fetch_add(1);
    trace::frame(true, (static_cast<const std::uint8_t *>(frame)[12] << 8) |
                           static_cast<const std::uint8_t *>(frame)[13], len);
    g_link->send(static_cast<const std::uint8_t *>(frame), static_cast<std::size_t>(len));
    return 0;
}

int pkt_get_address(int intno, int handle, std::uint8_t *buf, int len) {
    if (!our_vector(intno))
        return PKE_BAD_COMMAND;
    if (badhandle(handle))
        return PKE_BAD_HANDLE;
    if (len < 6)
        return PKE_NO_SPACE;
    station_address(buf);
    return 0;
}

pkt_stats pkt_figures() {
    return {g_rx_frames.load(), g_rx_drops.load(), g_rx_notaker.load(), g_tx_frames.load(),
            g_rx_bad.load(), g_tx_bad.load()};
}

// The station address: the "ethernet address" site setting, six hex bytes
// separated by ':' (or '-'); the default when it is absent or malformed.
void station_address(std::uint8_t out[6]) {
    static const std::uint8_t dflt[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    std::memcpy(out, dflt, 6);
    const char *s = setting("ethernet address", nullptr);
    std::uint8_t v[6];
    if (s && host::parse_station(s, v))
        std::memcpy(out, v, 6);
}

namespace host {

void pkt_attach(std::unique_ptr<net::link> link) {
    if (g_started && g_link)
        g_link->stop();
    g_link = std::move(link);
    g_started = false;
    g_failed = false;
    g_error.clear();
    psw_t ps = cli();
    g_handles = {};
    g_tail.store(g_head.load());
    setpsw(ps);
}

bool pkt_start() { return resident(); }

const std::string &pkt_error() { return g_error; }

int pkt_idle_fd() { return g_started && !g_failed && g_link ? g_link->idle_fd() : -1; }
void pkt_idle(bool on) { g_link->idle(on); }
void pkt_idle_read() { g_link->idle_read(); }
bool pkt_answer_due() { return g_started && !g_failed && g_link && g_link->answer_due(); }

void pkt_rearm() {
    if (!g_rxheld.load())
        return;
    g_rxheld.store(false);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A frame that came while the flag was still set raised nothing.
    if (g_tail.load(std::memory_order_relaxed) != g_head.load(std::memory_order_acquire))
        raise(VEC_NETRX);
}

}  // namespace host
}  // namespace pc
