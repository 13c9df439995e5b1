// devrows.h - the rows of the device table that every program's table
// repeats for each slot of a family, and the check every table passes.
//
// A table is written as designated rows, {.num = NULLDEV, .name = "null", ...},
// naming only what differs from a failing entry (devent's defaults), and
// these helpers for the slot families.
#pragma once

#include <cstddef>

#include "dev/file.h"
#include "dev/pipe.h"
#include "kernel/io.h"

namespace vemo {

// A DOS file slot (mdev: the slot), free until a dos open takes it.
constexpr devent dosfile(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .init = dfinit, .open = openslot,
            .close = dfclose, .read = dfread, .write = dfwrite, .seek = dfseek, .getc = dfgetc,
            .putc = dfputc, .mdev = static_cast<std::int16_t>(md)};
}

// A pipe slot (mdev: the pipe).
constexpr devent pipeslot(int n, int md) {
    return {.num = static_cast<std::int16_t>(n), .refct = -1, .init = pipinit, .open = openslot,
            .close = pipclose, .read = pipread, .write = pipwrite, .getc = pipgetc,
            .putc = pipputc, .cntl = ioskip, .mdev = static_cast<std::int16_t>(md)};
}

// A descriptor pseudo-device (mdev: the descriptor slot it stands for).
constexpr devent descriptor(int n, const char *name, int md) {
    devent d{.num = static_cast<std::int16_t>(n), .refct = -1, .init = stdioinit,
             .open = stdioopen, .close = stdioclose, .read = stdioread, .write = stdiowrite,
             .seek = stdioseek, .getc = stdiogetc, .putc = stdioputc, .cntl = stdiocntl,
             .mdev = static_cast<std::int16_t>(md)};
    for (int i = 0; name[i] && i < DEVNAMELEN - 1; i++)
        d.name[i] = name[i];
    return d;
}

// badrow: the first row that is not device i with an init routine, or -1.
// Every table instantiates rowcheck<badrow(rows)>, so a row out of place or
// left out (which would leave initdevices a null routine) does not compile,
// and the message names the row: "rowcheck<21>".
// g++ with the undefined-behaviour sanitizer cannot compare a routine's
// address at compile time, so that one build checks the numbers alone; every
// other build checks both, and the rows are the same in all.
#if defined(VEMO_SANITIZE) && !defined(__clang__)
inline constexpr bool ROWCHECK_INIT = false;
#else
inline constexpr bool ROWCHECK_INIT = true;
#endif

template <std::size_t N> constexpr int badrow(const std::array<devent, N> &rows) {
    for (std::size_t i = 0; i < N; i++) {
        if (rows[i].num != static_cast<int>(i))
            return static_cast<int>(i);
        if constexpr (ROWCHECK_INIT) {
            if (rows[i].init == nullptr)
                return static_cast<int>(i);
        }
    }
    return -1;
}
template <int Row> struct rowcheck {
    static_assert(Row == -1, "device table: row Row is not device Row, or it has no init routine");
};

// A named row of devices.h (count 1) or a slot family (count rows from
// first), and what each of its rows holds: its name (empty for the unnamed
// slots) and the driver's routines the name stands for; a routine left null
// is not looked at.
struct namedrow {
    int first;
    int count = 1;
    const char *name = "";
    dvinit_t init = nullptr;
    dvopen_t open = nullptr;
    dvread_t read = nullptr;
};

// badname: the first row that the names do not describe (another name, or
// another driver), or that no name or two names cover, or -1.  Every table
// instantiates namecheck<badname(rows, names)>, so devices.h and the table
// agree row by row: "namecheck<27>".  Where routines are not comparable at
// compile time (ROWCHECK_INIT) the names and the cover are checked alone.
template <std::size_t N, std::size_t M>
constexpr int badname(const std::array<devent, N> &rows, const std::array<namedrow, M> &names) {
    int cover[N] = {};
    for (const namedrow &n : names) {
        for (int k = 0; k < n.count; k++) {
            int i = n.first + k;
            if (i < 0 || i >= static_cast<int>(N))
                return i < 0 ? 0 : static_cast<int>(N) - 1;
            if (cover[i]++)
                return i;
            int c = 0;
            while (n.name[c] && rows[i].name[c] == n.name[c])
                c++;
            if (n.name[c] != rows[i].name[c])
                return i;
            if constexpr (ROWCHECK_INIT) {
                if ((n.init && rows[i].init != n.init) || (n.open && rows[i].open != n.open) ||
                    (n.read && rows[i].read != n.read))
                    return i;
            }
        }
    }
    for (std::size_t i = 0; i < N; i++)
        if (!cover[i])
            return static_cast<int>(i);
    return -1;
}
template <int Row> struct namecheck {
    static_assert(Row == -1, "device table: row Row is not the device devices.h names it");
};

}  // namespace vemo
