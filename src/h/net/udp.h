// udp.h - UDP: input, output, the port table and the datagram devices (the
// master udp, UDPMASTER, and its eight slots from UDPSLOT0; devices.h).
//
// udptabmutex guards udpports, slotmutex the allocation of slots; control
// functions run with interrupts masked.
#pragma once

#include "kernel/io.h"
#include "kernel/netbuf.h"

namespace vemo {

inline constexpr int UDP_HLEN = 8;
inline constexpr int U_MAXLEN = 2000;      // largest payload a slot accepts
inline constexpr int UPPS = 8;             // udpports entries
inline constexpr int NUDPSLOTS = 8;        // slot devices
inline constexpr int UPP_QSIZE = 50;       // datagrams queued per entry
// A queued datagram holds the buffer it came in until it is read; none is
// queued that would leave its pool fewer free buffers than this.
inline constexpr int UDP_POOLRESERVE = 2;
inline constexpr int UDP_FIRSTAUTO = 2050; // udpautoport at load; the first port given is 2051
inline constexpr int UDP_TIMEOUT = 100;    // ticks a timed read waits after open

// Mode bits (dgstat prints them in octal).
inline constexpr int UM_HEADER = 001;   // records carry a dghdr
inline constexpr int UM_DATA = 002;     // data records; kept in the mode, not looked at
inline constexpr int UM_TIMED = 004;    // reads time out after us_timeout ticks
inline constexpr int UM_CKSUM = 010;    // checksum on output

// Control functions of a slot.
inline constexpr int UC_SETMODE = 1, UC_CLEAR = 2, UC_SETFPORT = 3, UC_SETFADDR = 4,
                     UC_SETTIMEOUT = 5;

struct [[gnu::may_alias]] udphdr {
    std::uint16_t u_sport;
    std::uint16_t u_dport;
    std::uint16_t u_len;     // header and data
    std::uint16_t u_cksum;
    std::uint8_t u_data[1];
};

// The address header of a record in UM_HEADER mode.
struct [[gnu::may_alias]] dghdr {
    ipaddr dg_faddr;
    std::uint16_t dg_fport;
    std::uint16_t dg_lport;
};
static_assert(sizeof(dghdr) == 8);

struct udpport {
    std::int16_t upt_valid;
    std::int16_t upt_port;    // -1 when none
    std::int16_t upt_pid;     // process in a timed read, -1 when none
    std::int16_t upt_queue;   // port of received datagrams
};

struct udpslot {
    std::int16_t us_dev;
    std::int16_t us_state;    // 0 free, 1 allocated
    std::uint16_t us_lport;
    std::uint16_t us_fport;   // 0: not fixed
    ipaddr us_faddr;          // 0.0.0.0: not fixed
    std::int16_t us_port;
    std::int16_t us_entry;
    std::int16_t us_mode;
    std::int16_t us_timeout;
    char us_owner[10];
};

extern udpport udpports[UPPS];
extern udpslot udpslots[NUDPSLOTS];
extern std::uint16_t udpautoport;
extern int udptabmutex;
extern int slotmutex;

// Management counters (MIB-II udp group).
extern std::uint32_t udpInDatagrams, udpNoPorts, udpInErrors, udpOutDatagrams;

// udpinit: every port entry invalid, udptabmutex created (network start-up).
void udpinit();
// udpsend: send datalen bytes already placed after the UDP header.
int udpsend(ipaddr faddr, std::uint16_t fport, std::uint16_t lport, pkbuf *pkb, int datalen,
            bool docksum);
int udpinput(pkbuf *pkb);

// The device entries.
int udpopen(devent *dev, const char *fspec, devarg lport);
int udpslotinit(devent *dev, int flag);
int udpclose(devent *dev);
int udpread(devent *dev, char *buf, int len);
int udpwrite(devent *dev, const char *buf, int len);
int udpcntl(devent *dev, int func, devarg arg, devarg second);

// The udpecho server process (stack 1024, priority 50).
int udpecho();

}  // namespace vemo
