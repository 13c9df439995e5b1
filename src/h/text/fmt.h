// fmt.h - formatted output and input engines and their device-free front ends.
//
// Call chains:
//   sprint(buf, fmt, args...) -> fmtpack -> sprintargs -> fmtout -> store routine
//   kprint / dprint / oprint   -> fmtpack -> fmtout -> the caller's output routine
//   sscan(str, fmt, ptrs...)   -> scanpack -> sscanargs -> fmtin -> string source
//   dscan / iscan              -> scanpack -> fmtin -> device source (see scanstate)
//
// The argument model.  The engines see the system's argument list: a packed
// row of 16-bit slots, one slot for a 16-bit value or a character, two slots
// (low word first) for a 32-bit value or a far string pointer.  C++ callers
// pass ordinary typed arguments; fmtpack turns them into slots by walking the
// format, so that each argument takes the shape of the conversion that
// consumes it: an integer read by a 16-bit conversion gives its low 16 bits
// (sprint(b, "%x", -1) prints "ffff"), one read by a 32-bit conversion its low
// 32 bits.  Arguments after the last conversion are packed by their own size.
// A far pointer's two slots cannot hold a host pointer, so the host pointer
// rides in a side array at the index of the pointer's first slot; %s reads it
// from there, and a slot pair that carries none prints as "(null)".
//
// When the format is a string literal the wrapper types fmtstring and
// scanstring check it at compile time against the argument types (a string
// where a number is read or the reverse, too few arguments, more than
// FMT_MAXSLOTS slots, a conversion cut off by the end of the format).  A
// format chosen at run time is passed as fmtrun(f) and is adapted the same
// way at run time.
//
// The code here depends on nothing but the C++ library and the build's
// conf.h (whether the 'P' conversion exists): no kernel, no device.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "conf.h"

namespace vemo {

// ---------------------------------------------------------------------------
// Capacities and limits of the engines.

inline constexpr int FMT_MAXSLOTS = 64;  // slots in one argument list
inline constexpr int FMT_MAXFIELD = 80;  // widths and precisions above are ignored
inline constexpr int FMT_CONVBUF = 12;   // conversion buffer of one number
inline constexpr int SCAN_MAXARGS = 32;  // destinations of one scan
inline constexpr int SCAN_MAXWIDTH = 30000;  // default width of a scan item

// ---------------------------------------------------------------------------
// Argument slots.

// What one format item consumes from the argument list.
enum class fmtslot : std::uint8_t {
    end,     // no further conversion in the format
    word,    // one 16-bit slot
    dword,   // two slots, low word first
    farptr,  // two slots carrying a string pointer
};

// The argument list read by fmtout: FMT_MAXSLOTS 16-bit slots and, beside
// each slot that starts a far pointer, the host pointer it stands for.
// Guarded by nothing: it lives on the stack of the caller that packed it.
struct fmtargs {
    std::array<std::uint16_t, FMT_MAXSLOTS> slot{};
    std::array<const char*, FMT_MAXSLOTS> ptr{};
    int count = 0;      // slots in use
    bool full = false;  // an argument did not fit; it and all later ones were dropped

    // word, dword, farptr: append one argument of that shape.
    // Results: none.  Side effects: when the slots left are too few, the
    // argument is dropped and so is every later one (full is set), so the
    // arguments that were kept still line up with their conversions.
    void word(std::uint16_t v);
    void dword(std::uint32_t v);
    void farptr(const char* p);

