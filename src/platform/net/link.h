// link.h - the host back ends behind the packet driver (private to
// src/platform).
//
// A link is one host-side wire.  start() begins its host thread, which only
// hands each received frame to the sink (the driver's ring) and never
// touches kernel data.  send() is called on the kernel thread; it must not
// block (a frame that cannot go out at once is dropped and counted).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc::net {

// Where a back end delivers received frames.  Called on the back end's own
// thread; thread-safe; copies the frame.
class rxsink {
public:
    virtual void frame(const std::uint8_t *data, std::size_t len) = 0;

protected:
    ~rxsink() = default;
};

class link {
public:
    virtual ~link() = default;
    // Start the host side.  False, with a message in err, when it cannot.
    virtual bool start(rxsink &sink, std::string &err) = 0;
    virtual void send(const std::uint8_t *frame, std::size_t len) = 0;
    // Stop the host thread and release the host resources; idempotent.
    virtual void stop() = 0;
    // Frames the back end itself dropped on the way out.
    virtual std::uint64_t tx_drops() const { return 0; }

    // The idle wait (kernel thread only).  A back end whose frames arrive
    // on one descriptor offers it here, so that the idle kernel thread
    // watches it itself and a frame wakes it directly, not by way of the
    // host thread (one wake-up on the host instead of two).  idle(true)
    // and idle(false) bracket such a wait; idle_read() takes the frames
    // there are (after the host thread, when it is reading at that moment).
    virtual int idle_fd() const { return -1; }
    virtual void idle(bool) {}
    virtual void idle_read() {}

    // Whether an answer from the host's network may be due now (any
    // thread): virtual time does not pass meanwhile, as real time would not
    // have run ahead of it either.  Back ends on the host's network use
    // answerwatch; the tests' own wire and none answer nothing later.
    virtual bool answer_due() const { return false; }
};

// A frame that went out to the host's network is awaited until a frame
// comes back or ANSWERWAIT_MS of real time passed, whichever comes first
// (a host that never answers holds virtual time that long per frame).
class answerwatch {
public:
    static constexpr std::int64_t ANSWERWAIT_MS = 200;
    void sent();    // a frame went out
    void heard();   // a frame came in
    bool due() const;

private:
    std::atomic<std::int64_t> sent_ms_{-1};   // the last send not answered yet, or -1
};

// The back ends.  spec is what follows the colon of --net=KIND[:ARG].
std::unique_ptr<link> make_none();
std::unique_ptr<link> make_mem();                          // the tests' wire (memwire.h)
std::unique_ptr<link> make_slirp(const std::string &spec); // "" or "open"
std::unique_ptr<link> make_tap(const std::string &name);
std::unique_ptr<link> make_vde(const std::string &dir);
// Wrap any link so that every frame both ways is written to a pcap file.
std::unique_ptr<link> make_capture(std::unique_ptr<link> inner, const std::string &file);

// --net=... as given; nullptr with err set when the text names no back end.
std::unique_ptr<link> make_link(const std::string &netopt, std::string &err);

}  // namespace pc::net
