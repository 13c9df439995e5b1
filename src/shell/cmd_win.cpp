// cmd_win.cpp - the window commands: window, shell, chwin, clear, redraw,
// color, goto and home, ttystat.

#include <cstring>

#include "commands.h"
#include "dev/name.h"
#include "dev/print.h"
#include "dev/tty.h"
#include "devices.h"
#include "kernel/pools.h"

namespace vemo {

namespace {

// The window device a name resolves to, or a message and SYSERR.
int namedwindow(const char *cmd, const char *name, const char *notwin) {
    int dev = namedev(name);
    if (dev == SYSERR) {
        dprint(STDERR, "%s: unknown device %s\n", cmd, name);
        return SYSERR;
    }
    if (!iswindow(dev)) {
        // The caller supplies the whole format, and it must take two strings in this order: the
        // command, then the name. That is how window and chwin word the same failure differently.
        dprint(STDERR, fmtrun(notwin), cmd, name);
        return SYSERR;
    }
    return dev;
}

// Makes the window current and sends a message to the process in its outpid. curwin holds the
// minor number, the index into ttytab, not the device number. Nothing is checked here, so dev must
// already be known to be a window.
void focus(int dev) {
    const ttyblk &t = ttytab[devtable[dev].mdev];
    curwin = devtable[dev].mdev;
    send(t.outpid, 0);
}

// Resolves the caller's STDOUT to its device number, which iswindow needs; control is given the
// STDOUT descriptor itself.
int stdoutdev() { return getstdio(getpid(), STDOUT); }

// The create form of window (also the shell command's window): 3 or 4
// words, else the usage lines.  Results: the window's device, or SYSERR.
int makewindow(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        dwrite(STDERR, "Usage: window border [attr] name\n");
        dwrite(STDERR, "       window close name\n");
        return SYSERR;
    }
    const char *border = argv[1];
    const char *attr = argc == 4 ? argv[2] : "";
    const char *name = argv[argc - 1];
    int dev = open(CONSOLE, border, reinterpret_cast<devarg>(attr));
    if (dev == SYSERR) {
        dwrite(STDERR, "window: could not create new window");
        return SYSERR;
    }
    if (nsmount(name, dev, "", 0) != OK) {
        dwrite(STDERR, "window: could not mount new window\n");
        return SYSERR;
    }
    wintitle(dev, name);
    if (std::strlen(name) <= PNMLEN) {
        std::memset(devtable[dev].name, 0, DEVNAMELEN);
        std::strcpy(devtable[dev].name, name);
    }
    return dev;
}

}  // namespace

// window border [attr] name | window close name.
int cmd_window(int argc, char **argv) {
    // With only two words, "window close" does not match here and falls through to makewindow,
    // which prints both usage lines. With four words it matches and gets the close usage, so
    // "close" cannot serve as a border in this command.
    if (argc >= 3 && std::strcmp(argv[1], "close") == 0) {
        if (argc != 3) {
            dwrite(STDERR, "Usage: window close name\n");
            return SYSERR;
        }
        const char *name = argv[2];
        int dev = namedwindow("window", name, "%s: %s is not a tty\n");
        if (dev == SYSERR)
            return SYSERR;
        // The device closes before its name is unmounted, so after a failed close the name still
        // resolves and the command can be repeated.
        if (close(dev) != OK) {
            dprint(STDERR, "window: could not close %s (%d)\n", name, dev);
            return SYSERR;
        }
        if (nsunmount(name) != OK) {
            dprint(STDERR, "window: could not unmount %s\n", name);
            return SYSERR;
        }
        std::memset(devtable[dev].name, 0, DEVNAMELEN);
        return OK;
    }
    return makewindow(argc, argv);
}

// shell border [color] name (builtin): a new shell in a new window.
int cmd_shell(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        dwrite(STDERR, "shell: border [color] name\n");
        return SYSERR;
    }
    setimmortal(getpid());
    int dev = makewindow(argc, argv);   // always the create form: "close" is a border here
    if (dev == SYSERR) {
        dwrite(STDERR, "shell: could not open shell window\n");
        return SYSERR;
    }
    // The new process does not run until the resume at the end, which leaves time to bind its
    // standard devices. Resuming it earlier would let the shell start without them.
    int pid = create(shell, 4096, 20, "shell", 3, 0, static_cast<char **>(nullptr));
    if (pid == SYSERR) {
        dwrite(STDERR, "shell: could not create new shell\n");
        close(dev);
        return SYSERR;
    }
    focus(dev);
    // Together with the open in makewindow, these make three opens of the window, one for each of
    // the three bindings below.
    open(dev, nullptr, 0);
    open(dev, nullptr, 0);
    setstdio(pid, STDIN, dev);
    setstdio(pid, STDOUT, dev);
    setstdio(pid, STDERR, dev);
    control(dev, TTYC_INTRME);
    resume(pid);
    return OK;
}

// chwin window (builtin): give the window the keyboard focus.
int cmd_chwin(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: chwin window\n");
        return SYSERR;
    }
    int dev = namedwindow("chwin", argv[1], "%s: %s is not a window\n");
    if (dev == SYSERR)
        return SYSERR;
    focus(dev);
    return OK;
}

