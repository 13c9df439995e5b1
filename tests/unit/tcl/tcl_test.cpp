// The Tcl bindings: usage messages, file identifiers, errorCode, files on a
// drive, pipes to commands, exec, source, time, cd/pwd/file/glob, and what
// a script cannot reach.

#include <regex>
#include <string>
#include <vector>

#include "dev/devtest.h"
#include "tcl/tclsys.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// Runs tables of Tcl scripts in a real interpreter session and compares each completion code and
// result with the expected text. A test hands its table to run, which puts it in a global and
// spawns runcases as a process; that process evaluates the scripts in order, stores the outcomes
// and sets a flag last. Meanwhile the test idles until the flag is up, then compares. The cases of
// one table share a session, so variables, open files and the current directory carry over and
// their order matters.
struct tclcase {
    const char *script;
    int code;              // 0 ok, 1 error
    const char *result;    // exact, or a regular expression when it starts with '^'
};

// What a test process hands back.
std::vector<tclcase> g_cases;
// Entry i belongs to case i. The comparison relies on the two lists having the same length and
// order.
std::vector<std::pair<int, std::string>> g_got;
std::vector<std::string> g_codes;   // errorCode after each case
// Set by the spawned process as its last step and polled by the test, so once it is up the results
// are complete.
bool g_done;

// It takes no arguments and returns only a status, so the scripts come in and the outcomes go out
// through the globals.
int runcases() {
    v::tclsession *s = v::tcl_opensession();
    for (const tclcase &c : g_cases) {
        std::string r;
        int code = v::tcl_eval(s, c.script, r);
        g_got.emplace_back(code, r);
        g_codes.push_back(code == 1 ? v::tcl_getvar(s, "errorCode") : std::string());
    }
    // The session is closed before the flag goes up, so a test that looks at the drive after run
    // does so with the session already ended.
    v::tcl_closesession(s);
    g_done = true;
    return v::OK;
}

}  // namespace

// Gives each test a kernel, an empty scratch directory as drive a: and cleared globals. Files a
// script needs must be put on the drive before run is called.
class Tcl : public KernelTest {
protected:
    scratchdir drive;   // a:, the default drive

    void SetUp() override {
        // The base class comes first, so that the drive is set up on a kernel that is already
        // there.
        KernelTest::SetUp();
        // Drive 0 is a:. Making it the current drive as well lets scripts name files without a
        // drive letter, as in "file size prog.c".
        ASSERT_TRUE(pc::dos_setroot(0, drive.path().c_str()));
        ASSERT_EQ(pc::dos_setdrive(0), 0);
        // The globals outlive the fixture. Results left from an earlier test would shift the
        // indexes, and a flag still up would end the wait at once.
        g_cases.clear();
        g_got.clear();
        g_codes.clear();
        g_done = false;
    }

    // Run the cases in one interpreter in a process of its own, letting
    // time pass until it ends.
    void run(std::vector<tclcase> cases) {
        // The cases must be in place before the spawn, as the new process reads them from the
        // global.
        g_cases = std::move(cases);
        spawn(runcases);
        // The wait is bounded, so a script that hangs makes the test fail instead of stopping the
        // run. A table with long sleeps has to fit within these 2000 calls.
        for (int i = 0; i < 2000 && !g_done; i++)
            idle(1);
        // Without a finished run the result list may be shorter than the case list, and the loop
        // below would read past its end. The assertion leaves only this function; the calling test
        // goes on after it.
        ASSERT_TRUE(g_done);
        for (std::size_t i = 0; i < g_cases.size(); i++) {
            // A leading '^' selects a regular expression, which is searched for and not matched
            // whole, so a pattern needs its own '$' to fix the end. The dot does not match a
            // newline, hence the (.|\n)* in patterns that span lines. An exact result that begins
            // with '^' cannot be written in a table.
            const tclcase &c = g_cases[i];
            EXPECT_EQ(g_got[i].first, c.code) << c.script << " -> " << g_got[i].second;
            if (c.result[0] == '^')
                EXPECT_TRUE(std::regex_search(g_got[i].second, std::regex(c.result)))
                    << c.script << " -> " << g_got[i].second;
            else
                EXPECT_EQ(g_got[i].second, c.result) << c.script;
        }
    }
};

