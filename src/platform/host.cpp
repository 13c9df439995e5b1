// host.cpp - the platform's options and start-up.
//
// Platform options are long options; they are taken out of argv before the
// system's own entry routine sees it, so -n 1|2 keep their meaning.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"

namespace pc {
namespace {

// Filled by start(); until then opts() and headless() answer from a default-built options object,
// not from the command line.
options g_opts;
// A fixed stack of eight entries, of which the first g_nexit are in use; add_exit_hook pushes and
// run_exit_hooks pops.
void (*g_exit_hooks[8])();
int g_nexit = 0;

// Matches only when '=' follows the name directly, so "--clocks=real" is not taken for "--clock".
// For "--set=login=guest" and "--set" the value is "login=guest", later '=' signs included. The
// value points into arg and may be empty; on a mismatch it is left untouched.
bool value_of(const char *arg, const char *name, const char *&value) {
    std::size_t n = std::strlen(name);
    // arg[n] is read only once the first n characters have matched, so it is at worst the
    // terminating zero.
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

const char *basename_of(const char *prog) {
    const char *slash = std::strrchr(prog, '/');
    return slash ? slash + 1 : prog;
}

// Goes to standard output for --help and to standard error after a fault. The network parts are
// printed only where host::has_netcard() holds, so the text follows the build or machine it runs
// on.
void usage(std::FILE *f, const char *prog) {
    std::fprintf(f, "Usage: %s [platform options] [-n 1|2]\n", basename_of(prog));
    if (host::has_netcard())
        std::fprintf(f,
                     "  (no -n)                  start the network, then log in at the console\n"
                     "  -n 1                     log in at the console; no network\n"
                     "  -n 2                     the same, then run the script \"startup\"\n"
                     "The login name is the \"login\" setting: pc, unless --set=login=NAME\n"
                     "or a configuration file says otherwise.\n");
    else
        std::fprintf(f, "  -n 1|2                   taken and ignored: the shell starts at the console\n");
    std::fprintf(f,
                 "platform options:\n"
                 "  --headless               keys from standard input, the screen as text out\n"
                 "  --clock=real|virtual|scaled:N\n"
                 "  --screen-dump=FILE       the last screen, written at halt\n"
                 "  --config=FILE            site settings, \"name = value\" lines\n"
                 "  --set=NAME=VALUE         one site setting\n"
                 "  --drive=X:DIR            the host directory of drive X (a to e)\n"
                 "  --trace=FILE             a timeline of the run, written at halt as\n"
                 "                           trace-event JSON (Perfetto, chrome://tracing)\n");
    if (host::has_netcard())
        std::fprintf(f,
                     "  --net=slirp              private LAN 10.0.2.0/24, nothing leaves it (default)\n"
                     "  --net=slirp:open         the same LAN with NAT and DNS to the host's network\n"
                     "  --net=tap:NAME           an existing TAP device\n"
                     "  --net=vde:DIR            a port of the vde_switch at DIR\n"
                     "  --net=vde:URL            a libvdeplug wire: vxvde://GROUP, vde://DIR, ...\n"
                     "  --net=none               a card without a wire\n"
                     "  --forward=udp|tcp:HOSTPORT:PORT\n"
                     "                           slirp: 127.0.0.1:HOSTPORT reaches PORT of the system\n"
                     "  --capture=FILE           every frame both ways, as a pcap file\n");
    std::fprintf(f, "  --help                   this text\n"
                    "  --version                the program's version\n");
}

// A usage error: the fault, then the usage, on standard error; nothing has
// started.
[[noreturn]] void usage_error(const char *prog, const std::string &fault) {
    std::fprintf(stderr, "%s: %s\n", prog, fault.c_str());
    usage(stderr, prog);
    std::exit(2);
}

[[noreturn]] void unknown_option(const char *prog, const char *arg) {
    usage_error(prog, std::string("unknown option ") + arg);
}

[[noreturn]] void bad_value(const char *prog, const char *arg, const char *form) {
    usage_error(prog, std::string("bad value in ") + arg + " (" + form + ")");
}

// For a well-formed option whose file or folder cannot be used: it leaves out the usage text,
// which would not help, but exits with the same status 2 as usage_error.
[[noreturn]] void path_error(const char *prog, const char *what, const char *path, const char *why) {
    std::fprintf(stderr, "%s: %s %s: %s\n", prog, what, path, why);
    std::exit(2);
}

// The screen dump and the trace are written at the very end: refuse at
// start a path that could not be written then (a directory, a missing or
// unwritable folder, an unwritable file).  Nothing is created or truncated
// here.
void check_out_path(const char *prog, const char *what, const char *path) {
    if (!*path)
        path_error(prog, what, "\"\"", "empty name");
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            path_error(prog, what, path, "is a directory");
        if (access(path, W_OK) != 0)
            path_error(prog, what, path, std::strerror(errno));
        // An existing file needs only its own write permission, so its folder is not looked at.
        return;
    }
    // ENOENT is the one error that may still mean a file that can be created later; others, such
    // as a path component that is not a directory, are final.
    if (errno != ENOENT)
        path_error(prog, what, path, std::strerror(errno));
    std::string dir(path);
    std::size_t slash = dir.rfind('/');
    // The folder the file would be created in: "out.txt" gives ".", "/out.txt" gives "/", and
    // "logs/out.txt" gives "logs".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        path_error(prog, what, path, "no such directory");
    // Creating an entry takes both write and search permission on the folder.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        path_error(prog, what, path, std::strerror(errno));
}

// Whether name (with its leading "--") is one of the options above, for an
// option given a value it takes none of, or none at all.
bool is_option(const std::string &name) {
    // Must be kept in step with the branches of parse_options: a name missing here is reported as
    // an unknown option when its value is wrong or absent. The network options are not listed,
    // since host::netcard_option is asked before this list is used.
    static const char *const names[] = {"--headless", "--help", "--version", "--clock",
                                        "--config", "--set", "--drive", "--screen-dump",
                                        "--trace"};
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

}  // namespace

// Accepts no arguments at all, or exactly "-n 1" or "-n 2". A platform option still in argv would
// be refused as unknown, so this expects argv as parse_options leaves it. The checks rely on
// usage_error not returning: argv[2] is read only after argc == 2 has been ruled out.
void check_system_args(int argc, char **argv) {
    if (argc == 1)
        return;
    if (std::strcmp(argv[1], "-n") != 0)
        usage_error(argv[0], std::string(argv[1][0] == '-' ? "unknown option " : "unknown argument ") +
                                 argv[1]);
    if (argc == 2)
        usage_error(argv[0], "-n needs a value, 1 or 2");
    if ((std::strcmp(argv[2], "1") != 0 && std::strcmp(argv[2], "2") != 0))
        usage_error(argv[0], std::string("bad value for -n: ") + argv[2] + " (1 or 2)");
    if (argc > 3)
        usage_error(argv[0], std::string("unknown argument ") + argv[3]);
}

int parse_options(int argc, char **argv, options &opt) {
    int out = 1;
    // The default has to be set before the loop: --headless can only turn this on, and no option
    // here turns it off.
    opt.headless = !isatty(0);
    opt.network = host::has_netcard();
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = nullptr;
        if (std::strncmp(a, "--", 2) != 0) {
            // out never passes i, so this overwrites only slots already examined.
            argv[out++] = argv[i];
            continue;
        }
        if (std::strcmp(a, "--help") == 0) {
            // Acts as soon as it is met: options to its left have already been checked, those to
            // its right are never read.
            usage(stdout, argv[0]);
            std::exit(0);
        } else if (std::strcmp(a, "--version") == 0) {
            std::printf("%s %s\n", basename_of(argv[0]), opt.version ? opt.version : "");
            std::exit(0);
        } else if (std::strcmp(a, "--headless") == 0) {
            opt.headless = true;
        } else if (host::netcard_option(argv[0], a)) {
        } else if (value_of(a, "--clock", v)) {
            if (std::strcmp(v, "real") == 0) {
                opt.clock = clockmode::real;
            } else if (std::strcmp(v, "virtual") == 0) {
                opt.clock = clockmode::virt;
            } else if (std::strncmp(v, "scaled:", 7) == 0 && std::atoi(v + 7) > 0) {
                // For "scaled:4" the seven characters of "scaled:" are skipped and 4 becomes the
                // scale; "scaled:0" fails the test above and ends in bad_value.
                opt.clock = clockmode::scaled;
                opt.scale = static_cast<unsigned>(std::atoi(v + 7));
            } else {
                bad_value(argv[0], a, "real, virtual or scaled:N with N above 0");
            }
        } else if (value_of(a, "--config", v)) {
            opt.configfile = v;
            std::string why;
            int line = 0;
            // A nonzero line places the fault inside the file and is printed as file:line; a
            // reason without a line number is reported as the file being unreadable.
            if (!load_settings(v, &why, &line) && line) {
                std::fprintf(stderr, "%s: %s:%d: %s\n", argv[0], v, line, why.c_str());
                std::exit(2);
            } else if (!why.empty()) {
                path_error(argv[0], "cannot read configuration file", v, why.c_str());
            }
        } else if (value_of(a, "--set", v)) {
            std::string why;
            if (!std::strchr(v, '='))
                bad_value(argv[0], a, "NAME=VALUE");
            // The form is right by now, so a refusal concerns the name or value itself and prints
            // only the reason, without the usage.
            if (!take_setting(v, why)) {
                std::fprintf(stderr, "%s: %s: %s\n", argv[0], a, why.c_str());
                std::exit(2);
            }
        } else if (value_of(a, "--drive", v)) {
            // --drive=X:DIR, the host directory of drive X (a to e).
            char d = static_cast<char>(v[0] | 0x20);
            struct stat st;
            // Setting bit 0x20 made 'C' into 'c', so either case is taken. The tests run left to
            // right and stop at the first failure: an empty value fails on the letter, before v[1]
            // or v[2] is read.
            if (d < 'a' || d > 'e' || v[1] != ':' || !v[2])
                bad_value(argv[0], a, "X:DIR, a drive letter from a to e and a folder");
            if (stat(v + 2, &st) != 0 || !S_ISDIR(st.st_mode)) {
                std::fprintf(stderr, "%s: drive %c: %s is not a directory\n", argv[0], d, v + 2);
                std::exit(2);
            }
            // A writable local array, because index 6, the letter after "drive ", is replaced;
            // drive c gives the key "drive c".
            char key[] = "drive a";
            key[6] = d;
            set_setting(key, v + 2);
        } else if (value_of(a, "--screen-dump", v)) {
            check_out_path(argv[0], "cannot write screen dump", v);
            opt.screendump = v;
        } else if (value_of(a, "--trace", v)) {
            check_out_path(argv[0], "cannot write trace", v);
            opt.trace = v;
        } else if (std::strcmp(a, "--screen-dump") == 0 && i + 1 < argc) {
            // The form with a space: ++i consumes the file name, so it is not kept for the system
            // as an argument. As the last argument, the option falls through to "needs a value".
            opt.screendump = argv[++i];
            check_out_path(argv[0], "cannot write screen dump", opt.screendump);
        } else if (const char *eq = std::strchr(a, '='); eq && is_option(std::string(a, eq))) {
            // The valued options were matched above, so a known name with '=' is here one that
            // takes no value, such as "--headless=1".
            bad_value(argv[0], a, "see the usage below");
        } else if (is_option(a)) {
            usage_error(argv[0], std::string(a) + " needs a value");
        } else {
            unknown_option(argv[0], a);
        }
    }
    // Folders given as settings (the configuration file, --set) are
    // checked as --drive checks its own: every one must be a directory.
    for (char d = 'a'; d <= 'e'; d++) {
        char key[] = "drive a";
        key[6] = d;
        const char *dir = setting(key, nullptr);
        struct stat st;
        // A null setting means the drive was not given and passes; an empty one is refused,
        // because stat fails on an empty name.
        if (dir && (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))) {
            std::fprintf(stderr, "%s: drive %c: %s is not a directory\n", argv[0], d, dir);
            std::exit(2);
        }
    }
    if (const char *n = setting("trace events", nullptr)) {
        char *end = nullptr;
        long v = std::strtol(n, &end, 10);
        // Refuses text without digits, trailing characters and values out of range; on overflow
        // strtol returns a limit of long, which the range test also catches. start() converts the
        // same setting with atol and no checks, so it depends on this one.
        if (end == n || *end || v < 1 || v > (1L << 30)) {
            std::fprintf(stderr, "%s: trace events %s is not a number from 1 to 1073741824\n", argv[0], n);
            std::exit(2);
        }
    }
    if (const char *help = setting("helpdir", nullptr)) {
        struct stat st;
        // Unlike a drive folder, an empty helpdir is accepted.
        if (*help && (stat(help, &st) != 0 || !S_ISDIR(st.st_mode))) {
            std::fprintf(stderr, "%s: helpdir %s is not a directory\n", argv[0], help);
            std::exit(2);
        }
    }
    // out is at most argc, so this slot exists, and argv stays null-terminated as C programs
    // expect.
    argv[out] = nullptr;
    return out;
}

