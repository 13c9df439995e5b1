// conftext.h - texts joined at compile time, for the fixed texts of a
// program's config/NAME/conf.h that are built from one another (the version
// texts from the one version number).
#pragma once

#include <cstddef>

namespace conf {

// A joined text: a character array, so it prints with %s as it is.
template <std::size_t N> struct fixedtext {
    char text[N];
};

// textjoin: the parts one after the other, terminated.  Results: the text.
template <std::size_t... N>
constexpr fixedtext<(N + ...) - sizeof...(N) + 1> textjoin(const char (&...parts)[N]) {
    fixedtext<(N + ...) - sizeof...(N) + 1> r{};
    std::size_t at = 0;
    auto add = [&](const char *s, std::size_t n) {
        for (std::size_t i = 0; i + 1 < n; i++)
            r.text[at++] = s[i];
    };
    (add(parts, N), ...);
    r.text[at] = 0;
    return r;
}

}  // namespace conf
