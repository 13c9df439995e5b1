// frames.h - hand-built Ethernet frames and a collecting sink, for the tests
// of the host back ends (no protocol stack involved).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/net/link.h"

namespace frames {

using bytes = std::vector<std::uint8_t>;
using mac = std::array<std::uint8_t, 6>;
using ip4 = std::array<std::uint8_t, 4>;

inline constexpr mac BCAST{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Appends the high byte first, as network headers need it: 0x0806 becomes 08 06.
inline void put16(bytes &b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
template <std::size_t N> void put(bytes &b, const std::array<std::uint8_t, N> &a) {
    b.insert(b.end(), a.begin(), a.end());
}
// Does no bounds check; the caller must know that at + 1 lies inside the frame. The same holds for
// the N bytes of get below.
inline std::uint16_t get16(const bytes &b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
template <std::size_t N> std::array<std::uint8_t, N> get(const bytes &b, std::size_t at) {
    std::array<std::uint8_t, N> a;
    std::memcpy(a.data(), b.data() + at, N);
    return a;
}

// The header is 6 + 6 + 2 = 14 bytes, which is where the offsets used below start.
inline bytes ether(const mac &dst, const mac &src, std::uint16_t type) {
    bytes b;
    put(b, dst);
    put(b, src);
    put16(b, type);
    return b;
}

// An ARP request (operation 1) from sha/spa asking for tpa, padded to the
// 60-byte minimum as a card sends it.
inline bytes arp_request(const mac &sha, const ip4 &spa, const ip4 &tpa) {
    bytes b = ether(BCAST, sha, 0x0806);
    // Hardware type 1 is Ethernet and protocol 0x0800 is IPv4, followed by their address lengths,
    // 6 and 4.
    put16(b, 1);
    put16(b, 0x0800);
    b.push_back(6);
    b.push_back(4);
    put16(b, 1);
    put(b, sha);
    put(b, spa);
    // The target's hardware address is what the request asks for, so it is sent as zeros.
    put(b, mac{});
    put(b, tpa);
    b.resize(60, 0);
    return b;
}

// 42 is the 14-byte Ethernet header and the 28-byte ARP body. The size test must come first, since
// get16 does not check.
inline bool is_arp(const bytes &f, std::uint16_t op) {
    return f.size() >= 42 && get16(f, 12) == 0x0806 && get16(f, 20) == op;
}
// The ARP body holds the sender's MAC at 22 and IP at 28, then the target's MAC at 32 and IP at
// 38. Check the frame with is_arp before using these.
inline ip4 arp_spa(const bytes &f) { return get<4>(f, 28); }
inline mac arp_sha(const bytes &f) { return get<6>(f, 22); }
inline ip4 arp_tpa(const bytes &f) { return get<4>(f, 38); }

// An ARP reply from sha/spa to the asker tha/tpa.
inline bytes arp_reply(const mac &sha, const ip4 &spa, const mac &tha, const ip4 &tpa) {
    // Unlike the request, the reply goes to the asker alone.
    bytes b = ether(tha, sha, 0x0806);
    put16(b, 1);
    put16(b, 0x0800);
    b.push_back(6);
    b.push_back(4);
    put16(b, 2);
    put(b, sha);
    put(b, spa);
    put(b, tha);
    put(b, tpa);
    b.resize(60, 0);
    return b;
}

// The Internet checksum: the complement of the ones' complement sum of big-endian words. The bytes
// 45 00 00 1c add up to 0x451c and give 0xbae3.
inline std::uint16_t inet_sum(const std::uint8_t *p, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        s += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (n & 1)
        s += static_cast<std::uint32_t>(p[n - 1] << 8);
    // Folding can carry again, hence the loop: 0x1ffff becomes 0x10000, then 1.
    while (s >> 16)
        s = (s & 0xffff) + (s >> 16);
    return static_cast<std::uint16_t>(~s);
}

// A UDP datagram in one frame, IP header checksummed, UDP checksum 0.
inline bytes udp_frame(const mac &dst, const mac &src, const ip4 &sip, const ip4 &dip,
                       std::uint16_t sport, std::uint16_t dport, const bytes &payload) {
    bytes b = ether(dst, src, 0x0800);
    std::size_t ip = b.size();
    // Counts the IP and UDP headers and the payload, but neither the Ethernet header nor padding:
    // 5 payload bytes give 33.
    std::uint16_t total = static_cast<std::uint16_t>(20 + 8 + payload.size());
    // Version 4 with a header of 5 words, which is 20 bytes without options.
    b.push_back(0x45);
    b.push_back(0);
    put16(b, total);
    put16(b, 1);
    put16(b, 0);
    b.push_back(64);
    b.push_back(17);
    // The checksum field must be zero while the header is summed; the result is stored at offset
    // 10 afterwards.
    put16(b, 0);
    put(b, sip);
    put(b, dip);
    std::uint16_t sum = inet_sum(b.data() + ip, 20);
    b[ip + 10] = static_cast<std::uint8_t>(sum >> 8);
    b[ip + 11] = static_cast<std::uint8_t>(sum);
    put16(b, sport);
    put16(b, dport);
    put16(b, static_cast<std::uint16_t>(8 + payload.size()));
    put16(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    // With 5 payload bytes the frame has 47 and gains 13 zeros; the length fields let the receiver
    // tell them from data.
    if (b.size() < 60)
        b.resize(60, 0);
    return b;
}

inline bool is_ip(const bytes &f, std::uint8_t proto) {
    return f.size() >= 34 && get16(f, 12) == 0x0800 && f[23] == proto;
}
inline ip4 ip_dst(const bytes &f) { return get<4>(f, 30); }
// The low nibble of byte 14 is the IP header length in words. For 0x45 the port is read at 14 + 20
// + 2 = 36.
inline std::uint16_t l4_dport(const bytes &f) { return get16(f, 14 + (f[14] & 0xf) * 4 + 2); }
inline std::size_t l4_at(const bytes &f) { return 14 + static_cast<std::size_t>(f[14] & 0xf) * 4; }

// The frames a back end delivered, for a test to wait on.
class collector final : public pc::net::rxsink {
public:
    // Stores its own copy of the bytes, so data need only stay valid during this call, and wakes
    // the waiting tests.
    void frame(const std::uint8_t *data, std::size_t len) override {
        std::lock_guard<std::mutex> g(lock_);
        got_.emplace_back(data, data + len);
        cv_.notify_all();
    }
    // The first frame (from the start) that satisfies pred, waiting up to ms.
    bool wait_for(const std::function<bool(const bytes &)> &pred, int ms, bytes *out = nullptr) {
        std::unique_lock<std::mutex> g(lock_);
        // One fixed deadline, so frames that do not match cannot prolong the wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Frames are never removed, so one that came before the call also matches, and a
            // repeated call finds the same frame again. pred runs with lock_ held and must not
            // call back into the collector.
            for (const bytes &f : got_)
                if (pred(f)) {
                    if (out)
                        *out = f;
                    return true;
                }
            // A frame may arrive just as the time runs out, so the list is searched once more
            // before giving up.
            if (cv_.wait_until(g, until) == std::cv_status::timeout) {
                for (const bytes &f : got_)
                    if (pred(f)) {
                        if (out)
                            *out = f;
                        return true;
                    }
                return false;
            }
        }
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(lock_);
        return got_.size();
    }

private:
    // Guards got_, which is filled by frame and read by the waiting test.
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<bytes> got_;
};

}  // namespace frames
