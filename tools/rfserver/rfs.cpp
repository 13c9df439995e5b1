// rfs.cpp - the remote-file server's requests, each confined to the root.
//
// Every name is resolved beneath the root directory descriptor with
// openat2(RESOLVE_BENEATH): "..", absolute links and symbolic links that
// lead out fail in the kernel's own walk, so no check here can be raced.  A
// leading "/" names the root itself.  Only regular files and directories
// are served; anything else (devices, FIFOs, sockets) is refused before it
// is opened for real.

#include "rfs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace rfs {
namespace {

// Turns one request datagram into one reply, working only from the bytes received, the root
// descriptor and the read-only flag. handle decodes the header, makes the name relative to the
// root and switches on the opcode. Requests on existing files go through openserved, while
// creating, renaming and removing go through parentof and then act on the last component in the
// parent directory. Both helpers reach the kernel through beneath. Descriptors opened on the way
// are closed before handle returns. parsenetwork and allowed form a separate address filter, which
// the receiving loop applies before it calls handle.
std::uint32_t get32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t get16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }
void put32(std::uint8_t *p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8),
    p[3] = std::uint8_t(v);
}
void put16(std::uint8_t *p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v); }

// A descriptor closed when it goes out of scope.
struct fd {
    // -1 means nothing is held. parentof stores straight into this field, so the fd handed to it
    // must still be empty or the descriptor it held would be lost unclosed.
    int n = -1;
    explicit fd(int v = -1) : n(v) {}
    fd(const fd &) = delete;
    fd &operator=(const fd &) = delete;
    ~fd() {
        if (n >= 0)
            ::close(n);
    }
    explicit operator bool() const { return n >= 0; }
};

// The name as the root sees it: no leading slashes; "" is the root.
std::string relname(const char *name) {
    while (*name == '/')
        name++;
    // An empty path would make openat2 fail, so the root becomes ".": "/" and "///" both give ".",
    // while "//a/b" gives "a/b".
    return *name ? std::string(name) : std::string(".");
}

// Returns a new descriptor, or -1 with errno set by the kernel, which the OPEN request relies on
// to tell a missing file from other failures. openat2 rejects a nonzero mode unless the flags
// create a file, hence the default of 0.
int beneath(int root, const std::string &name, int flags, mode_t mode = 0) {
    open_how how{};
    // openat2 takes nothing but O_DIRECTORY and O_CLOEXEC beside O_PATH.
    if (!(flags & O_PATH))
        flags |= O_NOCTTY;
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, root, name.c_str(), &how, sizeof how));
}

// Split into the parent directory (opened beneath the root) and the last
// component, which must be an ordinary name.
bool parentof(int root, const std::string &name, fd &dir, std::string &last) {
    std::string n = name;
    // Trailing slashes go first, so that "a/b/" splits into "a" and "b" and not into "a/b" and an
    // empty name. A name without a slash has "." as its parent.
    while (n.size() > 1 && n.back() == '/')
        n.pop_back();
    std::size_t slash = n.rfind('/');
    last = slash == std::string::npos ? n : n.substr(slash + 1);
    std::string up = slash == std::string::npos ? "." : n.substr(0, slash);
    if (up.empty())
        up = ".";
    // These do not name an entry that could be created, renamed or removed. The root itself, which
    // relname turns into ".", is refused here too.
    if (last.empty() || last == "." || last == "..")
        return false;
    dir.n = beneath(root, up, O_PATH | O_DIRECTORY);
    return bool(dir);
}

// Open an existing regular file or directory for real, refusing special
// files before any open that could act on them.
int openserved(int root, const std::string &name, int flags, bool &isdir) {
    // O_PATH finds the file without opening it for I/O, so a FIFO or device sees no effect from
    // this look at its type.
    fd probe(beneath(root, name, O_PATH));
    struct stat st;
    if (!probe || fstat(probe.n, &st) != 0)
        return -1;
    if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        errno = EACCES;
        return -1;
    }
    isdir = S_ISDIR(st.st_mode);
    // A directory cannot be opened for writing, so the caller's flags are replaced. A caller that
    // wants to write therefore gets a valid read-only descriptor for a directory and has to check
    // isdir itself.
    if (isdir)
        flags = O_RDONLY | O_DIRECTORY;
    // The name is walked a second time and may by now lead to another file. O_NONBLOCK keeps the
    // open from hanging if that is a FIFO, and the inode and device comparison below turns down
    // anything but the file that was probed.
    int f = beneath(root, name, flags | O_NONBLOCK);
    struct stat again;
    if (f >= 0 && (fstat(f, &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev)) {
        ::close(f);
        return -1;
    }
    return f;
}

