// slirp.cpp - the default back end: --net=slirp, a private LAN made by
// libslirp.
//
// The LAN is 10.0.2.0/24: libslirp's gateway at 10.0.2.2 answers ARP, ping
// and BOOTP (the first address it gives is 10.0.2.15) and, in the open
// form, DNS at 10.0.2.3.  By default the LAN is restricted: no frame to an
// address off the LAN, nor one libslirp would pass to the host, reaches
// libslirp (stays_on_lan), so nothing is NAT-ed
// out and nothing reaches the host's own services but its remote-file
// server (UDP to the gateway's file-server port); DNS is off, so no name
// query reaches the host's resolver.  --net=slirp:open lifts both.  Host port forwards (forward.h) listen
// on 127.0.0.1 only.
//
// libslirp's own restricted flag is not used: besides NAT it drops every
// UDP datagram the system sends that libslirp does not serve itself, so the
// answers to a UDP forward (an SNMP query from the host, say) would never
// get back.  The frame filter keeps the LAN as closed and lets them pass.
//
// libslirp is not thread-safe, so one host thread owns it: it builds the
// poll set with slirp_pollfds_fill, sleeps in poll() until a socket, a
// frame from the kernel thread or the nearest timer needs it, and then
// lets libslirp work.  Frames the kernel thread sends wait in a small ring
// and an eventfd wakes the thread.  Nothing wakes it while nothing is due.

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <slirp/libslirp.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/net/forward.h"
#include "platform/net/hostwire.h"
#include "platform/pc.h"
#include "platform/pktdrv.h"

