// cmd_more.cpp - more and help: a file shown a screenful at a time.

#include <cstring>

#include "dev/print.h"
#include "dev/tty.h"
#include "shell/shell.h"

namespace vemo {

namespace {

// Copy in to STDOUT character by character, pausing after each screenful
// when STDOUT is a window (in a build that pages) someone watches.  A
// headless run, its keys from a script, does not page: the script's next
// line is never taken as the key that turns the page, and its output holds
// the whole text, as when the output is a file.
void page(int in) {
    int out = getstdio(getpid(), STDOUT);
    bool window = conf::MORE_PAGES && iswindow(out) && !pc::headless();
    int height = window ? ttytab[devtable[out].mdev].height : 0;
    int lines = 1;
    for (;;) {
        int c = getc(in);
        if (c == EOF || c == SYSERR)
            return;
        putc(STDOUT, static_cast<char>(c));
        if (c != '\n' || !window || height <= 0)
            continue;
        if (++lines % height != 0)
            continue;
        dwrite(STDOUT, "--more--");
        int k = getc(out);
        if (k == 'q' || k == 'Q')
            return;
        if (k == EOF) {
            putc(STDOUT, '\n');
            return;
        }
        lines = 1;
    }
}

// The longest command name help looks up, with room to spare in its paths.
constexpr std::size_t HELPNAMELEN = 40;

int openro(const char *name) { return open(getdev("stdio"), name, reinterpret_cast<devarg>("ro")); }

}  // namespace

// more [filename].
int cmd_more(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "usage: more [filename]\n");
        return SYSERR;
    }
    if (argc == 1) {
        page(STDIN);
        return OK;
    }
    int dev = openro(argv[1]);
    if (dev == SYSERR) {
        dprint(STDERR, "more: %s not found\n", argv[1]);
        return OK;
    }
    page(dev);
    close(dev);
    return OK;
}

// help [command], man, ?: a command's page, or the list of commands.  The
// page is NAME.doc in ../src/shell/ (as seen from the default drive), or
// else on z:, the read-only drive of the help pages.
int cmd_help(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "Usage: help [command]\n");
        return SYSERR;
    }
    if (argc == 2) {
        // The name is checked before it is placed: both paths fit their
        // buffers for every name that is tried at all.
        const char *name = argv[1];
        bool fits = std::strlen(name) < HELPNAMELEN;
        int dev = SYSERR;
        if (fits) {
            char path[96];
            sprint(path, "../src/shell/%s.doc", name);
            dev = openro(path);
            if (dev == SYSERR) {
                sprint(path, "z:/%s.doc", name);
                dev = openro(path);
            }
        }
        if (dev == SYSERR) {
            dprint(STDERR, "more: ../src/shell/%s.doc not found\n", name);
            return OK;
        }
        page(dev);
        close(dev);
        return OK;
    }
    oprint("\n  PCVemo Version %s      Usage: help [command]\n\n", conf::VERSION);
    int rows = (ncmds + 7) / 8;
    for (int i = 0; i < rows; i++) {
        oprint("  ");
        for (int j = i; j < ncmds; j += rows)
            oprint("%-9s", cmdtable[j].cmdname);
        oprint("\n");
    }
    return OK;
}

}  // namespace vemo
