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

#include "platform/dosfs_local.h"
#include "platform/host.h"

namespace pc {
namespace dosfs {

drive g_drives[NDRIVES + 1];
int g_default = 2;   // c:
int g_lasterr = 0;

namespace {
bool g_ready = false;
bool g_noopenat2 = false;
}  // namespace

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
    std::string help = setting("helpdir", "");
    if (help.empty())
        help = host::program_dir() + "/help";
    int fd = ::open(help.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_drives[HELPDRIVE].rootfd = fd;
    g_drives[HELPDRIVE].readonly = true;
}

int beneath_open(int rootfd, const std::string &rel, int flags, mode_t mode) {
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

namespace {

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

}  // namespace

int resolve(const char *name, resolved &r, bool lookup_last) {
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

int resolve_write(const char *name, resolved &r) {
    int e = resolve(name, r);
    if (e >= 0 && g_drives[r.drive].readonly)
        return fail(DOSE_ACCESS);
    return e;
}

int resolve_entry(const char *name, resolved &r) {
    if (int e = resolve_write(name, r); e < 0)
        return e;
    return r.comps.empty() ? fail(DOSE_ACCESS) : 0;
}

namespace {

// The directory that holds a name's last component, open beneath the
// drive's root; closed, with errno kept, when the holder goes.
struct parentdir {
    int fd = -1;
    parentdir() = default;
    parentdir(const parentdir &) = delete;
    parentdir &operator=(const parentdir &) = delete;
    ~parentdir() {
        if (fd >= 0) {
            int e = errno;
            ::close(fd);
            errno = e;
        }
    }
};

// open_parent: open the directory that holds r's last component into p.
// 0 or the negated DOS code.
int open_parent(const resolved &r, parentdir &p) {
    p.fd = beneath_open(r.rootfd, r.parent(), O_PATH | O_DIRECTORY);
    return p.fd < 0 ? fail_errno() : 0;
}

// open_entry: resolve the name of an entry to create or remove
// (resolve_entry) and open the directory that holds it into p.
int open_entry(const char *name, resolved &r, parentdir &p) {
    if (int e = resolve_entry(name, r); e < 0)
        return e;
    return open_parent(r, p);
}

}  // namespace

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

}  // namespace dosfs

using namespace dosfs;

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

int dos_delete(const char *name) {
    host::masked m;
    resolved r;
    parentdir p;
    if (int e = open_entry(name, r, p); e < 0)
        return e;
    struct stat st;
    int rc = fstatat(p.fd, r.last().c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc == 0 && S_ISDIR(st.st_mode))
        return fail(DOSE_ACCESS);
    if (rc == 0)
        rc = unlinkat(p.fd, r.last().c_str(), 0);
    return rc == 0 ? 0 : fail_errno();
}

int dos_rename(const char *oldname, const char *newname) {
    host::masked m;
    resolved a, b;
    parentdir pa, pb;
    if (int e = resolve_write(oldname, a); e < 0)
        return e;
    if (int e = resolve_write(newname, b); e < 0)
        return e;
    if (a.drive != b.drive)
        return fail(DOSE_NOTSAME);
    if (a.comps.empty() || b.comps.empty())
        return fail(DOSE_ACCESS);
    if (int e = open_parent(a, pa); e < 0)
        return e;
    if (int e = open_parent(b, pb); e < 0)
        return e;
    int code = 0;
    struct stat sa, sb;
    if (fstatat(pa.fd, a.last().c_str(), &sa, AT_SYMLINK_NOFOLLOW) != 0) {
        code = doscode(errno);
    } else if (fstatat(pb.fd, b.last().c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only a change of case of the same entry may meet an existing name;
        // the entry then takes the new name as it was written (the lookup
        // gave back the old spelling).
        resolved typed;
        if (sa.st_ino != sb.st_ino || sa.st_dev != sb.st_dev)
            code = DOSE_ACCESS;
        else if (resolve(newname, typed, false) < 0)
            code = DOSE_ACCESS;
        else if (renameat(pa.fd, a.last().c_str(), pb.fd, typed.last().c_str()) != 0)
            code = doscode(errno);
    } else if (renameat2(pa.fd, a.last().c_str(), pb.fd, b.last().c_str(), RENAME_NOREPLACE) != 0) {
        code = doscode(errno == EEXIST ? EACCES : errno);
    }
    return code ? fail(code) : 0;
}

int dos_mkdir(const char *name) {
    host::masked m;
    resolved r;
    parentdir p;
    if (int e = open_entry(name, r, p); e < 0)
        return e;
    if (mkdirat(p.fd, r.last().c_str(), 0777) == 0)
        return 0;
    return fail(errno == EEXIST ? DOSE_ACCESS : doscode(errno));
}

int dos_rmdir(const char *name) {
    host::masked m;
    resolved r;
    parentdir p;
    if (int e = resolve_write(name, r); e < 0)
        return e;
    // Neither the root nor a directory that holds the drive's current
    // directory may go.
    std::string rel = r.rel(), cwd = g_drives[r.drive].cwd;
    if (r.comps.empty() || cwd == rel || cwd.compare(0, rel.size() + 1, rel + "/") == 0)
        return fail(DOSE_CURDIR);
    if (int e = open_parent(r, p); e < 0)
        return e;
    return unlinkat(p.fd, r.last().c_str(), AT_REMOVEDIR) == 0 ? 0 : fail_errno();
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
