// cmd_rfile.cpp - the remote-file commands: rf, rls and rmount.

#include <cstring>

#include "dev/name.h"
#include "dev/print.h"
#include "kernel/kernel.h"
#include "kernel/mem.h"
#include "net/dns.h"
#include "net/rfile.h"
#include "text/kstring.h"

namespace vemo {
namespace {

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// ":port" or nothing at the end of a host text: nonzero decimal digits up
// to the end.  Results: the port, RF_DEFPORT without one, or -1.
int portof(const char *colon) {
    // No colon means no port was given, which differs from a colon with nothing after it: "host"
    // gets the default port, while "host:" is refused below.
    if (!colon)
        return RF_DEFPORT;
    const char *p = colon + 1;
    if (!*p)
        return -1;
    long v = 0;
    for (; *p; p++) {
        // The range check follows every digit, so v never passes 655359 and cannot overflow
        // however long the text is. For "70000", v reaches 7000 and then 70000, which returns -1.
        if (!isdigit(*p) || (v = v * 10 + (*p - '0')) > 65535)
            return -1;
    }
    return v == 0 ? -1 : static_cast<int>(v);
}

// a.b.c.d, each part 0..255, ending at end.
bool dotted(const char *s, const char *end, ipaddr &out) {
    // v is -1 while the current part has no digit yet, which is how "1..2" and a trailing dot are
    // refused. The end may be a colon rather than a NUL, so p is compared with end before the
    // character counts.
    int part = 0, v = -1;
    for (const char *p = s;; p++) {
        if (p < end && isdigit(*p)) {
            v = (v < 0 ? 0 : v * 10) + (*p - '0');
            if (v > 255)
                return false;
        } else if ((p == end || *p == '.') && v >= 0 && part < IP_ALEN) {
            // The part < IP_ALEN test keeps a fifth part from being stored past out.b. A text with
            // too few parts, such as "1.2.3", leaves the loop with part at 3 and fails the final
            // comparison.
            out.b[part++] = static_cast<std::uint8_t>(v);
            v = -1;
            if (p == end)
                break;
        } else {
            return false;
        }
    }
    return part == IP_ALEN;
}

// The server of an rmount: address, port and the name it is known by.
int serverof(const char *host, ipaddr &addr, int &port, char *name, std::size_t cap) {
    const char *colon = std::strchr(host, ':');
    const char *end = colon ? colon : host + std::strlen(host);
    port = portof(colon);
    std::size_t n = static_cast<std::size_t>(end - host);
    // n must stay below cap because the copy adds a NUL after the n bytes.
    if (port < 0 || n == 0 || n >= cap)
        return SYSERR;
    std::memcpy(name, host, n);
    name[n] = '\0';
    // A leading digit commits the text to being an address, so a host name that starts with a
    // digit is refused and never looked up.
    if (isdigit(host[0])) {
        if (!dotted(host, end, addr))
            return SYSERR;
        char found[RSHOSTLEN];
        // When the reverse lookup fails, name keeps the dotted text copied above, so the mount
        // still goes ahead.
        if (ip2name(addr, found, sizeof found) == OK)
            kstrncpy(name, found, static_cast<int>(cap) - 1);
        name[cap - 1] = '\0';
        return OK;
    }
    return name2addr(addr, name);
}

}  // namespace

int cmd_rf(int, char **) {
    for (const rfserver &s : rfservers) {
        oprint("Remote files: server on dev=%d, server mutex=%d\n", int(s.rsdev), int(s.rsmutex));
        for (const rffile &f : rffiles)
            if (f.rfstate != RFS_FREE)
                oprint(" %2d. name=%-20s, pos=%6D, mode=%03o, sem=%d\n", int(f.rfdev), f.rfname,
                       f.rfpos, int(f.rfmode), int(f.rfmutex));
    }
    return OK;
}

int cmd_rmount(int argc, char **argv) {
    if (argc == 1) {
        for (int i = 0; i < nnames; i++) {
            const nsent &e = nstable[i];
            if (!e.remote)
                continue;
            const char *host = "SYSERR";
            int files = 0;
            // The device number is checked before it indexes devtable; an entry with a bad device
            // or no server block is still listed, with SYSERR and 0 files.
            if (!isbaddev(e.dev)) {
                const rfserver *s = static_cast<const rfserver *>(devtable[e.dev].ioblk);
                host = s ? s->rshost : "SYSERR";
                files = s ? s->rsnfiles : 0;
            }
            oprint("\"%-24s\"", e.prefix);
            oprint(" -> (%s=%d) \"%s\"\n", host, files, e.replacement);
        }
        return OK;
    }
    if (argc != 3 && argc != 4) {
        dwrite(STDERR, "Usage: rmount\n");
        dwrite(STDERR, "       rmount prefix host [new_prefix]\n");
        return SYSERR;
    }
    ipaddr addr;
    int port = 0;
    char name[RSHOSTLEN];
    // The order matters: rfmount uses the addr, port and name that serverof fills in, and is
    // skipped when serverof fails.
    if (serverof(argv[2], addr, port, name, sizeof name) == SYSERR ||
        rfmount(argv[1], addr, port, name, argc == 4 ? argv[3] : "") == SYSERR) {
        dwrite(STDERR, "rmount: rmount failed\n");
        return SYSERR;
    }
    return OK;
}

int cmd_rls(int argc, char **argv) {
    bool all = argc > 1 && std::strcmp(argv[1], "-a") == 0;
    // Counts the arguments left after the option. "rls -a src" gives 3 - 1 - 1 = 1, so the
    // directory is argv[2]; "rls -a" gives 0 and lists ".".
    int rest = argc - 1 - (all ? 1 : 0);
    if (rest > 1) {
        dwrite(STDOUT, "Usage: rls [-a] directory\n");
        return SYSERR;
    }
    const char *dir = rest == 1 ? argv[argc - 1] : ".";
    constexpr int BLOCK = 512;
    // The extra byte holds the NUL stored at buf[n], since n can be the full 512. Both freeblk
    // calls must pass this same size.
    auto *buf = reinterpret_cast<std::uint8_t *>(getblk(BLOCK + 1));
    if (!buf) {
        dwrite(STDERR, "rls: no memory\n");
        return SYSERR;
    }
    int dev = open(getdev("namespace"), dir, reinterpret_cast<devarg>("ro"));
    if (dev == SYSERR) {
        dprint(STDERR, "cannot open %s\n", dir);
        freeblk(buf, BLOCK + 1);
        return SYSERR;
    }
    int result = OK;
    for (int n; result == OK && (n = read(dev, reinterpret_cast<char *>(buf), BLOCK)) > 0;) {
        buf[n] = 0;   // a name at the end of a short block still ends
        // Each record is a 4-byte entry number, a 2-byte record length, a 2-byte name length and
        // then the name. The bound keeps the 8-byte header inside the block.
        for (int at = 0; at + 8 <= BLOCK;) {
            std::uint32_t entry;
            std::uint16_t reclen, namelen;
            std::memcpy(&entry, buf + at, 4);
            std::memcpy(&reclen, buf + at + 4, 2);
            std::memcpy(&namelen, buf + at + 6, 2);
            if (reclen == 0)
                break;
            const char *name = reinterpret_cast<const char *>(buf + at + 8);
            std::size_t len = strnlen(name, static_cast<std::size_t>(BLOCK - at - 8));
            // The measured name length shows whether the fields need swapping: for a 5-letter name
            // a stored 0x0500 reads as 1280, differs from 5, and becomes 5 once swapped.
            if (namelen != len) {   // the server's byte order
                reclen = static_cast<std::uint16_t>(reclen << 8 | reclen >> 8);
                namelen = static_cast<std::uint16_t>(namelen << 8 | namelen >> 8);
            }
            // Requiring more than 8 bytes makes at advance past each accepted header, and the
            // upper bound keeps the next record inside the block.
            bool fits = reclen > 8 && at + reclen <= BLOCK;
            if (entry == 0 && fits) {
                at += reclen;
                continue;
            }
            // A record in use is accepted only from a full block, with a name length that matches
            // the text; anything else ends the listing with an error.
            if (n != BLOCK || namelen != len || namelen >= 256 || !fits) {
                dwrite(STDERR, "Not a directory\n");
                result = SYSERR;
                break;
            }
            if (all || name[0] != '.')
                dprint(STDOUT, "%s\n", name);
            at += reclen;
        }
    }
    close(dev);
    freeblk(buf, BLOCK + 1);
    return result;
}

}  // namespace vemo