    // put: append an argument as the conversion `use` consumes it (`natural`
    // is its own shape, used when use is fmtslot::end).  bits are the
    // argument's integer value or the pointer's address; host is the string
    // pointer, or null for an integer.  A farptr built from an integer carries
    // no host pointer.  Results: none.  Side effects: as word/dword/farptr.
    void put(fmtslot use, fmtslot natural, std::uint64_t bits, const char* host);
};

// ---------------------------------------------------------------------------
// The output format language, shared by the engine, the packer and the
// compile-time check so that all three read a format the same way.

// One item of an output format, parsed from the character after its '%'.
struct fmtitem {
    enum kind_t : std::uint8_t {
        FS_CONV,     // a conversion
        FS_PERCENT,  // "%%": one '%'
        FS_TRAIL,    // '%' as the last character of the format: one '%'
        FS_CUT,      // the format ends inside the item: nothing is printed
    };
    kind_t kind = FS_CONV;
    bool left = false;       // '-'
    bool zero = false;       // '0'
    bool starwidth = false;  // width from a 16-bit argument
    bool starprec = false;   // precision from a 16-bit argument
    bool islong = false;     // 'l'
    int width = 0;           // written width (range checked by the engine)
    int prec = 0;            // written precision (range checked by the engine)
    char conv = 0;           // conversion character
    const char* next = nullptr;  // first format character after the item
};

// fmtparse: parse the item whose '%' is just before p: '-', '0', width
// (digits or '*'), '.' and precision (digits or '*'), 'l', conversion.
// Results: the item.  Side effects: none.
constexpr fmtitem fmtparse(const char* p)
{
    fmtitem s;
    if (*p == '%') {
        s.kind = fmtitem::FS_PERCENT;
        s.next = p + 1;
        return s;
    }
    if (*p == '\0') {
        s.kind = fmtitem::FS_TRAIL;
        s.next = p;
        return s;
    }
    // Written numbers are only compared against FMT_MAXFIELD, so they stop
    // growing past it; a long run of digits cannot overflow.
    auto number = [&p]() {
        int v = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (v <= FMT_MAXFIELD)
                v = v * 10 + (*p - '0');
        return v;
    };
    if (*p == '-') {
        s.left = true;
        ++p;
    }
    if (*p == '0') {
        s.zero = true;
        ++p;
    }
    if (*p == '*') {
        s.starwidth = true;
        ++p;
    } else {
        s.width = number();
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            s.starprec = true;
            ++p;
        } else {
            s.prec = number();
        }
    }
    if (*p == 'l') {
        s.islong = true;
        ++p;
    }
    if (*p == '\0') {
        s.kind = fmtitem::FS_CUT;
        s.next = p;
        return s;
    }
    s.conv = *p;
    s.next = p + 1;
    return s;
}

// fmtconvslot: the slots a conversion itself consumes (its '*' width and
// precision each take one more 16-bit slot first).  d u o x take one slot,
// or two with 'l'; D U O X two; s a far pointer; P (in a build that has it)
// a 32-bit segment:offset value; c and every other conversion character
// one.  Results: the slot shape.  Side effects: none.
constexpr fmtslot fmtconvslot(const fmtitem& s)
{
    switch (s.conv) {
    case 'd': case 'u': case 'o': case 'x':
        return s.islong ? fmtslot::dword : fmtslot::word;
    case 'D': case 'U': case 'O': case 'X':
        return fmtslot::dword;
    case 's':
        return fmtslot::farptr;
    case 'P':
        return conf::FMT_FARPTR ? fmtslot::dword : fmtslot::word;
    default:
        return fmtslot::word;
    }
}

// fmtwalk: the argument slots a format consumes, in order.
class fmtwalk {
public:
    constexpr explicit fmtwalk(const char* fmt) : p_(fmt) {}

    // next: the shape of the next argument the format reads, or
    // fmtslot::end when no conversion is left.  Side effects: advances.
    constexpr fmtslot next()
    {
        while (qi_ == qn_) {
            while (*p_ != '\0' && *p_ != '%')
                ++p_;
            if (*p_ == '\0')
                return fmtslot::end;
            fmtitem s = fmtparse(p_ + 1);
            p_ = s.next;
            if (s.kind == fmtitem::FS_CUT)
                cut_ = true;
            if (s.kind != fmtitem::FS_CONV)
                continue;
            qi_ = qn_ = 0;
            if (s.starwidth)
                q_[qn_++] = fmtslot::word;
            if (s.starprec)
                q_[qn_++] = fmtslot::word;
            q_[qn_++] = fmtconvslot(s);
        }
        return q_[qi_++];
    }

