// genmake_test.cpp: runs the real genmake program in fixture trees built in
// a temporary directory and checks the files it writes, its messages and its
// exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test writes sources and headers through the fixture, forks the program inside the source
// directory with K2T naming the tree root, and then compares the captured streams and the files
// makefile, xmodules and xbldlib as exact text. SetUp supplies the fragments a run needs, so a
// test adds only its own sources. Files stay in place between runs of one test, so tests that loop
// over cases either rely on the makefile being rewritten or put the directory back themselves.
const std::string usage = "Usage: genmake [-n] (-n = non-recursive)\n";
const std::string recursive = "Building dependencies recursively\n";
const std::string nonrecursive = "Building dependencies non recursively\n";

struct Result {
    // 0 to 255 after a normal exit, so a program that returns -1 shows as 255; -1000 if the child
    // did not exit by itself.
    int status;       // exit status as the shell sees it
    std::string out;  // standard output
    std::string err;  // standard error
};

// A file that can't be opened reads as an empty string, so tests that need to know a file is
// absent ask exists() instead.
std::string readall(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Missing parent directories are made, which lets a name such as "sys/t.h" work, and an old file
// is replaced. The temporary stream is closed at the end of the statement, so the content is on
// disk before a program is run.
void writefile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Runs program with args in dir, with K2T set to k2t or unset.
Result runin(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
             const std::optional<std::string>& k2t) {
    // The captures go beside dir, not in it, so that they never show up in the directory genmake
    // scans.
    const fs::path out = dir.parent_path() / "stdout.txt";
    const fs::path err = dir.parent_path() / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int ofd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int efd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 120 marks a failed set-up, apart from 127 for a failed exec. _exit is used
        // because exit would run the parent's exit handlers and flush its copied stdio buffers a
        // second time.
        if (ofd < 0 || efd < 0 || dup2(ofd, 1) < 0 || dup2(efd, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(120);
        // This happens in the child, so the test process keeps its own environment.
        if (k2t)
            setenv("K2T", k2t->c_str(), 1);
        else
            unsetenv("K2T");
        // A name without a slash is looked up in PATH, which is how "make" is found. The next line
        // is reached only if the exec fails.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    // The captures are complete only once the child has ended, so this must come before they are
    // read.
    waitpid(pid, &wstatus, 0);
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1000;
    return {status, readall(out), readall(err)};
}

// A tree root with small fragments and an empty source directory in a
// fresh temporary directory.
class Genmake : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterized tests contain slashes, which would add directory levels and break
        // the base_.parent_path() used by TearDown.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps test processes that run at the same time out of each other's trees.
        base_ = fs::temp_directory_path() / ("genmake_test." + std::to_string(getpid())) / name;
        // Clears what an earlier process with the same id may have left.
        fs::remove_all(base_);
        root_ = base_ / "tree";
        dir_ = base_ / "src";
        fs::create_directories(dir_);
        writefile(root_ / "lib/make1.add", "# one\n");
        writefile(root_ / "lib/make2.add", "# two\n");
        writefile(root_ / "lib/make3.add", "# three\n");
        writefile(dir_ / "LIBFILE", "LIBNAME = x.lib\n");
        fs::create_directories(root_ / "src/h");
    }
    // Removes the whole per-process directory, one level above base_. Tests in a process run one
    // after another, so no other fixture is using it.
    void TearDown() override { fs::remove_all(base_.parent_path()); }

    Result run(const std::vector<std::string>& args = {}) { return runin(dir_, GENMAKE_PATH, args, k2t()); }
    std::string k2t() const { return root_.string(); }
    // The path as error messages show it, with forward slashes; in a makefile rule the same header
    // is written $(H)\name.
    std::string header(const std::string& name) const { return k2t() + "/src/h/" + name; }
    void source(const std::string& name, const std::string& content) { writefile(dir_ / name, content); }
    void hfile(const std::string& name, const std::string& content) { writefile(root_ / "src/h" / name, content); }
    std::string file(const std::string& name) const { return readall(dir_ / name); }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

    // The makefile's part written before the rules, for the given OBJS line.
    static std::string head(const std::string& objs) {
        // The order is make1.add, LIBFILE, make2.add, the object list, make3.add. Each object name
        // is followed by a space, the last one too, so callers pass "a.obj " and not "a.obj".
        return "# one\nLIBNAME = x.lib\n# two\n\nOBJS = " + objs + "\n\n# three\n";
    }

    // base_ holds the captured output and the other two; root_ is what K2T names; dir_ is where
    // the program runs.
    fs::path base_, root_, dir_;
};

TEST_F(Genmake, CAndAssemblerSourcesGiveObjectLineRulesAndLists) {
    source("a.c", "#include <a.h>\nint main() { return 0; }\n");
    source("b.asm", "\tinclude b.inc\n");
    source("b.inc", "; nothing\n");
    source("notes.txt", "#include <a.h>\n");
    hfile("a.h", "/* a */\n");
    const Result r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, recursive);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("makefile"), head("a.obj b.obj ") + "a.obj: $(H)\\a.h a.c\nb.obj: b.inc b.asm\n");
    EXPECT_EQ(file("xmodules"), "a\nb\n");
    // Every line but the last ends in " &", the mark that the list goes on.
    EXPECT_EQ(file("xbldlib"), "+a &\n+b\n");
}