// The window of clear and redraw: the named one or STDOUT's.
int targetwindow(int argc, char **argv, const char *cmd) {
    if (argc > 2) {
        dprint(STDERR, "Usage: %s [window]\n", cmd);
        return SYSERR;
    }
    // The caller's own window is the default; a word on the command line replaces it, and both
    // then pass the same window test.
    int dev = stdoutdev();
    if (argc == 2) {
        dev = namedev(argv[1]);
        if (dev == SYSERR) {
            dprint(STDERR, "%s: unknown device %s\n", cmd, argv[1]);
            return SYSERR;
        }
    }
    if (!iswindow(dev)) {
        dprint(STDERR, "%s: %s is not a window\n", cmd, argc == 2 ? argv[1] : "");
        return SYSERR;
    }
    return dev;
}

// clear [window].
int cmd_clear(int argc, char **argv) {
    int dev = targetwindow(argc, argv, "clear");
    if (dev == SYSERR)
        return SYSERR;
    return control(dev, TTYC_CLEAR);
}

// redraw [window] (builtin): repaint the title row, then clear.
int cmd_redraw(int argc, char **argv) {
    int dev = targetwindow(argc, argv, "redraw");
    if (dev == SYSERR)
        return SYSERR;
    const ttyblk &t = ttytab[devtable[dev].mdev];
    if (t.titled) {
        // The lock keeps other processes from being scheduled while screen memory changes, and its
        // result must go back to schedunlock. Top and bottom are both t.top - 1, so only the row
        // just above the text area is touched.
        int lock = schedlock();
        pc::scroll_up(t.top - 1, t.left, t.top - 1, t.right, 0, 0x70);
        schedunlock(lock);
        if (argc == 2)
            wintitle(dev, argv[1]);
    }
    return control(dev, TTYC_CLEAR);
}

// color [attr].
int cmd_color(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "Usage: color [attr]\n");
        return SYSERR;
    }
    // Tested here so that a redirected output gets a plain message instead of a control call on a
    // device that is no window.
    if (!iswindow(stdoutdev())) {
        dwrite(STDERR, "color: standard output is not a window\n");
        return SYSERR;
    }
    const char *attr = argc == 2 ? argv[1] : "7/0";
    return control(STDOUT, TTYC_COLOR, reinterpret_cast<devarg>(attr));
}

// goto coord, home.
int cmd_goto(int argc, char **argv) {
    // One routine serves both commands and tells them apart by the word they were called with.
    // home takes no argument and acts as goto 0,0.
    bool home = std::strcmp(argv[0], "home") == 0;
    if (home ? argc != 1 : argc != 2) {
        if (home)
            dprint(STDERR, "Usage: %s\n", argv[0]);
        else
            dprint(STDERR, "Usage: %s coord\n", argv[0]);
        return SYSERR;
    }
    const char *coord = home ? "0,0" : argv[1];
    if (!iswindow(stdoutdev())) {
        dprint(STDERR, "%s: STDOUT is not a window\n", argv[0]);
        return SYSERR;
    }
    // The coordinate goes to the driver as unparsed text, column first as in the editor's
    // placecursor: "10,5" asks for column 10, row 5. A malformed one is therefore not caught
    // before this call.
    if (control(STDOUT, TTYC_GOTO, reinterpret_cast<devarg>(coord)) != OK) {
        dprint(STDERR, "%s: could not position cursor at %s\n", argv[0], coord);
        return SYSERR;
    }
    return OK;
}

// ttystat: the eight terminal blocks.
int cmd_ttystat(int argc, char **) {
    if (argc > 1) {
        dwrite(STDERR, "Usage: ttyst\n");
        return SYSERR;
    }
    oprint("\ncurrent window = %d\n", curwin);
    oprint("%2s %5s %5s %4s %4s %5s %5s %4s %4s %5s %5s %5s %5s\n", "wn", "ihead", "itail", "isem",
           "icnt", "ohead", "otail", "osem", "ocnt", "iintr", "iintrc", "iintpid", "ocount");
    static ttyblk snap[NTTY];
    static int isems[NTTY], osems[NTTY];
    {
        intmask m;
        std::memcpy(snap, ttytab, sizeof snap);
        for (int i = 0; i < NTTY; i++) {
            isems[i] = semcount(snap[i].isem);
            osems[i] = semcount(snap[i].osem);
        }
    }
    for (int i = 0; i < NTTY; i++) {
        const ttyblk &t = snap[i];
        if (t.state != TTY_INUSE)
            continue;
        oprint("%2d %5d %5d %4d %4d %5d %5d %4d %4d %5d  %5d   %5d  %5d\n", i, t.ihead, t.itail,
               isems[i], t.icnt, t.ohead, t.otail, osems[i], t.ocnt, t.iintr,
               static_cast<int>(t.iintrc), t.iintpid, t.ocount);
    }
    return OK;
}

// bpool: the buffer pools.
int cmd_bpool(int argc, char **) {
    if (argc > 1) {
        dwrite(STDERR, "Usage: bpool\n");
        return SYSERR;
    }
    // Until poolmark is marked, the loop ends before its first pass; the command then prints
    // nothing and still returns OK. Counts are read live, row by row, so they need not belong to
    // one moment.
    for (int i = 0; ismarked(poolmark) && i < npools; i++)
        oprint("pool=%2d. bsize=%4d, sem=%2d, count=%d\n", i, pooltab[i].bsize, pooltab[i].bsem,
               semcount(pooltab[i].bsem));
    return OK;
}

}  // namespace vemo
