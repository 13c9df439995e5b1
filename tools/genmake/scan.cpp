// scan.cpp: the C and assembler include scanners (see scan.h).
#include "scan.h"

namespace genmake {

namespace {

bool isblank(char ch) { return ch == ' ' || ch == '\t'; }

// C: only angle-bracket includes name headers of the tree; quoted includes
// are local to the directory and are not tracked.
std::optional<Dependency> scanc(std::string_view line, std::string_view k2t) {
    if (!line.starts_with("#inc"))
        return std::nullopt;
    const auto open = line.find('<');
    if (open == std::string_view::npos)
        return std::nullopt;
    const auto close = line.find('>', open + 1);
    if (close == std::string_view::npos || close == open + 1)
        return std::nullopt;
    const std::string name(line.substr(open + 1, close - open - 1));
    return Dependency{"$(H)\\" + name, std::string(k2t) + "/src/h/" + name};
}

// Assembler: the directive must stand apart from its operand, so words that
// merely begin with "include" ("includelib", "included") name nothing.
std::optional<Dependency> scanasm(std::string_view line) {
    static constexpr std::string_view directive = "include";
    const std::string lower = lowercase(line);
    const auto at = lower.find(directive);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t pos = at + directive.size();
    if (pos >= lower.size() || !isblank(lower[pos]))
        return std::nullopt;
    while (pos < lower.size() && isblank(lower[pos]))
        ++pos;
    if (pos == lower.size())
        return std::nullopt;
    std::size_t end = pos;
    while (end < lower.size() && !isblank(lower[end]) && lower[end] != '\n')
        ++end;
    std::string word = lower.substr(pos, end - pos);
    return Dependency{word, word};
}

}  // namespace

std::string lowercase(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::optional<Dependency> scanline(Lang lang, std::string_view line, std::string_view k2t) {
    return lang == Lang::c ? scanc(line, k2t) : scanasm(line);
}

}  // namespace genmake