TEST_F(Genmake, QuotedIncludeGivesNoDependencies) {
    source("a.c", "#include \"local.h\"\n");
    // never.h does not exist, so following local.h would end the run with an error; status 0 shows
    // it was not opened.
    source("local.h", "#include <never.h>\n");
    const Result r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj: a.c\n");
}

TEST_F(Genmake, EmptyDirectoryGivesEmptyLists) {
    const Result r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("makefile"), head(""));
    EXPECT_EQ(file("xmodules"), "");
    EXPECT_EQ(file("xbldlib"), "");
}

// Names are lower-cased and sorted as one list; directories and hidden files
// are not sources.
TEST_F(Genmake, SourceListIsLowerCasedAndSorted) {
    source("Zeta.C", "");
    source("MID.ASM", "");
    source("alpha.c", "");
    source("b.c", "");
    source(".hidden.c", "");
    // A directory with a source's name must be left out of the list.
    fs::create_directories(dir_ / "sub.c");
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    // mid.asm stands between C files because both kinds are sorted together. The names are lower
    // case although the files on disk are Zeta.C and MID.ASM.
    EXPECT_EQ(file("makefile"), head("alpha.obj b.obj mid.obj zeta.obj ") +
                                    "alpha.obj: alpha.c\nb.obj: b.c\nmid.obj: mid.asm\nzeta.obj: zeta.c\n");
    EXPECT_EQ(file("xmodules"), "alpha\nb\nmid\nzeta\n");
    EXPECT_EQ(file("xbldlib"), "+alpha &\n+b &\n+mid &\n+zeta\n");
}

// Dependencies are sorted per file; nested ones follow their parent unless
// "-n" is given.
TEST_F(Genmake, RecursiveAndDirectDependencies) {
    source("a.c", "#include <z.h>\n#include <b.h>\nint x;\n");
    hfile("z.h", "");
    hfile("b.h", "#include <d.h>\n#include <c.h>\n");
    hfile("c.h", "#include <e.h>\n");
    hfile("d.h", "");
    hfile("e.h", "");
    // z.h comes first in the source but b.h first in the rule. Below b.h its own includes are
    // sorted as well, and c.h brings e.h along before d.h follows, giving b, c, e, d, z. "-nfoo"
    // counts as "-n".
    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::string rule;
    } cases[] = {
        {{}, recursive, "a.obj: $(H)\\b.h $(H)\\c.h $(H)\\e.h $(H)\\d.h $(H)\\z.h a.c\n"},
        {{"-n"}, nonrecursive, "a.obj: $(H)\\b.h $(H)\\z.h a.c\n"},
        {{"-nfoo"}, nonrecursive, "a.obj: $(H)\\b.h $(H)\\z.h a.c\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(file("makefile"), head("a.obj ") + c.rule);
    }
}