namespace pc::net {

std::optional<forward> parse_forward(const std::string &word) {
    forward f{};
    std::string rest;
    if (word.rfind("udp:", 0) == 0)
        f.udp = true;
    else if (word.rfind("tcp:", 0) == 0)
        f.udp = false;
    else
        return std::nullopt;
    rest = word.substr(4);
    unsigned long ports[2];
    for (auto &p : ports) {
        std::size_t used = 0;
        if (rest.empty() || rest[0] < '0' || rest[0] > '9')
            return std::nullopt;
        try {
            p = std::stoul(rest, &used, 10);
        } catch (...) {
            return std::nullopt;
        }
        if (p < 1 || p > 65535)
            return std::nullopt;
        rest.erase(0, used);
        if (&p == &ports[0]) {
            if (rest.empty() || rest[0] != ':')
                return std::nullopt;
            rest.erase(0, 1);
        }
    }
    if (!rest.empty())
        return std::nullopt;
    f.hostport = static_cast<std::uint16_t>(ports[0]);
    f.port = static_cast<std::uint16_t>(ports[1]);
    return f;
}

std::optional<std::vector<forward>> parse_forwards(const std::string &words) {
    std::vector<forward> out;
    std::size_t i = 0;
    while (i < words.size()) {
        std::size_t b = words.find_first_not_of(" \t", i);
        if (b == std::string::npos)
            break;
        std::size_t e = words.find_first_of(" \t", b);
        auto f = parse_forward(words.substr(b, e == std::string::npos ? e : e - b));
        if (!f)
            return std::nullopt;
        out.push_back(*f);
        i = e == std::string::npos ? words.size() : e;
    }
    return out;
}

bool stays_on_lan(const std::uint8_t *f, std::size_t len, const std::vector<forward> &fwds,
                  std::uint16_t fsport) {
    if (len < 14)
        return false;
    std::uint16_t type = static_cast<std::uint16_t>(f[12] << 8 | f[13]);
    if (type == 0x0806)
        return true;
    if (type != 0x0800 || len < 34)
        return false;
    const std::uint8_t *ip = f + 14;
    std::size_t hlen = static_cast<std::size_t>(ip[0] & 0x0f) * 4;
    if ((ip[0] >> 4) != 4 || hlen < 20 || len < 14 + hlen + 8)
        return false;
    if (((ip[6] & 0x1f) << 8 | ip[7]) != 0)
        return false;   // a later fragment: no ports to judge it by
    std::uint8_t proto = ip[9];
    const std::uint8_t *dst = ip + 16, *l4 = ip + hlen;
    bool gateway = dst[0] == 10 && dst[1] == 0 && dst[2] == 2 && dst[3] == 2;
    bool bcast = (dst[0] == 255 && dst[1] == 255 && dst[2] == 255 && dst[3] == 255) ||
                 (dst[0] == 10 && dst[1] == 0 && dst[2] == 2 && dst[3] == 255);
    std::uint16_t sport = static_cast<std::uint16_t>(l4[0] << 8 | l4[1]);
    std::uint16_t dport = static_cast<std::uint16_t>(l4[2] << 8 | l4[3]);
    auto forwarded = [&](bool udp) {
        for (const forward &w : fwds)
            if (w.udp == udp && w.port == sport)
                return true;
        return false;
    };
    switch (proto) {
    case 1:
        return gateway;
    case 17:
        return ((gateway || bcast) && dport == 67) || (gateway && dport == 69) ||
               (gateway && dport == fsport) || (gateway && forwarded(true));
    case 6: {
        if (len < 14 + hlen + 14)
            return false;
        bool syn_only = (l4[13] & 0x12) == 0x02;
        return gateway && !syn_only && forwarded(false);
    }
    default:
        return false;
    }
}

std::vector<std::uint8_t> dns_refusal(const std::uint8_t *f, std::size_t len) {
    std::vector<std::uint8_t> out;
    if (len < 14 + 20 || f[12] != 0x08 || f[13] != 0x00)
        return out;
    const std::uint8_t *ip = f + 14;
    std::size_t hlen = static_cast<std::size_t>(ip[0] & 0x0f) * 4;
    std::size_t total = static_cast<std::size_t>(ip[2] << 8 | ip[3]);
    if ((ip[0] >> 4) != 4 || hlen < 20 || total < hlen + 8 + 12 || 14 + total > len ||
        ip[9] != 17 || ((ip[6] & 0x3f) << 8 | ip[7]) != 0)
        return out;   // not a whole, unfragmented UDP datagram
    const std::uint8_t NS[4] = {10, 0, 2, 3};
    const std::uint8_t *udp = ip + hlen;
    std::size_t ulen = static_cast<std::size_t>(udp[4] << 8 | udp[5]);
    if (std::memcmp(ip + 16, NS, 4) != 0 || udp[2] != 0 || udp[3] != 53 || ulen < 8 + 12 ||
        ulen > total - hlen || (udp[10] & 0x80))
        return out;   // not a query to the name server
    // Ethernet: back to the asker, from the name server's own address.
    const std::uint8_t nsmac[6] = {0x52, 0x55, 10, 0, 2, 3};
    out.insert(out.end(), f + 6, f + 12);
    out.insert(out.end(), nsmac, nsmac + 6);
    out.push_back(0x08);
    out.push_back(0x00);
    // IP: a plain 20-byte header, the addresses swapped.
    std::size_t dlen = ulen - 8;
    std::size_t itotal = 20 + 8 + dlen;
    std::uint8_t h[20] = {0x45, 0, static_cast<std::uint8_t>(itotal >> 8),
                          static_cast<std::uint8_t>(itotal), 0, 0, 0, 0, 64, 17, 0, 0};
    std::memcpy(h + 12, NS, 4);
    std::memcpy(h + 16, ip + 12, 4);
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<std::uint32_t>(h[i] << 8 | h[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    h[10] = static_cast<std::uint8_t>(~sum >> 8);
    h[11] = static_cast<std::uint8_t>(~sum);
    out.insert(out.end(), h, h + 20);
    // UDP from port 53 to the asker's port, no checksum.
    const std::uint8_t u[8] = {0, 53, udp[0], udp[1], static_cast<std::uint8_t>(ulen >> 8),
                               static_cast<std::uint8_t>(ulen), 0, 0};
    out.insert(out.end(), u, u + 8);
    // DNS: the query with QR set, RD kept, RCODE 5, every count but the
    // questions zero.
    std::size_t d = out.size();
    out.insert(out.end(), udp + 8, udp + 8 + dlen);
    out[d + 2] = static_cast<std::uint8_t>(0x80 | (out[d + 2] & 0x79));
    out[d + 3] = 0x05;
    std::memset(&out[d + 6], 0, 6);
    if (out.size() < 60)
        out.resize(60, 0);
    return out;
}

namespace {

in_addr addr(const char *dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The address the forwards reach: the first one libslirp's BOOTP gives.
constexpr const char *GUEST_ADDR = "10.0.2.15";

class slirplink final : public link {
public:
    explicit slirplink(bool open) : open_(open) {}
    ~slirplink() override { stop(); }

    bool start(rxsink &sink, std::string &err) override;
    void send(const std::uint8_t *frame, std::size_t len) override;
    void stop() override;
    std::uint64_t tx_drops() const override {
        std::lock_guard<std::mutex> g(qlock_);
        return txdrops_;
    }
    // A frame handed over and not yet worked on, or one sent and awaited.
    bool answer_due() const override {
        {
            std::lock_guard<std::mutex> g(qlock_);
            if (working_)
                return true;
        }
        return answers_.due();
    }

private:
    struct timer {
        SlirpTimerId id;
        void *cb_opaque;
        SlirpTimerCb cb;           // the old form of timer, when libslirp asks for it
        std::int64_t expire_ms;    // -1 while not armed
    };

    static void run(void *self);
    void loop();
    void take_queue();
    int timeout_ms();
    void fire_timers();

    // libslirp's callbacks; opaque is the link.
    static ssize_t cb_send(const void *buf, size_t len, void *opaque);
    static void cb_guest_error(const char *, void *) {}   // the system's own business
    static std::int64_t cb_clock(void *) { return now_ns(); }
    static void *cb_timer_new(SlirpTimerCb cb, void *cb_opaque, void *opaque);
    static void *cb_timer_new_opaque(SlirpTimerId id, void *cb_opaque, void *opaque);
    static void cb_timer_free(void *t, void *opaque);
    static void cb_timer_mod(void *t, std::int64_t expire_ms, void *opaque);
    static void cb_register(int, void *) {}     // the poll set is rebuilt every round
    static void cb_unregister(int, void *) {}
    static void cb_notify(void *opaque);
    static int cb_add_poll(int fd, int events, void *opaque);
    static int cb_get_revents(int idx, void *opaque);

    bool open_;
    rxsink *sink_ = nullptr;
    Slirp *slirp_ = nullptr;
    SlirpCb cbs_{};
    std::string tftpdir_;
    std::vector<forward> fwds_;
    std::uint16_t fsport_ = 2001;   // the host's remote-file server
    int wakefd_ = -1;
    std::thread thread_;
    bool stopping_ = false;             // under qlock_
    std::vector<pollfd> pfds_;          // the slirp thread's
    std::vector<timer *> timers_;       // the slirp thread's

    // Frames from the kernel thread to the slirp thread.
    static constexpr std::size_t QLEN = 64;
    mutable std::mutex qlock_;
    std::array<std::array<std::uint8_t, PKT_MAXFRAME>, QLEN> qbuf_;
    std::array<std::uint16_t, QLEN> qlen_{};
    std::size_t qhead_ = 0, qcount_ = 0;
    std::uint64_t txdrops_ = 0;
    bool working_ = false;   // frames queued since the slirp thread last finished a round
    answerwatch answers_;
};

bool slirplink::start(rxsink &sink, std::string &err) {
    if (slirp_)
        return true;
    auto fwds = parse_forwards(setting("forward", ""));
    if (!fwds) {
        err = std::string("slirp: bad forward setting \"") + setting("forward", "") + "\"";
        return false;
    }
    sink_ = &sink;
    fwds_ = *fwds;
    if (const char *colon = std::strchr(setting("file server", "10.0.2.2:2001"), ':')) {
        long p = std::strtol(colon + 1, nullptr, 10);
        if (p > 0 && p <= 65535)
            fsport_ = static_cast<std::uint16_t>(p);
    }
    SlirpConfig cfg{};
    cfg.version = 4;
    cfg.restricted = 0;   // the LAN is closed by stays_on_lan instead
    cfg.in_enabled = true;
    cfg.vnetwork = addr("10.0.2.0");
    cfg.vnetmask = addr("255.255.255.0");
    cfg.vhost = addr("10.0.2.2");
    cfg.in6_enabled = false;
    cfg.vhostname = "vemo";
    cfg.vdhcp_start = addr(GUEST_ADDR);
    cfg.vnameserver = addr("10.0.2.3");
    cfg.disable_dns = !open_;
    // The answers of a forward go to the host's loopback, where the host
    // program that asked is; stays_on_lan keeps everything else from it.
    cfg.disable_host_loopback = false;
    tftpdir_ = setting("slirp tftp", "");
    if (!tftpdir_.empty())
        cfg.tftp_path = tftpdir_.c_str();
    cbs_.send_packet = cb_send;
    cbs_.guest_error = cb_guest_error;
    cbs_.clock_get_ns = cb_clock;
    cbs_.timer_new = cb_timer_new;
    cbs_.timer_free = cb_timer_free;
    cbs_.timer_mod = cb_timer_mod;
    cbs_.register_poll_fd = cb_register;
    cbs_.unregister_poll_fd = cb_unregister;
    cbs_.notify = cb_notify;
    cbs_.timer_new_opaque = cb_timer_new_opaque;
    wakefd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakefd_ < 0) {
        err = std::string("slirp: eventfd: ") + std::strerror(errno);
        return false;
    }
    slirp_ = slirp_new(&cfg, &cbs_, this);
    if (!slirp_) {
        err = "slirp: cannot start libslirp";
        ::close(wakefd_);
        wakefd_ = -1;
        return false;
    }
    for (const forward &f : *fwds) {
        if (slirp_add_hostfwd(slirp_, f.udp, addr("127.0.0.1"), f.hostport, addr(GUEST_ADDR),
                              f.port) < 0) {
            err = std::string("slirp: cannot forward ") + (f.udp ? "udp" : "tcp") +
                  " port " + std::to_string(f.hostport) + " of 127.0.0.1";
            slirp_cleanup(slirp_);
            slirp_ = nullptr;
            ::close(wakefd_);
            wakefd_ = -1;
            return false;
        }
    }
    stopping_ = false;
    // From here on only the slirp thread touches slirp_.
    thread_ = host_thread(run, this);
    return true;
}

void slirplink::send(const std::uint8_t *frame, std::size_t len) {
    if (len > PKT_MAXFRAME)
        len = PKT_MAXFRAME;
    {
        std::lock_guard<std::mutex> g(qlock_);
        if (!slirp_ || stopping_ || qcount_ == QLEN) {
            txdrops_++;
            return;
        }
        std::size_t slot = (qhead_ + qcount_) % QLEN;
        std::memcpy(qbuf_[slot].data(), frame, len);
        qlen_[slot] = static_cast<std::uint16_t>(len);
        qcount_++;
        working_ = true;
    }
    answers_.sent();
    cb_notify(this);
}

void slirplink::stop() {
    if (!slirp_)
        return;
    {
        std::lock_guard<std::mutex> g(qlock_);
        stopping_ = true;
    }
    cb_notify(this);
    if (thread_.joinable())
        thread_.join();
    slirp_cleanup(slirp_);
    slirp_ = nullptr;
    for (timer *t : timers_)
        delete t;
    timers_.clear();
    ::close(wakefd_);
    wakefd_ = -1;
}

void slirplink::run(void *self) { static_cast<slirplink *>(self)->loop(); }

void slirplink::loop() {
    for (;;) {
        pfds_.clear();
        pfds_.push_back({wakefd_, POLLIN, 0});
        std::uint32_t slirp_ms = UINT32_MAX;
        slirp_pollfds_fill(slirp_, &slirp_ms, cb_add_poll, this);
        // libslirp caps the wait at a second even when none of its own
        // timers runs; its TCP timers ask for less (2 or 499 ms).  A plain
        // second is therefore "nothing due" and the thread sleeps until a
        // socket, a frame or one of the timers below needs it.
        int wait = slirp_ms >= 1000 ? -1 : static_cast<int>(slirp_ms);
        int t = timeout_ms();
        if (t >= 0 && (wait < 0 || t < wait))
            wait = t;
        int n = ::poll(pfds_.data(), pfds_.size(), wait);
        if (n < 0 && errno != EINTR)
            n = -1;
        if (pfds_[0].revents & POLLIN) {
            std::uint64_t v;
            if (::read(wakefd_, &v, sizeof v) < 0) {
                // Nothing to read: another round drained it already.
            }
        }
        {
            std::lock_guard<std::mutex> g(qlock_);
            if (stopping_)
                return;
        }
        take_queue();
        slirp_pollfds_poll(slirp_, n < 0, cb_get_revents, this);
        fire_timers();
        std::lock_guard<std::mutex> g(qlock_);
        if (qcount_ == 0)
            working_ = false;   // what libslirp answers at once is pending by now
    }
}

// Hand every queued frame to libslirp, outside the queue's lock (libslirp
// may answer at once, through cb_send).
void slirplink::take_queue() {
    std::array<std::uint8_t, PKT_MAXFRAME> frame;
    for (;;) {
        std::size_t len;
        {
            std::lock_guard<std::mutex> g(qlock_);
            if (qcount_ == 0)
                return;
            len = qlen_[qhead_];
            std::memcpy(frame.data(), qbuf_[qhead_].data(), len);
            qhead_ = (qhead_ + 1) % QLEN;
            qcount_--;
        }
        if (open_ || stays_on_lan(frame.data(), len, fwds_, fsport_)) {
            slirp_input(slirp_, frame.data(), static_cast<int>(len));
            continue;
        }
        std::vector<std::uint8_t> refusal = dns_refusal(frame.data(), len);
        if (!refusal.empty()) {
            sink_->frame(refusal.data(), refusal.size());
            answers_.heard();
        } else {
            std::lock_guard<std::mutex> g(qlock_);
            txdrops_++;
        }
    }
}

int slirplink::timeout_ms() {
    std::int64_t now = now_ns() / 1000000, best = -1;
    for (timer *t : timers_)
        if (t->expire_ms >= 0) {
            std::int64_t left = std::max<std::int64_t>(0, t->expire_ms - now);
            if (best < 0 || left < best)
                best = left;
        }
    return best < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(best, INT_MAX));
}

void slirplink::fire_timers() {
    std::int64_t now = now_ns() / 1000000;
    // A timer's routine may arm or free timers: look again after each one.
    for (bool fired = true; fired;) {
        fired = false;
        for (timer *t : timers_)
            if (t->expire_ms >= 0 && t->expire_ms <= now) {
                t->expire_ms = -1;
                if (t->cb)
                    t->cb(t->cb_opaque);
                else
                    slirp_handle_timer(slirp_, t->id, t->cb_opaque);
                fired = true;
                break;
            }
    }
}

ssize_t slirplink::cb_send(const void *buf, size_t len, void *opaque) {
    auto *self = static_cast<slirplink *>(opaque);
    if (len <= PKT_MAXFRAME) {
        self->sink_->frame(static_cast<const std::uint8_t *>(buf), len);
        self->answers_.heard();
    }
    return static_cast<ssize_t>(len);
}

void *slirplink::cb_timer_new(SlirpTimerCb cb, void *cb_opaque, void *opaque) {
    auto *t = new timer{SLIRP_TIMER_RA, cb_opaque, cb, -1};
    static_cast<slirplink *>(opaque)->timers_.push_back(t);
    return t;
}

void *slirplink::cb_timer_new_opaque(SlirpTimerId id, void *cb_opaque, void *opaque) {
    auto *t = new timer{id, cb_opaque, nullptr, -1};
    static_cast<slirplink *>(opaque)->timers_.push_back(t);
    return t;
}

void slirplink::cb_timer_free(void *t, void *opaque) {
    auto &v = static_cast<slirplink *>(opaque)->timers_;
    v.erase(std::remove(v.begin(), v.end(), static_cast<timer *>(t)), v.end());
    delete static_cast<timer *>(t);
}

void slirplink::cb_timer_mod(void *t, std::int64_t expire_ms, void *opaque) {
    static_cast<timer *>(t)->expire_ms = expire_ms;
    cb_notify(opaque);
}

void slirplink::cb_notify(void *opaque) {
    std::uint64_t one = 1;
    if (::write(static_cast<slirplink *>(opaque)->wakefd_, &one, sizeof one) < 0) {
        // The counter is full: the thread has plenty of wake-ups waiting.
    }
}

int slirplink::cb_add_poll(int fd, int events, void *opaque) {
    auto *self = static_cast<slirplink *>(opaque);
    short ev = 0;
    if (events & SLIRP_POLL_IN)
        ev |= POLLIN;
    if (events & SLIRP_POLL_OUT)
        ev |= POLLOUT;
    if (events & SLIRP_POLL_PRI)
        ev |= POLLPRI;
    self->pfds_.push_back({fd, ev, 0});
    return static_cast<int>(self->pfds_.size() - 1);
}

int slirplink::cb_get_revents(int idx, void *opaque) {
    auto *self = static_cast<slirplink *>(opaque);
    if (idx < 0 || static_cast<std::size_t>(idx) >= self->pfds_.size())
        return 0;
    short r = self->pfds_[static_cast<std::size_t>(idx)].revents;
    int ev = 0;
    if (r & POLLIN)
        ev |= SLIRP_POLL_IN;
    if (r & POLLOUT)
        ev |= SLIRP_POLL_OUT;
    if (r & POLLPRI)
        ev |= SLIRP_POLL_PRI;
    if (r & POLLERR)
        ev |= SLIRP_POLL_ERR;
    if (r & POLLHUP)
        ev |= SLIRP_POLL_HUP;
    return ev;
}

}  // namespace

std::unique_ptr<link> make_slirp(const std::string &form) {
    if (!form.empty() && form != "open")
        return nullptr;
    return std::make_unique<slirplink>(form == "open");
}

}  // namespace pc::net
