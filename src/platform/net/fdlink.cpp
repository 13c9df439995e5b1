// fdlink.cpp - the reader thread of the descriptor back ends (TAP, VDE).

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/host.h"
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

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A send while an earlier one is still awaited keeps the earlier start, so
// that frames sent faster than ANSWERWAIT_MS and never answered hold
// virtual time ANSWERWAIT_MS at a time, not for good.
void answerwatch::sent() {
    std::int64_t now = now_ms(), t = sent_ms_.load();
    if (t < 0 || now - t >= ANSWERWAIT_MS)
        sent_ms_.store(now);
}

void answerwatch::heard() { sent_ms_.store(-1); }

bool answerwatch::due() const {
    std::int64_t t = sent_ms_.load();
    return t >= 0 && now_ms() - t < ANSWERWAIT_MS;
}

fdlink::~fdlink() { stop(); }

ssize_t fdlink::rx(std::uint8_t *buf, std::size_t len) { return ::read(fd_, buf, len); }

ssize_t fdlink::tx(const std::uint8_t *frame, std::size_t len) { return ::write(fd_, frame, len); }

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
    sink_ = &sink;
    thread_ = host_thread(reader, this);
    return true;
}

// Frames the kernel thread sends go straight to the descriptor; a wire that
// cannot take one now (EAGAIN, ENOBUFS) loses it, as a busy card would.
void fdlink::send(const std::uint8_t *frame, std::size_t len) {
    if (fd_ < 0 || tx(frame, len) != static_cast<ssize_t>(len))
        txdrops_.fetch_add(1, std::memory_order_relaxed);
    else
        answers_.sent();
}

void fdlink::stop() {
    if (fd_ < 0)
        return;
    kwatch_.store(0);
    if (lateready_.load()) {
        itimerspec never{};
        timer_settime(late_, 0, &never, nullptr);
    }
    host::futex_wake(kwatch_);   // a parked reader goes on to see the stop word
    std::uint64_t one = 1;
    if (::write(stopfd_, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, which one write cannot reach.
    }
    if (thread_.joinable())
        thread_.join();
    if (lateready_.exchange(false))
        timer_delete(late_);
    latearmed_.store(false);
    close_wire();
    ::close(stopfd_);
    fd_ = stopfd_ = -1;
}

void fdlink::drain() {
    for (;;) {
        ssize_t got = rx(rxbuf_, sizeof rxbuf_);
        if (got <= 0)
            break;
        if (static_cast<std::size_t>(got) <= PKT_MAXFRAME) {
            sink_->frame(rxbuf_, static_cast<std::size_t>(got));
            answers_.heard();   // after the frame is pending: no tick between
        }
    }
}

void fdlink::idle(bool on) {
    kwatch_.store(on ? 1 : 0);
    if (!on && parked_.load() && !late())
        host::futex_wake(kwatch_);   // no timer: wake it now, as it is
}

// The reader's late wake (kernel thread): armed at the end of a watch when
// it is not armed already, and never disarmed.  A timer that fires while
// the kernel thread watches costs the reader one look (it parks again), and
// the next end of a watch arms it anew, so any busy spell has the reader
// reading within LATEWAKE_NS, at the cost of at most one arming and one
// look a LATEWAKE_NS however fast the exchange.  False when there is no
// timer (the reader has not made it, or it failed).
bool fdlink::late() {
    if (!lateready_.load())
        return false;
    if (latearmed_.exchange(true))
        return true;
    itimerspec when{};
    when.it_value.tv_nsec = LATEWAKE_NS;
    if (timer_settime(late_, 0, &when, nullptr) == 0)
        return true;
    latearmed_.store(false);
    return false;
}

// A reader that is draining still holds the lock: wait for it (it reads
// until the descriptor is empty), then take what came after.  Not waiting
// would leave a frame that arrived as the reader finished to nobody: the
// reader would find the watch on and leave it to this thread.
void fdlink::idle_read() {
    std::lock_guard<std::mutex> g(rxlock_);
    drain();
}

// Wait while the kernel thread watches the descriptor.  The late timer's
// signal (or, without a timer, the end of the watch) ends the wait; the
// kernel thread is then busy, and the reader polls the descriptor again.
void fdlink::park() {
    parked_.store(1);
    // A plain futex wait: std::atomic::wait would first spin, yielding the
    // processor the woken kernel thread and the peer need.
    while (kwatch_.load() == 1)
        host::futex_wait(kwatch_, 1, 0);
    parked_.store(0);
}

namespace {

thread_local fdlink *t_reading = nullptr;   // the link whose reader this thread is

}  // namespace

// The late timer fired: it has ended the reader's wait, and the next end of
// a watch may arm it again.
void fdlink::on_late(int) {
    if (t_reading)
        t_reading->latearmed_.store(false);
}

// The reader: sleep until a frame or the stop word arrives, then read every
// frame that is there, unless the idle kernel thread is watching the
// descriptor: it reads them itself, and the reader waits for the watch to
// end.  Frames longer than an Ethernet frame are cut by the buffer and not
// delivered.  The late timer signals this thread alone, and only this
// thread takes its signal.
void fdlink::reader(void *p) {
    auto *self = static_cast<fdlink *>(p);
    t_reading = self;
    struct sigaction sa {};
    sa.sa_handler = on_late;
    sigemptyset(&sa.sa_mask);
    sigaction(LATESIGNAL, &sa, nullptr);
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = LATESIGNAL;
    ev._sigev_un._tid = static_cast<pid_t>(gettid());
    if (timer_create(CLOCK_MONOTONIC, &ev, &self->late_) == 0) {
        sigset_t late;
        sigemptyset(&late);
        sigaddset(&late, LATESIGNAL);
        pthread_sigmask(SIG_UNBLOCK, &late, nullptr);
        self->lateready_.store(true);
    }
    for (;;) {
        pollfd fds[2] = {{self->fd_, POLLIN, 0}, {self->stopfd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        if (self->kwatch_.load()) {
            self->park();
            continue;
        }
        std::lock_guard<std::mutex> g(self->rxlock_);
        self->drain();
    }
}

}  // namespace pc::net
