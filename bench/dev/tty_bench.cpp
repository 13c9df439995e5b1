// tty_bench.cpp - writing 1 MiB through write() to a window and to the
// console, headless.
//
// The console's bytes go through *TTYO* and the teletype into the headless
// output (kept in memory here, as the tests keep it, so that the figure is
// the system's and not the terminal's); a window's bytes go through its
// *LWOn*, which draws each one inside the rectangle and scrolls it.  Text is
// lines of 79 letters and a newline, so both scroll all the time.  The
// kernel is booted as the unit tests boot it (virtual time: no tick lands in
// the copy).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "dev/tty.h"
#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernelboot.h"

namespace v = vemo;

namespace {

constexpr int MIB = 1 << 20;
constexpr int CHUNK = 4000;

int g_dev = 0;
long g_sent = 0;

void boot() { vemotest::boot_kernel(); }

int writer() {
    static char buf[CHUNK];
    for (int i = 0; i < CHUNK; i++)
        buf[i] = (i % 80 == 79) ? '\n' : static_cast<char>('a' + i % 26);
    for (long left = MIB; left > 0; left -= CHUNK) {
        int n = left < CHUNK ? static_cast<int>(left) : CHUNK;
        if (v::write(g_dev, buf, n) != n)
            break;
        g_sent += n;
    }
    return v::OK;
}

void run(benchmark::State &state, int dev) {
    for (auto _ : state) {
        g_dev = dev;
        g_sent = 0;
        int w = v::create(writer, 16384, 20, "writer", 0);
        v::resume(w);   // returns once the writer has ended and the output drained
        pc::take_output();
        if (g_sent != MIB) {
            state.SkipWithError("short write");
            return;
        }
    }
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(MIB), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ConsoleWrite1MiB(benchmark::State &state) {
    boot();
    run(state, 0);
}

void BM_WindowWrite1MiB(benchmark::State &state) {
    boot();
    int d = v::open(v::CONSOLE, "#0,0:79,24", reinterpret_cast<v::devarg>("wht/blu"));
    if (d == v::SYSERR) {
        state.SkipWithError("no window");
        return;
    }
    run(state, d);
    v::close(d);
}

}  // namespace

BENCHMARK(BM_ConsoleWrite1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowWrite1MiB)->Unit(benchmark::kMillisecond);
