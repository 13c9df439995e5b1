// dosfs.cpp - the DOS file services on the host file system.
//
// Call chain: dosopen (the dos master) -> dos_open -> resolve -> beneath_open
// -> openat2(root, path, RESOLVE_BENEATH).
//
// Confinement.  A DOS name is first reduced to a path of real components
// below the drive's root: "." is dropped, ".." removes the previous
// component and above the root is refused, and each component is matched
// against the directory's entries without regard to case.  The host is then
// asked for that path relative to an open descriptor of the root with
// RESOLVE_BENEATH, so a symbolic link that leads outside the root (or is
// absolute) is refused by the host itself; the refusal is reported as a
// missing file.  Where openat2 is not offered, the path is walked one
// component at a time with O_NOFOLLOW, which refuses every symbolic link.

#include "platform/dosfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/host.h"

namespace pc {
namespace {

constexpr int NHANDLES = 32;        // files open at once through this layer
constexpr int FIRSTHANDLE = 5;      // DOS keeps 0..4 for the standard devices
constexpr std::size_t MAXPATH = 255;
constexpr int NSEARCH = 8;          // directory searches in progress

struct drive {
    int rootfd = -1;
    std::string cwd;   // real components below the root joined by '/', "" = root
    bool readonly = false;
};

// Drives a: to e:, and z:, the read-only drive of the command help pages
// (the setting "helpdir", by default the help pages of the source tree).
constexpr int HELPDRIVE = NDRIVES;
drive g_drives[NDRIVES + 1];
int g_default = 2;   // c:
bool g_ready = false;
bool g_noopenat2 = false;
int g_fds[NHANDLES];
int g_lasterr = 0;
dosfind *g_dta = nullptr;

struct entry {
    std::string name;
    std::uint8_t attr;
    std::uint32_t size;
    std::uint16_t time, date;
};
struct search {
    bool used = false;
    std::uint32_t gen = 0;
    std::vector<entry> list;
    std::size_t next = 0;
};
search g_search[NSEARCH];
std::uint32_t g_searchgen = 0;

int fail(int code) {
    g_lasterr = code;
    return -code;
}

// The DOS code for a host errno.
int doscode(int e) {
    switch (e) {
    case ENOENT:
    case EXDEV:      // RESOLVE_BENEATH refused a way out of the root
    case ELOOP:      // a symbolic link where none is followed
        return DOSE_NOFILE;
    case ENOTDIR:
    case ENAMETOOLONG:
        return DOSE_NOPATH;
    case EMFILE:
    case ENFILE:
        return DOSE_NOHANDLES;
    case EBADF:
        return DOSE_BADHANDLE;
    case ENOMEM:
        return DOSE_NOMEM;
    case EEXIST:
        return DOSE_EXISTS;
    case EINVAL:
        return DOSE_BADDATA;
    default:         // EACCES, EPERM, EROFS, EISDIR, ENOTEMPTY, EBUSY ...
        return DOSE_ACCESS;
    }
}

int fail_errno() { return fail(doscode(errno)); }

void ready() {
    if (g_ready)
        return;
    g_ready = true;
    for (int &fd : g_fds)
        fd = -1;
    // Settings "drive a" .. "drive e" (a host directory each) and
    // "default drive" (a letter); a drive nobody mapped is the directory
    // the program was started in.
    const char *def = setting("default drive", "c");
    if (def[0] && !def[1] && (def[0] | 0x20) >= 'a' && (def[0] | 0x20) < 'a' + NDRIVES)
        g_default = (def[0] | 0x20) - 'a';
    char key[] = "drive a";
    for (int d = 0; d < NDRIVES; d++) {
        key[6] = static_cast<char>('a' + d);
        dos_setroot(d, setting(key, "."));
    }
    int fd = ::open(setting("helpdir", VEMO_SOURCE_DIR "/src/shell"), O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_drives[HELPDRIVE].rootfd = fd;
    g_drives[HELPDRIVE].readonly = true;
}

// Open rel (components joined by '/', no "." or "..") below the root.
int beneath_open(int rootfd, const std::string &rel, int flags, mode_t mode = 0) {
    const char *path = rel.empty() ? "." : rel.c_str();
    // openat2 refuses any flag beside these three with O_PATH.
    flags |= (flags & O_PATH) ? O_CLOEXEC : O_CLOEXEC | O_NOCTTY;
    if (!g_noopenat2) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, rootfd, path, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<int>(fd);
        if (errno == EPERM) {
            // Either a real refusal or a filter that forbids the call: try a
            // harmless openat2 of the root itself to tell which.
            open_how probe{};
            probe.flags = O_PATH | O_CLOEXEC;
            probe.resolve = RESOLVE_BENEATH;
            long p = syscall(SYS_openat2, rootfd, ".", &probe, sizeof probe);
            if (p >= 0) {
                ::close(static_cast<int>(p));
                errno = EPERM;
                return -1;
            }
        }
        g_noopenat2 = true;
    }
    // The walk: every directory on the way and the last component are
    // opened with O_NOFOLLOW.
    int cur = rootfd;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            break;
        std::string comp = rel.substr(start, slash - start);
        int nfd = openat(cur, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        if (cur != rootfd)
            ::close(cur);
        if (nfd < 0) {
            errno = e;
            return -1;
        }
        cur = nfd;
        start = slash + 1;
    }
    std::string last = rel.empty() ? "." : rel.substr(start);
    int fd = openat(cur, last.c_str(), flags | O_NOFOLLOW, mode);
    int e = errno;
    if (cur != rootfd)
        ::close(cur);
    errno = e;
    return fd;
}

std::string join(const std::vector<std::string> &c, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; i++) {
        if (i)
            s += '/';
        s += c[i];
    }
    return s;
}

// The entry of directory dir (below the root) whose name equals comp without
// regard to case: an exact match first, else the lowest such name; comp
// itself when there is none (so that a file can be created under it).
std::string actual_name(int rootfd, const std::string &dir, const std::string &comp) {
    int dfd = beneath_open(rootfd, dir, O_RDONLY | O_DIRECTORY);
    if (dfd < 0)
        return comp;
    struct stat st;
    if (fstatat(dfd, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(dfd);
        return comp;
    }
    std::string best = comp;
    bool found = false;
    if (DIR *d = fdopendir(dfd)) {
        while (dirent *e = readdir(d)) {
            if (strcasecmp(e->d_name, comp.c_str()) == 0 &&
                (!found || std::strcmp(e->d_name, best.c_str()) < 0)) {
                best = e->d_name;
                found = true;
            }
        }
        closedir(d);
    } else {
        ::close(dfd);
    }
    return best;
}

bool issep(char c) { return c == '/' || c == '\\'; }

struct resolved {
    int drive = 0;
    int rootfd = -1;
    std::vector<std::string> comps;   // real components below the root
    bool hasdrive = false;
    std::string rel() const { return join(comps, comps.size()); }
    std::string parent() const { return join(comps, comps.empty() ? 0 : comps.size() - 1); }
    std::string last() const { return comps.empty() ? std::string() : comps.back(); }
};

// Reduce a DOS name to real components below its drive's root.  With
// lookup_last false the last component is kept as written (a search
// pattern).  0 or the negated DOS code.
int resolve(const char *name, resolved &r, bool lookup_last = true) {
    ready();
    if (!name || !*name)
        return fail(DOSE_NOFILE);
    r.drive = g_default;
    const char *p = name;
    if (((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':') {
        r.drive = (p[0] | 0x20) - 'a';
        if (r.drive == 'z' - 'a')
            r.drive = HELPDRIVE;
        else if (r.drive >= NDRIVES)
            return fail(DOSE_BADDRIVE);
        r.hasdrive = true;
        p += 2;
    }
    if (r.drive > HELPDRIVE || g_drives[r.drive].rootfd < 0)
        return fail(DOSE_BADDRIVE);
    r.rootfd = g_drives[r.drive].rootfd;
    r.comps.clear();
    if (issep(*p)) {
        p++;
    } else {
        const std::string &cwd = g_drives[r.drive].cwd;
        for (std::size_t s = 0; s < cwd.size();) {
            std::size_t e = cwd.find('/', s);
            if (e == std::string::npos)
                e = cwd.size();
            r.comps.push_back(cwd.substr(s, e - s));
            s = e + 1;
        }
    }
    std::vector<std::string> given;
    while (*p) {
        const char *e = p;
        while (*e && !issep(*e))
            e++;
        given.emplace_back(p, e);
        p = *e ? e + 1 : e;
    }
    std::size_t len = 0;
    for (std::size_t i = 0; i < given.size(); i++) {
        const std::string &c = given[i];
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            if (r.comps.empty())
                return fail(DOSE_NOFILE);   // above the root: no such file
            r.comps.pop_back();
            continue;
        }
        bool islast = i + 1 == given.size();
        r.comps.push_back((islast && !lookup_last) ? c
                                                   : actual_name(r.rootfd, r.rel(), c));
        len = r.rel().size();
        if (len > MAXPATH)
            return fail(DOSE_NOPATH);
    }
    return 0;
}

// An open descriptor of the directory that holds the last component.
int open_parent(const resolved &r) { return beneath_open(r.rootfd, r.parent(), O_PATH | O_DIRECTORY); }

int handle_slot(int handle) {
    int i = handle - FIRSTHANDLE;
    return (i >= 0 && i < NHANDLES && g_fds[i] >= 0) ? i : -1;
}

// Give a host descriptor of a regular file a handle.
int make_handle(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(DOSE_ACCESS);   // a directory or device is not a DOS file
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (int i = 0; i < NHANDLES; i++) {
        if (g_fds[i] < 0) {
            g_fds[i] = fd;
            return i + FIRSTHANDLE;
        }
    }
    ::close(fd);
    return fail(DOSE_NOHANDLES);
}

std::uint16_t dostime_of(time_t t, std::uint16_t &date) {
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        date = (1 << 5) | 1;
        return 0;
    }
    date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) |
                                      tm.tm_mday);
    return static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

std::uint8_t attr_of(const std::string &name, const struct stat &st) {
    std::uint8_t a = S_ISDIR(st.st_mode) ? DOSA_DIR : DOSA_ARCHIVE;
    if (!(st.st_mode & S_IWUSR))
        a |= DOSA_RDONLY;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        a |= DOSA_HIDDEN;
    return a;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// DOS wildcard match without regard to case: '*' any run, '?' one
// character, and "*.*" every name.
bool wildmatch(const char *p, const char *s) {
    if (std::strcmp(p, "*.*") == 0)
        return true;
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && upper(*p) == upper(*s))) {
            p++;
            s++;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        p++;
    return *p == 0;
}

void fill_record(const entry &e) {
    g_dta->attr = e.attr;
    g_dta->time = e.time;
    g_dta->date = e.date;
    g_dta->size = e.size;
    std::size_t n = std::min(e.name.size(), sizeof g_dta->name - 1);
    for (std::size_t i = 0; i < n; i++)
        g_dta->name[i] = upper(e.name[i]);
    g_dta->name[n] = 0;
}

// Take the next entry of the record's search into the record.
int search_step() {
    std::uint8_t *rs = g_dta->reserved;
    int slot = rs[1];
    std::uint32_t gen;
    std::memcpy(&gen, rs + 2, sizeof gen);
    if (rs[0] != 'V' || slot >= NSEARCH || !g_search[slot].used || g_search[slot].gen != gen)
        return fail(DOSE_NOMORE);
    search &s = g_search[slot];
    if (s.next >= s.list.size()) {
        s.used = false;
        s.list.clear();
        return fail(DOSE_NOMORE);
    }
    fill_record(s.list[s.next++]);
    return 0;
}

}  // namespace

