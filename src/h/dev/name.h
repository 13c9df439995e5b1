// name.h - the namespace: path prefixes mapped onto devices.
//
// The table is guarded by interrupt masking: every edit and every mapping
// step runs masked, so a mapping never sees a half-moved table.
#pragma once

#include <cstdint>

#include "kernel/io.h"

namespace vemo {

inline constexpr int NNAMES = 32;     // entries in nstable
inline constexpr int NAMPLEN = 32;    // prefix and replacement, NUL included
inline constexpr int NAMLEN = 80;     // a mapped name, NUL included
// A full mapping gives up after this many re-mappings through the namespace
// device.  The default table needs three at most; a mapping that ends needs
// no more than one step per entry and one per character it strips, so one
// still going after this many is a loop of entries that feed each other.
inline constexpr int NSMAXREMAP = 128;

struct nsent {
    char prefix[NAMPLEN];
    char replacement[NAMPLEN];
    std::int16_t dev;      // the device the entry leads to; -1 = none
    std::int16_t remote;   // 1 for an entry made by rmount
};

extern nsent nstable[NNAMES];
extern std::int16_t nnames;

// nsmount: add an entry just before the last one, or update the entry with
// exactly this prefix (not one made by rmount).  OK or SYSERR.
int nsmount(const char *prefix, int dev, const char *replacement, int remote);
// nsunmount: remove the entry with exactly this prefix; a remote entry's
// device is closed first.  OK or SYSERR.
int nsunmount(const char *prefix);
// nsmap: one mapping step into out (NAMLEN bytes, may be name itself).
// Results: the entry's device, or SYSERR with out empty.
int nsmap(char *out, const char *name);
// namedev: the device a name finally maps to, or SYSERR; opens nothing.
int namedev(const char *name);

// The namespace device.
int nsinit(devent *dev, int flag);
int nsopen(devent *dev, const char *name, devarg mode);
int nscntl(devent *dev, int func, devarg name, devarg second);

}  // namespace vemo
