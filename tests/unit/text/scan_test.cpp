// Input engine, the string source and the compile-time destination check.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "text/fmt.h"

using namespace vemo;   // the text library under test

namespace {

TEST(Sscan, BasicResults)
{
    int16_t n = 0;
    char s[16] = {};
    EXPECT_EQ(sscan("12 abc", "%d %s", &n, s), 2);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(s, "abc");

    n = 5;
    EXPECT_EQ(sscan("", "%d", &n), -1);
    EXPECT_EQ(sscan("x", "%d", &n), 0);
    EXPECT_EQ(n, 5);  // not assigned
}

struct numcase {
    const char* in;
    const char* fmt;
    int want;       // result of the scan
    int32_t value;  // value stored
};

TEST(Sscan, Numbers)
{
    const numcase cases[] = {
        {"-42", "%D", 1, -42},
        {"+7", "%D", 1, 7},
        {"  \t\n 9", "%D", 1, 9},
        {"-100000", "%ld", 1, -100000},
        {"17", "%O", 1, 15},
        {"178", "%O", 1, 15},         // 8 is not an octal digit
        {"fF", "%X", 1, 255},
        {"1234abcd", "%X", 1, 0x1234abcd},
        {"12345", "%3D", 1, 123},      // width
        {"-12345", "%3D", 1, -12},     // the sign counts in the width
        {"-x", "%D", 1, 0},            // a lone sign was read, so 0 is stored
        {"4294967295", "%U", 1, -1},   // accumulated into 32 bits
    };
    for (const auto& c : cases) {
        int32_t v = 0x5a5a;
        EXPECT_EQ(sscanargs(c.in, c.fmt, scanpack(&v)), c.want) << c.in << " " << c.fmt;
        EXPECT_EQ(v, c.value) << c.in << " " << c.fmt;
    }
}

TEST(Sscan, SixteenBitResults)
{
    int16_t a = 0, b = 0;
    EXPECT_EQ(sscan("70000 -1", "%d %x", &a, &b), 2);
    EXPECT_EQ(a, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(b, -1);
    uint16_t u = 0;
    EXPECT_EQ(sscan("-1", "%u", &u), 1);
    EXPECT_EQ(u, 65535);
}

TEST(Sscan, WidthsSplitInput)
{
    int16_t a = 0, b = 0;
    char s1[8] = {}, s2[8] = {};
    EXPECT_EQ(sscan("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    EXPECT_EQ(sscan("abcdef", "%3s%s", s1, s2), 2);
    EXPECT_STREQ(s1, "abc");
    EXPECT_STREQ(s2, "def");
}

TEST(Sscan, Characters)
{
    char c[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(sscan(" xyz", "%c", c), 1);  // no blank skipping
    EXPECT_EQ(c[0], ' ');
    EXPECT_EQ(c[1], '-');
    EXPECT_EQ(sscan("abcdef", "%3c", c), 1);
    EXPECT_EQ(std::string(c, 4), "abc-");  // no terminator
}

TEST(Sscan, ScanSets)
{
    char a[16] = {}, b[16] = {};
    EXPECT_EQ(sscan("abcxd", "%[abc]%s", a, b), 2);
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "xd");
    EXPECT_EQ(sscan("key,value", "%[^,],%s", a, b), 2);
    EXPECT_STREQ(a, "key");
    EXPECT_STREQ(b, "value");
    EXPECT_EQ(sscan("aaaa", "%2[a]%s", a, b), 2);
    EXPECT_STREQ(a, "aa");
    EXPECT_STREQ(b, "aa");

    // Nothing in the set: not assigned, and the next item starts at the
    // same character.
    std::strcpy(a, "old");
    int16_t n = 0;
    EXPECT_EQ(sscan("7", "%[abc]%d", a, &n), 1);
    EXPECT_STREQ(a, "old");
    EXPECT_EQ(n, 7);
}

TEST(Sscan, SuppressionAndMatching)
{
    int16_t a = 0, b = 0;
    EXPECT_EQ(sscan("1 2", "%*d %d", &a), 1);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(sscan("3,4", "%d,%d", &a, &b), 2);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(sscan("5%6", "%d%%%d", &a, &b), 2);
    EXPECT_EQ(b, 6);

    // A mismatch stops the scan with the items so far.
    char rest[8] = {};
    EXPECT_EQ(sscanargs("8;9", "%d,%d", scanpack(&a, &b)), 1);
    EXPECT_EQ(sscanargs("8;9", "%d%s", scanpack(&a, rest)), 2);
    EXPECT_STREQ(rest, ";9");  // the mismatched character was left unread

    // The input ends: the items so far, or -1 when there are none.
    EXPECT_EQ(sscan("12", "%d %d", &a, &b), 1);
    EXPECT_EQ(sscan("12", "%d,%d", &a, &b), 1);
    EXPECT_EQ(sscanargs("", "x%d", scanpack(&a)), -1);
    EXPECT_EQ(sscan("   ", "%s", rest), -1);
}

TEST(Sscan, MalformedRuntimeFormats)
{
    int16_t a = 0;
    char s[8];
    EXPECT_EQ(sscanargs("1 2", "%d %", scanpack(&a)), -1);
    EXPECT_EQ(sscanargs("1 2", "%d %l", scanpack(&a)), -1);
    EXPECT_EQ(sscanargs("abc", "%[abc", scanpack(s)), -1);
}

TEST(Sscan, ArrayDestinationsAreBounded)
{
    char small[4];
    char rest[16];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(sscan("abcdefgh", "%s%s", small, rest), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(rest, "defgh");
    char two[2] = {'z', 'z'};
    char after[8];
    EXPECT_EQ(sscan("wxyz", "%9c%s", two, after), 2);
    EXPECT_EQ(std::string(two, 2), "wx");
    EXPECT_STREQ(after, "yz");
}

TEST(Sscan, HighBytesAreNotTheEnd)
{
    char s[8];
    EXPECT_EQ(sscan("a\xff" "b c", "%s", s), 1);
    EXPECT_STREQ(s, "a\xff" "b");
}

TEST(Sscan, RuntimeFormatAdaptsToDestinations)
{
    int32_t wide = 0;
    int16_t narrow = 0;
    long lng = 0;
    unsigned long ulng = 0;
    EXPECT_EQ(sscan("-2", fmtrun("%d"), &wide), 1);
    EXPECT_EQ(wide, -2);  // 16-bit result, sign-extended
    EXPECT_EQ(sscan("65537", fmtrun("%ld"), &narrow), 1);
    EXPECT_EQ(narrow, 1);  // 32-bit result, low half
    EXPECT_EQ(sscan("-5", "%D", &lng), 1);
    EXPECT_EQ(lng, -5);
    EXPECT_EQ(sscan("ffffffff", "%X", &ulng), 1);
    EXPECT_EQ(ulng, 4294967295ul);

    // A character item into an integer (and the reverse) is read but never
    // written through the pointer; later items stay in line.
    narrow = 77;
    char s[8] = "old";
    EXPECT_EQ(sscan("abc 5", fmtrun("%s %d"), &narrow, &wide), 1);
    EXPECT_EQ(narrow, 77);
    EXPECT_EQ(wide, 5);
    EXPECT_EQ(sscan("5 x", fmtrun("%d %s"), s, s), 1);
    EXPECT_STREQ(s, "x");

    // More items than destinations: the extra items are read, not assigned.
    EXPECT_EQ(sscan("1 2", fmtrun("%d %d"), &narrow), 1);
}

// A source that checks the engine's side of the get/unget contract: it
// never gives back the end mark and never gives back twice in a row.
struct strictsource {
    static inline const char* text;
    static inline int pos;
    static inline bool lastend;
    static inline bool lastunget;
    static inline int faults;

    static int get(int dev, scanstate&)
    {
        EXPECT_EQ(dev, 4);
        lastunget = false;
        lastend = text[pos] == '\0';
        return lastend ? -1 : static_cast<unsigned char>(text[pos++]);
    }
    static void unget(int, scanstate&)
    {
        if (lastend || lastunget || pos == 0)
            ++faults;
        else
            --pos;
        lastunget = true;
    }
    static int run(const char* in, const char* fmt, const scanargs& a)
    {
        text = in;
        pos = 0;
        lastend = lastunget = false;
        scanstate st;
        return fmtin(fmt, a, get, unget, 4, st);
    }
};

TEST(Fmtin, GetUngetContract)
{
    int16_t a = 0, b = 0;
    char s[16], t[16];
    strictsource::faults = 0;
    EXPECT_EQ(strictsource::run(" 12 ab\n", "%d %s\n", scanpack(&a, s)), 2);
    EXPECT_EQ(strictsource::run("12", "%d %d", scanpack(&a, &b)), 1);
    EXPECT_EQ(strictsource::run("ab", "%[ab]%[^x]", scanpack(s, t)), 1);
    EXPECT_EQ(strictsource::run("1 x", "%d %d", scanpack(&a, &b)), 1);
    EXPECT_EQ(strictsource::run("1 x", "%d y", scanpack(&a)), 1);
    EXPECT_EQ(strictsource::pos, 2);  // the mismatched 'x' is still to be read
    EXPECT_EQ(strictsource::faults, 0);
}

TEST(Scancheck, Faults)
{
    static_assert(scancheck<int16_t*, char*>("%d %s") == scanerr::none);
    static_assert(scancheck<int32_t*, uint32_t*, long*>("%ld %X %D") == scanerr::none);
    static_assert(scancheck<char (&)[8], char*>("%[a-z]%c") == scanerr::none);
    static_assert(scancheck<int16_t*>("%*d %d %%") == scanerr::none);
    static_assert(scancheck<int16_t*>("%d %d") == scanerr::toofew);
    static_assert(scancheck<int16_t*, int16_t*>("%d") == scanerr::toomany);
    static_assert(scancheck<int*>("%d") == scanerr::want16);
    static_assert(scancheck<char*>("%hx") == scanerr::want16);
    static_assert(scancheck<int16_t*>("%ld") == scanerr::want32);
    static_assert(scancheck<uint16_t*>("%U") == scanerr::want32);
    static_assert(scancheck<int16_t*>("%s") == scanerr::wantchars);
    static_assert(scancheck<char*>("%[abc") == scanerr::bad);
    static_assert(scancheck<>("%*5") == scanerr::bad);
    static_assert(scankindof<const char*>() == scankind::other);
    static_assert(scankindof<signed char*>() == scankind::other);
    EXPECT_EQ(scancheck<int16_t*>(std::string("%s").c_str()), scanerr::wantchars);
}

}  // namespace
