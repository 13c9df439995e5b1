// kstring.h - the system's byte, string and number routines, the Internet
// checksum and quicksort.
//
// The string routines work on NUL-terminated byte strings.  Their comparison
// rule is the system's own: the difference of the first differing bytes
// taken as signed 8-bit values (so "\x80" sorts before "A"), which is why
// they are not the host library's routines.  Counts are ints; a count of
// zero or less does nothing unless said otherwise.
//
// The code here depends on nothing but the C++ library.

#pragma once

#include <cstdint>

namespace vemo {

// kstrcpy: copy `from` with its NUL to `to`.  Results: to.
char* kstrcpy(char* to, const char* from);

// kstrcat: append `from` with its NUL to the end of `to`.  Results: to.
char* kstrcat(char* to, const char* from);

// kstrlen: the number of bytes before the NUL.
int kstrlen(const char* s);

// kstrcmp: compare while the bytes are equal.  Results: 0 when both strings
// end together, else the difference of the first differing bytes taken as
// signed 8-bit values.
int kstrcmp(const char* a, const char* b);

// kstrncmp: kstrcmp over at most n bytes.  Results: 0 when equal over n
// bytes or up to a common end, else the signed difference.
int kstrncmp(const char* a, const char* b, int n);

// kstrncpy: copy at most n bytes, stopping at from's NUL, and pad the rest
// of the n bytes with NULs; when from is n bytes or longer, `to` gets no
// terminator.  Results: to.
char* kstrncpy(char* to, const char* from, int n);

// kstrncat: append at most n bytes of `from` to the end of `to`, then a NUL
// (always).  Results: to.
char* kstrncat(char* to, const char* from, int n);

// kstrchr, kstrrchr: the first / last occurrence of the character c (taken
// as a byte).  Results: a pointer to it, or null when absent; searching for
// NUL gives the terminator's address.
const char* kstrchr(const char* s, int c);
char* kstrchr(char* s, int c);
const char* kstrrchr(const char* s, int c);
char* kstrrchr(char* s, int c);

// memcopy: copy n bytes forward, lowest address first.  Results: SYSERR when
// n <= 0 (nothing copied), else OK.  Side effects: writes to.
int memcopy(void* to, const void* from, int n);

// memsame: whether the first n bytes of a and b are equal.  Results: 1 when
// equal (also when n <= 0), 0 at the first difference.
int memsame(const void* a, const void* b, int n);

// memzero: set n bytes to 0 (nothing when n <= 0).
void memzero(void* p, int n);

// toint, tolong: decimal value of a string: blanks and tabs are skipped, one
// optional '+' or '-', then digits up to the first other character.  No digits
// gives 0; overflow wraps to 16 (toint) or 32 (tolong) bits.
std::int16_t toint(const char* s);
std::int32_t tolong(const char* s);

// inetsum: the Internet checksum of nwords 16-bit words as stored: their
// 32-bit sum, the carry folded into the low 16 bits twice, complemented.
// Over a block whose checksum field is already right, the result is 0.
std::uint16_t inetsum(const void* p, int nwords);

// quicksort: sort n elements of `size` bytes at base in place; cmp gets
// pointers to two elements and returns negative, 0 or positive.  Elements are
// exchanged byte by byte, so no element-sized buffer is needed.  Side
// effects: reorders the elements; the recursion depth stays O(log n).
void quicksort(void* base, int n, int size, int (*cmp)(const void*, const void*));

// datestring: the date format of the date command ("%3s %2d %4d
// %2d:%02d:%02d") for seconds since 1970; buf holds 24 bytes.
void datestring(char *buf, std::uint32_t t);

}  // namespace vemo