    // cut: whether the walk met an item cut off by the end of the format.
    constexpr bool cut() const { return cut_; }

private:
    const char* p_;
    fmtslot q_[3]{};
    int qn_ = 0;
    int qi_ = 0;
    bool cut_ = false;
};

// ---------------------------------------------------------------------------
// Typed arguments of the output front ends: integers (and enumerations) and
// strings (char pointers, char arrays, nullptr).

enum class fmtkind : std::uint8_t { integer, string, other };

template <class T>
constexpr fmtkind fmtkindof()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return fmtkind::integer;
    else if constexpr (std::is_null_pointer_v<U>)
        return fmtkind::string;
    else if constexpr (std::is_array_v<U>)
        return std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char> ? fmtkind::string
                                                                                 : fmtkind::other;
    else if constexpr (std::is_pointer_v<U>)
        return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char> ? fmtkind::string
                                                                                  : fmtkind::other;
    else
        return fmtkind::other;
}

template <class T>
concept fmtarg = fmtkindof<T>() != fmtkind::other;

// The shape an argument takes when no conversion reads it.
template <class T>
constexpr fmtslot fmtnatural()
{
    if constexpr (fmtkindof<T>() == fmtkind::string)
        return fmtslot::farptr;
    else
        return sizeof(T) <= 2 ? fmtslot::word : fmtslot::dword;
}

constexpr int fmtslotcount(fmtslot k) { return k == fmtslot::word ? 1 : 2; }

// Why a format does not fit its arguments.
enum class fmterr : std::uint8_t {
    none,
    toofew,    // the format reads more arguments than were passed
    wantint,   // a string is passed where a number or character is read
    wantstr,   // a number is passed where %s reads a string
    cut,       // the format ends inside a conversion
    toomany,   // the arguments need more than FMT_MAXSLOTS slots
};

// fmtcheck: check a format against the argument types A.
// Results: fmterr::none when they fit, else the first fault.  Side effects: none.
template <class... A>
constexpr fmterr fmtcheck(const char* fmt)
{
    constexpr int n = sizeof...(A);
    constexpr fmtkind kinds[] = {fmtkindof<A>()..., fmtkind::integer};
    constexpr fmtslot natural[] = {fmtnatural<A>()..., fmtslot::word};
    fmtwalk w(fmt);
    int i = 0;
    int used = 0;
    for (fmtslot k = w.next(); k != fmtslot::end; k = w.next(), ++i) {
        if (i >= n)
            return fmterr::toofew;
        if (k == fmtslot::farptr && kinds[i] != fmtkind::string)
            return fmterr::wantstr;
        if (k != fmtslot::farptr && kinds[i] != fmtkind::integer)
            return fmterr::wantint;
        used += fmtslotcount(k);
    }
    if (w.cut())
        return fmterr::cut;
    for (; i < n; ++i)
        used += fmtslotcount(natural[i]);
    return used > FMT_MAXSLOTS ? fmterr::toomany : fmterr::none;
}

// Called only from the compile-time check; the call makes a mismatched
// literal format a compile error whose message names the fault.
inline void fmt_error_too_few_arguments() {}
inline void fmt_error_string_passed_where_a_number_is_read() {}
inline void fmt_error_number_passed_where_a_string_is_read() {}
inline void fmt_error_format_ends_inside_a_conversion() {}
inline void fmt_error_arguments_exceed_the_slot_list() {}

// A format chosen at run time; the front ends adapt the arguments to it
// while packing.  Use: sprint(buf, fmtrun(f), x).
struct fmtrun {
    const char* str;
    explicit fmtrun(const char* s) : str(s) {}
};

