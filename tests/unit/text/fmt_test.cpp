// Output engine, argument packing and the compile-time format check.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/fmt.h"

using namespace vemo;   // the text library under test

namespace {

// Returns the text as a string, so each case can be one table row. The longest result expected is
// 80 characters, well inside the buffer.
template <fmtarg... A>
std::string fmt(fmtstring<A...> f, const A&... args)
{
    char buf[200];
    sprint(buf, f, args...);
    return buf;
}

struct layoutcase {
    const char* what;
    std::string got;
    std::string want;
};

TEST(Fmtout, Layouts)
{
    // Values narrow before printing: 40000 under %d is 40000 - 65536 = -25536, and 0x141 under %c
    // keeps 0x41, 'A'. Widths count up to 80; larger ones are dropped, and so is a negative '*'
    // width, which does not left-adjust as in C. Zero fill also goes on the right, so "%-05d"
    // turns -42 into -4200. An unknown conversion prints its own letter: in "%0-5d" the '-' after
    // the 0 is taken as that letter, and "5d" follows as plain text.
    const layoutcase cases[] = {
        {"width 5", fmt("%5d", -42), "  -42"},
        {"zero fill", fmt("%05d", -42), "-0042"},
        {"left", fmt("%-5d|", -42), "-42  |"},
        {"left zero fill", fmt("%-05d", -42), "-4200"},
        {"positive zero fill", fmt("%05d", 42), "00042"},
        {"width below length", fmt("%2d", -42), "-42"},
        {"zero", fmt("%d %u %o %x", 0, 0, 0, 0), "0 0 0 0"},
        {"U all bits", fmt("%U", 0xFFFFFFFFu), "4294967295"},
        {"U 2^31", fmt("%U", 0x80000000u), "2147483648"},
        {"U two subtractions", fmt("%U", 3147483648u), "3147483648"},
        {"U 3e9", fmt("%U", 3000000000u), "3000000000"},
        {"lu", fmt("%lu", 4000000000u), "4000000000"},
        {"D most negative", fmt("%D", INT32_MIN), "-2147483648"},
        {"ld", fmt("%ld", -100000), "-100000"},
        {"d takes 16 bits", fmt("%d", 40000), "-25536"},
        {"u of -1", fmt("%u", -1), "65535"},
        {"x of -1", fmt("%x", -1), "ffff"},
        {"X lower-case digits", fmt("%X", 0x1234ABCD), "1234abcd"},
        {"lx", fmt("%lx", 0xDEADBEEFu), "deadbeef"},
        {"o 16 bits", fmt("%o", 0xFFFF), "177777"},
        {"O 32 bits", fmt("%O", 0xFFFFFFFFu), "37777777777"},
        {"s precision", fmt("%.3s", "abcdef"), "abc"},
        {"s precision longer than text", fmt("%.9s|", "ab"), "ab|"},
        {"s width", fmt("%5s|%-5s|", "ab", "ab"), "   ab|ab   |"},
        {"s fill forced to blank", fmt("%05s", "ab"), "   ab"},
        {"s width and precision", fmt("%6.2s|", "abcdef"), "    ab|"},
        {"s null", fmt("%s", nullptr), "(null)"},
        {"s null char pointer", fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
        {"width 100 ignored", fmt("%100d", 7), "7"},
        {"width 81 ignored", fmt("%81d", 7), "7"},
        {"huge width ignored", fmt("%99999999999999d", 7), "7"},
        {"width 80 kept", fmt("%80d", 7), std::string(79, ' ') + "7"},
        {"precision ignored for numbers", fmt("%.2d|%8.2d", 12345, 1), "12345|       1"},
        {"c low byte", fmt("%c", 0x141), "A"},
        {"c width, fill forced", fmt("%03c|%-3c|", 'x', 'y'), "  x|y  |"},
        {"unknown conversion skips one slot", fmt("%q%d", 1, 2), "q2"},
        {"unknown conversion prints nothing else", fmt("[%5q]%d", 1, 2), "[q]2"},
        {"unknown conversion skips 16 bits only", fmt("%q%D", int16_t(1), int32_t(70000)), "q70000"},
        {"percent", fmt("100%% %d", 5), "100% 5"},
        {"percent at end", fmt("50%"), "50%"},
        {"star width", fmt("%*d|", 6, 42), "    42|"},
        {"star width negative", fmt("%*d|", -6, 42), "42|"},
        {"star width too large", fmt("%*d|", 81, 42), "42|"},
        {"star precision", fmt("%.*s|", 2, "abcdef"), "ab|"},
        {"star both", fmt("%-*.*s|", 5, 3, "abcdef"), "abc  |"},
        {"flags out of order are a conversion", fmt("%0-5d", 1), "-5d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// fmtrun takes a format without the compile-time check, so mismatched arguments get this far and
// have to be sorted out while packing.
TEST(Fmtout, RuntimeFormatAdaptsLikeLiteral)
{
    char buf[64];
    sprint(buf, fmtrun("%x %U %c"), -1, 0xFFFFFFFFu, 0x141);
    EXPECT_STREQ(buf, "ffff 4294967295 A");
    // A number where a string is read prints as a null string and keeps the
    // later arguments in line.
    sprint(buf, fmtrun("%s|%d"), 5, 7);
    // %s reads two slots, so the 5 has to fill both without a pointer; with one slot, 7 would be
    // read as part of the string argument.
    EXPECT_STREQ(buf, "(null)|7");
    // A string read as a number does not shift the arguments after it.
    sprint(buf, fmtrun("%d|%s"), "x", "ok");
    // What %d prints for a pointer is left open, so only the text from the '|' on is compared.
    EXPECT_STREQ(std::strchr(buf, '|'), "|ok");
    // Reading past the arguments gives zeros and no string.
    sprint(buf, fmtrun("%d %D %s"), 5);
    EXPECT_STREQ(buf, "5 0 (null)");
}

// The format decides how many slots an argument takes: %x 1, %D 2, %s 2, '*' 1 and %d 1, seven in
// all. As 32 bits, -2 is 0xFFFFFFFE, hence 0xFFFE in slot 1 and 0xFFFF in slot 2.
TEST(Fmtargs, SlotsFollowTheConversions)
{
    const char* s = "hi";
    fmtargs a = fmtpack("%x%D%s%*d", -1, -2, s, 3, 4);
    ASSERT_EQ(a.count, 7);
    EXPECT_EQ(a.slot[0], 0xFFFF);                       // %x: one slot
    EXPECT_EQ(a.slot[1], 0xFFFE);                       // %D: low word first
    EXPECT_EQ(a.slot[2], 0xFFFF);
    EXPECT_EQ(a.ptr[3], s);                             // %s: host pointer at its first slot
    // A slot that holds a number has no pointer beside it.
    EXPECT_EQ(a.ptr[1], nullptr);
    EXPECT_EQ(a.slot[5], 3);                            // '*' width
    EXPECT_EQ(a.slot[6], 4);
    EXPECT_FALSE(a.full);
}

// Arguments beyond the last conversion have no letter to size them, so their own type does.
// 0x10002 splits into 2 in slot 3 and 1 in slot 4, which puts the pointer at slot 5.
TEST(Fmtargs, ExtraArgumentsPackedBySize)
{
    const char* s = "x";
    fmtargs a = fmtpack("%d", 1, int16_t(2), char('c'), int32_t(0x10002), s);
    // 1 (read by %d), 2 and 'c' one slot each, the 32-bit value and the
    // pointer two slots each.
    ASSERT_EQ(a.count, 1 + 1 + 1 + 2 + 2);
    EXPECT_EQ(a.slot[2], 'c');
    EXPECT_EQ(a.slot[3], 2);
    EXPECT_EQ(a.slot[4], 1);
    EXPECT_EQ(a.ptr[5], s);
}

TEST(Fmtargs, OverflowDropsTheRestInLine)
{
    fmtargs a;
    // Leaves exactly one slot free.
    for (int i = 0; i < FMT_MAXSLOTS - 1; ++i)
        a.word(static_cast<uint16_t>(i));
    a.dword(0x12345678);  // needs two slots, one is left
    a.word(99);           // would fit, but must not land in the dword's place
    EXPECT_TRUE(a.full);
    EXPECT_EQ(a.count, FMT_MAXSLOTS - 1);
}

// Records every call of the output routine.
struct capture {
    // The output routine is a plain function with no context argument, so its records have to be
    // static.
    static inline std::vector<int> devs;
    static inline std::vector<char> chars;
    static inline std::vector<char*> cursors;
    static void out(int dev, char ch, char* cursor)
    {
        devs.push_back(dev);
        chars.push_back(ch);
        cursors.push_back(cursor);
    }
    // Declaring a capture empties the shared lists, which is why each block below starts with one
    // of its own.
    capture()
    {
        devs.clear();
        chars.clear();
        cursors.clear();
    }
};

TEST(Fmtout, OutputRoutineDeviceAndCursor)
{
    char area[8];
    {
        capture c;
        // The cursor handed over starts at area and moves on by one for each character.
        fmtout("a%d", fmtpack("a%d", 7), capture::out, 3, area);
        EXPECT_EQ(capture::chars, (std::vector<char>{'a', '7'}));  // no NUL for a device
        EXPECT_EQ(capture::devs, (std::vector<int>{3, 3}));
        EXPECT_EQ(capture::cursors, (std::vector<char*>{area, area + 1}));
    }
    {
        capture c;
        // With device -1 the closing NUL goes through the routine too, and a null cursor stays
        // null instead of being advanced.
        fmtout("ab", fmtargs{}, capture::out, -1, nullptr);
        EXPECT_EQ(capture::chars, (std::vector<char>{'a', 'b', '\0'}));  // the sprint case
        EXPECT_EQ(capture::cursors, (std::vector<char*>{nullptr, nullptr, nullptr}));
    }
}

// The result is the status 1, not the length 4 that C's sprintf would give. The text and its NUL
// fill bytes 0 to 4, so byte 5 must keep its 'z'.
TEST(Fmtout, SprintTerminatesAndReturnsOk)
{
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(sprint(buf, "%s-%d", "ab", 1), 1);
    EXPECT_STREQ(buf, "ab-1");
    EXPECT_EQ(buf[5], 'z');
}

template <class T, std::size_t... I>
constexpr fmterr manyof(const char* f, std::index_sequence<I...>)
{
    return fmtcheck<decltype((void(I), T{}))...>(f);
}

// A wrong answer in a static_assert stops the build rather than failing the test. A '*' takes an
// integer of its own, so "%*d" needs two, and an unknown conversion such as %q also asks for an
// integer.
TEST(Fmtcheck, Faults)
{
    static_assert(fmtcheck<int, const char*>("%d %s") == fmterr::none);
    static_assert(fmtcheck<int, int, char[3]>("%*.*s") == fmterr::none);
    static_assert(fmtcheck<int, int>("%d") == fmterr::none);  // extras are packed by size
    static_assert(fmtcheck<>("100%") == fmterr::none);
    static_assert(fmtcheck<int>("%d %d") == fmterr::toofew);
    static_assert(fmtcheck<int>("%*d") == fmterr::toofew);
    static_assert(fmtcheck<const char*>("%d") == fmterr::wantint);
    static_assert(fmtcheck<const char*>("%q") == fmterr::wantint);
    static_assert(fmtcheck<int, char*>("%.*d") == fmterr::wantint);
    static_assert(fmtcheck<long>("%s") == fmterr::wantstr);
    static_assert(fmtcheck<int>("%d%-5") == fmterr::cut);
    // The limit is 64 slots, not a number of arguments: 32 values of 32 bits just fit, 33 need 66,
    // and 65 values of 16 bits are one too many.
    static_assert(manyof<int32_t>("", std::make_index_sequence<32>{}) == fmterr::none);
    static_assert(manyof<int32_t>("", std::make_index_sequence<33>{}) == fmterr::toomany);
    static_assert(manyof<int16_t>("", std::make_index_sequence<65>{}) == fmterr::toomany);
    // The same check at run time.
    EXPECT_EQ(fmtcheck<int>(std::string("%s").c_str()), fmterr::wantstr);
}

// The bytes are printed in memory order, without leading zeros, and the result is the status 1.
TEST(Ip2dot, Bytes)
{
    char buf[20];
    const uint8_t a[] = {192, 168, 0, 255};
    EXPECT_EQ(ip2dot(buf, a), 1);
    EXPECT_STREQ(buf, "192.168.0.255");
    const uint8_t b[] = {0, 0, 0, 0};
    ip2dot(buf, b);
    EXPECT_STREQ(buf, "0.0.0.0");
}

}  // namespace
