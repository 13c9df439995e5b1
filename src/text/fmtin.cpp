// fmtin.cpp - the formatted-input engine and the string source of sscan.
//
// sscan -> sscanargs -> fmtin -> strget/strunget;  dscan/iscan -> fmtin ->
// the device source described with scanstate in fmt.h.

#include <cstring>

#include "text/fmt.h"

namespace vemo {

namespace {

constexpr int kEnd = -1;  // what a get routine returns at the end of the input

bool isblank3(int ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }

// Value of a digit in base 8, 10 or 16, or -1.
int digitval(int ch, int base)
{
    int d = -1;
    if (ch >= '0' && ch <= '9')
        d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        d = ch - 'A' + 10;
    return d < base ? d : -1;
}

// How one conversion went.
enum class outcome {
    ended,     // the input ended before the conversion read anything
    nothing,   // nothing was read; the next item starts at the same place
    assigned,  // the conversion read its item (stored when it has a destination)
};

class scanner {
public:
    scanner(scangetfn get, scanungetfn unget, int dev, scanstate& st)
        : get_(get), unget_(unget), dev_(dev), st_(st)
    {
    }

    int get() { return get_(dev_, st_); }
    void unget() { unget_(dev_, st_); }

    // Skip spaces, tabs and newlines; the first other character is left
    // unread.  Results: false when the input ended.
    bool skipblanks()
    {
        for (;;) {
            int ch = get();
            if (ch == kEnd)
                return false;
            if (!isblank3(ch)) {
                unget();
                return true;
            }
        }
    }

    // %c: width characters (default 1) as they come, no terminator.
    outcome chars(const scanitem& s, char* to, int cap)
    {
        int n = s.width != 0 ? s.width : 1;
        if (cap > 0 && n > cap)
            n = cap;
        int i = 0;
        for (; i < n; ++i) {
            int ch = get();
            if (ch == kEnd)
                break;
            if (to != nullptr)
                to[i] = static_cast<char>(ch);
        }
        return i == 0 ? outcome::ended : outcome::assigned;
    }

    // %s: after blanks, characters up to the next blank or the width, then NUL.
    outcome word(const scanitem& s, char* to, int cap)
    {
        if (!skipblanks())
            return outcome::ended;
        int n = limit(s, cap);
        int i = 0;
        for (; i < n; ++i) {
            int ch = get();
            if (ch == kEnd)
                break;
            if (isblank3(ch)) {
                unget();
                break;
            }
            if (to != nullptr)
                to[i] = static_cast<char>(ch);
        }
        if (to != nullptr)
            to[i] = '\0';
        return outcome::assigned;
    }

    // %[: characters while they are in the set (or not, inverted), then NUL.
    // The set holds codes 0..127; no other code is a member.
    outcome set(const scanitem& s, char* to, int cap)
    {
        bool member[128] = {};
        for (const char* q = s.setb; q != s.sete; ++q) {
            auto c = static_cast<unsigned char>(*q);
            if (c < 128)
                member[c] = true;
        }
        int n = limit(s, cap);
        int i = 0;
        bool ended = false;
        for (; i < n; ++i) {
            int ch = get();
            if (ch == kEnd) {
                ended = true;
                break;
            }
            bool in = ch >= 0 && ch < 128 && member[ch];
            if (in == s.invert) {
                unget();
                break;
            }
            if (to != nullptr)
                to[i] = static_cast<char>(ch);
        }
        if (i == 0)
            return ended ? outcome::ended : outcome::nothing;
        if (to != nullptr)
            to[i] = '\0';
        return outcome::assigned;
    }

    // Numbers: after blanks, an optional sign (counted in the width), then
    // digits accumulated into 32 bits; the first non-digit is left unread.
    outcome number(const scanitem& s, std::uint32_t& value)
    {
        if (!skipblanks())
            return outcome::ended;
        int base = s.conv == 'o' ? 8 : s.conv == 'x' ? 16 : 10;
        int n = s.width != 0 ? s.width : SCAN_MAXWIDTH;
        int nread = 0;
        bool neg = false;
        std::uint32_t v = 0;
        for (; nread < n; ++nread) {
            int ch = get();
            if (ch == kEnd)
                break;
            if (nread == 0 && (ch == '-' || ch == '+')) {
                neg = ch == '-';
                continue;
            }
            int d = digitval(ch, base);
            if (d < 0) {
                unget();
                break;
            }
            v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        }
        if (nread == 0)
            return outcome::nothing;
        value = neg ? 0u - v : v;
        return outcome::assigned;
    }

private:
    // Characters %s and %[ may store: the width, and room for the NUL in a
    // bounded destination.
    static int limit(const scanitem& s, int cap)
    {
        int n = s.width != 0 ? s.width : SCAN_MAXWIDTH;
        return cap > 0 && n > cap - 1 ? cap - 1 : n;
    }