TEST_F(Genmake, DirectModeDoesNotOpenHeaders) {
    // absent.h is nowhere in the tree: without "-n" this run would fail, with it the name is only
    // listed.
    source("a.c", "#include <absent.h>\n");
    const Result r = run({"-n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj: $(H)\\absent.h a.c\n");
}

TEST_F(Genmake, CScannerLines) {
    // Both headers must exist, since the default mode opens each one it lists.
    hfile("h.h", "");
    hfile("sys/t.h", "");
    // The directive must start in the first column, while the blank before "<" may be missing.
    // Text after ">" is ignored, a carriage return included; an empty name or a missing ">" gives
    // no dependency.
    struct Case {
        std::string line;
        std::string deps;
    } cases[] = {
        {"#include <h.h>", " $(H)\\h.h"},
        {"#include<h.h>\r", " $(H)\\h.h"},
        {"#include <sys/t.h> /* x */", " $(H)\\sys/t.h"},
        {" #include <h.h>", ""},
        {"#define X <h.h>", ""},
        {"#include <>", ""},
        {"#include <h.h", ""},
        {"#include \"h.h\"", ""},
    };
    for (const Case& c : cases) {
        source("a.c", c.line + "\n");
        const Result r = run();
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
        EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj:" + c.deps + " a.c\n") << c.line;
    }
}

TEST_F(Genmake, AssemblerScannerLines) {
    source("dos.inc", "");
    source("m.inc", "");
    // Here leading blanks are allowed and letter case does not matter. A blank must follow the
    // word, which rules out "includelib", and the name ends at the next blank or carriage return.
    struct Case {
        std::string line;
        std::string deps;
    } cases[] = {
        {"include dos.inc", " dos.inc"},
        {"\tINCLUDE\tDos.Inc\t; services", " dos.inc"},
        {"   include   m.inc\r", " m.inc"},
        {"include    ", ""},
        {"include", ""},
        {"includelib m.inc", ""},
        {"\tmov ax, bx", ""},
    };
    for (const Case& c : cases) {
        source("b.asm", c.line + "\n");
        const Result r = run();
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
        EXPECT_EQ(file("makefile"), head("b.obj ") + "b.obj:" + c.deps + " b.asm\n") << c.line;
    }
}

// Files an assembler source includes are read with the assembler scanner,
// and a name written in another letter case still finds its file.
TEST_F(Genmake, AssemblerIncludesAreFollowed) {
    source("b.asm", "include outer.inc\n");
    // The include line in this file has no "#", so the C scanner would find nothing and inner.inc
    // would be missing from the rule.
    source("OUTER.INC", "include inner.inc\n\tmov ax, 1\n");
    source("inner.inc", "");
    const Result r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("makefile"), head("b.obj ") + "b.obj: outer.inc inner.inc b.asm\n");
}

TEST_F(Genmake, SelfIncludingHeaderStopsAtNestingLimit) {
    source("a.c", "#include <self.h>\n");
    hfile("self.h", "#include <self.h>\n");
    const Result r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, recursive + "#include nesting too deep or auto-include\nlast include file: " +
                         header("self.h") + "\n");
    std::string deps;
    // A name is written before its file is opened. With the source as level 1, 39 copies of self.h
    // are opened at levels 2 to 40; the 40th name is written and then refused, so the rule ends
    // there without a.c or a newline.
    for (int i = 0; i < 40; ++i)
        deps += " $(H)\\self.h";
    EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj:" + deps);
    // The run stops while writing the makefile, before the two lists are begun.
    EXPECT_FALSE(exists("xmodules"));
    EXPECT_FALSE(exists("xbldlib"));
}

