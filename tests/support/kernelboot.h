// kernelboot.h - a running kernel inside a test, benchmark or fuzz program.
//
// The platform starts once per program, in virtual time, with the teletype
// output kept for the program to read.  Each boot_kernel builds every table
// afresh; the caller's own thread is then the null process.
#pragma once

#include <cstdlib>

#include "kernel/io.h"
#include "kernel/kernel.h"

namespace vemotest {

inline void boot_platform() {
    static bool started = false;
    if (started)
        return;
    started = true;
    pc::options o;
    o.capture = true;
    o.headless = true;
    o.clock = pc::clockmode::virt;
    pc::start(o);
}

// boot_kernel: initialize, mark the system running and start a keeper that
// never ends (as the butler does in the running system, it keeps the count
// of live processes above zero).  Results: the keeper's pid.
inline int boot_kernel() {
    static bool booted = false;
    boot_platform();
    vemo::ps_t ps = vemo::disable();
    if (booted) {
        // Give back what the last boot took before building anew.
        vemo::restorevectors();
        vemo::memrelease();
    }
    booted = true;
    if (vemo::initialize() != vemo::OK)
        std::abort();
    vemo::restore(ps);
    vemo::sysrunning = 1;
    int keeper = vemo::create(+[] {
        for (;;)
            vemo::receive();
        return vemo::OK;
    }, 1024, 1, "keeper", 0);
    vemo::resume(keeper);
    return keeper;
}

}  // namespace vemotest
