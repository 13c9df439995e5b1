// coredump.cpp - the compact system's diagnostic dumps (coredump.h): its
// state names, the process listing in its register and stack-limit forms,
// the monitor's dump with its pause and the queue checks, and the memory
// dump.  The butler, panic and the end of the program entry use them where
// the program's rules ask for them (conf::COREDUMPS, conf::PANIC_DUMPS,
// conf::HALT_LISTS_PROCS); the compact ps and memstat print them on
// standard output.

#include <cstring>

#include "kbuild.h"
#include "kernel/coredump.h"
#include "kernel/kprint.h"
#include "kernel/plugs.h"

namespace vemo {

namespace {

template <fmtarg... A> void say(vprintfn out, fmtstring<A...> fmt, const A &...args) {
    out(fmt.get(), fmtpack(fmt, args...));
}

std::uint32_t linear(pc::farptr f) { return std::uint32_t(f.seg) * 16 + f.off; }

}  // namespace

const char *corename(int state) {
    static const char *const names[] = {"curr", "free", "rdy", "rcvn", "slp", "susp", "wait", "tout"};
    return (state >= 1 && state <= 8) ? names[state - 1] : "???";
}

void coresnapshot(coresnap &s) {
    intmask m;
    dumpsnapshot(s.procs);
    for (int i = 0; i < NPROC; i++)
        s.extra[i] = {proctable[i].cputime, stackfar(i), proctable[i].stacklen};
    std::memcpy(s.queues, queuetable.data(), sizeof s.queues);
}

void corepaused(const coresnap &s) {
    corelisting(kvprint, s, true);
    kprint("Press any key to continue . . .");
    if (kgetc(0) == 3)
        return;
    kprint("\n");
    queuechecks(kvprint, s.procs, corename, s.queues, CORESEMNAME);
}

void corelisting(vprintfn out, const coresnap &s, bool full) {
    say(out, " id stat prio name       time    ");
    if (full)
        say(out, "ss:sp  size   stklim   ds   di   si flag   bp\n");
    else
        say(out, "stack limit    stack pointer     stack base\n");
    for (int i = 0; i < NPROC; i++) {
        const dumpproc &p = s.procs[i];
        const coreproc &x = s.extra[i];
        if (p.state == PR_FREE)
            continue;
        say(out, "%3d %-4s %04x %s %5ld ", i, corename(p.state),
            static_cast<std::uint16_t>(p.priority), p.name, x.cputime);
        if (!full) {
            std::uint32_t limit = linear(x.stackbase);
            say(out, "      %05lx          %05lx             %05lx\n", limit, linear(p.savedsp),
                limit + x.stacklen);
            continue;
        }
        say(out, "%P %04x %P", farword(p.savedsp), x.stacklen, farword(x.stackbase));
        if (p.state != PR_CURRENT) {
            // The switch saves the data segment below the four words.
            say(out, " %04x", pc::DATASEG);
            for (int w = 0; w < 4; w++)
                say(out, " %04x", p.words[w]);
        }
        say(out, "\n");
    }
}

void memdump(vprintfn out) {
    // The listing is taken masked and printed afterwards; it shows the first
    // MAXHOLES holes, the sums cover them all.
    constexpr int MAXHOLES = 512;
    struct hole {
        std::uint16_t para, size;
    };
    static hole holes[MAXHOLES];
    int n = 0;
    std::uint32_t sum = 0;
    std::uint16_t freep;
    {
        intmask m;
        for (std::uint16_t p = freefirst; p != 0; p = fblk(p)->fnext) {
            if (n < MAXHOLES)
                holes[n++] = {p, fblk(p)->fsize};
            sum += fblk(p)->fsize;
        }
        freep = freeparas;
    }
    for (int i = 0; i < n; i++) {
        std::uint16_t para = holes[i].para, size = holes[i].size;
        say(out, "Hole %3u at block %6u (%P=0x%05lx), ", static_cast<unsigned>(i + 1), para,
            farword({para, 0}), std::uint32_t(para) * 16);
        say(out, "large %5u blocks (%lu bytes) \n", size, std::uint32_t(size) * 16);
    }
    say(out, "---------------------------------------------------------\n");
    if (sum != freep)
        say(out, "\n ** inconsistent memory allocation **\n");
    say(out, "total memory available:%lu\n", sum * 16);
}

void coredump() {
    static coresnap s;
    coresnapshot(s);
    corepaused(s);
}

}  // namespace vemo
