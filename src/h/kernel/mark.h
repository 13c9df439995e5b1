// mark.h - run-once marks: a module initialises its tables once per run.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"

namespace vemo {

using runmark = std::int16_t;

inline constexpr int MAXMARKS = conf::MAXMARKS;

// This run's mark table: the address of each mark set, in order.
extern std::array<runmark *, MAXMARKS> marktab;
extern int nmarks;

void markinit();
int setmark(runmark *mark);

// ismarked: whether mark has been set in this run.  Inline, because every
// call of a lazily initialised module asks.
inline bool ismarked(const runmark &mark) {
    return mark >= 0 && mark < nmarks && marktab[mark] == &mark;
}

}  // namespace vemo
