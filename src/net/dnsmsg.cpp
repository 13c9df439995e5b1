// dnsmsg.cpp - building queries and reading answers of the name resolver.

#include "dnsmsg.h"

#include <cstring>

namespace vemo {
namespace {

// Message fields are stored high byte first; working byte by byte makes the result independent of
// the host's byte order and of alignment.
inline std::uint16_t get16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline void put16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace

// Each label is written as a length byte followed by its text, so "a.bc" becomes 1 a 2 b c 0. With
// the 12-byte header, type and class, that query is 22 bytes long.
int dnsquery(std::uint8_t *buf, int cap, const char *name, std::uint16_t qtype) {
    if (cap < DNS_HDRLEN)
        return -1;
    std::memset(buf, 0, DNS_HDRLEN);
    put16(buf + 2, 0x0100);   // standard query, recursion desired
    put16(buf + 4, 1);        // one question
    int at = DNS_HDRLEN;
    const char *p = name;
    while (*p) {
        const char *dot = std::strchr(p, '.');
        int n = dot ? static_cast<int>(dot - p) : static_cast<int>(std::strlen(p));
        if (n == 0 || n > 63 || at + 1 + n >= cap)
            return -1;
        buf[at++] = static_cast<std::uint8_t>(n);
        std::memcpy(buf + at, p, static_cast<std::size_t>(n));
        at += n;
        p += n;
        if (*p == '.')
            p++;
    }
    // Five bytes remain to be written: the zero that ends the name, two for the type and two for
    // the class.
    if (at + 5 > cap)
        return -1;
    buf[at++] = 0;
    put16(buf + at, qtype);
    put16(buf + at + 2, DNS_C_IN);
    return at + 4;
}

int dnsanswer(const std::uint8_t *msg, int len, int qlen, int *rdlen) {
    if (len < DNS_HDRLEN || qlen < DNS_HDRLEN || qlen > len)
        return -1;
    // The low four flag bits are the reply's error code, and bytes 6 and 7 hold the number of
    // answers.
    if ((get16(msg + 2) & 0x000f) != 0 || get16(msg + 6) == 0)
        return -1;
    // The owner name of the first answer: labels until a zero byte, or a
    // compression pointer, which ends it.
    int at = qlen;
    for (;;) {
        if (at >= len)
            return -1;
        std::uint8_t b = msg[at];
        if (b == 0) {
            at += 1;
            break;
        }
        if ((b & 0xc0) == 0xc0) {
            at += 2;
            break;
        }
        if (b & 0xc0)   // the two reserved label kinds
            return -1;
        // This may step past the end of the reply; the test at the top of the loop catches that
        // before the next byte is read.
        at += 1 + b;
    }
    // Ten fixed bytes follow the owner name: type 2, class 2, lifetime 4 and data length 2, which
    // puts the length at offset 8.
    if (at + 10 > len)
        return -1;
    int n = get16(msg + at + 8);
    at += 10;
    if (n > len - at)
        return -1;
    *rdlen = n;
    return at;
}

bool dnsname(const std::uint8_t *msg, int len, int off, char *out, std::size_t cap) {
    std::size_t used = 0;
    if (cap == 0)
        return false;
    out[0] = '\0';
    // A pointer must lead strictly backwards, so every walk ends.
    int limit = off;
    for (;;) {
        if (off < 0 || off >= len)
            return false;
        std::uint8_t b = msg[off];
        if (b == 0)
            break;
        if ((b & 0xc0) == 0xc0) {
            if (off + 1 >= len)
                return false;
            // The low 14 bits are an offset from the start of the message: the bytes 0xc0 0x0c
            // lead to 12, just after the header.
            int to = (b & 0x3f) << 8 | msg[off + 1];
            if (to >= limit)
                return false;
            limit = to;
            off = to;
            continue;
        }
        if (b & 0xc0)
            return false;
        // Room is needed for the label, its dot and the NUL: with used 0 and a 3-byte label, cap
        // must be at least 5.
        if (off + 1 + b > len || used + b + 1 >= cap)
            return false;
        std::memcpy(out + used, msg + off + 1, b);
        used += b;
        out[used++] = '.';
        out[used] = '\0';
        off += 1 + b;
    }
    if (used > 0)
        out[--used] = '\0';   // the final dot
    return true;
}

}  // namespace vemo