// Block number blk of a directory's listing; false when it has no such block.
bool dirblock(int dirfd, std::uint32_t blk, std::uint8_t *out) {
    // closedir closes the descriptor it was given, so a duplicate is handed over and dirfd stays
    // with the caller. The two share one read offset, so dirfd must not have been read from
    // before.
    int d = dup(dirfd);
    DIR *dp = d >= 0 ? fdopendir(d) : nullptr;
    if (!dp) {
        if (d >= 0)
            ::close(d);
        return false;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(dp))
        names.emplace_back(e->d_name);
    closedir(dp);
    // readdir promises no order. Sorting gives separate requests for block 0, 1 and so on the same
    // division into blocks, as long as the directory does not change between them.
    std::sort(names.begin(), names.end());

    std::memset(out, 0, DIRBLOCK);
    std::uint32_t cur = 0, entry = 0;
    std::size_t at = 0;
    bool any = false;
    for (const std::string &nm : names) {
        // Header of 8 bytes, name and NUL, rounded up to a multiple of 4: a 5-letter name needs 14
        // bytes and takes 16, a 3-letter name takes exactly 12.
        std::size_t rec = (8 + nm.size() + 1 + 3) & ~std::size_t(3);
        // A record is not split across blocks. One that does not fit starts the next block, and
        // the rest of the current block stays zero, which reads as entry number 0, the empty mark.
        if (at + rec > DIRBLOCK) {
            if (cur == blk)
                return true;
            cur++;
            at = 0;
        }
        // Counted across all blocks from 1, also for records in blocks that are skipped, so an
        // entry has the same number whichever block is asked for.
        entry++;
        if (cur == blk) {
            put32(out + at, entry);
            put16(out + at + 4, std::uint16_t(rec));
            put16(out + at + 6, std::uint16_t(nm.size()));
            std::memcpy(out + at + 8, nm.c_str(), nm.size() + 1);
            any = true;
        }
        at += rec;
    }
    return cur == blk && any;
}

const char *opname(unsigned op) {
    switch (op) {
    case OPEN: return "open";
    case CLOSE: return "close";
    case READ: return "read";
    case WRITE: return "write";
    case RENAME: return "rename";
    case ACCESS: return "access";
    case REMOVE: return "remove";
    default: return "op?";
    }
}

}  // namespace