    scangetfn get_;
    scanungetfn unget_;
    int dev_;
    scanstate& st_;
};

// Store a 16-bit or 32-bit result as the destination's own integer type:
// sign-extended into a signed type, zero-extended into an unsigned one.
void storeint(const scandest& d, std::uint32_t v, bool islong)
{
    std::uint64_t bits;
    if (islong)
        bits = d.issigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)))
                          : v;
    else
        bits = d.issigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v)))
                          : (v & 0xFFFF);
    switch (d.size) {
    case 2: {
        auto w = static_cast<std::uint16_t>(bits);
        std::memcpy(d.p, &w, sizeof w);
        break;
    }
    case 4: {
        auto w = static_cast<std::uint32_t>(bits);
        std::memcpy(d.p, &w, sizeof w);
        break;
    }
    case 8:
        std::memcpy(d.p, &bits, sizeof bits);
        break;
    default:
        break;
    }
}

// String source: bytes are returned as 0..255, so that only the NUL ends
// the input (a byte 0xFF sign-extended would read as the end mark).
int strget(int, scanstate& st)
{
    auto ch = static_cast<unsigned char>(*st.cursor);
    if (ch == 0)
        return kEnd;
    ++st.cursor;
    return ch;
}

void strunget(int, scanstate& st) { --st.cursor; }

}  // namespace

int fmtin(const char* fmt, const scanargs& args, scangetfn get, scanungetfn unget, int dev,
          scanstate& st)
{
    scanner in(get, unget, dev, st);
    int count = 0;
    int next = 0;  // next destination
    const char* p = fmt;
    for (;;) {
        char f = *p;
        if (f == '\0')
            return count;
        if (isblank3(static_cast<unsigned char>(f))) {
            ++p;
            in.skipblanks();
            continue;
        }
        if (f == '%' && p[1] != '%') {
            scanitem s = scanparse(p + 1);
            if (s.bad)
                return -1;
            p = s.next;
            const scandest* d = nullptr;
            if (!s.skip) {
                if (next < args.count)
                    d = &args.dest[next];
                ++next;
            }
            bool wantchars = s.conv == 'c' || s.conv == 's' || s.conv == '[';
            // A destination of the wrong kind is treated as none: the item is
            // read, nothing is written through the pointer.
            if (d != nullptr && (d->kind == scankind::chars) != wantchars)
                d = nullptr;
            char* to = d != nullptr && wantchars ? static_cast<char*>(d->p) : nullptr;
            int cap = d != nullptr ? d->cap : 0;
            outcome r;
            if (s.conv == 'c') {
                r = in.chars(s, to, cap);
            } else if (s.conv == 's') {
                r = in.word(s, to, cap);
            } else if (s.conv == '[') {
                r = in.set(s, to, cap);
            } else {
                std::uint32_t v = 0;
                r = in.number(s, v);
                if (r == outcome::assigned && d != nullptr)
                    storeint(*d, v, s.islong);
            }
            if (r == outcome::ended)
                return count != 0 ? count : -1;
            if (r == outcome::assigned && d != nullptr)
                ++count;
            continue;
        }
        // A character to match; "%%" matches one '%'.
        if (f == '%')
            ++p;
        int ch = in.get();
        if (ch == kEnd)
            return count != 0 ? count : -1;
        if (ch != static_cast<unsigned char>(f)) {
            in.unget();
            return count;
        }
        ++p;
    }
}

int sscanargs(const char* str, const char* fmt, const scanargs& args)
{
    scanstate st;
    st.cursor = str;
    return fmtin(fmt, args, strget, strunget, -1, st);
}

}  // namespace vemo
