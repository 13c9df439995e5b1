// mark.h - run-once marks: a module initialises its tables once per run.
#pragma once

namespace vemo {

using runmark = std::int16_t;

inline constexpr int MAXMARKS = conf::MAXMARKS;

void markinit();
int setmark(runmark *mark);
bool ismarked(const runmark &mark);

}  // namespace vemo