bool dos_setroot(int d, const char *dir) {
    host::masked m;
    ready();
    if (d < 0 || d >= NDRIVES || !dir)
        return false;
    int fd = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (g_drives[d].rootfd >= 0)
        ::close(g_drives[d].rootfd);
    g_drives[d].rootfd = fd;
    g_drives[d].cwd.clear();
    return true;
}

int dos_getdrive() {
    host::masked m;
    ready();
    return g_default;
}

int dos_setdrive(int d) {
    host::masked m;
    ready();
    if (d < 0 || d >= NDRIVES || g_drives[d].rootfd < 0)
        return fail(DOSE_BADDRIVE);
    g_default = d;
    return 0;
}

// The name of something to change: the help drive refuses.
static int resolve_write(const char *name, resolved &r) {
    int e = resolve(name, r);
    if (e >= 0 && g_drives[r.drive].readonly)
        return fail(DOSE_ACCESS);
    return e;
}

int dos_open(const char *name, int access) {
    host::masked m;
    resolved r;
    if (int e = access == DOS_READ ? resolve(name, r) : resolve_write(name, r); e < 0)
        return e;
    static constexpr int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access < 0 || access > 2)
        return fail(DOSE_BADFUNC);
    int fd = beneath_open(r.rootfd, r.rel(), modes[access] | O_NONBLOCK);
    if (fd < 0)
        return fail_errno();
    return make_handle(fd);
}