// The source is level 1: a chain of 39 headers below it is followed, a chain
// of 40 is one too deep.  The limit is on depth, not on the number of files.
TEST_F(Genmake, NestingLimitIsOnDepth) {
    // Each header includes the next one, up to h40.h, which is empty.
    for (int i = 1; i <= 40; ++i)
        hfile("h" + std::to_string(i) + ".h", i < 40 ? "#include <h" + std::to_string(i + 1) + ".h>\n" : "");
    std::string chain;
    for (int i = 1; i <= 39; ++i)
        chain += " $(H)\\h" + std::to_string(i) + ".h";

    // Cuts the chain at 39 headers, the deepest that still passes.
    hfile("h39.h", "");
    source("a.c", "#include <h1.h>\n");
    Result r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj:" + chain + " a.c\n");

    // Links h40.h in again, which would be level 41.
    hfile("h39.h", "#include <h40.h>\n");
    r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, recursive + "#include nesting too deep or auto-include\nlast include file: " +
                         header("h40.h") + "\n");

    // Fifty includes side by side, each of them a 40-deep chain in turn.
    std::string many, rule;
    hfile("h39.h", "");
    // The level has to drop back after each include, or the second chain would already fail.
    // Repeated headers are not merged: the rule holds 50 times 39 names.
    for (int i = 0; i < 50; ++i) {
        many += "#include <h1.h>\n";
        rule += chain;
    }
    source("a.c", many);
    r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj:" + rule + " a.c\n");
}

// Names beyond the DOS 8.3 size and more than 40 dependencies are kept whole.
TEST_F(Genmake, LongNamesAndManyDependencies) {
    const std::string longname = "a_source_name_well_beyond_eight_dot_three";
    const std::string longheader = "a_header_name_longer_than_twenty_bytes.h";
    hfile(longheader, "");
    std::string text, deps;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back("d" + std::to_string(100 + i) + ".h");
    for (const std::string& n : names) {
        hfile(n, "");
        text += "#include <" + n + ">\n";
    }
    text += "#include <" + longheader + ">\n";
    // All these names have the same length, so text order is number order.
    std::sort(names.begin(), names.end());
    // The long header is included last but sorts first, since "a" comes before "d".
    deps = " $(H)\\" + longheader;
    for (const std::string& n : names)
        deps += " $(H)\\" + n;
    source(longname + ".c", text);
    const Result r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("makefile"), head(longname + ".obj ") + longname + ".obj:" + deps + " " + longname + ".c\n");
    EXPECT_EQ(file("xmodules"), longname + "\n");
}

// With 8-character names each entry takes 13 characters: the first line
// holds five after "OBJS = " (73 characters with the backslash), a full
// continuation line six (79 characters).
TEST_F(Genmake, ObjectListWrapsBelowEightyCharacters) {
    for (int i = 0; i < 14; ++i)
        source("name" + std::to_string(1000 + i) + ".c", "");
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string objs;
    // Five names take 7 + 5 * 13 = 72 characters and a sixth would make 85, so the first break is
    // before index 5. The next line takes six, so the second break is before index 11, and three
    // names are left.
    for (int i = 0; i < 14; ++i) {
        if (i == 5 || i == 11)
            objs += "\\\n";
        objs += "name" + std::to_string(1000 + i) + ".obj ";
    }
    const std::string makefile = file("makefile");
    // Only the part up to the rules is compared.
    ASSERT_EQ(makefile.substr(0, head(objs).size()), head(objs));
}

