// icmp.h - ICMP: input, the builder the rest of the stack uses, and the
// counters of the MIB-II icmp group.
#pragma once

#include "kernel/netbuf.h"

namespace vemo {

// Message types.
inline constexpr int ICT_ECHORP = 0, ICT_DESTUR = 3, ICT_SRCQ = 4, ICT_REDIRECT = 5,
                     ICT_ECHORQ = 8, ICT_TIMEX = 11, ICT_PARAMP = 12, ICT_TIMERQ = 13,
                     ICT_TIMERP = 14, ICT_INFORQ = 15, ICT_INFORP = 16, ICT_MASKRQ = 17,
                     ICT_MASKRP = 18;
// Codes of destination unreachable, time exceeded and redirect.
inline constexpr int ICC_NETUR = 0, ICC_HOSTUR = 1, ICC_PROTOUR = 2, ICC_PORTUR = 3,
                     ICC_FNADF = 4;
inline constexpr int ICC_TIMEX = 0, ICC_FTIMEX = 1;
inline constexpr int ICC_NETRD = 0, ICC_HOSTRD = 1;

inline constexpr int ICMP_HLEN = 8;
inline constexpr int ICMP_MAXDATA = 2000;   // largest echo request payload

// The ICMP header after a 20-byte IP header.  ic_id and ic_seq are in host
// order (least significant byte first) as the system writes them.
struct [[gnu::may_alias]] icmphdr {
    std::uint8_t ic_type;
    std::uint8_t ic_code;
    std::uint16_t ic_cksum;
    std::uint16_t ic_id;      // or the first half of the gateway / pointer word
    std::uint16_t ic_seq;
    std::uint8_t ic_data[1];
};

// Management counters (MIB-II icmp group).
extern std::uint32_t icmpInMsgs, icmpInErrors, icmpInDestUnreachs, icmpInTimeExcds,
    icmpInParmProbs, icmpInSrcQuenchs, icmpInRedirects, icmpInEchos, icmpInEchoReps,
    icmpInTimestamps, icmpInTimestampReps, icmpInAddrMasks, icmpInAddrMaskReps, icmpOutMsgs,
    icmpOutErrors, icmpOutDestUnreachs, icmpOutTimeExcds, icmpOutParmProbs, icmpOutSrcQuenchs,
    icmpOutRedirects, icmpOutEchos, icmpOutEchoReps, icmpOutTimestamps, icmpOutTimestampReps,
    icmpOutAddrMasks, icmpOutAddrMaskReps;

// icmpsend: build and send one message to dest.  For echo replies and
// errors ref is the buffer of the datagram answered (ownership passes, its
// header in host order); for an echo request ref is the sequence number and
// size the number of data bytes.  Results: OK/SYSERR.
int icmpsend(int type, int code, ipaddr dest, std::intptr_t ref, int size);
inline int icmpsend(int type, int code, ipaddr dest, pkbuf *pkb) {
    return icmpsend(type, code, dest, reinterpret_cast<std::intptr_t>(pkb), 0);
}

// icmpinput: a datagram of protocol 1, header in host order, no options.
int icmpinput(pkbuf *pkb);

}  // namespace vemo
