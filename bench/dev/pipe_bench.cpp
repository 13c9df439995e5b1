// pipe_bench.cpp - copying 1 MiB through a pipe between two processes.
//
// A pipe holds one byte, so every byte is one hand-over: the writer's putc
// fills the cell and wakes the reader, the reader's getc empties it and
// wakes the writer, two process switches per byte.  The kernel is booted as
// the unit tests boot it (virtual time, so no tick lands in the copy).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernelboot.h"

namespace v = vemo;

namespace {

constexpr int MIB = 1 << 20;
constexpr int CHUNK = 4096;

int g_pipe = -1;
long g_got = 0;

void boot() { vemotest::boot_kernel(); }

int writer() {
    char buf[CHUNK];
    std::memset(buf, 'x', sizeof buf);   // no newline: every read fills its count
    for (int sent = 0; sent < MIB; sent += CHUNK)
        if (v::write(g_pipe, buf, CHUNK) != CHUNK)
            break;
    v::close(g_pipe);
    return v::OK;
}

int reader() {
    char buf[CHUNK];
    for (int n; (n = v::read(g_pipe, buf, CHUNK)) > 0;)
        g_got += n;
    v::close(g_pipe);
    return v::OK;
}

void BM_PipeCopy1MiB(benchmark::State &state) {
    boot();
    for (auto _ : state) {
        g_got = 0;
        g_pipe = v::open(v::getdev("pipe"), "pipe", reinterpret_cast<v::devarg>("w"));
        if (g_pipe == v::SYSERR) {
            state.SkipWithError("no pipe");
            return;
        }
        int r = v::create(reader, 16384, 20, "reader", 0);
        int w = v::create(writer, 16384, 20, "writer", 0);
        v::resume(r);   // waits for the first byte
        v::resume(w);   // returns once both have ended
        if (g_got != MIB) {
            state.SkipWithError("bytes lost");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * MIB);
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * MIB,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PipeCopy1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
