// netboot.h - a running network over the in-memory wire, for the unit
// tests, the fuzz targets and the benchmarks.
//
// boot_network starts the platform (virtual time), puts the in-memory back
// end behind the packet driver, boots a kernel and runs netstart with the
// address 10.77.0.2/24 and gateway 10.77.0.1, and no name server.  settle lets every process
// that outranks the caller run until all of them wait.
#pragma once

#include "kernelboot.h"
#include "net/netstart.h"
#include "net/udp.h"
#include "platform/net/memwire.h"

namespace vemotest {

inline void settle(int rounds = 20) {
    for (int i = 0; i < rounds; i++) {
        vemo::enable();
        vemo::intmask m;
        vemo::resched();
    }
}

// Results: true when netstart finished.
inline bool boot_network() {
    boot_platform();
    pc::set_setting("ip address", "10.77.0.2");
    pc::set_setting("ip mask", "255.255.255.0");
    pc::set_setting("default gateway", "10.77.0.1");
    pc::set_setting("name server", "none");   // names come back as addresses at once
    pc::memwire::install();
    vemo::udpautoport = vemo::UDP_FIRSTAUTO;   // as at load: tests in one program share it
    boot_kernel();
    int user = vemo::create(+[] { return vemo::OK; }, 1024, 20, "user", 0);
    int ns = vemo::create(vemo::netstart, vemo::NETSTK, vemo::NETPRIO, "netstart", 1, user);
    vemo::resume(ns);
    for (int i = 0; i < 50 && vemo::proctable[ns].state != vemo::PR_FREE; i++)
        settle();
    pc::take_output();
    pc::memwire::clear();
    return vemo::proctable[ns].state == vemo::PR_FREE;
}

}  // namespace vemotest
