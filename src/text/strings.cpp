// strings.cpp - byte and string routines with the system's comparison and
// bounded-copy rules.

#include <climits>

#include "text/kstring.h"
#include "text/results.h"

namespace vemo {

namespace {

// Sign-extends whatever the signedness of plain char, so bytes from 0x80 up order below ASCII:
// 0xFF counts as -1 and sorts before 'a' (97).
int sbyte(char c) { return static_cast<signed char>(c); }

}  // namespace

char* kstrcpy(char* to, const char* from)
{
    char* d = to;
    while ((*d++ = *from++) != '\0') {
    }
    return to;
}

char* kstrcat(char* to, const char* from)
{
    kstrcpy(to + kstrlen(to), from);
    return to;
}

int kstrlen(const char* s)
{
    int n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

// INT_MAX serves as no limit; the NUL test in kstrncmp ends the scan.
int kstrcmp(const char* a, const char* b) { return kstrncmp(a, b, INT_MAX); }

int kstrncmp(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return sbyte(a[i]) - sbyte(b[i]);
        if (a[i] == '\0')
            return 0;
    }
    return 0;
}

char* kstrncpy(char* to, const char* from, int n)
{
    int i = 0;
    for (; i < n && from[i] != '\0'; ++i)
        to[i] = from[i];
    // Pads with NULs up to n. A source of n or more characters leaves no terminator: "abcd" with n
    // = 3 stores just "abc".
    for (; i < n; ++i)
        to[i] = '\0';
    return to;
}

// n bounds the characters taken from the source, not the size of to, which needs room for its old
// text, up to n more and the NUL.
char* kstrncat(char* to, const char* from, int n)
{
    char* d = to + kstrlen(to);
    for (int i = 0; i < n && from[i] != '\0'; ++i)
        *d++ = from[i];
    *d = '\0';
    return to;
}

const char* kstrchr(const char* s, int c)
{
    char ch = static_cast<char>(c);
    for (;; ++s) {
        // Matching before the end test lets c == 0 find the terminator.
        if (*s == ch)
            return s;
        if (*s == '\0')
            return nullptr;
    }
}

// The cast to const selects the other overload; without it this would call itself.
char* kstrchr(char* s, int c) { return const_cast<char*>(kstrchr(static_cast<const char*>(s), c)); }

const char* kstrrchr(const char* s, int c)
{
    char ch = static_cast<char>(c);
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == ch)
            found = s;
        if (*s == '\0')
            return found;
    }
}

char* kstrrchr(char* s, int c) { return const_cast<char*>(kstrrchr(static_cast<const char*>(s), c)); }

int memcopy(void* to, const void* from, int n)
{
    if (n <= 0)
        return SYSERR;
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    // Copies upwards, so an overlapping destination must not start above the source.
    for (int i = 0; i < n; ++i)
        d[i] = s[i];
    return OK;
}

// Equality gives 1, unlike kstrncmp's 0; n <= 0 also gives 1.
int memsame(const void* a, const void* b, int n)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (int i = 0; i < n; ++i)
        if (x[i] != y[i])
            return 0;
    return 1;
}

void memzero(void* p, int n)
{
    auto* d = static_cast<unsigned char*>(p);
    for (int i = 0; i < n; ++i)
        d[i] = 0;
}

}  // namespace vemo
