// Byte and string routines, number conversion, checksum and quicksort.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/kstring.h"

using namespace vemo;   // the text library under test

namespace {

// Checks the text library's byte and string routines, number conversion, checksum and sort against
// literal expected values, so exact results matter and not only their signs. Buffers are often
// filled with 'z' first, so that a byte written too far or a missing terminator shows up. The sort
// test shares file-level variables with its comparison function, and these must be set before each
// sort.
constexpr int OK = 1;
constexpr int SYSERR = -1;

struct cmpcase {
    const char* a;
    const char* b;
    int n;     // bound for kstrncmp
    int full;  // kstrcmp
    int bounded;
};

TEST(Kstring, CompareSignedBytes)
{
    // The result is the difference of the first unequal bytes: "ab" against "abc" gives 0 - 'c' =
    // -99, and 0x80 against 'A' gives -128 - 65 = -193.
    const cmpcase cases[] = {
        {"abc", "abc", 10, 0, 0},
        {"abc", "abd", 10, -1, -1},
        {"abd", "abc", 10, 1, 1},
        {"ab", "abc", 10, -'c', -'c'},
        {"abcx", "abcy", 3, -1, 0},      // equal over n bytes
        {"abcx", "abcy", 4, -1, -1},
        {"a", "b", 0, -1, 0},
        {"\x80", "A", 5, -128 - 'A', -128 - 'A'},  // signed: 0x80 sorts first
        {"\xff", "", 5, -1, -1},
        {"", "", 5, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kstrcmp(c.a, c.b), c.full) << c.a << " " << c.b;
        EXPECT_EQ(kstrncmp(c.a, c.b, c.n), c.bounded) << c.a << " " << c.b << " " << c.n;
    }
}

TEST(Kstring, CopyConcatLength)
{
    char buf[16];
    EXPECT_EQ(kstrcpy(buf, "ab"), buf);
    EXPECT_EQ(kstrcat(buf, "cd"), buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(kstrlen(buf), 4);
    EXPECT_EQ(kstrlen(""), 0);
}

TEST(Kstring, BoundedCopyPadsAndMayNotTerminate)
{
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(kstrncpy(buf, "ab", 5), buf);
    // The explicit length 8 keeps the zero bytes in the comparison: two letters and three zeros
    // fill the count of 5, and the last three bytes stay untouched.
    EXPECT_EQ(std::string(buf, 8), std::string("ab\0\0\0zzz", 8));

    std::memset(buf, 'z', sizeof buf);
    kstrncpy(buf, "abcdef", 4);
    EXPECT_EQ(std::string(buf, 8), "abcdzzzz");  // no terminator

    std::memset(buf, 'z', sizeof buf);
    kstrncpy(buf, "abc", 0);
    EXPECT_EQ(buf[0], 'z');
}

TEST(Kstring, BoundedConcatAlwaysTerminates)
{
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    std::strcpy(buf, "ab");
    EXPECT_EQ(kstrncat(buf, "cdef", 2), buf);
    // Index 4 held 'z' before the call, so this passes only if a terminator was written after the
    // two characters taken.
    EXPECT_STREQ(buf, "abcd");
    kstrncat(buf, "xy", 10);
    EXPECT_STREQ(buf, "abcdxy");
    kstrncat(buf, "q", 0);
    EXPECT_STREQ(buf, "abcdxy");
}

TEST(Kstring, CharacterSearch)
{
    const char* s = "abcabc";
    EXPECT_EQ(kstrchr(s, 'b'), s + 1);
    EXPECT_EQ(kstrrchr(s, 'b'), s + 4);
    EXPECT_EQ(kstrchr(s, 'x'), nullptr);
    EXPECT_EQ(kstrrchr(s, 'x'), nullptr);
    // The terminator counts as part of the string, so searching for it gives its address, not
    // null.
    EXPECT_EQ(kstrchr(s, '\0'), s + 6);
    EXPECT_EQ(kstrrchr(s, '\0'), s + 6);
    // Where char is signed this byte is -23 while the argument below is 233, so they match only
    // once narrowed to the same type.
    char m[] = "x\xe9y";
    EXPECT_EQ(kstrchr(m, 0xe9), m + 1);  // the character is taken as a byte
    *kstrrchr(m, 'y') = 'z';
    EXPECT_STREQ(m, "x\xe9z");
}

TEST(Membytes, CopySameZero)
{
    char a[8] = "abcdefg";
    char b[8] = "zzzzzzz";
    // A count of zero or less is refused and leaves the destination unchanged.
    EXPECT_EQ(memcopy(b, a, 0), SYSERR);
    EXPECT_EQ(memcopy(b, a, -3), SYSERR);
    EXPECT_STREQ(b, "zzzzzzz");
    EXPECT_EQ(memcopy(b, a, 3), OK);
    EXPECT_STREQ(b, "abczzzz");
    // Forward, lowest address first: copying onto the next byte repeats
    // the first one.
    memcopy(a + 1, a, 4);
    // Each read sees the byte just written, so indexes 1 to 4 become 'a'; an overlap-preserving
    // copy would give "aabcdfg".
    EXPECT_STREQ(a, "aaaaafg");

    EXPECT_EQ(memsame("abc", "abd", 2), 1);
    EXPECT_EQ(memsame("abc", "abd", 3), 0);
    EXPECT_EQ(memsame("a", "b", 0), 1);
    EXPECT_EQ(memsame("a", "b", -1), 1);

    memzero(b, 2);
    EXPECT_EQ(std::string(b, 4), std::string("\0\0cz", 4));
    memzero(b + 2, -1);
    EXPECT_EQ(b[2], 'c');
}

struct numcase {
    const char* in;
    int16_t i;
    int32_t l;
};

TEST(Toint, Values)
{
    // Overflow keeps the low bits: 32768 becomes -32768 in 16 bits, and 4294967297, which is 2^32
    // + 1, becomes 1 in both widths.
    const numcase cases[] = {
        {"42", 42, 42},
        {" \t-42abc", -42, -42},
        {"+7", 7, 7},
        {"", 0, 0},
        {"x12", 0, 0},
        {"--5", 0, 0},
        {"- 5", 0, 0},
        {"12 3", 12, 12},
        {"\n5", 0, 0},  // only blanks and tabs are skipped
        {"32768", -32768, 32768},
        {"65536", 0, 65536},
        {"2147483648", 0, INT32_MIN},
        {"-2147483648", 0, INT32_MIN},
        {"4294967297", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toint(c.in), c.i) << c.in;
        EXPECT_EQ(tolong(c.in), c.l) << c.in;
    }
}

TEST(Inetsum, KnownSumAndVerification)
{
    const uint16_t words[] = {0x0001, 0xf203, 0xf4f5, 0xf6f7};
    // The words add up to 0x2ddf0, which folds to 0xddf2, whose complement is 0x220d.
    EXPECT_EQ(inetsum(words, 4), 0x220d);
    EXPECT_EQ(inetsum(words, 0), 0xffff);

    // An IPv4 header: with the right checksum stored, the sum is 0.
    uint8_t hdr[20] = {0x45, 0, 0, 0x73, 0, 0, 0x40, 0, 0x40, 0x11,
                       0, 0, 0xc0, 0xa8, 0, 1, 0xc0, 0xa8, 0, 0xc7};
    // The length counts 16-bit words, so 10 covers the 20 bytes; the checksum field must be zero
    // while summing.
    uint16_t sum = inetsum(hdr, 10);
    std::memcpy(hdr + 10, &sum, 2);
    EXPECT_EQ(inetsum(hdr, 10), 0);
    EXPECT_EQ(hdr[10], 0xb8);  // the well-known checksum of this header, b861
    EXPECT_EQ(hdr[11], 0x61);

    // Folding twice: a sum whose first fold carries again.
    // 0x1ffff folds to 0x10000, which folds again to 1.
    const uint16_t carry[] = {0xffff, 0x8000, 0x8000};
    // The complement of 1; folding only once and keeping 16 bits would give 0xffff.
    EXPECT_EQ(inetsum(carry, 3), 0xfffe);
}

// Five-byte elements, so that exchanges must go byte by byte.
struct elem {
    uint8_t key;
    uint8_t hi;
    uint8_t tag[2];  // original position
    uint8_t pad;
    int pos() const { return tag[1] << 8 | tag[0]; }
};
static_assert(sizeof(elem) == 5);

// The bounds of the array being sorted, highest being one past its end, and the count of
// comparisons that were handed a pointer beyond them.
const elem* lowest;
const elem* highest;
int outside;

// Orders elements by their 16-bit key and counts stray pointers, such as one to a pivot copied
// elsewhere. Keys stay within 0 to 65535, so the subtraction cannot overflow.
int byhikey(const void* a, const void* b)
{
    auto* x = static_cast<const elem*>(a);
    auto* y = static_cast<const elem*>(b);
    if (x < lowest || x >= highest || y < lowest || y >= highest)
        ++outside;
    int kx = x->hi << 8 | x->key;
    int ky = y->hi << 8 | y->key;
    return kx - ky;
}

TEST(Quicksort, SortsEveryShape)
{
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::vector<int>> shapes = {
        {}, {5}, {2, 1}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, std::vector<int>(50, 9)};
    std::vector<int> random(1000);
    for (int& v : random)
        v = static_cast<int>(rng() % 300);  // many duplicates
    shapes.push_back(random);
    std::vector<int> organ;
    // Rises from 0 to 99, then falls from 100 to 1.
    for (int i = 0; i < 200; ++i)
        organ.push_back(i < 100 ? i : 200 - i);
    shapes.push_back(organ);

    for (const auto& keys : shapes) {
        std::vector<elem> v;
        // Key 299 is stored as hi 1 and key 43; the index needs two bytes too, as it reaches 999.
        for (std::size_t i = 0; i < keys.size(); ++i)
            v.push_back({static_cast<uint8_t>(keys[i] & 0xff), static_cast<uint8_t>(keys[i] >> 8),
                         {static_cast<uint8_t>(i & 0xff), static_cast<uint8_t>(i >> 8)},
                         0x5a});
        lowest = v.data();
        highest = v.data() + v.size();
        outside = 0;
        quicksort(v.data(), static_cast<int>(v.size()), sizeof(elem), byhikey);
        EXPECT_EQ(outside, 0);
        std::vector<int> want = keys;
        std::sort(want.begin(), want.end());
        std::vector<int> got;
        std::vector<bool> seen(keys.size());
        for (const auto& e : v) {
            got.push_back(e.hi << 8 | e.key);
            // Stops the test here on a damaged tag, which would otherwise index past the end of
            // seen and keys.
            ASSERT_LT(e.pos(), static_cast<int>(keys.size()));
            seen[e.pos()] = true;  // every element is still there, whole
            EXPECT_EQ(e.hi << 8 | e.key, keys[e.pos()]);
            EXPECT_EQ(e.pad, 0x5a);
        }
        EXPECT_EQ(got, want) << keys.size() << " elements";
        // As many distinct positions as elements means none was lost or duplicated.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(keys.size()));
    }
}

}  // namespace