// A format together with the types of its arguments.  A string literal is
// checked at compile time; fmtrun(f) is taken as it is.
template <class... A>
class basic_fmtstring {
public:
    consteval basic_fmtstring(const char* s) : str_(s)
    {
        switch (fmtcheck<A...>(s)) {
        case fmterr::none: break;
        case fmterr::toofew: fmt_error_too_few_arguments(); break;
        case fmterr::wantint: fmt_error_string_passed_where_a_number_is_read(); break;
        case fmterr::wantstr: fmt_error_number_passed_where_a_string_is_read(); break;
        case fmterr::cut: fmt_error_format_ends_inside_a_conversion(); break;
        case fmterr::toomany: fmt_error_arguments_exceed_the_slot_list(); break;
        }
    }
    basic_fmtstring(fmtrun r) : str_(r.str) {}
    constexpr const char* get() const { return str_; }

private:
    const char* str_;
};

template <class... A>
using fmtstring = basic_fmtstring<std::type_identity_t<A>...>;

// The integer value of an argument (a pointer's address) and its string.
template <class T>
std::uint64_t fmtbits(const T& v)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_enum_v<U>)
        return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<U>>(v));
    else if constexpr (std::is_integral_v<U>)
        return static_cast<std::uint64_t>(v);
    else if constexpr (std::is_null_pointer_v<U>)
        return 0;
    else
        return reinterpret_cast<std::uintptr_t>(static_cast<const char*>(v));
}

template <class T>
const char* fmthost(const T& v)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (fmtkindof<T>() == fmtkind::string && !std::is_null_pointer_v<U>)
        return static_cast<const char*>(v);
    else
        return nullptr;
}

// fmtpack: the argument list of a format, each argument shaped as the
// conversion that reads it.  Results: the slots.  Side effects: none.
// (kprint, dprint and oprint are built as fmtout(fmt.get(), fmtpack(fmt,
// args...), their output routine, their device, nullptr).)
template <fmtarg... A>
fmtargs fmtpack(fmtstring<A...> fmt, const A&... args)
{
    fmtargs a;
    fmtwalk w(fmt.get());
    (a.put(w.next(), fmtnatural<A>(), fmtbits(args), fmthost(args)), ...);
    return a;
}

// ---------------------------------------------------------------------------
// Output engine and front ends.

// Output routine: called once per character with the device, the character
// and the output cursor.  Device output ignores the cursor; sprint stores at it.
using fmtputfn = void (*)(int dev, char ch, char* cursor);

// fmtout: format `fmt` with the argument list `args`, passing every
// character produced to `out` together with `dev` and the cursor, which
// advances by one after each call (a null cursor stays null).  A device of -1
// (the sprint case) gets one more call with NUL at the end of the format.
// Conversions d D u U o O x X c s, and P where the build has it (a 32-bit
// segment:offset printed as nine characters, "1234:0010"); "%%" gives '%';
// any other conversion
// character is printed as it stands and consumes one slot; widths and
// precisions outside 0..80 are ignored; %s of a slot pair with no string
// prints "(null)".  Results: none.  Side effects: the calls of `out`.
// Reading past the packed slots gives zeros.
void fmtout(const char* fmt, const fmtargs& args, fmtputfn out, int dev, char* cursor);

// sprintargs: format into buf and terminate it with NUL.  The buffer is not
// bounded: the caller provides room for the longest text.
// Results: OK.  Side effects: writes buf.
int sprintargs(char* buf, const char* fmt, const fmtargs& args);

// sprint: format the arguments into buf and terminate it with NUL; the
// buffer is not bounded.  Results: OK.  Side effects: writes buf.
template <fmtarg... A>
int sprint(char* buf, fmtstring<A...> fmt, const A&... args)
{
    return sprintargs(buf, fmt.get(), fmtpack(fmt, args...));
}