int dos_create(const char *name) {
    host::masked m;
    resolved r;
    if (int e = resolve_write(name, r); e < 0)
        return e;
    if (r.comps.empty())
        return fail(DOSE_ACCESS);
    int fd = beneath_open(r.rootfd, r.rel(), O_RDWR | O_CREAT | O_NONBLOCK, 0666);
    if (fd < 0)
        return fail_errno();
    return make_handle(fd);
}

int dos_close(int handle) {
    host::masked m;
    ready();
    int i = handle_slot(handle);
    if (i < 0)
        return fail(DOSE_BADHANDLE);
    ::close(g_fds[i]);
    g_fds[i] = -1;
    return 0;
}

int dos_read(int handle, void *buf, int n) {
    host::masked m;
    ready();
    int i = handle_slot(handle);
    if (i < 0)
        return fail(DOSE_BADHANDLE);
    if (n < 0)
        return fail(DOSE_BADDATA);
    int got = 0;
    while (got < n) {
        ssize_t k = ::read(g_fds[i], static_cast<char *>(buf) + got, static_cast<std::size_t>(n - got));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0)
            return fail_errno();
        if (k == 0)
            break;
        got += static_cast<int>(k);
    }
    return got;
}

int dos_write(int handle, const void *buf, int n) {
    host::masked m;
    ready();
    int i = handle_slot(handle);
    if (i < 0)
        return fail(DOSE_BADHANDLE);
    if (n < 0)
        return fail(DOSE_BADDATA);
    int put = 0;
    while (put < n) {
        ssize_t k = ::write(g_fds[i], static_cast<const char *>(buf) + put, static_cast<std::size_t>(n - put));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return k < 0 ? fail_errno() : fail(DOSE_ACCESS);
        put += static_cast<int>(k);
    }
    return put;
}