std::size_t server::handle(const std::uint8_t *req, std::size_t n, std::uint8_t *reply,
                           std::string *log) {
    // From here on name can be used as a C string, since a NUL is known to lie within its 80
    // bytes.
    if (n < HDRLEN || !std::memchr(req + 8, 0, NAMELEN))
        return 0;
    const std::uint32_t pos = get32(req);
    const std::uint16_t len = get16(req + 4);
    const std::uint16_t op = get16(req + 6);
    const char *name = reinterpret_cast<const char *>(req + 8);
    const std::uint8_t *data = req + HDRLEN;
    const std::size_t have = n - HDRLEN;
    const std::string rel = relname(name);

    // The reply starts as a copy of the request header, so the opcode and name come back unchanged
    // and a failed request keeps its position and length fields.
    std::memcpy(reply, req, HDRLEN);
    std::size_t out = HDRLEN;
    bool ok = false;
    std::uint32_t newpos = pos;
    std::uint16_t done = 0;
    const char *why = "";

    switch (op) {
    case OPEN: {
        // In an open the length field carries the mode bits, not a byte count.
        unsigned mode = len;
        bool write = mode & M_WRITE;
        bool isdir = false;
        fd f(openserved(root_, rel, O_RDONLY, isdir));
        if (f) {
            ok = !(mode & M_NEW) && !(write && (isdir || readonly_));
            why = ok ? "" : "exists or not writable";
        } else if (errno == ENOENT && write && !(mode & M_OLD) && !readonly_) {
            fd dir;
            std::string last;
            if (parentof(root_, rel, dir, last)) {
                // O_EXCL makes the creation fail if the name has appeared since the check above,
                // and O_NOFOLLOW refuses a symbolic link in the last component. The new file is
                // closed at once, because later requests name it again.
                fd c(openat(dir.n, last.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                            0644));
                ok = bool(c);
            }
            why = ok ? "created" : "cannot create";
        } else {
            why = "no such file";
        }
        newpos = 0;
        break;
    }
    case CLOSE:
        ok = true;
        break;
    case READ: {
        if (len > MAXDATA)
            break;
        bool isdir = false;
        fd f(openserved(root_, rel, O_RDONLY, isdir));
        if (!f)
            break;
        if (isdir) {
            // Listings are read in whole blocks: position 1024 is block 2, position 100 fails. A
            // block past the end succeeds with no data, which tells the client that the listing is
            // over.
            if (pos % DIRBLOCK != 0)
                break;
            ok = true;
            if (len >= DIRBLOCK && dirblock(f.n, pos / DIRBLOCK, reply + HDRLEN))
                done = DIRBLOCK;
        } else {
            ssize_t r = pread(f.n, reply + HDRLEN, len, static_cast<off_t>(pos));
            ok = r >= 0;
            done = ok ? std::uint16_t(r) : 0;
        }
        newpos = pos + done;
        out += done;
        break;
    }
    case WRITE: {
        // len is the sender's claim and have is what arrived: a datagram of 100 bytes carries 12
        // data bytes, so a len of 13 is refused before data is read past its end.
        if (len > MAXDATA || len > have || readonly_)
            break;
        bool isdir = false;
        fd f(openserved(root_, rel, O_WRONLY, isdir));
        if (!f || isdir)
            break;
        ssize_t w = pwrite(f.n, data, len, static_cast<off_t>(pos));
        ok = w >= 0;
        done = ok ? std::uint16_t(w) : 0;
        newpos = pos + done;
        break;
    }
    case RENAME: {
        // The old name is in the header and the new one in the data, where a NUL must lie within
        // the len bytes before it can be used as a string.
        if (len > MAXDATA || len > have || readonly_ || !std::memchr(data, 0, len))
            break;
        std::string to = relname(reinterpret_cast<const char *>(data));
        fd d1, d2;
        std::string l1, l2;
        ok = parentof(root_, rel, d1, l1) && parentof(root_, to, d2, l2) &&
             renameat(d1.n, l1.c_str(), d2.n, l2.c_str()) == 0;
        break;
    }
    case ACCESS: {
        int want = len & 7;
        fd f(beneath(root_, rel, O_PATH));
        struct stat st;
        if (!f || fstat(f.n, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            break;
        if ((want & 2) && readonly_)
            break;
        // A test value of 0 asks only whether the file exists. Otherwise the check is made on the
        // descriptor already held, through the empty path, and with the server's effective IDs.
        ok = want == 0 ||
             syscall(SYS_faccessat2, f.n, "", want, AT_EMPTY_PATH | AT_EACCESS) == 0;
        break;
    }
    case REMOVE: {
        if (readonly_)
            break;
        fd dir;
        std::string last;
        struct stat st;
        // The entry itself is examined and unlinked, so a symbolic link is removed and not its
        // target. Directories are refused.
        ok = parentof(root_, rel, dir, last) &&
             fstatat(dir.n, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
             unlinkat(dir.n, last.c_str(), 0) == 0;
        break;
    }
    default:
        why = "not served";
        break;
    }

    if (ok) {
        // READ and WRITE report the bytes really moved, which may be fewer than asked for; other
        // requests get their length field back.
        put32(reply, newpos);
        put16(reply + 4, op == READ || op == WRITE ? done : len);
    } else {
        put16(reply + 6, FAIL);
        out = HDRLEN;
    }
    if (log) {
        char line[256];
        std::snprintf(line, sizeof line, "%s \"%s\" pos=%u len=%u -> %s%s%s", opname(op), name,
                      pos, len, ok ? "ok" : "FAIL", *why ? " " : "", why);
        *log = line;
    }
    return out;
}

bool parsenetwork(const char *text, network &out) {
    std::string t(text);
    std::size_t slash = t.find('/');
    long bits = 32;
    if (slash != std::string::npos) {
        std::string b = t.substr(slash + 1);
        // At most two digits, so stol cannot overflow and signs or blanks are refused.
        if (b.empty() || b.size() > 2 || !std::all_of(b.begin(), b.end(), ::isdigit))
            return false;
        bits = std::stol(b);
        if (bits > 32)
            return false;
        t.resize(slash);
    }
    in_addr a{};
    if (inet_pton(AF_INET, t.c_str(), &a) != 1)
        return false;
    out.addr = ntohl(a.s_addr);
    // Shifting a 32-bit value by 32 is undefined, so /0 is handled apart. For /8 the shift is 24
    // and the mask 0xFF000000.
    out.mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
    return (out.addr & ~out.mask) == 0;
}

// Comparing with n.addr unmasked works because parsenetwork accepts only addresses without bits
// outside their mask.
bool allowed(const std::vector<network> &nets, std::uint32_t addr) {
    return nets.empty() || std::any_of(nets.begin(), nets.end(), [addr](const network &n) {
               return (addr & n.mask) == n.addr;
           });
}

}  // namespace rfs
