// tcp_local.h - what the TCP files share and nobody else needs.
#pragma once

#include "devices.h"
#include "kernel/kqueue.h"
#include "kernel/ports.h"
#include "net/ip.h"
#include "net/tcp.h"
#include "text/kstring.h"

namespace vemo {

// tcpsetstate: t moves to state s; every change is seen by the timeline.
inline void tcpsetstate(tcb &t, std::int16_t s) {
    if (pc::trace::on && t.tc_state != s) [[unlikely]]
        pc::trace::tcpstate(t.tc_dvnum - TCPSLOT0, tcpstatenames[t.tc_state], tcpstatenames[s]);
    t.tc_state = s;
}

// A segment's TCP header (after a 20-byte IP header, as iplocal leaves it).
inline tcphdr *pktcp(pkbuf *pkb) { return reinterpret_cast<tcphdr *>(ippayload(pkb)); }

// A buffer travels through a port as its 32-bit linear address.
inline std::int32_t pk2msg(pkbuf *pkb) { return static_cast<std::int32_t>(pc::linear(pkb)); }
inline pkbuf *msg2pk(std::int32_t m) {
    auto u = static_cast<std::uint32_t>(m);
    auto *base = static_cast<char *>(pc::para_to_ptr(static_cast<std::uint16_t>(u >> 4)));
    return base ? reinterpret_cast<pkbuf *>(base + (u & 15)) : nullptr;
}

// Header byte order, each way.
inline void tcpnet2h(tcphdr *t) {
    t->tcp_sport = bswap16(t->tcp_sport);
    t->tcp_dport = bswap16(t->tcp_dport);
    t->tcp_seq = bswap32(t->tcp_seq);
    t->tcp_ack = bswap32(t->tcp_ack);
    t->tcp_window = bswap16(t->tcp_window);
    t->tcp_urgptr = bswap16(t->tcp_urgptr);
}
inline void tcph2net(tcphdr *t) { tcpnet2h(t); }

// The bytes of sequence space a segment takes: data, SYN and FIN.
inline int seglen(const tcphdr *t, int datalen) {
    return datalen + ((t->tcp_code & TCPF_SYN) ? 1 : 0) + ((t->tcp_code & TCPF_FIN) ? 1 : 0);
}

// Segment answers (tcp_out.cpp): a reset for a segment no connection takes,
// an acknowledgement for one a connection does not accept.  The segment's
// header is in host order; datalen is its data length.
int tcpreset(pkbuf *pkb, int datalen);
int tcpackit(tcb *ptcb, pkbuf *pkb, int datalen);
int tcpchallenge(tcb *ptcb);                // an acknowledgement for a doubtful RST or SYN
int tcpabort(tcb *ptcb);                    // a reset of the connection's own
// The loss repairs tcpackin asks for (tcp_out.cpp): the first unacknowledged
// segment sent again at once, the retransmission timer restarted.
int tcpfastrexmt(tcb *ptcb);

// The sequence space still to go: unsent data, SYN and FIN (tcp_out.cpp).
int tcptosend(const tcb *t);

// Receive-side urgent data (tcp_in.cpp) for the reader (tcpdev.cpp).
bool urgpending(tcb *ptcb);

}  // namespace vemo
