// The rpc layer's own cost per call, without a network: one call built,
// checked by a listener, answered and the answer checked; and a format run
// both ways.  Put next to bench/rpc/null_calls.py, it shows how much of a
// call's time is this layer's.
#include <benchmark/benchmark.h>

#include "kernelboot.h"
#include "rpc/rpc.h"

namespace v = vemo;

namespace {

// Times three slices of the rpc layer in memory: the header exchange of one call, a format encoded
// and decoded again, and a single integer store. The benchmark library may enter a function
// several times while it settles the iteration count, so the fixture is a function-local static
// and boots the kernel on the first entry only.
struct fixture {
    fixture() { vemotest::boot_kernel(); }
};

void BM_CallHeaderRoundTrip(benchmark::State &state) {
    static fixture f;
    static char xbuf[v::RPC_XBUFSIZE];
    static std::uint8_t req[v::RPC_MAXMSG], rep[v::RPC_MAXMSG];
    v::rpcblk client, listener;
    client.xbuf = listener.xbuf = xbuf;
    client.xbufsize = listener.xbufsize = v::RPC_XBUFSIZE;
    client.prog = listener.prog = 77;
    client.vers = listener.vers = listener.minvers = 1;
    for (auto _ : state) {
        // A new call each pass; the reply is checked below against this same block.
        client.xid++;
        int n = v::rpcmakreq(&client, req, "vemo");
        std::uint16_t hdr;
        if (v::rpccheckcall(&listener, req, static_cast<std::uint16_t>(n), &hdr) !=
            v::callverdict::accept)
            state.SkipWithError("call refused");
        // The listener block is the only link between the call and its reply, so rpccheckcall must
        // have run on it first.
        int m = v::rpcmakreply(&listener, v::RPCS_OK, rep);
        if (v::rpccheckreply(&client, rep, static_cast<std::uint16_t>(m), &hdr) != v::OK)
            state.SkipWithError("reply refused");
        benchmark::DoNotOptimize(hdr);
    }
}
BENCHMARK(BM_CallHeaderRoundTrip);

void BM_FormatBothWays(benchmark::State &state) {
    static fixture f;
    static char xbuf[v::RPC_XBUFSIZE];
    v::xdrstate st;
    st.xbuf = xbuf;
    st.xbufsize = v::RPC_XBUFSIZE;
    const char blob[5] = {1, 2, 3, 4, 5};
    std::int32_t i;
    char s[32], o[8];
    std::uint16_t olen;
    for (auto _ : state) {
        // Without this rewind each pass would encode behind the last one.
        st.argxix = st.argxlen = 0;
        if (v::rpcformat(&st, v::XDR_ENCODE, "%I %S %V", 41, "hello, world", 0, blob, 5) != v::OK)
            state.SkipWithError("encode failed");
        // Decoding reads the encoder's bytes in place, so the length is taken after encoding.
        st.respdata = reinterpret_cast<const std::uint8_t *>(xbuf);
        st.respxix = 0;
        st.respxlen = st.argxlen;
        // Passed by address as the room for %V, so it is set afresh each pass; the blob needs 5 of
        // the 8 bytes.
        olen = sizeof o;
        if (v::rpcformat(&st, v::XDR_DECODE, "%I %S %V", &i, s, sizeof s, o, &olen) != v::OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_FormatBothWays);

void BM_XdrSetInt(benchmark::State &state) {
    static fixture f;
    static char xbuf[v::RPC_XBUFSIZE];
    v::xdrstate st;
    st.xbuf = xbuf;
    st.xbufsize = v::RPC_XBUFSIZE;
    for (auto _ : state) {
        st.argxix = 0;
        v::xdrset(&st, v::INT, 41);
    }
}
BENCHMARK(BM_XdrSetInt);

}  // namespace

BENCHMARK_MAIN();