TEST_F(Genmake, LongSourceListNeverReachesEightyCharacters) {
    std::vector<std::string> bases;
    // The letter run is 1 to 23 characters long and the index makes each name unique: i = 3 gives
    // 22 times "d" and then "3". The mixed lengths put the line breaks at many different columns.
    for (int i = 0; i < 120; ++i)
        bases.push_back(std::string(1 + (i * 7) % 23, static_cast<char>('a' + i % 26)) + std::to_string(i));
    for (std::size_t i = 0; i < bases.size(); ++i)
        source(bases[i] + (i % 3 == 0 ? ".asm" : ".c"), "");
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string makefile = file("makefile");
    const auto start = makefile.find("OBJS = ");
    // The object list ends at the first blank line.
    const auto stop = makefile.find("\n\n", start);
    ASSERT_NE(stop, std::string::npos);
    std::istringstream lines(makefile.substr(start, stop - start));
    std::string line, joined;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LT(line.size(), 80u) << line;
        ++count;
        // Without the backslashes the lines join into one unbroken list, which shows that wrapping
        // neither loses nor repeats a name.
        if (line.ends_with("\\"))
            line.pop_back();
        joined += line;
    }
    // Makes sure the list really was wrapped, or the length check would prove little.
    EXPECT_GT(count, 10);
    std::sort(bases.begin(), bases.end());
    std::string expected = "OBJS = ";
    for (const std::string& b : bases)
        expected += b + ".obj ";
    EXPECT_EQ(joined, expected);
}

TEST_F(Genmake, NoK2TStopsBeforeAnyFile) {
    source("a.c", "");
    // Calls runin directly because run() always sets K2T.
    const Result r = runin(dir_, GENMAKE_PATH, {}, std::nullopt);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, recursive + "environment var for base OS dir not defined\n");
    EXPECT_FALSE(exists("makefile"));
    EXPECT_FALSE(exists("xmodules"));
    EXPECT_FALSE(exists("xbldlib"));
}

TEST_F(Genmake, BadCommandLineGivesUsage) {
    source("a.c", "");
    // An unknown letter, a missing dash, two options and a lone dash.
    const std::vector<std::string> bad[] = {{"-x"}, {"n"}, {"-n", "-n"}, {"-"}};
    for (const auto& args : bad) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 255);
        // The usage text stands alone, so the arguments are checked before the "Building
        // dependencies" line is printed.
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists("makefile"));
    }
}

// A missing fragment deletes the makefile again.
TEST_F(Genmake, MissingFragmentDeletesMakefile) {
    source("a.c", "");
    // The file to remove, and its name as the message shows it: LIBFILE is opened relative to the
    // source directory, the others by their path under K2T.
    const std::pair<fs::path, std::string> cases[] = {
        {root_ / "lib/make1.add", k2t() + "/lib/make1.add"},
        {dir_ / "LIBFILE", "LIBFILE"},
        {root_ / "lib/make2.add", k2t() + "/lib/make2.add"},
        {root_ / "lib/make3.add", k2t() + "/lib/make3.add"},
    };
    for (const auto& [path, shown] : cases) {
        // Kept and written back at the end of the pass, so that just one fragment is missing in
        // each case.
        const std::string saved = readall(path);
        fs::remove(path);
        const Result r = run();
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, recursive + "file " + shown + " can't be opened\n");
        EXPECT_FALSE(exists("makefile")) << shown;
        EXPECT_FALSE(exists("xmodules")) << shown;
        writefile(path, saved);
    }
}

TEST_F(Genmake, MissingIncludeStopsWithMakefileSoFar) {
    source("a.c", "#include <here.h>\n");
    source("b.c", "#include <gone.h>\n");
    source("c.c", "");
    hfile("here.h", "");
    const Result r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, recursive + "Couldn't open include file " + header("gone.h") + "\n");
    // The object list is complete since it is written before any source is scanned. The rule for
    // b.obj breaks off after the name that could not be opened, and c.c is never reached. Unlike
    // after a missing fragment, the makefile stays.
    EXPECT_EQ(file("makefile"), head("a.obj b.obj c.obj ") + "a.obj: $(H)\\here.h a.c\nb.obj: $(H)\\gone.h");
    EXPECT_FALSE(exists("xmodules"));
    EXPECT_FALSE(exists("xbldlib"));
}

