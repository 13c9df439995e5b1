// fmtout.cpp - the formatted-output engine, its argument list and sprint.
//
// sprint -> sprintargs -> fmtout -> storech;  kprint/dprint -> fmtout -> their putc.
// The engine has no floating point and a fixed 12-character conversion
// buffer; everything a command prints goes through here, so the layout
// rules below (sign placement, widths capped at 80) are what users see.

#include "text/fmt.h"
#include "text/kstring.h"
#include "text/results.h"

namespace vemo {

namespace {

// Reads the argument list in order; reading past the packed slots gives 0
// (and no string), so a short list can never make the engine read outside it.
class slotreader {
public:
    explicit slotreader(const fmtargs& a) : a_(a) {}

    std::uint16_t word()
    {
        int i = next_++;
        return i < a_.count ? a_.slot[i] : 0;
    }

    std::uint32_t dword()
    {
        std::uint32_t lo = word();
        std::uint32_t hi = word();
        return lo | hi << 16;
    }

    const char* farptr()
    {
        int i = next_;
        next_ += 2;
        return i < a_.count ? a_.ptr[i] : nullptr;
    }

    std::uint32_t number(fmtslot k) { return k == fmtslot::dword ? dword() : word(); }

private:
    const fmtargs& a_;
    int next_ = 0;
};

// Hands characters to the output routine and advances the cursor.
class emitter {
public:
    emitter(fmtputfn out, int dev, char* cursor) : out_(out), dev_(dev), cur_(cursor) {}

    void put(char ch)
    {
        out_(dev_, ch, cur_);
        if (cur_ != nullptr)
            ++cur_;
    }

    void repeat(char ch, int n)
    {
        for (; n > 0; --n)
            put(ch);
    }

private:
    fmtputfn out_;
    int dev_;
    char* cur_;
};

// Digits of v in base 8, 10 or 16 (lower case), leading zeros suppressed, at
// least one digit.  Results: the number of digits written to buf.
int digits(char* buf, std::uint32_t v, unsigned base)
{
    char rev[FMT_CONVBUF];
    int n = 0;
    do {
        rev[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v != 0);
    for (int i = 0; i < n; ++i)
        buf[i] = rev[n - 1 - i];
    return n;
}

// A far pointer as "ssss:oooo": the high word (segment) and the low word
// (offset) in four lower-case hexadecimal digits each, zeros kept.
void farpointer(char* buf, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        buf[i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 15];
        buf[5 + i] = "0123456789abcdef"[(v >> (12 - 4 * i)) & 15];
    }
    buf[4] = ':';
}

// Unsigned decimal of a 32-bit value.  The value is converted as a signed
// number: from 2^31 up, 1,000,000,000 is taken off until it is no longer
// negative, and the count of subtractions is added to the first digit (the
// remainder then always has ten digits, the first of them 1 or 2).
int decimal(char* buf, std::uint32_t u)
{
    std::int32_t v = static_cast<std::int32_t>(u);
    int over = 0;
    while (v < 0) {
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - 1000000000u);
        ++over;
    }
    int n = digits(buf, static_cast<std::uint32_t>(v), 10);
    buf[0] = static_cast<char>(buf[0] + over);
    return n;
}

int fieldvalue(int v) { return v < 0 || v > FMT_MAXFIELD ? 0 : v; }

void storech(int, char ch, char* cursor) { *cursor = ch; }

}  // namespace

void fmtargs::word(std::uint16_t v)
{
    if (full || count + 1 > FMT_MAXSLOTS) {
        full = true;
        return;
    }
    slot[count++] = v;
}

void fmtargs::dword(std::uint32_t v)
{
    if (full || count + 2 > FMT_MAXSLOTS) {
        full = true;
        return;
    }
    slot[count++] = static_cast<std::uint16_t>(v);
    slot[count++] = static_cast<std::uint16_t>(v >> 16);
}

