// devrows.h - the rows of the device table that every program's table
// repeats for each slot of a family, and the check every table passes.
//
// A table is written as designated rows, {.num = 19, .name = "null", ...},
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

}  // namespace vemo
