// misc.cpp - number conversion, dotted-decimal addresses, the Internet
// checksum and quicksort.

#include <cstring>

#include "text/fmt.h"
#include "text/kstring.h"
#include "text/results.h"

namespace vemo {

namespace {

// Exchange two elements byte by byte.
void swapbytes(unsigned char* a, unsigned char* b, int size)
{
    if (a == b)
        return;
    for (int i = 0; i < size; ++i) {
        unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

}  // namespace

std::int32_t tolong(const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    std::uint32_t v = 0;  // unsigned, so that overflow wraps
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + static_cast<std::uint32_t>(*s - '0');
    return static_cast<std::int32_t>(neg ? 0u - v : v);
}

// Wrapping to 16 bits commutes with the arithmetic, so the low half of the
// 32-bit value is the 16-bit value.
std::int16_t toint(const char* s) { return static_cast<std::int16_t>(tolong(s)); }

int ip2dot(char* buf, const std::uint8_t* addr)
{
    sprint(buf, "%d.%d.%d.%d", addr[0], addr[1], addr[2], addr[3]);
    return OK;
}

std::uint16_t inetsum(const void* p, int nwords)
{
    const auto* b = static_cast<const unsigned char*>(p);
    std::uint32_t sum = 0;
    for (int i = 0; i < nwords; ++i) {
        std::uint16_t w;
        std::memcpy(&w, b + 2 * i, sizeof w);  // the word as stored
        sum += w;
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// Partition around the middle element, parked at the front while the two
// scans meet; both scans stop at elements equal to the pivot so that runs of
// equal keys split evenly.  The smaller side is sorted by recursion, the
// larger one by the loop.
void quicksort(void* base, int n, int size, int (*cmp)(const void*, const void*))
{
    auto* lo = static_cast<unsigned char*>(base);
    while (n > 1) {
        auto at = [lo, size](int i) { return lo + static_cast<std::ptrdiff_t>(i) * size; };
        swapbytes(lo, at(n / 2), size);
        int i = 1;
        int j = n - 1;
        for (;;) {
            while (i <= j && cmp(at(i), lo) < 0)
                ++i;
            while (i <= j && cmp(at(j), lo) > 0)
                --j;
            if (i >= j)
                break;
            swapbytes(at(i), at(j), size);
            ++i;
            --j;
        }
        swapbytes(lo, at(j), size);
        int left = j;           // elements before the pivot
        int right = n - j - 1;  // elements after it
        if (left < right) {
            quicksort(lo, left, size, cmp);
            lo = at(j + 1);
            n = right;
        } else {
            quicksort(at(j + 1), right, size, cmp);
            n = left;
        }
    }
}

// datestring: "%3s %2d %4d %2d:%02d:%02d" for seconds since 1970, every
// year divisible by 4 a leap year.
void datestring(char *buf, std::uint32_t t) {
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 1970;
    for (;;) {
        std::uint32_t len = (year % 4 == 0 ? 366u : 365u) * 86400u;
        if (t < len)
            break;
        t -= len;
        year++;
    }
    int month = 0;
    for (;; month++) {
        std::uint32_t len = (mdays[month] + (month == 1 && year % 4 == 0 ? 1 : 0)) * 86400u;
        if (t < len || month == 11)
            break;
        t -= len;
    }
    int day = static_cast<int>(t / 86400) + 1;
    t %= 86400;
    sprint(buf, "%3s %2d %4d %2d:%02d:%02d", months[month], day, year,
           static_cast<int>(t / 3600), static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
}

}  // namespace vemo
