// pending_net.cpp - definitions the network core and TCP will own, kept
// here only until those modules are merged; each merge removes its lines.
#include "arp.h"
#include "icmp.h"
#include "ip.h"
#include "netif.h"
#include "route.h"
#include "snmp/tcpmib.h"
#include "udp.h"

namespace vemo {

std::array<ifent, NIF> iftab{};
int nifs = 0;
std::int32_t ifNumber = 0;
arpent arptab[ARP_TSIZE];
rtent *rttab[RT_NHASH];
rtent *rtdefault = nullptr;
int rtmutex = -1;
int routedel(const ipaddr &, const ipaddr &) { return SYSERR; }
std::uint32_t ipInReceives, ipInHdrErrors, ipInAddrErrors, ipForwDatagrams, ipInUnknownProtos,
    ipInDiscards, ipInDelivers, ipOutRequests, ipOutDiscards, ipOutNoRoutes, ipReasmReqds,
    ipReasmOKs, ipReasmFails, ipFragOKs, ipFragFails, ipFragCreates;
std::int32_t ipForwarding = 2;
std::uint32_t icmpInMsgs, icmpInErrors, icmpInDestUnreachs, icmpInTimeExcds, icmpInParmProbs,
    icmpInSrcQuenchs, icmpInRedirects, icmpInEchos, icmpInEchoReps, icmpInTimestamps,
    icmpInTimestampReps, icmpInAddrMasks, icmpInAddrMaskReps, icmpOutMsgs, icmpOutErrors,
    icmpOutDestUnreachs, icmpOutTimeExcds, icmpOutParmProbs, icmpOutSrcQuenchs, icmpOutRedirects,
    icmpOutEchos, icmpOutEchoReps, icmpOutTimestamps, icmpOutTimestampReps, icmpOutAddrMasks,
    icmpOutAddrMaskReps;
std::uint32_t udpInDatagrams, udpNoPorts, udpInErrors, udpOutDatagrams;
std::uint32_t tcpActiveOpens, tcpPassiveOpens, tcpAttemptFails, tcpEstabResets, tcpCurrEstab,
    tcpInSegs, tcpOutSegs, tcpRetransSegs;

}  // namespace vemo

// Until name resolution is merged: dotted addresses only.
#include "dns.h"
namespace vemo {
int name2addr(ipaddr &out, const char *text) {
    unsigned v[4];
    char tail;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return SYSERR;
    for (int i = 0; i < 4; i++) {
        if (v[i] > 255)
            return SYSERR;
        out.b[i] = static_cast<std::uint8_t>(v[i]);
    }
    return OK;
}
}  // namespace vemo
