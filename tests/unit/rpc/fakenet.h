// fakenet.h - a small datagram network under the rpc slots, for the rpc
// device tests: UDP endpoints of this host (10.0.0.2) that deliver to each
// other, every datagram sent kept for inspection, and scripted remote hosts
// that answer what is sent to them.  Waiting uses the kernel's own
// recvtimeout, so time passes only when the test lets it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "rpc/rpc.h"

namespace vemotest {

// Simulates UDP in memory: a single shared object, reached through get(), holds the endpoints, and
// install() resets it and points vemo::rpcio at callbacks that work on it. A send is logged, then
// queued on a local endpoint or passed to the scripted host for that address, whose answers are
// queued on the sending port before the send returns. A receive takes the oldest queued datagram
// or blocks until a delivery wakes it. Scripted hosts must be registered after install(), since
// the reset discards them.
struct fakedgram {
    std::uint8_t src[4];
    std::uint16_t srcport;
    std::uint8_t dst[4];
    std::uint16_t dstport;
    std::vector<std::uint8_t> data;
};

class fakenet {
public:
    static inline const std::uint8_t me[4] = {10, 0, 0, 2};

    // A remote host's answer to a datagram: zero or more datagrams back.
    using responder = std::function<std::vector<std::vector<std::uint8_t>>(const fakedgram &)>;

    static fakenet &get() {
        static fakenet n;
        return n;
    }

    void install() {
        *this = fakenet();
        vemo::rpcio = ops();
    }

    std::vector<fakedgram> sent;           // every datagram sent, in order
    std::map<std::uint32_t, responder> hosts;   // remote hosts by address word
    int opened = 0;                        // endpoints open now

    // deliver a datagram to the local endpoint bound to port; wakes its reader.
    bool deliver(const std::uint8_t *src, std::uint16_t srcport, std::uint16_t port,
                 const std::vector<std::uint8_t> &data) {
        // A datagram for a port with no endpoint is dropped and the result is false; the send
        // callback ignores that, so a sender cannot tell.
        for (auto &[dev, e] : ends_) {
            if (e.lport != port)
                continue;
            vemo::rpcrecv r{};
            std::memcpy(r.src, src, 4);
            r.srcport = srcport;
            // Anything beyond RPC_RECVMAX bytes is cut off, and the reader sees only the shortened
            // length.
            r.len = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), vemo::RPC_RECVMAX));
            std::memcpy(r.data, data.data(), r.len);
            e.in.push_back(r);
            // The message is just a wakeup, as the data travels in the queue. With no process
            // waiting nothing is sent, and the next receive finds the datagram at once.
            if (e.waiter >= 0)
                vemo::send(e.waiter, vemo::OK);
            return true;
        }
        return false;
    }
    static std::uint32_t word(const std::uint8_t *a) { return vemo::xdrget32(a); }