// ip2dot: write "%d.%d.%d.%d" of the four address bytes, taken as unsigned,
// in memory order.  Results: OK.  Side effects: writes buf (at most 16 bytes).
int ip2dot(char* buf, const std::uint8_t* addr);

// ---------------------------------------------------------------------------
// The input format language.

// One item of an input format, parsed from the character after its '%'.
struct scanitem {
    bool bad = false;     // format ends inside the item, or a set lacks its ']'
    bool skip = false;    // '*': read but do not assign
    int width = 0;        // 0: not written (the conversion's default applies)
    bool islong = false;  // 32-bit result ('l' or an upper-case conversion)
    char conv = 0;        // lower-case conversion character, or '['
    bool invert = false;  // "[^...]"
    const char* setb = nullptr;  // scan set: first member
    const char* sete = nullptr;  // scan set: its closing ']'
    const char* next = nullptr;  // first format character after the item
};

// scanparse: parse the item whose '%' is just before p: '*', width digits,
// then 'l' or 'h' and the conversion, or '[' and a scan set.
// Results: the item.  Side effects: none.
constexpr scanitem scanparse(const char* p)
{
    scanitem s;
    if (*p == '*') {
        s.skip = true;
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
        if (s.width <= SCAN_MAXWIDTH)
            s.width = s.width * 10 + (*p - '0');
    if (s.width > SCAN_MAXWIDTH)
        s.width = SCAN_MAXWIDTH;
    if (*p == 'l') {
        s.islong = true;
        ++p;
    } else if (*p == 'h') {
        ++p;
    }
    if (*p == '\0') {
        s.bad = true;
        s.next = p;
        return s;
    }
    if (*p == '[') {
        s.conv = '[';
        ++p;
        if (*p == '^') {
            s.invert = true;
            ++p;
        }
        s.setb = p;
        while (*p != '\0' && *p != ']')
            ++p;
        s.sete = p;
        s.bad = *p == '\0';
        s.next = s.bad ? p : p + 1;
        return s;
    }
    s.conv = *p;
    if (s.conv >= 'A' && s.conv <= 'Z') {
        s.conv = static_cast<char>(s.conv - 'A' + 'a');
        s.islong = true;
    }
    s.next = p + 1;
    return s;
}

// What an assigning scan item stores into.
enum class scanslot : std::uint8_t {
    end,    // no further assigning item
    word,   // a 16-bit integer
    dword,  // a 32-bit integer
    chars,  // characters (%c, %s, %[)
    bad,    // the format is malformed from here on
};

// scanslotof: what an item stores, or end for a '*' item.
constexpr scanslot scanslotof(const scanitem& s)
{
    if (s.bad)
        return scanslot::bad;
    if (s.skip)
        return scanslot::end;
    if (s.conv == 'c' || s.conv == 's' || s.conv == '[')
        return scanslot::chars;
    return s.islong ? scanslot::dword : scanslot::word;
}

// scanwalk: the destinations an input format assigns, in order.
class scanwalk {
public:
    constexpr explicit scanwalk(const char* fmt) : p_(fmt) {}

    // next: the shape of the next destination, scanslot::end when none is
    // left, scanslot::bad at a malformed item.  Side effects: advances.
    constexpr scanslot next()
    {
        for (;;) {
            while (*p_ != '\0' && *p_ != '%')
                ++p_;
            if (*p_ == '\0')
                return scanslot::end;
            if (p_[1] == '%') {
                p_ += 2;
                continue;
            }
            scanitem s = scanparse(p_ + 1);
            p_ = s.next;
            scanslot k = scanslotof(s);
            if (k != scanslot::end)
                return k;
        }
    }

private:
    const char* p_;
};

// ---------------------------------------------------------------------------
// Typed destinations of the scanners: pointers to 16-bit integers for 16-bit
// results, to 32-bit or 64-bit integers for 32-bit results, char pointers or
// char arrays for characters.  A char array bounds what is stored into it.

enum class scankind : std::uint8_t { int16, int32, chars, other };

template <class T>
constexpr scankind scankindof()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<U>) {
        return std::is_same_v<std::remove_extent_t<U>, char> ? scankind::chars : scankind::other;
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_pointer_t<U>;
        if constexpr (std::is_same_v<P, char>)
            return scankind::chars;
        else if constexpr (!std::is_integral_v<P> || std::is_const_v<P> || std::is_same_v<P, bool>)
            return scankind::other;
        else if constexpr (sizeof(P) == 2)
            return scankind::int16;
        else if constexpr (sizeof(P) == 4 || sizeof(P) == 8)
            return scankind::int32;
        else
            return scankind::other;
    } else {
        return scankind::other;
    }
}

