// genmake.cpp: write the makefile, module list and librarian response file
// of one source directory of the tree.
//
// main -> sourcelist -> appendfile (make1.add, LIBFILE, make2.add)
//      -> writeobjs -> appendfile (make3.add)
//      -> rulewriter::deplist per source (recursive over the includes)
//      -> writemodules (xmodules) -> writebldlib (xbldlib)
//
// Usage: genmake [-n], run in the source directory, with K2T naming the root
// of the tree.  Every message goes to the standard error stream.  Exit status
// 0 on success, -1 on a usage, environment, makefile or scanning failure, -2
// when xmodules and -3 when xbldlib cannot be written.
//
// No table here has a fixed size: names of any length, any number of
// sources and any number of dependencies per file are held in strings and
// vectors.  Only the include nesting is bounded, to stop a header that
// includes itself.
#include "scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace genmake {

namespace {

constexpr int maxnesting = 40;  // deepest include nesting followed
constexpr std::size_t maxline = 80;  // object list lines stay below this

constexpr int exitfail = -1;
constexpr int exitmodules = -2;
constexpr int exitbldlib = -3;

// One file of the source list.
struct Source {
    std::string name;  // full file name, lower case
    std::string base;  // name without its extension
    Lang lang;
};

// readexact: the whole content of the file at path, read as bytes.
// Results: the content, or nothing if it cannot be opened or read (a
// directory cannot be read as a file).
std::optional<std::string> readexact(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        content.append(buf, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return std::nullopt;
    return content;
}

// readfile: the content of the file at path, found the way DOS finds it:
// when no file has exactly that name, a file of its directory whose name
// differs only in letter case is taken (the first such name in byte order).
// Results: the content, or nothing if no such file can be read.
std::optional<std::string> readfile(const std::string& path) {
    if (auto content = readexact(path))
        return content;
    const fs::path wanted(path);
    const std::string lowname = lowercase(wanted.filename().string());
    const fs::path dir = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    std::optional<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (lowercase(name.string()) == lowname && (!found || name < found->filename()))
            found = it->path();
    }
    return found ? readexact(*found) : std::nullopt;
}

// splitlines: the lines of content without their line ends; a DOS line end
// (carriage return, line feed) counts as one line end.
std::vector<std::string_view> splitlines(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const auto nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

// sourcelist: the C sources, then the assembler sources, of the current
// directory (regular files whose lower-cased name ends in ".c" or ".asm"),
// all named in lower case and sorted by byte comparison of those names.
// Names starting with '.' are hidden files, not sources.
std::vector<Source> sourcelist() {
    std::vector<Source> sources;
    const std::pair<std::string_view, Lang> kinds[] = {{".c", Lang::c},
                                                       {".asm", Lang::assembler}};
    for (const auto& [ext, lang] : kinds) {
        std::error_code ec;
        for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code tec;
            if (!it->is_regular_file(tec))
                continue;
            const std::string name = lowercase(it->path().filename().string());
            if (name.size() <= ext.size() || name.front() == '.' || !name.ends_with(ext))
                continue;
            sources.push_back({name, name.substr(0, name.size() - ext.size()), lang});
        }
    }
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.name < b.name; });
    return sources;
}

// appendfile: copy the file at path to out.  When it cannot be read, print
// "file <shown> can't be opened".
// Results: true if copied.
[[nodiscard]] bool appendfile(std::ostream& out, const std::string& path,
                              const std::string& shown) {
    const auto content = readfile(path);
    if (!content) {
        std::cerr << "file " << shown << " can't be opened\n";
        return false;
    }
    out << *content;
    return true;
}

// writeobjs: the object list "OBJS = a.obj b.obj ...", continued with a
// backslash before any name that would bring its line to 80 characters.
void writeobjs(std::ostream& out, const std::vector<Source>& sources) {
    out << "\nOBJS = ";
    std::size_t count = 7;  // characters on the line so far
    for (const Source& src : sources) {
        if (src.base.size() + count + 6 >= maxline) {
            out << "\\\n";
            count = 0;
        }
        out << src.base << ".obj ";
        count += src.base.size() + 5;
    }
    out << "\n\n";
}

// Writes the dependencies of one source into its rule, following the
// includes of every header down to maxnesting levels.
class rulewriter {
public:
    rulewriter(std::ostream& out, std::string k2t, bool recursive)
        : out_(out), k2t_(std::move(k2t)), recursive_(recursive) {}

