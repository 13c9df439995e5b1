// cmd_ns.cpp - the namespace and pipe commands: mount, unmount, pipstat;
// and the DOS file commands mv, test and wc.

#include <cstdint>
#include <cstring>

#include "dev/file.h"
#include "dev/name.h"
#include "dev/pipe.h"
#include "dev/print.h"
#include "kernel/plugs.h"
#include "platform/dosfs.h"
#include "shell/shell.h"

namespace vemo {

namespace {

const char *devname(int dev) { return isbaddev(dev) ? "SYSERR" : devtable[dev].name; }

}  // namespace

// mount [prefix device [new_prefix]].
int cmd_mount(int argc, char **argv) {
    if (argc == 1) {
        for (int i = 0; i < nnames; i++) {
            const nsent &e = nstable[i];
            const char *dname = devname(e.dev);
            // A remote entry shows the server its connection holds.
            if (e.remote && buildplugs.remotename && !isbaddev(e.dev))
                dname = buildplugs.remotename(e.dev);
            oprint("\"%-24s\"", e.prefix);
            oprint(" -> (%-12.12s) \"%s\"\n", dname, e.replacement);
        }
        return OK;
    }
    if (argc != 3 && argc != 4) {
        dwrite(STDERR, "Usage: mount\n");
        dwrite(STDERR, "       mount prefix device [new_prefix]\n");
        return SYSERR;
    }
    int dev = -1;
    if (std::strcmp(argv[2], "SYSERR") != 0) {
        dev = getdev(argv[2]);
        if (dev == SYSERR) {
            dprint(STDERR, "mount: device %s not found\n", argv[2]);
            return SYSERR;
        }
    }
    if (nsmount(argv[1], dev, argc == 4 ? argv[3] : "", 0) != OK) {
        dwrite(STDERR, "mount: mount failed\n");
        return SYSERR;
    }
    return OK;
}

// unmount name.
int cmd_unmount(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: unmount name\n");
        return SYSERR;
    }
    if (nsunmount(argv[1]) != OK) {
        dprint(STDERR, "unmount: failed to unmount %s\n", argv[1]);
        return SYSERR;
    }
    return OK;
}

// pipstat: the four pipes.
int cmd_pipstat(int, char **) {
    for (int i = 0; i < NPIPES; i++) {
        const pipent &p = pipetab[i];
        oprint("pipe %d dev %d state %d wpid %d rpid %d asem %d ssem %d data %d\n", i, p.device,
               p.state, p.wpid, p.rpid, semcount(p.asem), semcount(p.ssem),
               static_cast<int>(static_cast<unsigned char>(p.data)));
    }
    return OK;
}

// mv file tofile.
int cmd_mv(int argc, char **argv) {
    if (argc != 3) {
        dwrite(STDERR, "Usage: mv file tofile\n");
        return SYSERR;
    }
    if (control(getdev("namespace"), FILEC_RENAME, reinterpret_cast<devarg>(argv[1]),
                reinterpret_cast<devarg>(argv[2])) != OK) {
        dprint(STDERR, "mv: cannot move %s\n", argv[1]);
        return SYSERR;
    }
    return OK;
}

// test [pattern]: DOS directory entries, hidden, system and directories
// included.
int cmd_test(int argc, char **argv) {
    constexpr int MATCHALL = pc::DOSA_HIDDEN | pc::DOSA_SYSTEM | pc::DOSA_DIR;
    pc::dosfind rec{};
    const char *pattern = argc > 1 ? argv[1] : "*.*";
    auto show = [&rec] {
        oprint("%s %13s %9D\n", rec.attr == pc::DOSA_DIR ? "DIR" : "   ", rec.name, rec.size);
    };
    // The search record address is one for the whole system: another
    // process's search may have moved it since this one's last step, so it
    // is named again, in the same masked stretch, before every step.
    auto first = [&] {
        intmask m;
        dossetdta(&rec);
        return dosfindfirst(pattern, MATCHALL);
    };
    auto next = [&rec] {
        intmask m;
        dossetdta(&rec);
        return dosfindnext();
    };
    if (first() != OK) {
        if (argc > 1)
            oprint("%s not found\n", pattern);
        return OK;
    }
    show();
    if (argc > 1)
        return OK;
    while (next() == OK)
        show();
    return OK;
}

// wc: bytes, words and newlines of STDIN.
// The counts are 32-bit and printed with the long conversion, so a file
// past 32767 bytes is counted right.
int cmd_wc(int, char **) {
    std::int32_t bytes = 0, words = 0, lines = 0;
    bool inword = false;
    for (int c; (c = getc(STDIN)) != EOF && c != SYSERR;) {
        bytes++;
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (c == '\n')
            lines++;
        if (!space && !inword)
            words++;
        inword = !space;
    }
    oprint("%D %D %D ", bytes, words, lines);
    int in = getstdio(getpid(), STDIN);
    if (isdosfile(in))
        oprint("%s\n", dftab[devtable[in].mdev].name);
    else
        oprint("\n");
    return OK;
}

}  // namespace vemo