private:
    struct endpoint {
        std::uint16_t lport = 0;
        std::deque<vemo::rpcrecv> in;
        // Process id of the blocked reader, or -1. There is room for one, so an endpoint supports
        // a single waiting process.
        int waiter = -1;
    };
    std::map<int, endpoint> ends_;
    int nextdev_ = 200;
    std::uint16_t nextport_ = 3000;

    static vemo::rpcnet ops() {
        vemo::rpcnet n{};
        // The remote host and port are ignored, so an endpoint accepts datagrams from any source.
        // A requested local port fails if already bound; port 0 takes the next number, 3000 and
        // then 3001 after an install.
        n.open = [](const std::uint8_t *, std::uint16_t, std::uint16_t lport, std::uint16_t *bound) {
            auto &f = get();
            for (auto &[d, e] : f.ends_)
                if (lport && e.lport == lport)
                    return vemo::SYSERR;
            int dev = f.nextdev_++;
            f.ends_[dev].lport = lport ? lport : f.nextport_++;
            *bound = f.ends_[dev].lport;
            f.opened++;
            return dev;
        };
        n.close = [](int dev) {
            auto &f = get();
            // erase gives 0 for an unknown device, so closing twice fails and leaves the opened
            // count unchanged.
            if (!f.ends_.erase(dev))
                return vemo::SYSERR;
            f.opened--;
            return vemo::OK;
        };
        n.send = [](int dev, const std::uint8_t *host, std::uint16_t port, const std::uint8_t *data,
                    int len) {
            auto &f = get();
            auto it = f.ends_.find(dev);
            if (it == f.ends_.end())
                return vemo::SYSERR;
            fakedgram g{};
            std::memcpy(g.src, me, 4);
            g.srcport = it->second.lport;
            std::memcpy(g.dst, host, 4);
            g.dstport = port;
            g.data.assign(data, data + len);
            // Logged before any delivery, so a datagram that nobody receives can still be
            // inspected.
            f.sent.push_back(g);
            if (std::memcmp(host, me, 4) == 0) {
                f.deliver(me, g.srcport, port, g.data);
            } else if (auto h = f.hosts.find(word(host)); h != f.hosts.end()) {
                // Each answer appears to come from the address and port the datagram was sent to,
                // even when that is the broadcast address.
                for (auto &answer : h->second(g))
                    f.deliver(host, port, g.srcport, answer);
            }
            return vemo::OK;
        };
        n.recv = [](int dev, vemo::rpcrecv *r, int ticks) {
            auto &f = get();
            for (;;) {
                // Looked up afresh on every pass, because the endpoint may have been closed while
                // this process was blocked.
                auto it = f.ends_.find(dev);
                if (it == f.ends_.end())
                    return vemo::SYSERR;
                if (!it->second.in.empty()) {
                    *r = it->second.in.front();
                    it->second.in.pop_front();
                    return vemo::OK;
                }
                it->second.waiter = vemo::getpid();
                // Drops a message still pending from earlier, which would otherwise end the wait
                // below before a new datagram came.
                vemo::recvclear();
                // Zero or negative ticks wait without limit.
                int m = ticks > 0 ? vemo::recvtimeout(ticks) : vemo::receive();
                it = f.ends_.find(dev);
                if (it != f.ends_.end())
                    it->second.waiter = -1;
                // Any other message leads back to the queue check, so a wakeup without data is not
                // mistaken for a datagram; the next wait gets the full ticks again.
                if (m == vemo::TIMEOUT)
                    return vemo::TIMEOUT;
            }
        };
        n.resolve = [](const char *name, std::uint8_t *addr) {
            unsigned a, b, c, d;
            char extra;
            if (std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4)
                return vemo::SYSERR;
            std::uint8_t v[4] = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
            std::memcpy(addr, v, 4);
            return vemo::OK;
        };
        n.myaddr = [](std::uint8_t *addr) {
            std::memcpy(addr, me, 4);
            return vemo::OK;
        };
        n.myname = [](char *name, int size) {
            std::snprintf(name, static_cast<std::size_t>(size), "vemo");
            return vemo::OK;
        };
        n.addrname = [](const std::uint8_t *addr, char *name, int size) {
            std::snprintf(name, static_cast<std::size_t>(size), "%u.%u.%u.%u", addr[0], addr[1],
                          addr[2], addr[3]);
            return vemo::OK;
        };
        n.broadcast = [](std::uint8_t *addr) {
            const std::uint8_t b[4] = {10, 0, 0, 255};
            std::memcpy(addr, b, 4);
            return vemo::OK;
        };
        // Caches: a plain map (the cache facility has tests of its own).
        n.cachecreate = [](const char *, int, int) { return static_cast<int>(get().caches_.size()) < 2 ? get().newcache() : vemo::SYSERR; };
        n.cacheinsert = [](int c, const void *key, int keylen, const void *value, int vallen) {
            auto k = std::string(static_cast<const char *>(key), static_cast<std::size_t>(keylen));
            get().caches_[c][k] = std::string(static_cast<const char *>(value), static_cast<std::size_t>(vallen));
            return vemo::OK;
        };
        // On entry *len is the room in buf, on success the size of the value. A value too large
        // for the buffer is reported like a missing key, with buf and *len untouched.
        n.cachelookup = [](int c, const void *key, int keylen, void *buf, int *len) {
            auto &m = get().caches_[c];
            auto it = m.find(std::string(static_cast<const char *>(key), static_cast<std::size_t>(keylen)));
            if (it == m.end() || static_cast<int>(it->second.size()) > *len)
                return vemo::SYSERR;
            std::memcpy(buf, it->second.data(), it->second.size());
            *len = static_cast<int>(it->second.size());
            return vemo::OK;
        };
        return n;
    }

    std::map<int, std::map<std::string, std::string>> caches_;
    int newcache() {
        int id = static_cast<int>(caches_.size());
        // Indexing creates the empty cache, which makes the size grow and the next id differ: 0,
        // then 1, after which cachecreate refuses.
        caches_[id];
        return id;
    }
};

}  // namespace vemotest
