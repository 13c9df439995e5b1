// stop_vemocore.cpp - the compact system's three stops: the orderly halt
// (xdone), the fatal stop (panic) and the processor trap.


#include "kbuild.h"
#include "kernel/coredump.h"
#include "kernel/io.h"
#include "kernel/kprint.h"

namespace vemo {

// xdone: orderly halt.  The devices are shut down and the vectors given
// back; then the null process is put first on the ready list and run at
// once, which ends the program.  Returns only when the caller is the null
// process, or when a halt is already under way.
int xdone() {
    if (!haltclaim())
        return OK;
    sleep(1);
    disable();
    schedlock();
    uninitdevices();
    kprint("\n\n-- system halt, ");
    kprint("returning to DOS . . .\n\n");
    kprint("Processes still active on termination\n");
    restorevectors();
    memrelease();
    sysrunning = 0;
    haltrelease();
    nullnext();
    schedunlock(1);
    resched();
    return OK;
}

// panic: fatal stop with a message: the full process dump (with its
// pause), the message, then the orderly halt.
int panic(const char *msg) {
    ps_t ps = disable();
    int pid = getpid();
    static coresnap s;
    coresnapshot(s);
    corepaused(s);
    kprint("\n\n-- panic stop (pid=%d) --\n%s\n\n", pid, msg);
    restore(ps);
    xdone();
    return SYSERR;
}

// trap: processor exceptions.  Reports the interrupted context and the
// words on its stack, and ends the program at once.
void trap(int type) {
    procent &p = proctable[currentpid];
    kprint("\n-- panic stop -- \n");
    kprint("panic: trap type %d (%s) \n", type, trapname(type));
    kprint("process pid=%d name=%s \n", currentpid, p.name);

    pc::regs16 r;
    std::uint16_t words[6];
    trapcontext(r, words);
    kprint("state: ax=%04x bx=%04x cx=%04x dx=%04x", r.ax, r.bx, r.cx, r.dx);
    kprint(" si=%04x di=%04x bp=%04x ds=%04x es=%04x\n", r.si, r.di, r.bp, r.ds, r.es);
    kprint("       flags=%04x              ", r.fl);
    kprint("cs:ip=%04x:%04x         ss:sp=%P \n\n", r.cs, r.ip, farword({r.ss, r.sp}));
    kprint("stack dump:   Far addr    Value\n");
    for (int i = 0; i < 6; i++)
        kprint("              %P -> %04x \n",
               farword({r.ss, static_cast<std::uint16_t>(r.sp + 2 * i)}), words[i]);
    kprint("\nK2T terminated with %d processes active \n", liveprocs);
    restorevectors();
    pc::dos_exit(0);
}

}  // namespace vemo
