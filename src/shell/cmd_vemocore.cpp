// cmd_vemocore.cpp - the compact system's own commands: ps and memstat
// (the monitor's dumps on standard output), status and conf without the
// network, and clear on a console that cannot clear.

#include <cstring>

#include "commands.h"
#include "dev/file.h"
#include "dev/print.h"
#include "dev/tty.h"
#include "kernel/coredump.h"

namespace vemo {

namespace {

int tostdout(const char *fmt, const fmtargs &a) { return dvprint(STDOUT, fmt, a); }

}  // namespace

// ps [-m]: the monitor's process listing: the register form and the queue
// checks, or with any second word the stack-limit form.  The listing is
// taken masked, as the monitor takes it; unlike the monitor it does not
// wait for a key between listing and checks.
int cmd_coreps(int argc, char **) {
    if (argc > 2) {
        dwrite(STDERR, "Usage: ps [-m]\n");
        return SYSERR;
    }
    static coresnap s;
    coresnapshot(s);
    bool full = argc == 1;
    corelisting(tostdout, s, full);
    if (full)
        queuechecks(tostdout, s.procs, corename, s.queues, CORESEMNAME);
    return OK;
}

// memstat: every free hole and the free total.
int cmd_corememstat(int argc, char **) {
    if (argc > 1) {
        dwrite(STDERR, "Usage: memstat\n");
        return SYSERR;
    }
    memdump(tostdout);
    return OK;
}

// status [interval]: never returns; every interval ticks (default 2) one
// line with the live processes, the free memory, the command's pid and the
// time of day.
int cmd_corestatus(int argc, char **argv) {
    int interval = statusinterval(argc, argv);
    if (interval == SYSERR)
        return SYSERR;
    char date[32], line[80];
    for (;;) {
        sprint(line, "            %3d Procs  %6D [%2d] %s", static_cast<int>(liveprocs), memcheck(),
               static_cast<int>(getpid()), timeofday(date));
        oprint(" %s\n", line);
        sleepticks(interval);
    }
}

// conf: the version and the table sizes.
int cmd_coreconf(int, char **) {
    char buf[80];
    dwrite(STDOUT, "Identification\n");
    sprint(buf, "    Vemo version:     %s\n", conf::VERSION);
    dwrite(STDOUT, buf);
    dwrite(STDOUT, "\nTable sizes\n");
    sprint(buf, "    Number of processes:   %d\n", NPROC);
    dwrite(STDOUT, buf);
    sprint(buf, "    Number of semaphores:  %d\n", NSEM);
    dwrite(STDOUT, buf);
    sprint(buf, "    Number of devices:     %d\n", NDEVS);
    dwrite(STDOUT, buf);
    return OK;
}

// clear [window]: the console takes no clear here; the command asks for
// it all the same and returns OK, leaving the screen as it is.
int cmd_coreclear(int argc, char **argv) {
    int dev = targetwindow(argc, argv, "clear");
    if (dev == SYSERR)
        return SYSERR;
    control(dev, TTYC_CLEAR);
    return OK;
}

}  // namespace vemo