    // rule: write "base.obj: deps... name\n" for src.
    // Results: true on success; false after a scanning failure has been
    // reported (the rule is then left unfinished).
    [[nodiscard]] bool rule(const Source& src) {
        nesting_ = 0;
        out_ << src.base << ".obj:";
        if (!deplist(src.name, src.lang))
            return false;
        out_ << ' ' << src.name << '\n';
        return true;
    }

private:
    // deplist: write " text" for each dependency of the file at path, in
    // order of their text, each followed at once (unless non-recursive) by
    // the dependencies of the file it names.
    // Results: the number of dependencies the file itself names, or nothing
    // after reporting a nesting or open failure.
    std::optional<std::size_t> deplist(const std::string& path, Lang lang) {
        if (++nesting_ > maxnesting) {
            std::cerr << "#include nesting too deep or auto-include\n"
                      << "last include file: " << path << "\n";
            return std::nullopt;
        }
        const auto content = readfile(path);
        if (!content) {
            std::cerr << "Couldn't open include file " << path << "\n";
            return std::nullopt;
        }
        std::vector<Dependency> deps;
        for (std::string_view line : splitlines(*content))
            if (auto dep = scanline(lang, line, k2t_))
                deps.push_back(std::move(*dep));
        std::sort(deps.begin(), deps.end(),
                  [](const Dependency& a, const Dependency& b) { return a.text < b.text; });
        for (const Dependency& dep : deps) {
            out_ << ' ' << dep.text;
            if (recursive_ && !deplist(dep.path, lang))
                return std::nullopt;
        }
        --nesting_;
        return deps.size();
    }

    std::ostream& out_;
    const std::string k2t_;
    const bool recursive_;
    int nesting_ = 0;  // depth of the file being scanned; the source is 1
};

// writelist: create the file name and write one line per source, made by
// line(base, last).  On failure print "<name> can't be created".
// Results: true if the file was written completely.
template <typename Line>
[[nodiscard]] bool writelist(const char* name, const std::vector<Source>& sources, Line line) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (out) {
        for (std::size_t i = 0; i < sources.size(); ++i)
            out << line(sources[i].base, i + 1 == sources.size());
        out.close();
    }
    if (!out) {
        std::cerr << name << " can't be created\n";
        return false;
    }
    return true;
}

// run: the whole tool on the command line args (without the program name).
// Results: the exit status.
// Side effects: writes makefile, xmodules and xbldlib in the current
// directory; deletes makefile again when a fragment file is missing.
int run(const std::vector<std::string_view>& args) {
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "genmake " << VEMO_VERSION << "\n";
        return 0;
    }
    if (args.size() > 1 || (args.size() == 1 && !args[0].starts_with("-n"))) {
        std::cerr << "Usage: genmake [-n] (-n = non-recursive)\n";
        return exitfail;
    }
    const bool recursive = args.empty();
    std::cerr << "Building dependencies " << (recursive ? "" : "non ") << "recursively\n";

    const char* k2tenv = std::getenv("K2T");
    if (k2tenv == nullptr) {
        std::cerr << "environment var for base OS dir not defined\n";
        return exitfail;
    }
    const std::string k2t = k2tenv;

    std::ofstream makefile("makefile", std::ios::binary | std::ios::trunc);
    if (!makefile) {
        std::cerr << "makefile can't be created\n";
        return exitfail;
    }
    const std::vector<Source> sources = sourcelist();

    const auto fragment = [&](const std::string& path, const std::string& shown) {
        if (appendfile(makefile, path, shown))
            return true;
        makefile.close();
        std::remove("makefile");
        return false;
    };
    const std::string make1 = k2t + "/lib/make1.add";
    const std::string make2 = k2t + "/lib/make2.add";
    const std::string make3 = k2t + "/lib/make3.add";
    if (!fragment(make1, make1) || !fragment("LIBFILE", "LIBFILE") || !fragment(make2, make2))
        return exitfail;
    writeobjs(makefile, sources);
    if (!fragment(make3, make3))
        return exitfail;

    rulewriter rules(makefile, k2t, recursive);
    for (const Source& src : sources)
        if (!rules.rule(src))
            return exitfail;
    makefile.close();
    if (!makefile) {
        std::cerr << "makefile can't be created\n";
        return exitfail;
    }

    if (!writelist("xmodules", sources,
                   [](const std::string& base, bool) { return base + "\n"; }))
        return exitmodules;
    if (!writelist("xbldlib", sources, [](const std::string& base, bool last) {
            return "+" + base + (last ? "\n" : " &\n");
        }))
        return exitbldlib;
    return 0;
}

}  // namespace

}  // namespace genmake

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return genmake::run(args);
}
