// dnsmsg.cpp - building queries and reading answers of the name resolver.

#include "dnsmsg.h"

#include <cstring>

namespace vemo {
namespace {

inline std::uint16_t get16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline void put16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline std::uint8_t lower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c;
}

constexpr std::uint16_t F_QR = 0x8000, F_OPCODE = 0x7800, F_RCODE = 0x000f;

// A walk along the labels of one name.  A pointer must lead strictly
// backwards (before every place the walk has been), so every walk ends.
struct namewalk {
    const std::uint8_t *msg;
    int len;
    int off;
    int limit;
};

// The next label's length (0 at the end of the name; its text at *text), or
// -1 when the name leaves the message or a pointer does not lead back.
int nextlabel(namewalk &w, int *text) {
    for (;;) {
        if (w.off < 0 || w.off >= w.len)
            return -1;
        std::uint8_t b = w.msg[w.off];
        if ((b & 0xc0) == 0xc0) {
            if (w.off + 1 >= w.len)
                return -1;
            int to = (b & 0x3f) << 8 | w.msg[w.off + 1];
            if (to >= w.limit)
                return -1;
            w.limit = to;
            w.off = to;
            continue;
        }
        if (b & 0xc0)   // the two reserved label kinds
            return -1;
        if (b == 0)
            return 0;
        if (w.off + 1 + b > w.len)
            return -1;
        *text = w.off + 1;
        w.off += 1 + b;
        return b;
    }
}

// Do the names at a and b of one message spell the same name (case aside)?
bool nameeq(const std::uint8_t *msg, int len, int a, int b) {
    namewalk wa{msg, len, a, a}, wb{msg, len, b, b};
    for (;;) {
        int ta = 0, tb = 0;
        int na = nextlabel(wa, &ta), nb = nextlabel(wb, &tb);
        if (na < 0 || na != nb)
            return false;
        if (na == 0)
            return true;
        for (int i = 0; i < na; i++)
            if (lower(msg[ta + i]) != lower(msg[tb + i]))
                return false;
    }
}

// The offset just after the name stored at off (labels up to a zero byte,
// or up to a pointer, which ends it), or -1 when it leaves the message.
int skipname(const std::uint8_t *msg, int len, int off) {
    for (;;) {
        if (off >= len)
            return -1;
        std::uint8_t b = msg[off];
        if (b == 0)
            return off + 1;
        if ((b & 0xc0) == 0xc0)
            return off + 2 <= len ? off + 2 : -1;
        if (b & 0xc0)
            return -1;
        off += 1 + b;
    }
}

}  // namespace

int dnsquery(std::uint8_t *buf, int cap, const char *name, std::uint16_t qtype,
             std::uint16_t id) {
    if (cap < DNS_HDRLEN)
        return -1;
    std::memset(buf, 0, DNS_HDRLEN);
    put16(buf, id);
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
    if (at + 5 > cap)
        return -1;
    buf[at++] = 0;
    put16(buf + at, qtype);
    put16(buf + at + 2, DNS_C_IN);
    return at + 4;
}

bool dnsreplyto(const std::uint8_t *msg, int len, const std::uint8_t *query, int qlen) {
    if (qlen < DNS_HDRLEN + 5 || len < qlen)
        return false;
    std::uint16_t flags = get16(msg + 2);
    if (get16(msg) != get16(query) || !(flags & F_QR) || (flags & F_OPCODE) != 0 ||
        get16(msg + 4) != 1)
        return false;
    // The question as sent: a name of plain labels (no pointers), then type
    // and class.  Comparing byte by byte, case aside, compares label by label:
    // a length byte (below 64) never equals a letter.
    for (int i = DNS_HDRLEN; i < qlen - 4; i++)
        if (lower(msg[i]) != lower(query[i]))
            return false;
    return std::memcmp(msg + qlen - 4, query + qlen - 4, 4) == 0;
}

int dnsanswer(const std::uint8_t *msg, int len, const std::uint8_t *query, int qlen,
              int *rdlen) {
    if (!dnsreplyto(msg, len, query, qlen))
        return -1;
    if ((get16(msg + 2) & F_RCODE) != 0)
        return -1;
    const int count = get16(msg + 6);
    const std::uint16_t qtype = get16(query + qlen - 4);
    int target = DNS_HDRLEN;   // the name asked for, then the alias's target
    for (int hop = 0; hop <= DNS_MAXCHAIN; hop++) {
        int alias = -1;
        int at = qlen;
        for (int i = 0; i < count; i++) {
            int owner = at;
            at = skipname(msg, len, at);
            if (at < 0 || at + 10 > len)
                return -1;
            std::uint16_t type = get16(msg + at), cls = get16(msg + at + 2);
            int n = get16(msg + at + 8);
            at += 10;
            if (n > len - at)
                return -1;
            if (cls == DNS_C_IN && nameeq(msg, len, owner, target)) {
                if (type == qtype) {
                    *rdlen = n;
                    return at;
                }
                if (type == DNS_T_CNAME && alias < 0)
                    alias = at;
            }
            at += n;
        }
        if (alias < 0)
            return -1;
        target = alias;
    }
    return -1;
}

bool dnsname(const std::uint8_t *msg, int len, int off, char *out, std::size_t cap) {
    std::size_t used = 0;
    if (cap == 0)
        return false;
    out[0] = '\0';
    namewalk w{msg, len, off, off};
    for (;;) {
        int text = 0;
        int n = nextlabel(w, &text);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        std::size_t b = static_cast<std::size_t>(n);
        if (used + b + 1 >= cap)
            return false;
        std::memcpy(out + used, msg + text, b);
        used += b;
        out[used++] = '.';
        out[used] = '\0';
    }
    if (used > 0)
        out[--used] = '\0';   // the final dot
    return true;
}

}  // namespace vemo
