// dosfs.h - the DOS file services, provided on the host file system.
//
// Drives a: to e: are host directories (the drive map, set by --drive=X:DIR,
// the configuration file, or by a test); a drive nobody mapped is the
// directory the program was started in.  One drive is the default drive,
// used by names without a drive letter.
//
// DOS names: an optional drive letter and colon, then components separated
// by '/' or '\'.  A leading separator starts at the drive's root, otherwise
// at the drive's current directory.  Every component is looked up without
// regard to case.  A name never leaves its drive's root: ".." above the
// root, and symbolic links that lead outside it, are refused as a missing
// file.  An absolute host path such as /etc/passwd is a path from the
// drive's root, so it can only name something inside the drive.
//
// Every routine returns a non-negative result on success and the negated DOS
// error code on failure, and records the failure as the last error.  All of
// them mask interrupts around their host calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr int NDRIVES = 5;   // a: to e:

// DOS error codes.
inline constexpr int DOSE_BADFUNC = 1;     // invalid function
inline constexpr int DOSE_NOFILE = 2;      // file not found
inline constexpr int DOSE_NOPATH = 3;      // path not found
inline constexpr int DOSE_NOHANDLES = 4;   // too many open files
inline constexpr int DOSE_ACCESS = 5;      // access denied
inline constexpr int DOSE_BADHANDLE = 6;   // invalid handle
inline constexpr int DOSE_NOMEM = 8;       // insufficient memory
inline constexpr int DOSE_BADDATA = 13;    // invalid data
inline constexpr int DOSE_BADDRIVE = 15;   // invalid drive
inline constexpr int DOSE_CURDIR = 16;     // attempt to remove the current directory
inline constexpr int DOSE_NOTSAME = 17;    // not the same device
inline constexpr int DOSE_NOMORE = 18;     // no more files
inline constexpr int DOSE_EXISTS = 80;     // file exists
// Codes DOS does not have, for conditions the other services report.
inline constexpr int DOSE_RANGE = 0x100;   // a result did not fit the caller's area (ERANGE)
inline constexpr int DOSE_DOM = 0x101;     // an argument outside a function's domain (EDOM)
inline constexpr int DOSE_CHILD = 0x102;   // no child process to wait for (ECHILD)

// Access modes of dos_open.
inline constexpr int DOS_READ = 0, DOS_WRITE = 1, DOS_RDWR = 2;
// Origins of dos_lseek.
inline constexpr int DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2;

// Attribute bits of a directory entry.
inline constexpr std::uint8_t DOSA_RDONLY = 0x01, DOSA_HIDDEN = 0x02, DOSA_SYSTEM = 0x04,
                              DOSA_DIR = 0x10, DOSA_ARCHIVE = 0x20;

// The drive map.  dos_setroot maps a drive (0 = a:) to a host directory;
// false when the drive number is bad or the directory cannot be opened.  The
// drive's current directory becomes its root.
bool dos_setroot(int drive, const char *dir);
int dos_getdrive();                 // the default drive, 0 = a:
int dos_setdrive(int drive);        // make drive the default; 0 or -DOSE_BADDRIVE

// Files.  Handles are small numbers of this layer, never host descriptors.
int dos_open(const char *name, int access);     // an existing file; the handle
int dos_create(const char *name);               // normal attributes, read/write;
                                                // an existing file is opened, never truncated
int dos_close(int handle);
int dos_read(int handle, void *buf, int n);     // bytes read; a short count is end of file
int dos_write(int handle, const void *buf, int n);
std::int32_t dos_lseek(int handle, std::int32_t offset, int origin);   // the new position

// Names.
int dos_delete(const char *name);
int dos_rename(const char *oldname, const char *newname);   // same drive; never replaces
int dos_mkdir(const char *name);
int dos_rmdir(const char *name);
int dos_chdir(const char *name);    // a drive letter in name also makes that drive the default
// The default drive's current directory as DOS writes it ("C:\X\Y"), into
// buf of n bytes; -DOSE_RANGE when it does not fit.
int dos_getcwd(char *buf, std::size_t n);

// Directory search.  The search record is the caller's; dos_setdta names it
// for the following dos_findfirst/dos_findnext, which fill it with the next
// entry matching the pattern (the last component of a name; '*' and '?' are
// wildcards and "*.*" matches every name).  Ordinary files always match;
// hidden, system and directory entries only when their bits are in the
// attribute mask.  Names are reported in upper case and in full.
struct dosfind {
    std::uint8_t reserved[21];      // the search's own state
    std::uint8_t attr;              // DOSA_* bits
    std::uint16_t time;             // DOS packed time and date of the last change
    std::uint16_t date;
    std::uint32_t size;
    char name[256];
};
void dos_setdta(dosfind *rec);
int dos_findfirst(const char *pattern, int attrmask);   // 0, or -DOSE_NOFILE / -DOSE_NOMORE ...
int dos_findnext();

// File status.
struct dosstat {
    std::int16_t dev, ino, mode, nlink, uid, gid;
    std::int32_t size, atime, mtime, ctime;
};
inline constexpr std::int16_t DOSS_IFDIR = 0x4000, DOSS_IFREG = static_cast<std::int16_t>(0x8000),
                              DOSS_IREAD = 0x0100, DOSS_IWRITE = 0x0080, DOSS_IEXEC = 0x0040;
int dos_stat(const char *name, dosstat &st);

// The last recorded error: the DOS code, its standard symbolic name (one of
// E2BIG EACCES EBADF ECHILD EDEADLOCK EDOM EEXIST EINVAL EMFILE ENODEV ENOENT
// ENOEXEC ENOMEM ERANGE EXDEV, or "unknown error") and its text.
struct doserror {
    int code;
    const char *name;
    const char *text;
};
doserror dos_lasterror();
doserror dos_errorof(int code);   // the same for any code
void dos_seterror(int code);      // record a code as the last error

}  // namespace pc
