// kernel_bench.cpp - the cost of the kernel's switch paths, against a bare
// Boost.Context round trip on the same machine.
//
// The kernel is booted as the unit tests boot it (capture, virtual time, a
// keeper process that keeps the live count above zero), so no timer tick
// lands inside a timed loop.  Each kernel benchmark runs its timed loop in a
// driver process of priority 20 against a partner of priority 30: every
// iteration is one round trip, two full kernel switches.

#include <benchmark/benchmark.h>
#include <boost/context/detail/fcontext.hpp>

#include <cstdlib>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/ports.h"
#include "kernelboot.h"
#include "platform/trace.h"

namespace v = vemo;
namespace bctx = boost::context::detail;

namespace vemo {
extern bool panicexits;
}

namespace {

constexpr int DRIVERPRIO = 20;
constexpr int PARTNERPRIO = 30;

void boot() { vemotest::boot_kernel(); }

// Run driver(state, a, b) as a kernel process until it ends, then kill the
// partner.  Called from the null process, which the driver outranks.
using driverfn = int (*)(benchmark::State *, int, int);
void run_driver(benchmark::State &state, driverfn driver, int a, int b, int partner) {
    int d = v::create(driver, 16384, DRIVERPRIO, "driver", 4, &state, a, b);
    if (d == v::SYSERR) {
        state.SkipWithError("no process for the driver");
        return;
    }
    v::resume(d);   // returns when the driver has ended
    if (partner > 0)
        v::kill(partner);
}

// ---------------------------------------------------------------------------
// The floor: two bare jumps, there and back.

void bounce(bctx::transfer_t t) {
    for (;;)
        t = bctx::jump_fcontext(t.fctx, nullptr);
}

void BM_RawContextRoundTrip(benchmark::State &state) {
    constexpr std::size_t SIZE = 64 * 1024;
    std::vector<char> stack(SIZE);
    bctx::fcontext_t ctx = bctx::make_fcontext(stack.data() + SIZE, SIZE, bounce);
    for (auto _ : state) {
        bctx::transfer_t t = bctx::jump_fcontext(ctx, nullptr);
        ctx = t.fctx;
    }
}
BENCHMARK(BM_RawContextRoundTrip);

// ---------------------------------------------------------------------------
// resume of a higher-priority process that suspends itself again.

int self_suspender() {
    for (;;)
        v::suspend(v::getpid());
    return v::OK;
}

void BM_ResumeSuspendRoundTrip(benchmark::State &state) {
    int h = v::create(self_suspender, 4096, PARTNERPRIO, "susp", 0);
    run_driver(state, +[](benchmark::State *st, int hpid, int) {
        v::resume(hpid);   // first run: it suspends at once
        for (auto _ : *st)
            v::resume(hpid);
        return v::OK;
    }, h, 0, h);
}
BENCHMARK(BM_ResumeSuspendRoundTrip);

// ---------------------------------------------------------------------------
// Semaphores: the driver signals ping and waits on pong, the partner waits on
// ping and signals pong.

int sem_partner(int ping, int pong) {
    for (;;) {
        v::semwait(ping);
        v::semsignal(pong);
    }
    return v::OK;
}

void BM_SemaphorePingPong(benchmark::State &state) {
    int ping = v::semcreate(0), pong = v::semcreate(0);
    int e = v::create(sem_partner, 4096, PARTNERPRIO, "pong", 2, ping, pong);
    v::resume(e);
    run_driver(state, +[](benchmark::State *st, int pi, int po) {
        for (auto _ : *st) {
            v::semsignal(pi);
            v::semwait(po);
        }
        return v::OK;
    }, ping, pong, e);
    v::semdelete(ping);
    v::semdelete(pong);
}
BENCHMARK(BM_SemaphorePingPong);

// The same with N processes of a lower priority ready all along: what the
// ready list's length costs each switch.  The driver ends them before it
// ends itself (they would otherwise run instead of the null process).
constexpr int FILLERPRIO = 10;
int g_fillers[64];
int g_nfillers = 0;

int filler() {
    for (;;)
        v::resched();
    return v::OK;
}

void BM_SemaphorePingPongReady(benchmark::State &state) {
    int ping = v::semcreate(0), pong = v::semcreate(0);
    g_nfillers = static_cast<int>(state.range(0));
    int e = v::create(sem_partner, 4096, PARTNERPRIO, "pong", 2, ping, pong);
    v::resume(e);
    run_driver(state, +[](benchmark::State *st, int pi, int po) {
        // Made by the driver, which outranks them, so that none runs.
        int made = 0;
        for (; made < g_nfillers; made++) {
            int f = v::create(filler, 1024, FILLERPRIO, "filler", 0);
            if (f == v::SYSERR)
                break;
            g_fillers[made] = f;
            v::ready(f);
        }
        if (made < g_nfillers)
            st->SkipWithError("no process for a filler");
        for (auto _ : *st) {
            v::semsignal(pi);
            v::semwait(po);
        }
        for (int i = 0; i < made; i++)
            v::kill(g_fillers[i]);
        return v::OK;
    }, ping, pong, e);
    v::semdelete(ping);
    v::semdelete(pong);
}
BENCHMARK(BM_SemaphorePingPongReady)->Arg(0)->Arg(16)->Arg(58);

// ---------------------------------------------------------------------------
// Direct messages: send and receive both ways.

int echo_partner() {
    for (;;) {
        std::int32_t m = v::receive();
        v::send(static_cast<int>(m >> 16), m);
    }
    return v::OK;
}

void BM_MessagePingPong(benchmark::State &state) {
    int e = v::create(echo_partner, 4096, PARTNERPRIO, "echo", 0);
    v::resume(e);
    run_driver(state, +[](benchmark::State *st, int epid, int) {
        std::int32_t me = std::int32_t(v::getpid()) << 16;
        for (auto _ : *st) {
            v::send(epid, me);
            benchmark::DoNotOptimize(v::receive());
        }
        return v::OK;
    }, e, 0, e);
}
BENCHMARK(BM_MessagePingPong);

// ---------------------------------------------------------------------------
// Ports: psend and preceive both ways through two ports of capacity 1.

int port_partner(int in, int out) {
    for (;;)
        v::psend(out, v::preceive(in));
    return v::OK;
}

void BM_PortPingPong(benchmark::State &state) {
    int in = v::pcreate(1), out = v::pcreate(1);
    int e = v::create(port_partner, 4096, PARTNERPRIO, "pport", 2, in, out);
    v::resume(e);
    run_driver(state, +[](benchmark::State *st, int to, int from) {
        std::int32_t n = 0;
        for (auto _ : *st) {
            v::psend(to, ++n);
            benchmark::DoNotOptimize(v::preceive(from));
        }
        return v::OK;
    }, in, out, e);
    v::pdelete(in, nullptr);
    v::pdelete(out, nullptr);
}
BENCHMARK(BM_PortPingPong);

// ---------------------------------------------------------------------------
// The same round trips with the timeline recorder on (--trace): every
// switch, semaphore operation and message goes into a ring that wraps all
// the time, time-stamped as in real time.  The figures above are the cost
// with it off.

template <void (*F)(benchmark::State &)>
void Traced(benchmark::State &state) {
    pc::trace::record_start(1u << 16);
    F(state);
    pc::trace::record_stop();
    state.counters["events/iter"] = benchmark::Counter(
        static_cast<double>(pc::trace::recorded()) / static_cast<double>(state.iterations()));
}
BENCHMARK(Traced<BM_ResumeSuspendRoundTrip>);
BENCHMARK(Traced<BM_SemaphorePingPong>);
BENCHMARK(Traced<BM_MessagePingPong>);
BENCHMARK(Traced<BM_PortPingPong>);

}  // namespace

int main(int argc, char **argv) {
    boot();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