template <class T>
concept scanarg = scankindof<T>() != scankind::other;

// One destination: where to store, what it is, how much room it has.
struct scandest {
    void* p = nullptr;
    scankind kind = scankind::other;
    std::uint8_t size = 0;  // integer destinations: bytes
    bool issigned = false;  // integer destinations: signed type
    int cap = 0;            // char arrays: bytes; 0: not bounded
};

// The destinations of one scan, in the order the format assigns them.
struct scanargs {
    std::array<scandest, SCAN_MAXARGS> dest{};
    int count = 0;
};

template <scanarg T>
scandest scandestof(T&& d)
{
    using U = std::remove_cvref_t<T>;
    scandest r;
    r.kind = scankindof<T>();
    if constexpr (std::is_array_v<U>) {
        r.p = d;
        r.cap = static_cast<int>(std::extent_v<U>);
    } else {
        using P = std::remove_pointer_t<U>;
        r.p = d;
        if constexpr (!std::is_same_v<P, char>) {
            r.size = sizeof(P);
            r.issigned = std::is_signed_v<P>;
        }
    }
    return r;
}

// Why an input format does not fit its destinations.
enum class scanerr : std::uint8_t {
    none,
    toofew,     // fewer destinations than assigning items
    toomany,    // more destinations than assigning items (or than SCAN_MAXARGS)
    want16,     // a 16-bit result needs a pointer to a 16-bit integer
    want32,     // a 32-bit result needs a pointer to a 32-bit (or wider) integer
    wantchars,  // %c %s %[ need a char pointer or char array
    bad,        // the format ends inside an item or a set lacks its ']'
};

// scancheck: check an input format against the destination types A.
// Results: scanerr::none when they fit, else the first fault.  Side effects: none.
template <class... A>
constexpr scanerr scancheck(const char* fmt)
{
    constexpr int n = sizeof...(A);
    constexpr scankind kinds[] = {scankindof<A>()..., scankind::other};
    if (n > SCAN_MAXARGS)
        return scanerr::toomany;
    scanwalk w(fmt);
    int i = 0;
    for (scanslot k = w.next(); k != scanslot::end; k = w.next(), ++i) {
        if (k == scanslot::bad)
            return scanerr::bad;
        if (i >= n)
            return scanerr::toofew;
        if (k == scanslot::word && kinds[i] != scankind::int16)
            return scanerr::want16;
        if (k == scanslot::dword && kinds[i] != scankind::int32)
            return scanerr::want32;
        if (k == scanslot::chars && kinds[i] != scankind::chars)
            return scanerr::wantchars;
    }
    return i < n ? scanerr::toomany : scanerr::none;
}

inline void scan_error_too_few_destinations() {}
inline void scan_error_destinations_not_read_by_the_format() {}
inline void scan_error_16_bit_item_needs_a_16_bit_integer_pointer() {}
inline void scan_error_32_bit_item_needs_a_32_bit_integer_pointer() {}
inline void scan_error_character_item_needs_a_char_pointer() {}
inline void scan_error_malformed_format() {}