// Both too few and too many arguments are tried. "file ta", "file st" and "file l" are
// abbreviations, and the message must name the full option. The last case puts the command name
// together while the script runs, so the message has to come from the command called and not from
// the script's text.
TEST_F(Tcl, UsageMessages) {
    run({
        {"close", 1, "wrong # args: should be \"close fileId\""},
        {"eof a b", 1, "wrong # args: should be \"eof fileId\""},
        {"exit 1 2", 1, "wrong # args: should be \"exit ?returnCode?\""},
        {"flush", 1, "wrong # args: should be \"flush fileId\""},
        {"gets", 1, "wrong # args: should be \"gets fileId ?varName?\""},
        {"open", 1, "wrong # args: should be \"open filename ?access?\""},
        {"open a b c", 1, "wrong # args: should be \"open filename ?access?\""},
        {"puts", 1, "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
        {"puts -nonewline", 1, "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
        {"puts a b c d", 1, "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
        {"read", 1,
         "wrong # args: should be \"read fileId ?numBytes?\" or \"read ?-nonewline? fileId\""},
        {"read -nonewline stdin 5", 1,
         "wrong # args: should be \"read fileId ?numBytes?\" or \"read ?-nonewline? fileId\""},
        {"seek stdin", 1, "wrong # args: should be \"seek fileId offset ?origin?\""},
        {"source", 1, "wrong # args: should be \"source fileName\""},
        {"tell", 1, "wrong # args: should be \"tell fileId\""},
        {"time", 1, "wrong # args: should be \"time command ?count?\""},
        {"exec", 1, "wrong # args: should be \"exec arg ?arg ...?\""},
        {"cd a b", 1, "wrong # args: should be \"cd dirName\""},
        {"pwd x", 1, "wrong # args: should be \"pwd\""},
        {"file tail", 1, "wrong # args: should be \"file option name ?arg ...?\""},
        {"file ta a b", 1, "wrong # args: should be \"file tail name\""},
        {"file st a", 1, "wrong # args: should be \"file stat name varName\""},
        {"file l a", 1, "wrong # args: should be \"file lstat name varName\""},
        {"glob", 1, "wrong # args: should be \"glob ?-nocomplain? name ?name ...?\""},
        {"glob -nocomplain", 1, "wrong # args: should be \"glob ?-nocomplain? name ?name ...?\""},
        {"[string index puts 0]uts", 1,
         "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
    });
}

// A malformed name such as file1x is a bad identifier, while file99 is well formed and merely not
// open. The standard names allow no abbreviation. 40000 is refused as too large though it would
// fit in 32 bits. "exit 3" returns normally, and the cases after it still run in the same session.
// "set errorInfo" has to follow the failing time command directly, and stdout is closed last
// because later cases could not use it.
TEST_F(Tcl, FileIdentifiersAndArguments) {
    run({
        {"puts STDOUT x", 1, "bad file identifier \"STDOUT\""},
        {"puts file1x x", 1, "bad file identifier \"file1x\""},
        {"puts file x", 1, "bad file identifier \"file\""},
        {"puts stdo x", 1, "bad file identifier \"stdo\""},
        {"puts file99 x", 1, "file \"file99\" isn't open"},
        {"puts file4 x", 1, "file \"file4\" isn't open"},
        {"puts file1 {}", 0, ""},
        {"puts stdout x foo", 1, "bad argument \"foo\": should be \"nonewline\""},
        {"read stdin foo", 1, "bad argument \"foo\": should be \"nonewline\""},
        {"read stdin 5x", 1, "expected integer but got \"5x\""},
        {"read stdin 40000", 1, "integer value too large to represent"},
        {"gets stdout", 1, "\"stdout\" wasn't opened for reading"},
        {"read stderr", 1, "\"stderr\" wasn't opened for reading"},
        {"puts stdin x", 1, "\"stdin\" wasn't opened for writing"},
        {"flush stdin", 1, "\"stdin\" wasn't opened for writing"},
        {"flush stdout", 0, ""},
        {"seek stdin 0 x", 1, "bad origin \"x\": should be start, current, or end"},
        {"seek stdin 0 starts", 1, "bad origin \"starts\": should be start, current, or end"},
        {"open a:x rw", 1, "illegal access mode \"rw\""},
        {"open a:x r+x", 1, "illegal access mode \"r+x\""},
        {"open a:x x", 1, "illegal access mode \"x\""},
        {"exit x", 1, "expected integer but got \"x\""},
        {"exit 3", 0, ""},
        {"time {set a 1} 10", 0, "^[0-9]+ ticks per iteration$"},
        {"time {set a 1} 0", 0, "0 ticks per iteration"},
        {"time {error boom}", 1, "boom"},
        {"set errorInfo", 0, "^boom\n(.|\n)*\\(\"time\" body line 1\\)"},
        {"catch {time {break}}", 0, "3"},
        {"eof stdin", 0, "0"},
        {"tell stdout", 0, "-1"},
        {"close stdout; puts x", 1, "file \"stdout\" isn't open"},
    });
}

TEST_F(Tcl, FilesOnADrive) {
    // One line ends in CR LF and the last has no line end, so gets must drop the CR and still
    // return "b" before it reports -1.
    drive.put("two.txt", "a\r\nb");
    // The first file holds hello, CR, LF, x and y, nine bytes. After the seek to 2 and one more,
    // reading 3 characters from offset 3 gives l, o and a newline, because the CR on disk is not
    // counted. Two bytes before the end leave "xy". Identifiers are matched as a range, since a
    // script may get one of several slots, and the variable f carries the open file from case to
    // case.
    run({
        {"set f [open a:new.txt]", 0, "^file2[1-4]$"},
        {"puts $f hello; puts -nonewline $f x; puts $f y nonew; close $f", 0, ""},
        {"set f [open a:new.txt r]; list [gets $f] [gets $f] [gets $f v] $v [eof $f]", 0,
         "hello xy -1 {} 1"},
        {"seek $f 2; tell $f", 0, "2"},
        {"seek $f 1 current; read $f 3", 0, "lo\n"},
        {"seek $f -2 end; list [read -nonewline $f] [eof $f]", 0, "xy 1"},
        {"puts $f z", 1, "^\"file2[1-4]\" wasn't opened for writing$"},
        {"close $f", 0, ""},
        {"set f [open a:two.txt r]; list [gets $f v] $v [gets $f v] $v [gets $f v] $v", 0,
         "1 a 1 b -1 {}"},
        {"close $f; close $f", 1, "^file \"file2[1-4]\" isn't open$"},
        {"set f [open a:two.txt r]; set s [read $f nonew]; close $f; set s", 0, "a\nb"},
        {"open a:x a", 1, "couldn't open \"a:x\": Unknown error"},
        {"set errorCode", 0, "UNIX {unknown error} {Unknown error}"},
        {"open a:nodir/x r", 1, "^couldn't open \"a:nodir/x\": .+"},
        {"lindex $errorCode 0", 0, "UNIX"},
        {"set f [open ~/h.txt]", 1, "^couldn't open \"~/h.txt\": "},
        {"set n [open null]; puts $n x; read $n", 0, ""},
        {"close $n", 0, ""},
    });
    // Looks at the bytes on the drive and not through Tcl: the newline that puts added is stored
    // as CR LF, and the two nonewline forms added nothing.
    EXPECT_EQ(drive.get("new.txt"), "hello\r\nxy");
}

TEST_F(Tcl, PipesAndExec) {
    // The file ends in a newline, but the result of "exec cat" does not, as exec drops the last
    // one.
    drive.put("in.txt", "one\ntwo\n");
    // wc prints characters, words and lines: "x" and its newline give 2 1 1, and the two lines "a
    // b" and "c" give 6 3 2. The sleep before the count is read gives wc time to write its file
    // after the pipe is closed. An unknown command is no Tcl error here: the shell's message comes
    // back as the output, with code 0. Pipes open for writing only.
    run({
        {"exec echo hi", 0, "hi"},
        {"exec echo a b c", 0, "a b c"},
        {"exec cat a:in.txt", 0, "one\ntwo"},
        {"exec sleep 0", 0, ""},
        {"exec nosuchcmd", 0, "shell: cannot open nosuchcmd"},
        {"exec echo x | wc", 0, "2 1 1 "},
        {"set p [open \"|wc > a:count.txt\"]", 0, "^file(58|59|60|61)$"},
        {"puts $p {a b}; puts $p c; close $p", 0, ""},
        {"exec sleep 1; exec cat a:count.txt", 0, "6 3 2 "},
        {"open |wc r", 1, "couldn't open pipe"},
        {"set p [open \"|sleep 0\"]; close $p", 0, ""},
    });
}

TEST_F(Tcl, SourceAndErrorInfo) {
    // The error is on the third line, which is the line number errorInfo has to show.
    drive.put("s.tcl", "set x 1\nset y 2\nerror oops\n");
    // The return must end the file without ending the script that sourced it, so z stays 5.
    drive.put("r.tcl", "set z 5\nreturn\nset z 6\n");
    // The file sources itself without end and counts its depth in n, so that a later case can
    // check how far it got.
    drive.put("deep.tcl", "incr n; source a:deep.tcl\n");
    // This is the directory that ~ stands for, as the error text for ~/none.tcl shows.
    std::filesystem::create_directories(drive / "VEMO79/PCVNET/MAIN");
    // The script name is saved while the file runs. Afterwards "info script" must be empty again,
    // and the 42 shows that source returns the value of the last command.
    drive.put("VEMO79/PCVNET/MAIN/h.tcl", "set h [info script]\nexpr {6 * 7}\n");
    // Renaming info checks that source still works when a script has moved that command away, and
    // the next case puts the name back for the rest. Nesting is tried through source and through
    // time, since each enters the interpreter again from its own command.
    run({
        {"source a:s.tcl", 1, "oops"},
        {"set errorInfo", 0, "^oops\n(.|\n)*\\(file \"a:s.tcl\" line 3\\)"},
        {"source a:r.tcl; set z", 0, "5"},
        {"source ~/h.tcl", 0, "42"},
        {"list $h [info script]", 0, "~/h.tcl {}"},
        {"rename info inf; source a:r.tcl; inf script", 0, ""},
        {"rename inf info", 0, ""},
        {"source ~/none.tcl", 1, "couldn't open file \"/VEMO79/PCVNET/MAIN/none.tcl\""},
        {"source a:none.tcl extra", 1, "couldn't open file \"a:none.tcl\""},
        // Nesting stops with the library's error long before the host stack ends.
        {"set n 0; source a:deep.tcl", 1, "too many nested evaluations (infinite loop?)"},
        {"expr {$n > 150}", 0, "1"},
        {"proc r n {if {$n > 0} {time {r [expr {$n-1}]}}}; r 1000", 1,
         "too many nested evaluations (infinite loop?)"},
    });
}

TEST_F(Tcl, DirectoriesAndFileNames) {
    drive.put("prog.c", "x");
    drive.put("util.c", "y");
    // A plain * must leave this file out, and only a pattern that starts with a dot finds it.
    drive.put(".hidden", "z");
    std::filesystem::create_directories(drive / "sub");
    drive.put("sub/deep.c", "w");
    // The home directory has to exist on the drive, because cd without an argument goes there.
    std::filesystem::create_directories(drive / "VEMO79/PCVNET/MAIN");
    // For files that are there, exists, readable and isfile still answer 0 and type says unknown,
    // while size and owned give real answers. "file ex" fails because it fits executable, exists
    // and extension. glob returns names in upper case and marks directories with a slash. Braces
    // without a wildcard are only expanded, so A.C and B.C come back though neither exists. The cd
    // cases stand last, as the globs before them need the root as current directory.
    run({
        {"file tail a:/x/y.c", 0, "y.c"},
        {"file dirname y.c", 0, "."},
        {"file dirname /y.c", 0, "/"},
        {"file dirname a:/x/y.c", 0, "a:/x"},
        {"file rootname x.y/z", 0, "x.y/z"},
        {"file rootname x/y.tar.gz", 0, "x/y.tar"},
        {"file extension x.y/z.c", 0, ".c"},
        {"file extension x.y/z", 0, ""},
        {"file tail ~x", 0, "MAINx"},
        {"file ex y", 1,
         "bad option \"ex\": should be atime, dirname, executable, exists, extension, "
         "isdirectory, isfile, lstat, mtime, owned, readable, root, size, stat, tail, type, or "
         "writable"},
        {"file s y", 1, "^bad option \"s\": should be atime"},
        {"file reads y", 1, "^bad option \"reads\""},
        {"file exists prog.c", 0, "0"},
        {"file readable prog.c", 0, "0"},
        {"file isdirectory sub", 0, "0"},
        {"file isfile prog.c", 0, "0"},
        {"file type prog.c", 0, "unknown"},
        {"file size prog.c", 0, "1"},
        {"file owned prog.c", 0, "1"},
        {"file owned nothere", 0, "0"},
        {"expr {[file mtime prog.c] > 0}", 0, "1"},
        {"file stat prog.c st; list $st(size) $st(type) $st(uid) [array size st]", 0,
         "1 unknown 0 11"},
        {"file stat nothere st", 1, "^couldn't stat \"nothere\": .+"},
        {"lrange $errorCode 0 1", 0, "UNIX ENOENT"},
        {"file lstat nothere st", 1, "^couldn't lstat \"nothere\": "},
        {"file type nothere", 1, "^couldn't stat \"nothere\": "},
        {"glob *.c", 0, "PROG.C UTIL.C"},
        {"glob *", 0, "PROG.C SUB/ UTIL.C VEMO79/"},
        {"lsort [glob .*]", 0, "^\\.HIDDEN"},
        {"glob sub/*.c", 0, "SUB/DEEP.C"},
        {"glob a:*.c", 0, "A:PROG.C A:UTIL.C"},
        {"glob {{a,b}.c}", 0, "A.C B.C"},
        {"glob {{p,u}*.c}", 0, "PROG.C UTIL.C"},
        {"glob \"{a.c\"", 1, "unmatched open-brace in file name"},
        {"glob x*", 1, "no files matched glob pattern(s)"},
        {"glob -nocomplain x*", 0, ""},
        {"glob /*.c", 0, "/PROG.C /UTIL.C"},
        {"cd sub; glob *", 0, "DEEP.C"},
        {"pwd", 0, "A:\\SUB"},
        {"cd; pwd", 0, "A:\\VEMO79\\PCVNET\\MAIN"},
        {"cd /nodir", 1, "^couldn't change working directory to \"/nodir\": .+"},
        {"lindex $errorCode 0", 0, "UNIX"},
        {"cd /; pwd", 0, "A:\\"},
    });
}

// Nothing outside the drives, devices and namespace: the commands that
// would reach the host are gone, and names stay inside their drive.
TEST_F(Tcl, Confinement) {
    // Commands are tried by their full ::tcl:: names too, since taking away only the short name
    // would leave those callable. Paths such as /etc/passwd are looked up on the scratch drive,
    // which has no such directory, so they fail to open. With -nocomplain glob still reports a
    // directory it cannot read; the option covers only an empty match. The last case checks that
    // the session still lists its commands.
    run({
        {"socket localhost 22", 1, "invalid command name \"socket\""},
        {"load /lib/x86_64-linux-gnu/libc.so.6", 1, "invalid command name \"load\""},
        {"interp create x", 1, "invalid command name \"interp\""},
        {"after 10", 1, "invalid command name \"after\""},
        {"vwait x", 1, "invalid command name \"vwait\""},
        {"update", 1, "invalid command name \"update\""},
        {"encoding system", 1, "invalid command name \"encoding\""},
        {"clock seconds", 1, "invalid command name \"clock\""},
        {"pid", 1, "invalid command name \"pid\""},
        {"chan names", 1, "invalid command name \"chan\""},
        {"fconfigure stdout", 1, "invalid command name \"fconfigure\""},
        {"zlib gzip x", 1, "invalid command name \"zlib\""},
        {"::tcl::file::delete x", 1, "invalid command name \"::tcl::file::delete\""},
        {"::tcl::chan::puts x", 1, "invalid command name \"::tcl::chan::puts\""},
        {"::tcl::encoding::system", 1, "invalid command name \"::tcl::encoding::system\""},
        {"info hostname", 1, "^unknown or ambiguous subcommand \"hostname\""},
        {"info nameofexecutable", 1, "^unknown or ambiguous subcommand"},
        {"array exists env", 0, "0"},
        {"info exists tcl_platform(user)", 0, "0"},
        {"info commands unknown", 0, ""},
        {"open /etc/passwd r", 1, "^couldn't open \"/etc/passwd\": "},
        {"open ../../../../etc/passwd r", 1, "^couldn't open "},
        {"source /etc/passwd", 1, "couldn't open file \"/etc/passwd\""},
        {"file size /etc/passwd", 1, "^couldn't stat \"/etc/passwd\": "},
        {"glob -nocomplain /etc/*", 1, "^couldn't read directory \"/ETC/\\*\\.\\*\": "},
        {"cd ..", 1, "^couldn't change working directory to \"..\": "},
        {"cd /etc", 1, "^couldn't change working directory to \"/etc\": "},
        {"string length [info commands]", 0, "^[0-9]+$"},
    });
}

// The library's code lies outside the system's own text (an interrupt there
// never switches processes), and no script starts a host thread.
TEST_F(Tcl, TheLibraryIsHostCodeAndStartsNoThread) {
    EXPECT_FALSE(pc::own_text(v::tcl_librarycode()));
    // The opposite case: a function of the system itself must count as its own text, or the check
    // above would pass for a test that says no to everything.
    EXPECT_TRUE(pc::own_text(reinterpret_cast<const void *>(&v::tcl_opensession)));
    // Linux keeps one directory for each thread of the process under this path, so counting them
    // gives the number of threads alive now.
    auto threads = [] {
        int n = 0;
        for (auto &e : std::filesystem::directory_iterator("/proc/self/task"))
            n += e.is_directory() ? 1 : 0;
        return n;
    };
    // Counted after SetUp, so threads the harness may have started are in both numbers. The
    // session is opened inside run, so its start is covered as well.
    int before = threads();
    // The first case tries the event commands, which are not there, so the last catch returns 1.
    // The others go through a child command and through file output.
    run({
        {"catch {after 10}; catch {vwait x}; catch {update}", 0, "1"},
        {"exec echo x", 0, "x"},
        {"set f [open a:t.txt]; puts $f x; close $f", 0, ""},
    });
    EXPECT_EQ(threads(), before);
}