std::int32_t dos_lseek(int handle, std::int32_t offset, int origin) {
    host::masked m;
    ready();
    int i = handle_slot(handle);
    if (i < 0)
        return fail(DOSE_BADHANDLE);
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return fail(DOSE_BADFUNC);
    off_t pos = ::lseek(g_fds[i], offset, whence[origin]);
    if (pos < 0)
        return fail_errno();
    if (pos > INT32_MAX)
        return fail(DOSE_BADDATA);
    return static_cast<std::int32_t>(pos);
}

int dos_delete(const char *name) {
    host::masked m;
    resolved r;
    if (int e = resolve_write(name, r); e < 0)
        return e;
    if (r.comps.empty())
        return fail(DOSE_ACCESS);
    int pfd = open_parent(r);
    if (pfd < 0)
        return fail_errno();
    struct stat st;
    int rc = fstatat(pfd, r.last().c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc == 0 && S_ISDIR(st.st_mode)) {
        ::close(pfd);
        return fail(DOSE_ACCESS);
    }
    if (rc == 0)
        rc = unlinkat(pfd, r.last().c_str(), 0);
    int e = errno;
    ::close(pfd);
    errno = e;
    return rc == 0 ? 0 : fail_errno();
}

int dos_rename(const char *oldname, const char *newname) {
    host::masked m;
    resolved a, b;
    if (int e = resolve_write(oldname, a); e < 0)
        return e;
    if (int e = resolve_write(newname, b); e < 0)
        return e;
    if (a.drive != b.drive)
        return fail(DOSE_NOTSAME);
    if (a.comps.empty() || b.comps.empty())
        return fail(DOSE_ACCESS);
    int pa = open_parent(a);
    if (pa < 0)
        return fail_errno();
    int pb = open_parent(b);
    if (pb < 0) {
        int e = errno;
        ::close(pa);
        errno = e;
        return fail_errno();
    }
    int code = 0;
    struct stat sa, sb;
    if (fstatat(pa, a.last().c_str(), &sa, AT_SYMLINK_NOFOLLOW) != 0) {
        code = doscode(errno);
    } else if (fstatat(pb, b.last().c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only a change of case of the same entry may meet an existing name;
        // the entry then takes the new name as it was written (the lookup
        // gave back the old spelling).
        resolved typed;
        if (sa.st_ino != sb.st_ino || sa.st_dev != sb.st_dev)
            code = DOSE_ACCESS;
        else if (resolve(newname, typed, false) < 0)
            code = DOSE_ACCESS;
        else if (renameat(pa, a.last().c_str(), pb, typed.last().c_str()) != 0)
            code = doscode(errno);
    } else if (renameat2(pa, a.last().c_str(), pb, b.last().c_str(), RENAME_NOREPLACE) != 0) {
        code = doscode(errno == EEXIST ? EACCES : errno);
    }
    ::close(pa);
    ::close(pb);
    return code ? fail(code) : 0;
}

int dos_mkdir(const char *name) {
    host::masked m;
    resolved r;
    if (int e = resolve_write(name, r); e < 0)
        return e;
    if (r.comps.empty())
        return fail(DOSE_ACCESS);
    int pfd = open_parent(r);
    if (pfd < 0)
        return fail_errno();
    int rc = mkdirat(pfd, r.last().c_str(), 0777);
    int e = errno;
    ::close(pfd);
    if (rc == 0)
        return 0;
    return fail(e == EEXIST ? DOSE_ACCESS : doscode(e));
}

int dos_rmdir(const char *name) {
    host::masked m;
    resolved r;
    if (int e = resolve_write(name, r); e < 0)
        return e;
    // Neither the root nor a directory that holds the drive's current
    // directory may go.
    std::string rel = r.rel(), cwd = g_drives[r.drive].cwd;
    if (r.comps.empty() || cwd == rel || cwd.compare(0, rel.size() + 1, rel + "/") == 0)
        return fail(DOSE_CURDIR);
    int pfd = open_parent(r);
    if (pfd < 0)
        return fail_errno();
    int rc = unlinkat(pfd, r.last().c_str(), AT_REMOVEDIR);
    int e = errno;
    ::close(pfd);
    errno = e;
    return rc == 0 ? 0 : fail_errno();
}

int dos_chdir(const char *name) {
    host::masked m;
    resolved r;
    if (int e = resolve(name, r); e < 0)
        return e;
    int fd = beneath_open(r.rootfd, r.rel(), O_PATH | O_DIRECTORY);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? DOSE_NOPATH : doscode(errno));
    ::close(fd);
    g_drives[r.drive].cwd = r.rel();
    if (r.hasdrive)
        g_default = r.drive;
    return 0;
}

