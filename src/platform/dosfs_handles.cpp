// dosfs_handles.cpp - the DOS file handles: open, create, close, read,
// write and seek on host descriptors of regular files, numbered from
// FIRSTHANDLE.
//
// Call chain: dosopen (the dos master) -> dos_open -> resolve (dosfs.cpp)
// -> beneath_open -> make_handle.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/dosfs_local.h"
#include "platform/host.h"

namespace pc {
namespace dosfs {

int g_fds[NHANDLES];

namespace {

int handle_slot(int handle) {
    int i = handle - FIRSTHANDLE;
    return (i >= 0 && i < NHANDLES && g_fds[i] >= 0) ? i : -1;
}

// io_slot: the slot of a handle to read or write n bytes through.  Results:
// the slot, or the negated DOS code.
int io_slot(int handle, int n) {
    ready();
    int i = handle_slot(handle);
    if (i < 0)
        return fail(DOSE_BADHANDLE);
    return n < 0 ? fail(DOSE_BADDATA) : i;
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

}  // namespace
}  // namespace dosfs

using namespace dosfs;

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
    if (int e = resolve_entry(name, r); e < 0)
        return e;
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
    int i = io_slot(handle, n);
    if (i < 0)
        return i;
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
    int i = io_slot(handle, n);
    if (i < 0)
        return i;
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

}  // namespace pc
