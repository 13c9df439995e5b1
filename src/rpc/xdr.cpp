// xdr.cpp - XDR items (RFC 1014) into an rpc slot's buffer and out of its
// received message, and the format language over whole argument lists.
//
// Lengths read from a message are 32-bit; every bound below is computed in
// 64 bits, so a length near 2^32 is refused by the check instead of
// wrapping past it.  Fill bytes are counted where they would otherwise be
// written past xbuf, and never read.

#include "kernel/kprint.h"
#include "rpc/xdr.h"

#include <algorithm>
#include <bit>

namespace vemo {

namespace {

// The 4-byte multiple at or above n.
constexpr std::uint64_t xdrround(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

int xdrsetfail(xdrstate *prpc) {
    kprint("xdrset called, no more room for args... FIXME\n");
    prpc->status = RPCS_XDRERR;
    return SYSERR;
}

}  // namespace

int xdrset(xdrstate *prpc, int type, devarg first, devarg second) {
    // The room the item counts, and its bytes as written.
    std::uint64_t room;
    const void *bytes = nullptr;   // STRING FOPAQ VOPAQ: the bytes
    std::uint64_t n = 0;           // their number
    bool counted = false;          // a length word goes first
    switch (type) {
    case UINT: case ENUM: case BOOL: case INT: case FLOAT:
        room = 4;
        break;
    case DOUBLE:
        room = 8;
        break;
    case STRING:
        bytes = reinterpret_cast<const char *>(first);
        n = bytes ? std::strlen(static_cast<const char *>(bytes)) : 0;
        counted = true;
        room = n + 4;
        break;
    case FOPAQ:
    case VOPAQ:
        bytes = reinterpret_cast<const void *>(first);
        n = static_cast<std::uint64_t>(second);
        if (second < 0 || (n > 0 && !bytes))
            return xdrsetfail(prpc);
        counted = type == VOPAQ;
        room = counted ? n + 4 : n;
        break;
    default:
        return xdrsetfail(prpc);
    }
    std::uint64_t at = prpc->argxix;
    if (at + room > prpc->xbufsize || xdrround(at + room) > prpc->xbufsize || !prpc->xbuf)
        return xdrsetfail(prpc);

    auto *out = reinterpret_cast<std::uint8_t *>(prpc->xbuf) + at;
    switch (type) {
    case UINT: case ENUM: case BOOL: case INT:
        xdrput32(out, static_cast<std::uint32_t>(first));
        break;
    case FLOAT: {
        double d = *reinterpret_cast<const double *>(first);
        xdrput32(out, std::bit_cast<std::uint32_t>(static_cast<float>(d)));
        break;
    }
    case DOUBLE: {
        auto bits = std::bit_cast<std::uint64_t>(*reinterpret_cast<const double *>(first));
        xdrput32(out, static_cast<std::uint32_t>(bits >> 32));
        xdrput32(out + 4, static_cast<std::uint32_t>(bits));
        break;
    }
    default: {
        std::uint8_t *p = out;
        if (counted) {
            xdrput32(p, static_cast<std::uint32_t>(n));
            p += 4;
        }
        if (n)
            std::memcpy(p, bytes, n);
        p += n;
        auto end = reinterpret_cast<std::uint8_t *>(prpc->xbuf) + xdrround(at + room);
        std::fill(p, end, std::uint8_t{0});
        break;
    }
    }
    prpc->argxix = static_cast<std::uint16_t>(xdrround(at + room));
    if (prpc->argxix > prpc->argxlen)
        prpc->argxlen = prpc->argxix;
    return OK;
}

int xdrget(xdrstate *prpc, int type, devarg first, devarg second) {
    if (!prpc->respdata) {
        kprint("xdrget: no response buffer, return SYSERR\n");
        prpc->status = RPCS_XDRERR;
        return SYSERR;
    }
    const std::uint64_t at = prpc->respxix;
    const std::uint64_t len = prpc->respxlen;
    const std::uint8_t *in = prpc->respdata + at;
    std::uint64_t room;
    std::uint64_t head = 0;   // the length word before the bytes
    switch (type) {
    case UINT: case ENUM: case BOOL: case INT: case FLOAT:
        room = 4;
        break;
    case DOUBLE:
        room = 8;
        break;
    case FOPAQ:
        room = second < 0 ? ~std::uint64_t{0} >> 1 : static_cast<std::uint64_t>(second);
        break;
    case STRING:
    case VOPAQ:
        // The length word itself must lie in the message before it is read.
        head = 4;
        room = at + 4 <= len ? xdrget32(in) : 4;
        break;
    default:
        room = ~std::uint64_t{0} >> 1;
        break;
    }
    if (at + head + room > len || type < UINT || type > VOPAQ) {
        kprint("xdrget(prpc,%d,0x%08x) ==> SYSERR, no more data\n", type,
               static_cast<std::uint32_t>(first));
        kprint("xdrget: respxix: %d\n", prpc->respxix);
        kprint("xdrget: xdrlen: %d\n", static_cast<std::uint32_t>(room));
        kprint("xdrget: respxlen: %d\n", prpc->respxlen);
        prpc->status = RPCS_XDRERR;
        return SYSERR;
    }
    const std::uint8_t *data = in + head;
    void *dst = reinterpret_cast<void *>(first);
    switch (type) {
    case UINT: case ENUM: case BOOL: case INT: case FLOAT:
        if (dst) {
            std::uint32_t v = xdrget32(data);
            std::memcpy(dst, &v, 4);
        }
        break;
    case DOUBLE:
        if (dst) {
            std::uint64_t bits = (std::uint64_t{xdrget32(data)} << 32) | xdrget32(data + 4);
            std::memcpy(dst, &bits, 8);
        }
        break;
    case STRING:
        // A capacity of 0 leaves no room even for the NUL: nothing is stored.
        if (dst && second > 0) {
            auto copy = std::min<std::uint64_t>(static_cast<std::uint64_t>(second) - 1, room);
            std::memcpy(dst, data, copy);
            static_cast<char *>(dst)[copy] = '\0';
        }
        break;
    case FOPAQ:
        if (dst && room)
            std::memcpy(dst, data, room);
        break;
    case VOPAQ:
        if (dst) {
            auto *lenp = reinterpret_cast<std::uint16_t *>(second);
            std::uint64_t cap = lenp ? *lenp : 0;
            auto copy = std::min(cap, room);
            if (copy)
                std::memcpy(dst, data, copy);
            // The full length is reported; a 16-bit variable holds what a
            // received message can carry.
            if (lenp)
                *lenp = static_cast<std::uint16_t>(room);
        }
        break;
    }
    std::uint64_t next = xdrround(at + head + room);
    prpc->respxix = static_cast<std::uint16_t>(std::min<std::uint64_t>(next, 0xffff));
    return OK;
}

// ---------------------------------------------------------------------------
// The format language.

namespace {

// The scanner's state across the directives of one format.
struct fmtscan {
    const char *start;        // the format, for the error report
    const char *pos;          // next character
    bool instruct = false;
    int direction;
    std::uint8_t *sp = nullptr;   // structure cursor
    xdrargs *args;
    int type = 0;
    std::uint32_t count = 1;      // repeat count
};

enum class parsed { directive, end, error };

bool fmtspace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

parsed parseerror(const fmtscan &s, const char *msg) {
    kprint("rpcparse ERROR:\n");
    kprint("    %s\n    ", s.start);
    for (const char *p = s.start; p < s.pos; ++p)
        kprint(" ");
    kprint("^    %s\n", msg);
    return parsed::error;
}

// rpcparse: the next directive of the format.
// Results: a directive (type and count in s), the end, or an error after
// its report.  Side effects: the scan position moves; a brace opens or
// closes the structure (the opening one takes the structure's address).
parsed rpcparse(fmtscan &s) {
    s.count = 1;
    while (fmtspace(*s.pos))
        ++s.pos;
    if (*s.pos == '{') {
        if (s.instruct)
            return parseerror(s, "illegal recursive structure");
        s.instruct = true;
        s.sp = static_cast<std::uint8_t *>(s.args->addr());
        ++s.pos;
        while (fmtspace(*s.pos))
            ++s.pos;
    } else if (*s.pos == '}') {
        if (!s.instruct)
            return parseerror(s, "closed non-existent struct");
        s.instruct = false;
        ++s.pos;
        while (fmtspace(*s.pos))
            ++s.pos;
    }
    // Only one brace is taken per directive; a second opening brace is
    // still reported when it would nest a structure.
    if (*s.pos == '{' && s.instruct)
        return parseerror(s, "illegal recursive structure");
    if (*s.pos == '\0')
        return parsed::end;
    if (*s.pos >= '0' && *s.pos <= '9') {
        if (!s.instruct)
            return parseerror(s, "repeat count outside struct");
        std::uint64_t n = 0;
        for (; *s.pos >= '0' && *s.pos <= '9'; ++s.pos)
            n = std::min<std::uint64_t>(n * 10 + static_cast<unsigned>(*s.pos - '0'), 0xffffffffu);
        s.count = static_cast<std::uint32_t>(n);
    }
    if (*s.pos != '%')
        return parseerror(s, "expected '%'");
    ++s.pos;
    switch (*s.pos) {
    case 'U': s.type = UINT; break;
    case 'E': s.type = ENUM; break;
    case 'B': s.type = BOOL; break;
    case 'I': s.type = INT; break;
    case 'R': s.type = FLOAT; break;
    case 'D': s.type = DOUBLE; break;
    case 'S': s.type = STRING; break;
    case 'F': s.type = FOPAQ; break;
    case 'V': s.type = VOPAQ; break;
    default:
        return parseerror(s, "unknown format char");
    }
    ++s.pos;
    return parsed::directive;
}

// One performance of the directive in s, taking its own arguments.
int perform(xdrstate *prpc, fmtscan &s) {
    const bool enc = s.direction == XDR_ENCODE;
    auto set = [&](devarg a, devarg b = 0) { return xdrset(prpc, s.type, a, b); };
    auto get = [&](devarg a, devarg b = 0) { return xdrget(prpc, s.type, a, b); };
    auto ptr = [](const void *p) { return reinterpret_cast<devarg>(p); };

    if (!s.instruct) {
        switch (s.type) {
        case UINT: case ENUM: case BOOL: case INT:
            return enc ? set(static_cast<devarg>(s.args->word())) : get(ptr(s.args->addr()));
        case FLOAT:
        case DOUBLE:
            if (enc) {
                double d = s.args->dbl();
                return set(ptr(&d));
            }
            return get(ptr(s.args->addr()));
        case FOPAQ: {
            void *a = s.args->addr();
            std::uint32_t n = s.args->word();
            return enc ? set(ptr(a), n) : get(ptr(a), n);
        }
        case STRING: {
            void *a = s.args->addr();
            std::uint32_t cap = s.args->word();   // taken but not used when encoding
            return enc ? set(ptr(a)) : get(ptr(a), cap);
        }
        case VOPAQ:
            if (enc) {
                void *a = s.args->addr();
                return set(ptr(a), s.args->word());
            } else {
                void *a = s.args->addr();
                return get(ptr(a), ptr(s.args->addr()));
            }
        }
        return SYSERR;
    }

    // Inside a structure the item lies at the cursor.
    int r;
    switch (s.type) {
    case UINT: case ENUM: case BOOL: case INT: {
        if (enc) {
            std::uint32_t v;
            std::memcpy(&v, s.sp, 4);
            r = set(static_cast<devarg>(v));
        } else {
            r = get(ptr(s.sp));
        }
        if (r == OK)
            s.sp += 4;
        return r;
    }
    case FLOAT: {
        if (enc) {
            float f;
            std::memcpy(&f, s.sp, 4);
            double d = f;
            r = set(ptr(&d));
        } else {
            r = get(ptr(s.sp));
        }
        if (r == OK)
            s.sp += 4;
        return r;
    }
    case DOUBLE: {
        if (enc) {
            double d;
            std::memcpy(&d, s.sp, 8);
            r = set(ptr(&d));
        } else {
            r = get(ptr(s.sp));
        }
        if (r == OK)
            s.sp += 8;
        return r;
    }
    case FOPAQ: {
        std::uint32_t n = s.args->word();
        r = enc ? set(ptr(s.sp), n) : get(ptr(s.sp), n);
        if (r == OK)
            s.sp += n;
        return r;
    }
    case STRING: {
        if (enc) {
            // The field is n bytes: the string is taken up to its NUL but
            // never beyond the field.
            std::uint32_t n = s.args->word();
            auto len = static_cast<devarg>(strnlen(reinterpret_cast<const char *>(s.sp), n));
            r = xdrset(prpc, VOPAQ, ptr(s.sp), len);   // the same wire form as STRING
            if (r == OK)
                s.sp += n;
            return r;
        }
        auto *capp = static_cast<std::uint16_t *>(s.args->addr());
        std::uint16_t cap = capp ? *capp : 0;
        r = get(ptr(s.sp), cap);
        if (r == OK)
            s.sp += cap;
        return r;
    }
    case VOPAQ: {
        if (enc) {
            std::uint32_t n = s.args->word();
            r = set(ptr(s.sp), n);
            if (r == OK)
                s.sp += n;
            return r;
        }
        auto *lenp = static_cast<std::uint16_t *>(s.args->addr());
        std::uint16_t cap = lenp ? *lenp : 0;
        r = get(ptr(s.sp), ptr(lenp));
        if (r == OK)
            s.sp += cap;
        return r;
    }
    }
    return SYSERR;
}

}  // namespace

int rpcvformat(xdrstate *prpc, int direction, const char *format, xdrargs &args) {
    if (!format)
        format = "";
    fmtscan s{format, format, false, direction, nullptr, &args, 0, 1};
    for (;;) {
        switch (rpcparse(s)) {
        case parsed::error:
            prpc->status = RPCS_FMTERR;
            return SYSERR;
        case parsed::end:
            return OK;
        case parsed::directive:
            break;
        }
        for (std::uint32_t i = 0; i < s.count; ++i) {
            if (perform(prpc, s) != OK) {
                kprint("rpcformat: bad return from xdrget/xdrset\n");
                return SYSERR;
            }
        }
    }
}

}  // namespace vemo
