// dosfs_local.h - what the DOS file services' three files share: the
// drives, the confinement of names (dosfs.cpp), the handle table
// (dosfs_handles.cpp) and the directory searches (dosfs_find.cpp).  Not
// for use outside src/platform/.  Every routine here runs under
// host::masked, taken by the dos_ entry that calls it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dosfs.h"

namespace pc::dosfs {

inline constexpr int NHANDLES = 32;     // files open at once through this layer
inline constexpr int FIRSTHANDLE = 5;   // DOS keeps 0..4 for the standard devices
inline constexpr std::size_t MAXPATH = 255;

struct drive {
    int rootfd = -1;
    std::string cwd;   // real components below the root joined by '/', "" = root
    bool readonly = false;
};

// Drives a: to e:, and z:, the read-only drive of the command help pages
// (the setting "helpdir", by default the folder "help" beside the program,
// where the build puts the pages and nothing else).
inline constexpr int HELPDRIVE = NDRIVES;
extern drive g_drives[NDRIVES + 1];
extern int g_default;              // the default drive
extern int g_fds[NHANDLES];        // host descriptor of each handle, -1 = free
extern int g_lasterr;

// fail: record a DOS code as the last error.  Results: the negated code.
int fail(int code);
int doscode(int e);                // the DOS code for a host errno
int fail_errno();                  // fail(doscode(errno))
void ready();                      // the drives and tables, set up once

// beneath_open: open rel (components joined by '/', no "." or "..") below
// the root, never outside it.  Results: the descriptor, or -1 with errno.
int beneath_open(int rootfd, const std::string &rel, int flags, mode_t mode = 0);

std::string join(const std::vector<std::string> &c, std::size_t n);
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A DOS name reduced to real components below its drive's root.
struct resolved {
    int drive = 0;
    int rootfd = -1;
    std::vector<std::string> comps;   // real components below the root
    bool hasdrive = false;
    std::string rel() const { return join(comps, comps.size()); }
    std::string parent() const { return join(comps, comps.empty() ? 0 : comps.size() - 1); }
    std::string last() const { return comps.empty() ? std::string() : comps.back(); }
};

// resolve: reduce a DOS name to real components below its drive's root.
// With lookup_last false the last component is kept as written (a search
// pattern).  Results: 0 or the negated DOS code.
int resolve(const char *name, resolved &r, bool lookup_last = true);
// resolve_write: the name of something to change: the help drive refuses.
int resolve_write(const char *name, resolved &r);
// resolve_entry: the name of an entry to create, remove or rename: as
// resolve_write, and a drive's root is refused.
int resolve_entry(const char *name, resolved &r);

// The time and date words and the attribute byte DOS shows for a host entry.
std::uint16_t dostime_of(time_t t, std::uint16_t &date);
std::uint8_t attr_of(const std::string &name, const struct stat &st);

}  // namespace pc::dosfs
