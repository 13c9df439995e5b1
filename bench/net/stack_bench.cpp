// stack_bench.cpp - the network stack over the in-memory wire, in virtual
// time: frames per second through the receive path to the ip process's
// doorstep, a whole echo request to reply through every layer, and UDP
// datagrams per second through one slot.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "dev/print.h"
#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernel/kprint.h"
#include "kernel/kqueue.h"
#include "kernel/ports.h"
#include "kernel/sleep.h"
#include "net/arp.h"
#include "net/dns.h"
#include "net/ether.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net/net_local.h"
#include "net/netif.h"
#include "net/netstart.h"
#include "net/route.h"
#include "net/udp.h"
#include "netboot.h"
#include "platform/net/memwire.h"

namespace {

using bytes = std::vector<std::uint8_t>;
const std::uint8_t OURMAC[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const std::uint8_t PEERMAC[6] = {0x02, 0, 0, 0, 0, 1};
const vemo::ipaddr OURIP = vemo::mkipaddr(10, 77, 0, 2), PEERIP = vemo::mkipaddr(10, 77, 0, 1);

void settle() { vemotest::settle(4); }

void boot() {
    static bool done = vemotest::boot_network();
    (void)done;
}

bytes frame(std::uint8_t proto, const bytes &payload) {
    bytes f(34);
    std::memcpy(&f[0], OURMAC, 6);
    std::memcpy(&f[6], PEERMAC, 6);
    f[12] = 0x08;
    f[14] = 0x45;
    std::uint16_t total = static_cast<std::uint16_t>(20 + payload.size());
    f[16] = static_cast<std::uint8_t>(total >> 8);
    f[17] = static_cast<std::uint8_t>(total);
    f[22] = 64;
    f[23] = proto;
    std::memcpy(&f[26], PEERIP.b, 4);
    std::memcpy(&f[30], OURIP.b, 4);
    std::uint16_t s = vemo::cksum(&f[14], 20);
    std::memcpy(&f[24], &s, 2);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

bytes udp(std::uint16_t dport, std::size_t n) {
    bytes u(8 + n, 0x55);
    u[0] = 0x30;
    u[1] = 0x39;
    u[2] = static_cast<std::uint8_t>(dport >> 8);
    u[3] = static_cast<std::uint8_t>(dport);
    u[4] = static_cast<std::uint8_t>((8 + n) >> 8);
    u[5] = static_cast<std::uint8_t>(8 + n);
    u[6] = u[7] = 0;
    return u;
}

// The peer knows the system's address and answers nothing.
void learnpeer() {
    bytes a(42, 0);
    std::memset(&a[0], 0xff, 6);
    std::memcpy(&a[6], PEERMAC, 6);
    a[12] = 0x08;
    a[13] = 0x06;
    a[15] = 1;
    a[16] = 0x08;
    a[18] = 6;
    a[19] = 4;
    a[21] = 1;
    std::memcpy(&a[22], PEERMAC, 6);
    std::memcpy(&a[28], PEERIP.b, 4);
    std::memcpy(&a[38], OURIP.b, 4);
    pc::memwire::inject(a);
    settle();
    pc::memwire::clear();
}

// One frame from the wire to the ip process's queue: the ring, the receive
// interrupt, the two-step up-call, ifinput and ipinput.  The ip process is
// kept from running; the benchmark empties the queue itself.
void BM_ReceiveToIpQueue(benchmark::State &state) {
    boot();
    bytes f = frame(vemo::IPT_UDP, udp(9, 18));   // a minimum frame
    int q = vemo::iftab[vemo::IF_ETHER].if_ipq;
    int lock = vemo::schedlock();
    for (auto _ : state) {
        pc::memwire::inject(f);
        vemo::restore(vemo::disable() | pc::PSW_IF);   // serve the interrupt
        if (vemo::kqlength(q) != 1) {
            // The frame was dropped (or others are left): the figure would time nothing.
            state.SkipWithError("a frame did not reach the ip queue");
            break;
        }
        vemo::freebuf(vemo::msgpk(vemo::kqdequeue(q)));
    }
    vemo::schedunlock(lock);
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveToIpQueue);

// An echo request in, its reply out: every layer and process of both paths.
void BM_EchoThroughTheStack(benchmark::State &state) {
    boot();
    learnpeer();
    bytes ic(8 + 56);
    ic[0] = 8;
    for (std::size_t i = 8; i < ic.size(); i++)
        ic[i] = static_cast<std::uint8_t>(i);
    std::uint16_t s = vemo::cksum(ic.data(), static_cast<int>(ic.size()));
    std::memcpy(&ic[2], &s, 2);
    bytes f = frame(vemo::IPT_ICMP, ic);
    pc::memwire::frame out;
    benchmark::IterationCount replies = 0;
    for (auto _ : state) {
        pc::memwire::inject(f);
        settle();
        while (pc::memwire::take(out))
            replies++;
    }
    if (replies != state.iterations())
        state.SkipWithError("an echo request went unanswered");
    state.counters["echoes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EchoThroughTheStack);

// Datagrams of 512 bytes from the wire read through one slot in data mode.
void BM_UdpSlotReceive(benchmark::State &state) {
    boot();
    int slot = vemo::open(vemo::UDPMASTER, nullptr, 6000);
    vemo::control(slot, vemo::UC_SETMODE, 0);
    bytes f = frame(vemo::IPT_UDP, udp(6000, 512));
    char buf[600];
    benchmark::IterationCount got = 0;
    for (auto _ : state) {
        pc::memwire::inject(f);
        settle();
        if (vemo::read(slot, buf, sizeof buf) == 512)
            got++;
    }
    vemo::close(slot);
    if (got != state.iterations())
        state.SkipWithError("a datagram was lost");
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UdpSlotReceive);

// Datagrams of 512 bytes written through one slot to the wire.
void BM_UdpSlotSend(benchmark::State &state) {
    boot();
    learnpeer();
    int slot = vemo::open(vemo::UDPMASTER, "10.77.0.1:9", 0);
    vemo::control(slot, vemo::UC_SETMODE, vemo::UM_CKSUM);
    char buf[512] = {};
    pc::memwire::frame out;
    benchmark::IterationCount sent = 0;
    for (auto _ : state) {
        vemo::write(slot, buf, sizeof buf);
        settle();
        while (pc::memwire::take(out))
            sent++;
    }
    vemo::close(slot);
    if (sent != state.iterations())
        state.SkipWithError("a datagram did not leave");
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UdpSlotSend);

}  // namespace

// The program's main is tap_bench.cpp's.
