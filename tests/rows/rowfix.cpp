// rowfix.cpp - the device table's row check on a table of five rows and the
// names for them.  As it stands it compiles; built with ROWFAULT set, the
// names and the rows disagree in one way, and the check must refuse it,
// naming the row (tests/rows/CMakeLists.txt).

#include "dev/devrows.h"

namespace vemo {
namespace {

constexpr int FIXNULL = 0, FIXPIPE = 1, FIXSLOT0 = 2, NFIXSLOTS = 2, FIXDESC = 4;

constexpr std::array<devent, 5> rows = {{
    {.num = FIXNULL, .name = "null", .refct = -1, .init = ioskip, .open = openslot,
     .read = nullread},
    {.num = FIXPIPE, .name = "pipe", .refct = -1, .init = ioskip, .open = pipeopen},
    pipeslot(FIXSLOT0, 0),
    pipeslot(FIXSLOT0 + 1, 1),
#if ROWFAULT == 5   // a row out of place
    descriptor(FIXDESC + 1, "stdin", 0),
#else
    descriptor(FIXDESC, "stdin", 0),
#endif
}};
[[maybe_unused]] constexpr rowcheck<badrow(rows)> rowsok{};

constexpr auto names = std::to_array<namedrow>({
    {.first = FIXNULL, .name = "null", .read = nullread},
#if ROWFAULT == 1   // the pipe master's row named by another device's name
    {.first = FIXPIPE, .name = "udp", .open = pipeopen},
#else
    {.first = FIXPIPE, .name = "pipe", .open = pipeopen},
#endif
#if ROWFAULT == 2   // a slot family named with another driver
    {.first = FIXSLOT0, .count = NFIXSLOTS, .init = dfinit},
#elif ROWFAULT == 3   // a family one row short: its last row has no name
    {.first = FIXSLOT0, .count = NFIXSLOTS - 1, .init = pipinit},
#elif ROWFAULT == 4   // a family one row long: two names on the next row
    {.first = FIXSLOT0, .count = NFIXSLOTS + 1, .init = pipinit},
#else
    {.first = FIXSLOT0, .count = NFIXSLOTS, .init = pipinit},
#endif
    {.first = FIXDESC, .name = "stdin", .init = stdioinit},
});
[[maybe_unused]] constexpr namecheck<badname(rows, names)> namesok{};

}  // namespace
}  // namespace vemo
