// cmd_proc.cpp - the process commands: ps, kill, pmem, sleep, exit, dos,
// and the butler's listing as a command.

#include <cstring>

#include "dev/print.h"
#include "kernel/butler.h"
#include "shell/shell.h"

namespace vemo {

namespace {

// The state names ps prints; any other number prints as 0's name.
const char *psstate(int state) {
    static const char *const names[] = {"???",       "current",   "free",    "ready",    "receiving",
                                        "sleeping ", "suspended", "waiting", "recvtime"};
    return names[(state >= 0 && state <= 8) ? state : 0];
}

}  // namespace

// ps [name]: the process table.
int cmd_ps(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "Usage: ps [name]\n");
        return SYSERR;
    }
    struct row {
        std::uint8_t state;
        std::int16_t priority;
        char name[PNMLEN + 1];
        std::uint16_t paras;
        std::uint32_t cputime;
    };
    static row rows[NPROC];
    {
        intmask m;
        for (int i = 0; i < NPROC; i++) {
            const procent &p = proctable[i];
            rows[i] = {p.state, p.priority, {}, p.ownedparas, p.cputime};
            std::memcpy(rows[i].name, p.name, sizeof rows[i].name);
        }
    }
    char want[PNMLEN + 2] = {};
    if (argc == 2) {
        std::strncpy(want, argv[1], PNMLEN);
        std::size_t n = std::strlen(want);
        want[n] = ' ';
        want[n + 1] = 0;
    }
    oprint(" id state      prio name     memory   time\n");
    for (int i = 0; i < NPROC; i++) {
        const row &r = rows[i];
        if (r.state == PR_FREE)
            continue;
        if (argc == 2 && std::strncmp(r.name, want, std::strlen(want)) != 0)
            continue;
        oprint("%3d %-9s %5d %s %5d %6D\n", i, psstate(r.state), r.priority, r.name,
               static_cast<std::uint16_t>(r.paras * 16u), r.cputime);
    }
    return OK;
}

// kill pid (builtin).
int cmd_kill(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: kill pid\n");
        return SYSERR;
    }
    int pid = toint(argv[1]);
    if (pid == getpid())
        dwrite(STDERR, "Shell killed\n");
    if (!isbadpid(pid) && proctable[pid].state != PR_FREE) {
        if (isimmortal(proctable[pid]))
            dprint(STDERR, "kill: process %d is immortal\n", pid);
        int r = kill(pid);
        if (r == SYSERR)
            dprint(STDERR, "kill: could not kill %s\n", argv[1]);
        return r;
    }
    dprint(STDERR, "kill: bad pid %d\n", pid);
    return SYSERR;
}

// pmem pid: the blocks the process owns.
int cmd_pmem(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: pmem pid\n");
        return SYSERR;
    }
    int pid = toint(argv[1]);
    if (isbadpid(pid) || proctable[pid].state == PR_FREE)
        return SYSERR;
    std::uint16_t s = proctable[pid].stackseg;
    if (s == 0) {
        dprint(STDERR, "pmem: missing stack block [%d]", pid);
        return SYSERR;
    }
    int count = 0;
    unsigned total = 0;
    std::uint16_t b = s;
    for (int guard = 0; guard < 0x10000; guard++) {
        const blkhdr *h = bhdr(b);
        unsigned bytes = h->bparas * 16u;
        oprint("%4x %6d\n", b, static_cast<std::uint16_t>(bytes));
        count++;
        total += bytes;
        std::uint16_t next = h->bnext;
        if (next == s) {
            oprint("blocks: %d total: %d\n", count, static_cast<std::uint16_t>(total));
            return OK;
        }
        if (next == 0 || !bhdr(next)) {
            dprint(STDERR, "pmem: invalid memory list [%d]", pid);
            return SYSERR;
        }
        b = next;
    }
    dprint(STDERR, "pmem: invalid memory list [%d]", pid);
    return SYSERR;
}

// sleep delay: sleep that many seconds.
int cmd_sleep(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "Usage: sleep delay\n");
        return SYSERR;
    }
    return sleep(toint(argv[1]));
}

// exit (builtin): ends the shell.
int cmd_exit(int, char **) { return SHEXIT; }

// dos (builtin): clear the screen and halt the system.
int cmd_dos(int, char **) {
    int lock = schedlock();
    pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
    schedunlock(lock);
    xdone();
    return OK;
}

// butler: the process listing and queue checks on standard output.
int cmd_butler(int argc, char **) {
    if (argc > 1) {
        dwrite(STDERR, "Usage: butler\n");
        return SYSERR;
    }
    static dumpproc procs[NPROC];
    dumpsnapshot(procs);   // read live, without masking, as the command always did
    auto out = [](const char *fmt, const fmtargs &a) { return dvprint(STDOUT, fmt, a); };
    procdump(out, procs, butlername, queuetable.data());
    oprint("Press any key to continue . . .");
    if (kgetc(0) == 3)
        return OK;
    oprint("\n");
    queuechecks(out, procs, butlername, queuetable.data());
    return OK;
}

}  // namespace vemo
