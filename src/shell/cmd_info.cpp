// cmd_info.cpp - information commands: date and time, help, memstat, devs,
// close, and the entry for commands of subsystems not in this build.

#include <cstring>

#include "dev/print.h"
#include "shell/shell.h"

namespace vemo {

// notbuilt: the table entry of a command whose subsystem this build lacks.
int notbuilt(int, char **argv) {
    // The name comes from argv[0], so one function can serve several table entries.
    dprint(STDERR, "%s: not built\n", argv[0]);
    return SYSERR;
}

// date, time: the local time.
int cmd_date(int argc, char **argv) {
    // Usage echoes argv[0] because more than one command name leads here.
    if (argc > 1) {
        dprint(STDERR, "Usage: %s\n", argv[0]);
        return SYSERR;
    }
    char *buf = getblk(128);
    if (!buf) {
        dwrite(STDERR, "date: out of memory\n");
        return SYSERR;
    }
    std::uint32_t now;
    gettime(&now);
    datestring(buf, now);
    std::strcat(buf, "\n");
    dwrite(STDOUT, buf);
    freeblk(buf, 128);
    return OK;
}

// memstat: the free list.
int cmd_memstat(int argc, char **) {
    if (argc > 1) {
        dwrite(STDERR, "Usage: memstat\n");
        return SYSERR;
    }
    // minhole starts at the largest 32-bit value so that the first hole replaces it.
    std::uint32_t total = 0, minhole = 0xFFFFFFFFu, maxhole = 0;
    unsigned holes = 0;
    std::uint16_t freep;
    {
        // The mask covers both the list walk and the read of freeparas, so the list cannot shift
        // under the walk and the two totals describe the same moment. Printing waits until the
        // scope has ended.
        intmask m;
        for (std::uint16_t p = freefirst; p != 0; p = fblk(p)->fnext) {
            std::uint32_t size = fblk(p)->fsize;
            holes++;
            total += size;
            if (size * 16 < minhole)
                minhole = size * 16;
            if (size * 16 > maxhole)
                maxhole = size * 16;
        }
        freep = freeparas;
    }
    // Both sides are still in 16-byte units here; the conversion to bytes must come after this
    // test.
    if (total != freep)
        oprint("*inconsistent memory allocation*\n");
    total *= 16;
    oprint("%9lu total memory\n", total);
    if (holes >= 1)
        oprint("%9u hole%s\n", holes, holes == 1 ? "" : "s");
    // With a single hole these figures would repeat the total. Holes of 2 and 6 units give min 32,
    // max 96 and average 128 / 2 = 64.
    if (holes > 1) {
        oprint("%9lu min hole size\n", minhole);
        oprint("%9lu max hole size\n", maxhole);
        oprint("%9lu avg hole size\n", total / holes);
    }
    return OK;
}

// devs: the device table.
int cmd_devs(int argc, char **) {
    if (argc > 1) {
        dwrite(STDERR, "Usage: devs\n");
        return SYSERR;
    }
    oprint("Num Device     mdev port ivec ovec   ioblk   refct\n");
    oprint("--- ---------  ---- ---- ---- ---- --------- -----\n");
    for (int i = 0; i < NDEVS; i++) {
        const devent &d = devtable[i];
        // Splits the control block's address into the segment and offset shown in the ioblk
        // column.
        pc::farptr io = pc::far(d.ioblk);
        oprint("%2d. %-9s  %4d %04x %04x %04x %04x:%04x %5d\n", i, d.name, d.mdev, d.port, d.ivec,
               d.ovec, io.seg, io.off, d.refct);
    }
    return OK;
}

// close device-number.
int cmd_close(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: close device-number\n");
        return SYSERR;
    }
    int dev = toint(argv[1]);
    // The first-character test rejects words such as "-3" or "x" whatever toint makes of them.
    // Device 0 is refused, so the accepted range is 1 to NDEVS - 1.
    if (argv[1][0] < '0' || argv[1][0] > '9' || dev < 1 || dev >= NDEVS) {
        dprint(STDERR, "close: bad device number %s\n", argv[1]);
        return SYSERR;
    }
    return close(dev);
}

// Yields the interval, or SYSERR after a usage message. A missing argument or a value below 1
// gives 2, so "0" becomes 2 while "5" stays 5.
int statusinterval(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "Usage: status [interval]\n");
        return SYSERR;
    }
    int interval = argc == 2 ? toint(argv[1]) : 2;
    return interval < 1 ? 2 : interval;
}

// Returns a pointer to the last eight characters of the date string, inside the caller's buf, so
// it is valid only while buf is. The buffer must hold the whole string, not just the tail.
const char *timeofday(char *buf) {
    std::uint32_t now;
    gettime(&now);
    datestring(buf, now);
    return buf + kstrlen(buf) - 8;
}

}  // namespace vemo