void fmtargs::farptr(const char* p)
{
    int at = count;
    dword(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
    if (!full)
        ptr[at] = p;
}

void fmtargs::put(fmtslot use, fmtslot natural, std::uint64_t bits, const char* host)
{
    switch (use == fmtslot::end ? natural : use) {
    case fmtslot::word:
        word(static_cast<std::uint16_t>(bits));
        break;
    case fmtslot::farptr:
        if (host != nullptr) {
            farptr(host);
            break;
        }
        // An integer (or a null string) read as a string: its bits, and no
        // string, so %s prints "(null)".
        [[fallthrough]];
    case fmtslot::dword:
    case fmtslot::end:
        dword(static_cast<std::uint32_t>(bits));
        break;
    }
}

void fmtout(const char* fmt, const fmtargs& args, fmtputfn out, int dev, char* cursor)
{
    slotreader arg(args);
    emitter e(out, dev, cursor);
    const char* p = fmt;
    while (*p != '\0') {
        if (*p != '%') {
            e.put(*p++);
            continue;
        }
        fmtitem s = fmtparse(p + 1);
        p = s.next;
        if (s.kind == fmtitem::FS_PERCENT || s.kind == fmtitem::FS_TRAIL) {
            e.put('%');
            continue;
        }
        if (s.kind == fmtitem::FS_CUT)
            continue;

        int width = fieldvalue(s.starwidth ? static_cast<std::int16_t>(arg.word()) : s.width);
        int prec = fieldvalue(s.starprec ? static_cast<std::int16_t>(arg.word()) : s.prec);
        char fill = s.zero ? '0' : ' ';
        char sign = 0;
        char buf[FMT_CONVBUF];
        const char* text = buf;
        int len = 0;
        fmtslot k = fmtconvslot(s);

        switch (s.conv) {
        case 'd':
        case 'D': {
            std::uint32_t v = arg.number(k);
            std::int32_t sv = k == fmtslot::dword ? static_cast<std::int32_t>(v)
                                                  : static_cast<std::int16_t>(v);
            std::uint32_t mag = static_cast<std::uint32_t>(sv);
            if (sv < 0) {
                sign = '-';
                mag = 0u - mag;
            }
            len = decimal(buf, mag);
            prec = 0;
            break;
        }
        case 'u':
        case 'U':
            len = decimal(buf, arg.number(k));
            prec = 0;
            break;
        case 'o':
        case 'O':
            len = digits(buf, arg.number(k), 8);
            prec = 0;
            break;
        case 'x':
        case 'X':
            len = digits(buf, arg.number(k), 16);
            prec = 0;
            break;
        case 'c':
            buf[0] = static_cast<char>(arg.word() & 0xFF);
            len = 1;
            fill = ' ';
            prec = 0;
            break;
        case 's':
            text = arg.farptr();
            if (text == nullptr)
                text = "(null)";
            len = kstrlen(text);
            fill = ' ';
            break;
        case 'P':
            if (conf::FMT_FARPTR) {
                // Segment (high word) and offset, four digits each.
                std::uint32_t v = arg.number(k);
                farpointer(buf, v);
                len = 9;
                fill = ' ';
                prec = 0;
                break;
            }
            [[fallthrough]];
        default:
            // Printed as it stands; its slot is skipped.
            arg.word();
            e.put(s.conv);
            continue;
        }

        if (prec != 0 && prec < len)
            len = prec;
        int nfill = 0;
        if (width != 0 || prec != 0) {
            nfill = width - len - (sign == '-' ? 1 : 0);
            if (nfill < 1)
                nfill = 0;
        }
        if (sign == '-' && fill == '0')
            e.put(sign);
        if (!s.left)
            e.repeat(fill, nfill);
        if (sign == '-' && fill == ' ')
            e.put(sign);
        for (int i = 0; i < len; ++i)
            e.put(text[i]);
        if (s.left)
            e.repeat(fill, nfill);
    }
    if (dev == -1)
        e.put('\0');
}

int sprintargs(char* buf, const char* fmt, const fmtargs& args)
{
    fmtout(fmt, args, storech, -1, buf);
    return OK;
}

}  // namespace vemo
