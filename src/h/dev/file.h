// file.h - DOS file devices: the dos master, its four file slots, and the
// file control functions shared with the remote-file driver.
//
// A slot block is guarded by interrupt masking: every slot operation runs
// masked, and the DOS services are called from inside it.
#pragma once

#include <cstdint>

#include "kernel/io.h"

#include "platform/dosfs.h"

namespace vemo {

// Control functions of file devices (first, second).
inline constexpr int FILEC_REMOVE = 3001;   // name
inline constexpr int FILEC_ACCESS = 3002;   // name, test value
inline constexpr int FILEC_RENAME = 3003;   // old name, new name
inline constexpr int FILEC_MKDIR = 3007;    // name
inline constexpr int FILEC_MKPATH = 3008;   // path of a file
inline constexpr int FILEC_RMDIR = 3009;    // name
inline constexpr int FILEC_RMPATH = 3010;   // path of a file

// Open mode bits (the letters of the mode string).
inline constexpr int FLREAD = 0x01;    // r
inline constexpr int FLWRITE = 0x02;   // w
inline constexpr int FLNEW = 0x08;     // n: must not exist
inline constexpr int FLOLD = 0x10;     // o: must exist
inline constexpr int FLBINARY = 0x20;  // b: no newline translation
inline constexpr int FLKEPT = FLREAD | FLWRITE | FLBINARY;

inline constexpr int NDFILES = 4;      // file slots
inline constexpr int DFBUFSIZ = 512;
inline constexpr int DFNAMLEN = 80;

struct dfblock {
    std::int16_t device;       // the slot's device number
    std::int16_t master;       // the master that opened it
    std::int16_t owner;        // pid of the opener; 0 = slot free
    std::int16_t handle;       // DOS file handle
    std::int16_t flags;        // FLREAD, FLWRITE, FLBINARY
    std::int32_t size;         // file length
    std::int32_t position;     // current position
    std::int32_t bufpos;       // file position of buffer[0], a multiple of 512
    std::int16_t dirty;        // the buffer holds bytes not yet written
    std::int32_t hostpos;      // where the DOS handle stands; -1 unknown
    char *cursor;              // next byte in the buffer
    char buffer[DFBUFSIZ];
    char name[DFNAMLEN];
};

extern dfblock dftab[NDFILES];

// dfmode: the bits of a mode string, or SYSERR when it is invalid.
int dfmode(const char *mode);

// The dos master.
int dosopen(devent *dev, const char *name, devarg mode);
int doscntl(devent *dev, int func, devarg first, devarg second);

// The file slots.
int dfinit(devent *dev, int flag);
int dfclose(devent *dev);
int dfread(devent *dev, char *buf, int count);
int dfwrite(devent *dev, const char *buf, int count);
int dfseek(devent *dev, std::int32_t pos);
int dfgetc(devent *dev);
int dfputc(devent *dev, char ch);

// Directory search (the test command): the search record, then the first
// and next entries matching a pattern and attribute mask.  OK or the
// negated DOS error code.
void dossetdta(pc::dosfind *rec);
int dosfindfirst(const char *pattern, int attrmask);
int dosfindnext();

}  // namespace vemo