// An input format together with its destination types; literals are
// checked at compile time, fmtrun(f) is taken as it is.
template <class... A>
class basic_scanstring {
public:
    consteval basic_scanstring(const char* s) : str_(s)
    {
        switch (scancheck<A...>(s)) {
        case scanerr::none: break;
        case scanerr::toofew: scan_error_too_few_destinations(); break;
        case scanerr::toomany: scan_error_destinations_not_read_by_the_format(); break;
        case scanerr::want16: scan_error_16_bit_item_needs_a_16_bit_integer_pointer(); break;
        case scanerr::want32: scan_error_32_bit_item_needs_a_32_bit_integer_pointer(); break;
        case scanerr::wantchars: scan_error_character_item_needs_a_char_pointer(); break;
        case scanerr::bad: scan_error_malformed_format(); break;
        }
    }
    basic_scanstring(fmtrun r) : str_(r.str) {}
    constexpr const char* get() const { return str_; }

private:
    const char* str_;
};

template <class... A>
using scanstring = basic_scanstring<std::type_identity_t<A>...>;

// scanpack: the destination list of a scan.  Destinations beyond
// SCAN_MAXARGS are dropped.  Results: the list.  Side effects: none.
template <scanarg... A>
scanargs scanpack(A&&... dests)
{
    scanargs a;
    ((a.count < SCAN_MAXARGS ? void(a.dest[a.count++] = scandestof(std::forward<A>(dests)))
                             : void()),
     ...);
    return a;
}

// ---------------------------------------------------------------------------
// Input engine and the string front end.

// The state of one input source.
//   String source: cursor is the next byte; get returns it as 0..255 and
//   advances, or -1 at the NUL; unget moves the cursor back one.
//   Device source (dscan, iscan): look is the one-character look-ahead,
//   SCAN_EMPTY at the start.  Its get routine first consumes the character
//   peeked last time with getc (unless look is SCAN_GIVENBACK), then peeks
//   at the next one with control(dev, TTYC_PEEKW), sets look to SCAN_PEEKED
//   and returns it; its unget routine sets look to SCAN_GIVENBACK.  The
//   character that ends a conversion therefore stays in the device's input.
inline constexpr int SCAN_EMPTY = 0;
inline constexpr int SCAN_PEEKED = 1;
inline constexpr int SCAN_GIVENBACK = 2;

struct scanstate {
    const char* cursor = nullptr;
    int look = SCAN_EMPTY;
};

// Get routine: the next input character, or -1 at the end of the input.
// Unget routine: give back the character got last.  fmtin never gives back
// the end mark and never gives back twice in a row.
using scangetfn = int (*)(int dev, scanstate& st);
using scanungetfn = void (*)(int dev, scanstate& st);

// fmtin: read input through get/unget as the format says and store into
// the destinations.  Conversions c s [set] o x and decimal for every other
// letter; '*' reads without assigning; upper-case letters and 'l' give 32-bit
// results.  A result is stored as the destination's own type (sign-extended
// into a wider signed integer); an item whose destination is missing or of
// the wrong kind is read but not assigned.  A char array destination bounds
// the characters stored (with room for the NUL of %s and %[).
// Results: the number of items assigned; -1 when the input ends before any
// item was assigned, or when the format ends inside an item or a set lacks
// its ']'.  Side effects: the stores and the calls of get/unget.
int fmtin(const char* fmt, const scanargs& args, scangetfn get, scanungetfn unget, int dev,
          scanstate& st);

// sscanargs: fmtin reading the NUL-terminated string str; its bytes are
// read as 0..255, so only the NUL ends the input.
// Results: as fmtin.  Side effects: the stores.
int sscanargs(const char* str, const char* fmt, const scanargs& args);

// sscan: read the string as the format says into the typed destinations.
// Results: as fmtin.  Side effects: the stores.
template <scanarg... A>
int sscan(const char* str, scanstring<A...> fmt, A&&... dests)
{
    return sscanargs(str, fmt.get(), scanpack(std::forward<A>(dests)...));
}

}  // namespace vemo
