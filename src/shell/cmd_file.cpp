// cmd_file.cpp - the file commands that need nothing but the device calls:
// cat, cp, echo.

#include <cstring>

#include "dev/file.h"
#include "dev/print.h"
#include "shell/shell.h"

namespace vemo {

namespace {

// The same constant goes to getblk, read and freeblk, so a read cannot exceed the block and the
// size given back equals the size taken.
constexpr int BUFSIZE = 512;

// Opens through the "stdio" device, with the mode string passed by address as a devarg. The result
// is a device number, or SYSERR, which callers test before reading.
int openfile(const char *name, const char *mode) {
    return open(getdev("stdio"), name, reinterpret_cast<devarg>(mode));
}

}  // namespace

// cat [file ...]: copy the files (bit 7 of every byte cleared), or STDIN.
int cmd_cat(int argc, char **argv) {
    char *buf = getblk(BUFSIZE);
    if (!buf) {
        dwrite(STDERR, "cat: no memory\n");
        return SYSERR;
    }
    // A failed open is remembered here instead of returned at once, so the buffer is still freed
    // at the single exit.
    int result = OK;
    if (argc < 2) {
        int n;
        while ((n = read(STDIN, buf, BUFSIZE)) > 0)
            write(STDOUT, buf, n);
    }
    for (int i = 1; i < argc; i++) {
        int dev = openfile(argv[i], "ro");
        if (dev == SYSERR) {
            dprint(STDERR, "cat: cannot open %s\n", argv[i]);
            result = SYSERR;
            // The first file that cannot be opened ends the run: earlier files are already on
            // STDOUT, later ones are not tried.
            break;
        }
        int n;
        while ((n = read(dev, buf, BUFSIZE)) > 0) {
            // For example, 0x8D becomes 0x0D. The STDIN loop above passes its bytes through
            // unmasked.
            for (int k = 0; k < n; k++)
                buf[k] = static_cast<char>(buf[k] & 0x7F);
            write(STDOUT, buf, n);
        }
        close(dev);
    }
    freeblk(buf, BUFSIZE);
    return result;
}

// cp [-b] source dest.
int cmd_cp(int argc, char **argv) {
    const char *rmode = "ro", *wmode = "w";
    // Index of the source name. For "cp -b a b", argc is 4 and first becomes 2, so the count check
    // below sees exactly two names.
    int first = 1;
    if (argc > 1 && argv[1][0] == '-') {
        if (std::strcmp(argv[1], "-b") != 0) {
            dwrite(STDERR, "usage: cp [-b] source dest\n");
            return SYSERR;
        }
        rmode = "rbo";
        wmode = "wb";
        first = 2;
    }
    if (argc - first != 2) {
        dwrite(STDERR, "usage: cp [-b] source dest\n");
        return SYSERR;
    }
    char *buf = getblk(BUFSIZE);
    if (!buf) {
        dwrite(STDERR, "no memory\n");
        return SYSERR;
    }
    // The source is opened first, so a missing source returns before the destination is touched.
    int in = openfile(argv[first], rmode);
    if (in == SYSERR) {
        dprint(STDERR, "cp: cannot open %s\n", argv[first]);
        freeblk(buf, BUFSIZE);
        return SYSERR;
    }
    int out = openfile(argv[first + 1], wmode);
    if (out == SYSERR) {
        dprint(STDERR, "cp: cannot open %s\n", argv[first + 1]);
        close(in);
        freeblk(buf, BUFSIZE);
        return SYSERR;
    }
    int n;
    while ((n = read(in, buf, BUFSIZE)) > 0) {
        if (write(out, buf, n) == SYSERR) {
            dwrite(STDERR, "cp: write failure\n");
            break;
        }
    }
    close(in);
    close(out);
    freeblk(buf, BUFSIZE);
    return OK;
}

// echo [word ...].
int cmd_echo(int argc, char **argv) {
    // The last word takes a newline in place of the space; with no words, nothing is printed.
    for (int i = 1; i < argc; i++)
        if (i < argc - 1)
            oprint("%s ", argv[i]);
        else
            oprint("%s\n", argv[i]);
    return OK;
}

// rm file: remove the file through the namespace.
int cmd_rm(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: rm file\n");
        return SYSERR;
    }
    if (control(getdev("namespace"), FILEC_REMOVE, reinterpret_cast<devarg>(argv[1])) != OK) {
        dprint(STDERR, "rm: cannot remove %s\n", argv[1]);
        return SYSERR;
    }
    return OK;
}

}  // namespace vemo
