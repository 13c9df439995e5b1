// pending_net.cpp - what name resolution will own, kept here only until it
// is merged.
#include <cstdio>

#include "dns.h"
#include "kernel.h"

namespace vemo {

// Until name resolution is merged: dotted addresses only.
int name2addr(ipaddr &out, const char *text) {
    unsigned v[4];
    char tail;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return SYSERR;
    for (int i = 0; i < 4; i++) {
        if (v[i] > 255)
            return SYSERR;
        out.b[i] = static_cast<std::uint8_t>(v[i]);
    }
    return OK;
}

}  // namespace vemo
