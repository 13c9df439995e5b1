// rfs.h - the remote-file server: one request datagram in, one reply out.
//
// Wire format (integers most significant byte first):
//   0  position (4)   file offset; the reply carries the new position
//   4  length   (2)   data bytes (request: sent or wanted; reply: done);
//                     the access-mode bits in an open, the test value in an
//                     access check
//   6  opcode   (2)   0xFFFF in a reply reports failure
//   8  name     (80)  NUL-terminated
//  88  data     (0..512)
// The server keeps no state between requests: every request names its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rfs {

inline constexpr std::size_t HDRLEN = 88, NAMELEN = 80, MAXDATA = 512;
inline constexpr std::size_t MAXMSG = HDRLEN + MAXDATA;
inline constexpr std::uint16_t FAIL = 0xffff;

enum op : std::uint16_t {
    OPEN = 0, CLOSE = 1, READ = 2, WRITE = 3, RENAME = 5, ACCESS = 8, REMOVE = 10,
};

// Access-mode bits of an open (the letters of the client's mode string).
inline constexpr unsigned M_READ = 0x01, M_WRITE = 0x02, M_NEW = 0x08, M_OLD = 0x10;

// Directory listing records, in 512-byte blocks: 32-bit entry number (0 =
// empty), 16-bit record length, 16-bit name length, the NUL-terminated name.
inline constexpr std::size_t DIRBLOCK = 512;

// A client network the server answers, "a.b.c.d/n" or one address (/32);
// both in host byte order.
struct network {
    std::uint32_t addr, mask;
};

// Parse text as a network; false when it is not one ("10.0.0.0/8",
// "192.168.1.7" and "0.0.0.0/0" are; "10.0.0.0/33", "10.1/8" and
// "10.0.0.1/8", which has bits outside its mask, are not).
bool parsenetwork(const char *text, network &out);

// Is addr (host byte order) inside one of nets?  An empty list lets every
// address in.
bool allowed(const std::vector<network> &nets, std::uint32_t addr);

// Is addr (host byte order) a loopback address (127.0.0.0/8)?
inline bool loopback(std::uint32_t addr) { return addr >> 24 == 127; }

class server {
public:
    // root: an open directory descriptor all names are confined to.
    server(int rootfd, bool readonly) : root_(rootfd), readonly_(readonly) {}

    // Answer one request of n bytes into reply (MAXMSG bytes).  Returns the
    // reply's length, or 0 when the datagram is not a request at all (too
    // short, or a name without its NUL) and gets no answer.  log, when not
    // null, receives a one-line account of the request.
    std::size_t handle(const std::uint8_t *req, std::size_t n, std::uint8_t *reply,
                       std::string *log = nullptr);

private:
    int root_;
    bool readonly_;
};

}  // namespace rfs
