// scan.h: include-line scanners of genmake.
//
// genmake -> rulewriter::deplist -> scanline (one call per line of a source
// or header).  The scanners are pure: they look at one line and say whether
// it names a dependency, and which.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace genmake {

// The scanner a source and all the files it includes are read with.
enum class Lang { c, assembler };

// One dependency as found in a file: the text written into the rule and the
// path of the file to scan next for its own dependencies.
struct Dependency {
    std::string text;
    std::string path;
};

// scanline: look at one line (without its line end) of a file read with the
// scanner lang.
//   C: a line beginning with "#inc" that holds a name between '<' and '>'
//      gives the text "$(H)\name" and the path k2t + "/src/h/" + name.
//   Assembler: in the lower-cased line, "include" followed by blanks or tabs
//      and a word (ended by a blank, a tab or the end of the line) gives that
//      word as both text and path.
// Results: the dependency, or nothing when the line names none.
// Side effects: none.
[[nodiscard]] std::optional<Dependency> scanline(Lang lang, std::string_view line,
                                                 std::string_view k2t);

// lowercase: s with the ASCII letters A-Z turned into a-z (DOS names are
// case-insensitive; the tool writes every name in lower case).
[[nodiscard]] std::string lowercase(std::string_view s);

}  // namespace genmake
