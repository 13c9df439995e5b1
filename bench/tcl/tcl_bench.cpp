// tcl_bench.cpp - two loops in an interpreter of the system, next to the
// host's own tclsh8.6 running the same loops in the same run:
//   100,000 incr of a variable;
//   10,000 puts to the null device (the system's device; /dev/null for the
//   host's tclsh, whose channel buffers the output).
// The system's interpreter runs in a process of a kernel booted in virtual
// time (no tick lands in the loop); each iteration is one run of the loop.
// The host's figures come from tclsh8.6 timing the loop itself with
// clock microseconds, so its start-up is not counted.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernelboot.h"
#include "tcl/tclsys.h"

namespace v = vemo;

namespace {

const char *INCR = "set i 0; while {$i < 100000} {incr i}";
const char *PUTS_VEMO =
    "set f [open null]; for {set i 0} {$i < 10000} {incr i} {puts $f x}; close $f";
const char *PUTS_HOST =
    "set f [open /dev/null w]; for {set i 0} {$i < 10000} {incr i} {puts $f x}; close $f";

const char *g_script;
int g_code;
bool g_done;

int runner() {
    static v::tclsession *s = v::tcl_opensession();
    std::string r;
    g_code = v::tcl_eval(s, g_script, r);
    g_done = true;
    return v::OK;
}

void in_vemo(benchmark::State &state, const char *script) {
    vemotest::boot_kernel();
    g_script = script;
    for (auto _ : state) {
        g_done = false;
        auto t0 = std::chrono::steady_clock::now();
        v::resume(v::create(runner, 8192, 20, "bench", 0));
        while (!g_done)
            pc::vticks(1);
        auto t1 = std::chrono::steady_clock::now();
        if (g_code != 0) {
            state.SkipWithError("the script failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

void on_host(benchmark::State &state, const char *script) {
    for (auto _ : state) {
        std::string cmd = "echo 'set t0 [clock microseconds]; " + std::string(script) +
                          "; puts [expr {[clock microseconds] - $t0}]' | tclsh8.6";
        FILE *p = popen(cmd.c_str(), "r");
        long us = -1;
        if (!p || std::fscanf(p, "%ld", &us) != 1 || us < 0) {
            if (p)
                pclose(p);
            state.SkipWithError("tclsh8.6 did not run");
            return;
        }
        pclose(p);
        state.SetIterationTime(static_cast<double>(us) / 1e6);
    }
}

void BM_Incr100k_Vemo(benchmark::State &s) { in_vemo(s, INCR); }
void BM_Incr100k_HostTclsh(benchmark::State &s) { on_host(s, INCR); }
void BM_PutsNull10k_Vemo(benchmark::State &s) { in_vemo(s, PUTS_VEMO); }
void BM_PutsNull10k_HostTclsh(benchmark::State &s) { on_host(s, PUTS_HOST); }

BENCHMARK(BM_Incr100k_Vemo)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Incr100k_HostTclsh)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PutsNull10k_Vemo)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PutsNull10k_HostTclsh)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