void start(const options &opt) {
    // Copied first, so that whatever is started below already sees the final options through
    // opts() and headless().
    g_opts = opt;
    // The test harnesses ask for the lock check's panic this way.
    if (const char *lc = std::getenv("VEMO_LOCKCHECK"))
        set_setting("lock check", lc);
    if (opt.trace) {
        // "trace events": the ring's size in events (16 bytes each), rounded up to a power of two.
        long n = std::atol(setting("trace events", "1048576"));
        // The default of 1048576 events at 16 bytes each takes 16 MiB. Tracing starts ahead of the
        // CPU, the devices and the timer, so their start-up falls within it.
        host::trace_start(opt.trace, static_cast<std::size_t>(n), opt.clock == clockmode::virt);
    }
    host::start_cpu();
    if (opt.network)
        host::start_netcard();
    host::start_output();
    // With opt.capture set the keyboard is started as not headless, although headless() still
    // reports opt.headless.
    host::start_keyboard(opt.headless && !opt.capture);
    timer_start(opt.clock, opt.scale);
}

const options &opts() { return g_opts; }
bool headless() { return g_opts.headless; }

namespace host {

// Register in order of start-up, since hooks run last in, first out. With eight hooks held, a
// further call leaves the table as it is.
void add_exit_hook(void (*fn)()) {
    if (g_nexit < 8)
        g_exit_hooks[g_nexit++] = fn;
}

void run_exit_hooks() {
    // The count drops before the hook is called, so a hook that re-enters this function continues
    // with the remaining ones, and a second run finds nothing left.
    while (g_nexit > 0)
        g_exit_hooks[--g_nexit]();
}

std::string program_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    // "/opt/app/prog" gives "/opt/app"; for "/prog" the slash is at index 0 and a length of 1
    // keeps "/" rather than an empty string.
    return slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
}

}  // namespace host
}  // namespace pc
