// The agent's own cost per request, without the network: a GetRequest of
// sysDescr.0, a GetRequest of five counters, and a GetNext of an ifTable
// cell, each parsed, dispatched and built as snmpd does it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kernelboot.h"
#include "net/netif.h"
#include "snmp/mib.h"

namespace {

// Encodes one request up front, so that building it stays outside the timed loop. The arcs in oids
// start below mib-2 (1.3.6.1.2.1): {1, 1, 0} is sysDescr.0.
std::vector<std::uint8_t> request(std::uint8_t pdu, const std::vector<std::vector<std::uint16_t>> &oids) {
    vemo::snmpreq req{};
    for (const auto &o : oids) {
        vemo::snmpbind *b = vemo::snmpnewbind();
        // len doubles as the write index, so {1, 1, 0} ends with len 3.
        for (auto s : o)
            b->oid.id[b->oid.len++] = s;
        vemo::snmpappend(&req, b);
    }
    req.reqidlen = 2;
    req.reqid[0] = 0x12;
    req.reqid[1] = 0x34;
    std::uint8_t out[vemo::SNMPMAXMSG];
    int n = vemo::snmpbuild(&req, out, pdu);
    // The bindings must outlive snmpbuild, which encodes from them; afterwards out holds the whole
    // message.
    vemo::snmpfree(req.bindhead);
    return std::vector<std::uint8_t>(out, out + n);
}

// The library may call a benchmark function several times while it settles the iteration count, so
// the flag keeps the kernel from being booted again.
void setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    vemotest::boot_kernel();
    vemo::nifs = 2;
    vemo::iftab[1].if_descr = "PKTDRV";
    vemo::mibinit();
}

void run(benchmark::State &state, const std::vector<std::uint8_t> &m) {
    std::uint8_t out[vemo::SNMPMAXMSG];
    for (auto _ : state) {
        int n = vemo::snmpanswer(m.data(), static_cast<int>(m.size()), out, sizeof out);
        benchmark::DoNotOptimize(n);
        if (n <= 0)
            state.SkipWithError("no answer");
    }
    // One item is one request, however many bindings it carries.
    state.SetItemsProcessed(state.iterations());
}

void BM_GetSysDescr(benchmark::State &state) {
    setup();
    run(state, request(vemo::PDU_GET, {{1, 1, 0}}));
}
BENCHMARK(BM_GetSysDescr);

void BM_GetFiveCounters(benchmark::State &state) {
    setup();
    run(state, request(vemo::PDU_GET, {{4, 3, 0}, {4, 9, 0}, {5, 1, 0}, {7, 1, 0}, {7, 4, 0}}));
}
BENCHMARK(BM_GetFiveCounters);

void BM_GetNextIfCell(benchmark::State &state) {
    setup();
    // Column 10 of ifEntry (ifInOctets), index 1.
    run(state, request(vemo::PDU_GETNEXT, {{2, 2, 1, 10, 1}}));
}
BENCHMARK(BM_GetNextIfCell);

}  // namespace

BENCHMARK_MAIN();
