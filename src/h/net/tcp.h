// tcp.h - TCP: the transmission control blocks, the timer queue and the
// TCP slot devices.
//
// Call chains:
//   iplocal -> tcpinput -> tcpinport -> tcpinp -> state handler
//            -> tcpackin / tcpdatain / tcpwinupd -> tcpkick -> tcpoutport
//   tcpout <- tcpoutport (events from tcpkick, tcpnudge and the timer queue)
//          -> output state handler -> tcpsend -> ipoutput
//   tcptimer -> delta list -> psend(port, event)
//   open(tcp) -> tcpmasteropen;  read/write/close/control(slot) -> tcpslot*
//
// Locking: tcpmutex guards TCB allocation and the choice of local ports;
// every other access to a TCB holds its tc_mutex.  The timer queue has its
// own mutex and never calls into a TCB: it only sends events.
#pragma once

#include <array>
#include <cstdint>

#include "kernel/io.h"
#include "kernel/kernel.h"
#include "kernel/netbuf.h"
#include "net/netif.h"

namespace vemo {

inline constexpr int NTCB = 8;

// Connection states (indexes of tcpstatenames).
inline constexpr std::int16_t TCPS_FREE = 0;
inline constexpr std::int16_t TCPS_CLOSED = 1;
inline constexpr std::int16_t TCPS_LISTEN = 2;
inline constexpr std::int16_t TCPS_SYNSENT = 3;
inline constexpr std::int16_t TCPS_SYNRCVD = 4;
inline constexpr std::int16_t TCPS_ESTABLISHED = 5;
inline constexpr std::int16_t TCPS_FINWAIT1 = 6;
inline constexpr std::int16_t TCPS_FINWAIT2 = 7;
inline constexpr std::int16_t TCPS_CLOSEWAIT = 8;
inline constexpr std::int16_t TCPS_LASTACK = 9;
inline constexpr std::int16_t TCPS_CLOSING = 10;
inline constexpr std::int16_t TCPS_TIMEWAIT = 11;
inline constexpr int TCPS_NSTATES = 12;
extern const char *const tcpstatenames[TCPS_NSTATES];

// Output states.
inline constexpr std::int16_t OS_IDLE = 0;
inline constexpr std::int16_t OS_PERSIST = 1;
inline constexpr std::int16_t OS_TRANSMIT = 2;
inline constexpr std::int16_t OS_RETRANSMIT = 3;

// Output events: a message (TCB index * 8) + event to tcpoutport.
inline constexpr int EV_SEND = 1;
inline constexpr int EV_PERSIST = 2;
inline constexpr int EV_RETRANSMIT = 3;
inline constexpr int EV_DELETE = 4;
inline constexpr int EV_PROBE = 5;   // the tail-loss probe falls due
inline constexpr std::int32_t tcpevent(int tcbnum, int ev) { return tcbnum * 8 + ev; }
// tcppost: queue an output event for tcpout unless the same one already
// waits there.  Every event goes through it (kicks, timers, deletions), so
// the port never refuses one.  Results: OK, SYSERR for a bad event or no port.
int tcppost(std::int32_t event);

// TCB types.
inline constexpr std::int16_t TT_SERVER = 1;
inline constexpr std::int16_t TT_CONN = 2;

// tc_flags.
inline constexpr std::uint16_t TF_NEEDOUT = 0x01;
inline constexpr std::uint16_t TF_FIRSTSEND = 0x02;
inline constexpr std::uint16_t TF_RDONE = 0x08;
inline constexpr std::uint16_t TF_SDONE = 0x10;
inline constexpr std::uint16_t TF_DELACK = 0x20;
inline constexpr std::uint16_t TF_BUFFER = 0x40;
inline constexpr std::uint16_t TF_PUSH = 0x80;
inline constexpr std::uint16_t TF_SNDFIN = 0x100;
// Loss recovery in progress, and how it began (not shown by netstat):
// TF_FASTREC after duplicate acknowledgements, TF_RTOREC after a time-out.
inline constexpr std::uint16_t TF_FASTREC = 0x200;
inline constexpr std::uint16_t TF_RTOREC = 0x400;
// The tail-loss probe of the data in flight has gone.
inline constexpr std::uint16_t TF_PROBED = 0x800;

// Segment control bits.
inline constexpr std::uint8_t TCPF_FIN = 0x01;
inline constexpr std::uint8_t TCPF_SYN = 0x02;
inline constexpr std::uint8_t TCPF_RST = 0x04;
inline constexpr std::uint8_t TCPF_PSH = 0x08;
inline constexpr std::uint8_t TCPF_ACK = 0x10;
inline constexpr std::uint8_t TCPF_URG = 0x20;

// Error codes for the user side; tcperrors[-code] is the text.
inline constexpr int TE_RESET = -1;
inline constexpr int TE_REFUSED = -2;
inline constexpr int TE_NOBUFS = -3;
inline constexpr int TE_TIMEDOUT = -4;
inline constexpr int TE_URGENT = -5;
inline constexpr int TE_NORMAL = -6;
extern const char *const tcperrors[7];

// Control functions of a slot, and the one of the master.
inline constexpr int TCPC_SETLQ = 1;
inline constexpr int TCPC_GETCONN = 2;
inline constexpr int TCPC_GETSTAT = 3;
inline constexpr int TCPC_SOPT = 4;
inline constexpr int TCPC_CLROPT = 5;
inline constexpr int TCPC_URGWRITE = 6;

// Constants of the protocol (times in centiseconds of tcpclock).
inline constexpr int TCPQLEN = 20;           // capacity of tcpinport
inline constexpr int TCPOUTQLEN = NTCB * 5;  // of tcpoutport: one event of each kind per TCB
inline constexpr int TCPSBS = 4096;          // send buffer (default of "tcp buffer size")
inline constexpr int TCPRBS = 4096;          // receive buffer (the same)
inline constexpr int TCP_MAXBUF = 65520;     // largest buffer: the largest block of memory
inline constexpr int TCP_MINBUF = 1024;      // smallest buffer the setting takes
inline constexpr int TCP_MINRXT = 500;       // retransmission time-out: start and floor (default)
inline constexpr int TCP_LOWRXT = 20;        // lowest floor "tcp minimum rto" takes
inline constexpr int TCP_INITRXT = 100;      // first time-out when the floor is set below it
inline constexpr int TCP_SYNRETRIES = 4;     // SYN+ACK retransmissions of a passive open
inline constexpr int TCP_FINWAIT2 = 12000;   // FIN-WAIT-2 ends after this long
inline constexpr int TCP_RWINSEGS = 3;       // segments of window offered at most (the card's buffers)
inline constexpr int TCP_DUPTHRESH = 3;
inline constexpr int TCP_PROBEMIN = 22;      // shortest wait for a tail-loss probe (two clock steps)
inline constexpr int TCP_PROBEDELACK = 20;   // added for one segment in flight (a delayed ACK)      // duplicate acknowledgements for a fast retransmit
inline constexpr int TCP_MAXRXT = 2000;      // cap of a backed-off time-out
inline constexpr int TCP_MAXRETRIES = 13;    // the retransmission that aborts instead
inline constexpr int TCP_MAXPRS = 6000;      // persist interval cap
inline constexpr int TCP_TWOMSL = 12000;     // TIME-WAIT and the close linger
inline constexpr int TCP_ACKDELAY = 100;     // delayed acknowledgement
inline constexpr int TCP_NOBUFWAIT = 10;     // output that found no buffer tries again
inline constexpr int TCP_KEEP = 12000;       // keep-alive interval (stored only)
inline constexpr int TCP_DEFMSS = 536;       // segment size over a router
inline constexpr int TCPHLEN = 20;           // header without options
inline constexpr int TCP_LQDEFAULT = 5;
inline constexpr int TCP_NURG = 16;          // urgent data records
inline constexpr int TCP_NSEGQ = 10;         // out-of-order records per TCB
inline constexpr int TCP_LASTPORT = 1023;    // highest automatically chosen local port

using tcpseq = std::uint32_t;

// seqcmp: the signed distance a - b of two sequence numbers.
inline std::int32_t seqcmp(tcpseq a, tcpseq b) { return static_cast<std::int32_t>(a - b); }

// The TCP header as it sits in a segment; tcpinp turns it to host order on
// arrival, tcpsend builds it in host order and turns it just before the
// checksum.
struct [[gnu::packed]] tcphdr {
    std::uint16_t tcp_sport;
    std::uint16_t tcp_dport;
    std::uint32_t tcp_seq;
    std::uint32_t tcp_ack;
    std::uint8_t tcp_offset;   // header length in 32-bit words, high nibble
    std::uint8_t tcp_code;     // control bits
    std::uint16_t tcp_window;
    std::uint16_t tcp_cksum;
    std::uint16_t tcp_urgptr;
    std::uint8_t tcp_data[1];  // options, then data
};
inline constexpr int tcphlen(const tcphdr *t) { return (t->tcp_offset >> 4) * 4; }

struct tcb {
    std::int16_t tc_state;
    std::int16_t tc_ostate;
    std::int16_t tc_type;
    std::int16_t tc_mutex;
    std::int16_t tc_code;
    std::uint16_t tc_flags;
    std::int16_t tc_error;
    ipaddr tc_rip;
    std::uint16_t tc_rport;
    ipaddr tc_lip;
    std::uint16_t tc_lport;
    ifent *tc_ifp;
    tcpseq tc_suna;
    tcpseq tc_snext;
    tcpseq tc_slast;
    std::uint32_t tc_swindow;
    tcpseq tc_lwseq;
    tcpseq tc_lwack;
    std::uint16_t tc_cwnd;
    std::uint16_t tc_ssthresh;
    std::uint16_t tc_smss;
    tcpseq tc_iss;
    std::int16_t tc_srt;
    std::int16_t tc_rtde;
    std::int16_t tc_persist;
    std::int16_t tc_keep;
    std::int16_t tc_rexmt;
    std::int16_t tc_rexmtcount;
    tcpseq tc_rnext;
    tcpseq tc_rupseq;
    std::int16_t tc_rudq;
    tcpseq tc_rudseq;
    std::int16_t tc_ruhq;
    tcpseq tc_sudseq;
    std::int16_t tc_sudq;
    tcpseq tc_suhseq;
    std::int16_t tc_suhq;
    std::int16_t tc_lqsize;
    std::int16_t tc_listenq;
    tcb *tc_parent;
    std::int16_t tc_ocsem;
    std::int16_t tc_dvnum;
    std::int16_t tc_ssema;
    char *tc_sndbuf;
    std::int32_t tc_sbstart;
    std::int32_t tc_sbcount;
    std::int32_t tc_sbsize;
    std::int16_t tc_rsema;
    char *tc_rcvbuf;
    std::int32_t tc_rbstart;
    std::int32_t tc_rbcount;
    std::int32_t tc_rbsize;
    std::uint16_t tc_rmss;
    tcpseq tc_cwin;
    std::int16_t tc_rsegq;
    tcpseq tc_finseq;
    tcpseq tc_pushseq;
    // Kept beside the documented fields: the sequence of the first unread
    // byte (tc_rbstart), which the reader needs to skip urgent bytes it has
    // already delivered.
    tcpseq tc_rbseq;
    // Round-trip timing of one segment at a time (Karn: never a
    // retransmitted one): the sequence timed, when it went, whether a
    // timing runs.
    tcpseq tc_rtseq;
    std::uint32_t tc_rttime;
    std::int16_t tc_rtting;
    // Duplicate acknowledgements in a row, and the sequence that ends the
    // loss recovery in progress (tc_snext when it began).
    std::int16_t tc_dupacks;
    tcpseq tc_recover;
    // The order of birth of a passive connection: the oldest half-open
    // one is recycled when a SYN finds the table full.
    std::uint32_t tc_born;
};

extern std::array<tcb, NTCB> tcptab;
extern std::int16_t tcpmutex;
extern std::int16_t tcpinport;
extern std::int16_t tcpoutport;
extern std::int16_t tcplqdefault;
extern std::int16_t tcplastport;
extern runmark tcpmark;
// The settings "tcp buffer size" (bytes, both buffers of a new connection)
// and "tcp minimum rto" (centiseconds); read at the first slot's init.
extern int tcpbufsize;
extern int tcpminrxt;
void tcpsettings();

// Management counters.
extern std::uint32_t tcpActiveOpens, tcpPassiveOpens, tcpAttemptFails, tcpEstabResets,
    tcpCurrEstab, tcpInSegs, tcpOutSegs, tcpRetransSegs;

inline int tcbnum(const tcb *t) { return static_cast<int>(t - tcptab.data()); }

// Urgent data records.
struct urgrec {
    std::int16_t ur_inuse;
    tcpseq ur_seq;
    std::uint16_t ur_len;
    char *ur_buf;   // a netpool buffer holding received urgent bytes, or 0
};

// The processes (network start-up creates them in this order and waits on
// netsem after each).
int tcptimer();
int tcpinp();
int tcpout();

// Interfaces of the protocol.
int tcpinput(pkbuf *pkb);                    // from local IP delivery
int tcpnudge(tcb *ptcb);                     // ask for output, delayed when TF_DELACK
int tcpkick(tcb *ptcb);                      // ask for output now
int tqset(int port, int limit, std::int32_t msg, std::int32_t delay);
std::int32_t tqclear(int port, std::int32_t msg);
std::int32_t tqleft(int port, std::int32_t msg);
void tcptimerinit();

tcb *tcballoc();                             // with tcpmutex taken by the caller
int tcbdealloc(tcb *ptcb);                   // with tc_mutex held
int tcpfail(tcb *ptcb, int code);
int tcpwake(int what, tcb *ptcb);
inline constexpr int READERS = 1, WRITERS = 2;
tcpseq tcpiss();
int tcpsetup(tcb *ptcb);                     // buffers, semaphores, sequence: an open's common part
std::uint16_t tcpsmss(const ipaddr &rip, ifent **ifpp, std::uint16_t *rmss);
void tcptimeclear(tcb *ptcb);
int tcpwait(tcb *ptcb);                      // start TIME-WAIT
int tcprwindow(tcb *ptcb);                   // the window to advertise
int tcpsync(tcb *ptcb);                      // cwnd, ssthresh, window edges of a new connection
int tcpurgsend(tcb *ptcb, tcpseq seq, int len);
urgrec *urgalloc();
void urgfree(urgrec *u);

// The test seam: every segment TCP builds goes through tcpsendfn, ipoutput
// unless a test puts its own capture there.
extern int (*tcpsendfn)(const ipaddr &dest, pkbuf *pkb, int datalen);

// Slot and master device entries.
int tcpmasteropen(devent *dev, const char *fspec, devarg lport);
int tcpmastercntl(devent *dev, int func, devarg arg, devarg len);
int tcpslotinit(devent *dev, int flag);
int tcpslotopen(devent *dev, const char *name, devarg arg);
int tcpslotclose(devent *dev);
int tcpslotread(devent *dev, char *buf, int len);
int tcpslotwrite(devent *dev, const char *buf, int len);
int tcpslotgetc(devent *dev);
int tcpslotputc(devent *dev, char ch);
int tcpslotcntl(devent *dev, int func, devarg arg, devarg len);

// Commands.
int cmd_timerq(int argc, char **argv);
int cmd_tcpc(int argc, char **argv);
int tcpnetstat(int dev);                     // the connection form of netstat

}  // namespace vemo