int dos_getcwd(char *buf, std::size_t n) {
    host::masked m;
    ready();
    std::string s;
    s += static_cast<char>('A' + g_default);
    s += ":\\";
    for (char c : g_drives[g_default].cwd)
        s += c == '/' ? '\\' : upper(c);
    if (!buf || s.size() + 1 > n)
        return fail(DOSE_RANGE);
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return 0;
}

void dos_setdta(dosfind *rec) {
    host::masked m;
    g_dta = rec;
}

int dos_findfirst(const char *pattern, int attrmask) {
    host::masked m;
    if (!g_dta)
        return fail(DOSE_BADFUNC);
    resolved r;
    if (int e = resolve(pattern, r, false); e < 0)
        return e;
    if (r.comps.empty())
        return fail(DOSE_NOFILE);
    std::string pat = r.last(), dir = r.parent();
    int dfd = beneath_open(r.rootfd, dir, O_RDONLY | O_DIRECTORY);
    if (dfd < 0)
        return fail(DOSE_NOPATH);
    DIR *d = fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return fail(DOSE_NOMEM);
    }
    std::vector<entry> list;
    while (dirent *de = readdir(d)) {
        std::string nm = de->d_name;
        bool dots = nm == "." || nm == "..";
        if ((dots && dir.empty()) || !wildmatch(pat.c_str(), nm.c_str()))
            continue;
        struct stat st;
        int rc;
        if (dots) {
            rc = fstat(dirfd(d), &st);
        } else if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
            // Follow a link only as far as the root allows.
            int fd = beneath_open(r.rootfd, dir.empty() ? nm : dir + "/" + nm, O_PATH);
            rc = fd < 0 ? -1 : fstat(fd, &st);
            if (fd >= 0)
                ::close(fd);
        } else {
            rc = fstatat(dirfd(d), nm.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        }
        if (rc != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        entry e;
        e.name = nm;
        e.attr = attr_of(nm, st);
        if (e.attr & (DOSA_HIDDEN | DOSA_SYSTEM | DOSA_DIR) & ~attrmask)
            continue;
        e.size = S_ISDIR(st.st_mode) ? 0
                                     : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        e.time = dostime_of(st.st_mtime, e.date);
        list.push_back(std::move(e));
    }
    closedir(d);
    if (list.empty())
        return fail(DOSE_NOFILE);
    std::sort(list.begin(), list.end(),
              [](const entry &a, const entry &b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
    // A free search, else the oldest: DOS searches are never closed, so one
    // abandoned half-way is taken over.
    int slot = 0;
    for (int i = 0; i < NSEARCH; i++) {
        if (!g_search[i].used) {
            slot = i;
            break;
        }
        if (g_search[i].gen < g_search[slot].gen)
            slot = i;
    }
    search &s = g_search[slot];
    s.used = true;
    s.gen = ++g_searchgen;
    s.list = std::move(list);
    s.next = 0;
    std::memset(g_dta->reserved, 0, sizeof g_dta->reserved);
    g_dta->reserved[0] = 'V';
    g_dta->reserved[1] = static_cast<std::uint8_t>(slot);
    std::memcpy(g_dta->reserved + 2, &s.gen, sizeof s.gen);
    return search_step();
}

int dos_findnext() {
    host::masked m;
    if (!g_dta)
        return fail(DOSE_BADFUNC);
    return search_step();
}

int dos_stat(const char *name, dosstat &out) {
    host::masked m;
    resolved r;
    if (int e = resolve(name, r); e < 0)
        return e;
    int fd = beneath_open(r.rootfd, r.rel(), O_PATH);
    if (fd < 0)
        return fail_errno();
    struct stat st;
    int rc = fstat(fd, &st);
    ::close(fd);
    if (rc != 0)
        return fail_errno();
    bool dir = S_ISDIR(st.st_mode);
    out.dev = static_cast<std::int16_t>(r.drive);
    out.ino = static_cast<std::int16_t>(st.st_ino);
    out.mode = static_cast<std::int16_t>((dir ? DOSS_IFDIR | DOSS_IEXEC : DOSS_IFREG) | DOSS_IREAD |
                                         ((st.st_mode & S_IWUSR) ? DOSS_IWRITE : 0));
    out.nlink = static_cast<std::int16_t>(st.st_nlink);
    out.uid = out.gid = 0;   // DOS knows no owners
    out.size = static_cast<std::int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
    out.atime = static_cast<std::int32_t>(st.st_atime);
    out.mtime = static_cast<std::int32_t>(st.st_mtime);
    out.ctime = static_cast<std::int32_t>(st.st_ctime);
    return 0;
}

namespace {

struct errname {
    int code;
    const char *name;
};
constexpr errname g_errnames[] = {
    {DOSE_BADFUNC, "EINVAL"},    {DOSE_NOFILE, "ENOENT"},    {DOSE_NOPATH, "ENOENT"},
    {DOSE_NOHANDLES, "EMFILE"},  {DOSE_ACCESS, "EACCES"},    {DOSE_BADHANDLE, "EBADF"},
    {7, "ENOMEM"},               {DOSE_NOMEM, "ENOMEM"},     {9, "ENOMEM"},
    {10, "E2BIG"},               {11, "ENOEXEC"},            {12, "EINVAL"},
    {DOSE_BADDATA, "EINVAL"},    {DOSE_BADDRIVE, "ENODEV"},  {DOSE_CURDIR, "EACCES"},
    {DOSE_NOTSAME, "EXDEV"},     {DOSE_NOMORE, "ENOENT"},    {32, "EACCES"},
    {33, "EDEADLOCK"},           {DOSE_EXISTS, "EEXIST"},    {DOSE_RANGE, "ERANGE"},
    {DOSE_DOM, "EDOM"},          {DOSE_CHILD, "ECHILD"},
};
struct errtext {
    const char *name;
    const char *text;
};
constexpr errtext g_errtexts[] = {
    {"E2BIG", "Arg list too big"},
    {"EACCES", "Permission denied"},
    {"EBADF", "Bad file number"},
    {"ECHILD", "No child processes"},
    {"EDEADLOCK", "Resource deadlock would occur"},
    {"EDOM", "Math argument"},
    {"EEXIST", "File already exists"},
    {"EINVAL", "Invalid argument"},
    {"EMFILE", "Too many open files"},
    {"ENODEV", "No such device"},
    {"ENOENT", "No such file or directory"},
    {"ENOEXEC", "Exec format error"},
    {"ENOMEM", "Not enough memory"},
    {"ERANGE", "Result too large"},
    {"EXDEV", "Cross-device link"},
};

}  // namespace

doserror dos_errorof(int code) {
    if (code < 0)
        code = -code;
    for (const errname &n : g_errnames) {
        if (n.code != code)
            continue;
        for (const errtext &t : g_errtexts)
            if (std::strcmp(t.name, n.name) == 0)
                return {code, n.name, t.text};
    }
    return {code, "unknown error", "Unknown error"};
}

doserror dos_lasterror() {
    host::masked m;
    return dos_errorof(g_lasterr);
}

void dos_seterror(int code) {
    host::masked m;
    g_lasterr = code < 0 ? -code : code;
}

}  // namespace pc