TEST_F(Genmake, UnwritableOutputsGiveTheirStatus) {
    source("a.c", "");
    struct Case {
        std::string blocked;
        int status;
        std::string message;
    } cases[] = {
        {"makefile", 255, "makefile can't be created\n"},
        {"xmodules", 254, "xmodules can't be created\n"},
        {"xbldlib", 253, "xbldlib can't be created\n"},
    };
    for (const Case& c : cases) {
        // A directory of the same name stops the file from being created even when the test runs
        // as root, which permission bits would not.
        fs::create_directory(dir_ / c.blocked);
        const Result r = run();
        // Each output has its own status: 255, 254 and 253 are -1, -2 and -3 cut to eight bits.
        EXPECT_EQ(r.status, c.status) << c.blocked;
        EXPECT_EQ(r.err, recursive + c.message);
        // The files are written in the order makefile, xmodules, xbldlib, so those ahead of the
        // blocked one must be complete.
        if (c.blocked != "makefile") {
            EXPECT_EQ(file("makefile"), head("a.obj ") + "a.obj: a.c\n");
        }
        if (c.blocked == "xbldlib") {
            EXPECT_EQ(file("xmodules"), "a\n");
        }
        fs::remove_all(dir_ / c.blocked);
        // Removes what this case wrote, so that the next one starts without old output.
        for (const char* name : {"makefile", "xmodules", "xbldlib"})
            fs::remove(dir_ / name);
    }
}

// A write that fails after the file was created is a failure, not success.
TEST_F(Genmake, FailedWriteIsReported) {
    ASSERT_TRUE(fs::exists("/dev/full"));
    source("a.c", "");
    // /dev/full can be opened for writing but fails each write as if the disk were full, so the
    // error comes only after the open has succeeded.
    fs::create_symlink("/dev/full", dir_ / "xmodules");
    const Result r = run();
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.err, recursive + "xmodules can't be created\n");
    // This removes the link, not the device.
    fs::remove(dir_ / "xmodules");
    // The first run left a real makefile here, and create_symlink throws if the name is taken.
    fs::remove(dir_ / "makefile");
    fs::create_symlink("/dev/full", dir_ / "makefile");
    const Result m = run();
    EXPECT_EQ(m.status, 255);
    EXPECT_EQ(m.err, recursive + "makefile can't be created\n");
}

// The tree's own fragments make a makefile that make runs: the default goal
// compiles and assembles each source and builds the library from xbldlib.
TEST_F(Genmake, ShippedFragmentsMakeAWorkingMakefile) {
    // SetUp has already written short fragments under these names, so the copy must be allowed to
    // overwrite.
    for (const char* name : {"make1.add", "make2.add", "make3.add"})
        fs::copy_file(fs::path(VEMO_LIB_DIR) / name, root_ / "lib" / name, fs::copy_options::overwrite_existing);
    writefile(dir_ / "LIBFILE", "LIBNAME = demo.lib\n");
    source("a.c", "int a;\n");
    source("b.asm", "\tend\n");
    const Result g = run();
    ASSERT_EQ(g.status, 0) << g.err;
    // With "-n" make prints its commands without running them, so the compiler, assembler and
    // librarian need not be installed.
    const Result r = runin(dir_, "make", {"-n", "-f", "makefile"}, k2t());
    // 127 is what runin's child returns when the exec fails.
    if (r.status == 127)
        GTEST_SKIP() << "no make program on this host";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "tcc -c -ml -I" + k2t() + "\\src\\h a.c\n" + "tasm /mx /i" + k2t() +
                         "\\src\\h b.asm;\n" + "if exist demo.lib del demo.lib\n" + "tlib demo.lib @xbldlib\n");
}

}  // namespace
