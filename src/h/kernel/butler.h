// butler.h - the kernel monitor process and its dumps.
#pragma once

#include "kernel/kernel.h"
#include "text/fmt.h"

namespace vemo {

// Where a dump prints: kprint for the hot-key dump, standard output for the
// butler command.
using vprintfn = int (*)(const char *fmt, const fmtargs &args);

// The state names of the three listings.
const char *psname(int state);       // ps command
const char *butlername(int state);   // butler command
const char *dumpname(int state);     // hot-key dump

struct dumpproc {
    std::uint8_t state;
    std::int16_t priority;
    char name[PNMLEN + 1];
    pc::farptr savedsp;
    std::uint16_t stacklimit;
    std::uint16_t words[4];
};

// The process listing and the queue checks, over a snapshot of the process
// table and of the queue table.  waitkey: the pause between listing and
// checks; a Ctrl-C (3) there skips the checks.
void procdump(vprintfn out, const dumpproc *procs, const char *(*names)(int),
              const qnode *queues);
// semname: the format (one %d) that names semaphore i's queue.
void queuechecks(vprintfn out, const dumpproc *procs, const char *(*names)(int),
                 const qnode *queues, const char *semname = "S%02d");

void dumpsnapshot(dumpproc *procs);   // copy the process table's listed fields

int butler();
int hotkeydump();

}  // namespace vemo
