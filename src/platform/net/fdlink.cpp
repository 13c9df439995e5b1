// fdlink.cpp - the reader thread of the descriptor back ends (TAP, VDE).

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/net/hostwire.h"
#include "platform/pktdrv.h"

namespace pc::net {

std::thread host_thread(void (*fn)(void *), void *arg) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread t(fn, arg);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
}

fdlink::~fdlink() { stop(); }

namespace {

bool watch(int ep, int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) == 0;
}

}  // namespace

bool fdlink::start(rxsink &sink, std::string &err) {
    if (fd_ >= 0)
        return true;
    stopfd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopfd_ < 0) {
        err = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    fd_ = open_wire(err);
    if (fd_ < 0) {
        ::close(stopfd_);
        stopfd_ = -1;
        return false;
    }
    // The kernel thread's set first: its waiter comes first in the
    // descriptor's queue.
    kep_ = epoll_create1(EPOLL_CLOEXEC);
    rep_ = epoll_create1(EPOLL_CLOEXEC);
    if (kep_ < 0 || rep_ < 0 || !watch(kep_, fd_, EPOLLIN | EPOLLEXCLUSIVE) ||
        !watch(rep_, fd_, EPOLLIN | EPOLLEXCLUSIVE) || !watch(rep_, stopfd_, EPOLLIN)) {
        err = std::string("epoll: ") + std::strerror(errno);
        for (int f : {kep_, rep_, stopfd_})
            if (f >= 0)
                ::close(f);
        kep_ = rep_ = stopfd_ = -1;
        close_wire();
        fd_ = -1;
        return false;
    }
    kwake_ = -1;
    dead_ = false;
    sink_ = &sink;
    thread_ = host_thread(reader, this);
    return true;
}

// Frames the kernel thread sends go straight to the descriptor; a wire that
// cannot take one now (EAGAIN, ENOBUFS) loses it, as a busy card would.
void fdlink::send(const std::uint8_t *frame, std::size_t len) {
    if (fd_ < 0 || tx(frame, len) != static_cast<ssize_t>(len))
        txdrops_.fetch_add(1, std::memory_order_relaxed);
}

void fdlink::stop() {
    if (fd_ < 0)
        return;
    std::uint64_t one = 1;
    if (::write(stopfd_, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, which one write cannot reach.
    }
    if (thread_.joinable())
        thread_.join();
    close_wire();
    ::close(stopfd_);
    ::close(kep_);
    ::close(rep_);
    fd_ = stopfd_ = kep_ = rep_ = -1;
}

void fdlink::drain() {
    for (;;) {
        ssize_t got = rx(rxbuf_, sizeof rxbuf_);
        if (got <= 0)
            break;
        if (static_cast<std::size_t>(got) <= PKT_MAXFRAME)
            sink_->frame(rxbuf_, static_cast<std::size_t>(got));
    }
}

// The idle kernel thread's wait.  After it, whatever woke it, the frames
// there are go to the sink: one that came while it was still waiting woke
// only it, and must not wait for the next idle.
void fdlink::idle_wait(int wakefd, int ms) {
    if (kwake_ != wakefd) {
        if (!watch(kep_, wakefd, EPOLLIN)) {
            dead_ = true;   // no wait of ours: the caller waits its own way
            return;
        }
        kwake_ = wakefd;
    }
    epoll_event ev[2];
    int n = epoll_wait(kep_, ev, 2, ms);
    for (int i = 0; i < n; i++)
        if (ev[i].data.fd == fd_ && (ev[i].events & (EPOLLERR | EPOLLHUP)) &&
            !(ev[i].events & EPOLLIN))
            dead_ = true;   // epoll would report it at once for ever
    std::lock_guard<std::mutex> g(rxlock_);
    drain();
}

// The reader: sleep until a frame or the stop word arrives, then read every
// frame that is there.  Frames longer than an Ethernet frame are cut by the
// buffer and not delivered.
void fdlink::reader(void *p) {
    auto *self = static_cast<fdlink *>(p);
    for (;;) {
        epoll_event ev[2];
        int n = epoll_wait(self->rep_, ev, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bool frames = false;
        for (int i = 0; i < n; i++) {
            if (ev[i].data.fd == self->stopfd_)
                return;
            if (ev[i].events & (EPOLLERR | EPOLLHUP))
                return;
            frames = true;
        }
        if (frames) {
            std::lock_guard<std::mutex> g(self->rxlock_);
            self->drain();
        }
    }
}

}  // namespace pc::net
