// results.h - the results every call of the system returns, shared by the
// text library and the kernel above it.
#pragma once

#include <cstdio>   // first, so that the system's EOF below replaces the host's

#undef EOF

namespace vemo {

inline constexpr int OK = 1;
inline constexpr int SYSERR = -1;
inline constexpr int EOF = -2;
inline constexpr int TIMEOUT = -3;

}  // namespace vemo
