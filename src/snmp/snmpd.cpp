// snmpd.cpp - the agent process: one request at a time on UDP port 161.
//
// udp slot read -> snmpparse -> snmpbinds -> snmpdispatch -> snmpbuild
//               -> udp slot write (to the address in front of the request)
//
// Only GetRequest, GetNextRequest and SetRequest are answered.  A message
// that does not parse, carries another community or a Trap, or has a
// binding that does not decode gets no answer, and neither does a
// GetResponse: answering one would let a single forged datagram bounce
// between two agents (or an agent and a reflector) for ever.  Each kind is
// counted under its MIB-2 snmp group name.  A response that
// cannot be sent is dropped and the agent goes on: one requester whose
// answer cannot be routed must not end the service for everybody else.

#include <cstring>

#include "kernel/io.h"
#include "net/udp.h"
#include "snmp/mib.h"
#include "text/fmt.h"

namespace vemo {

namespace {

void statusline(const std::uint8_t *from) {
    int dev = getdev("status");
    if (dev == SYSERR)
        return;
    char line[48];
    sprint(line, "\n snmpd: from %u.%u.%u.%u", from[0], from[1], from[2], from[3]);
    write(dev, line, static_cast<int>(std::strlen(line)));
}

bool answerable(std::uint8_t pdutype) {
    return pdutype == PDU_GET || pdutype == PDU_GETNEXT || pdutype == PDU_SET;
}

}  // namespace

std::uint32_t snmpInPkts = 0, snmpInASNParseErrs = 0, snmpInGetResponses = 0;

// snmpanswer: the response to one request of len bytes at msg, written into
// out (room bytes).  Results: its length, or 0 when the request gets no
// answer.
int snmpanswer(const std::uint8_t *msg, int len, std::uint8_t *out, int room) {
    snmpreq req{};
    int n = 0;
    snmpInPkts++;
    if (snmpparse(&req, msg, len) != OK || snmpbinds(&req) != OK) {
        snmpInASNParseErrs++;
    } else if (!answerable(req.pdutype)) {
        if (req.pdutype == PDU_RESP)
            snmpInGetResponses++;
    } else {
        snmpdispatch(&req);
        n = snmpbuild(&req, out, PDU_RESP, room);
        if (n == SYSERR) {
            // Too big: the request itself goes back as a tooBig response.
            if (len > room) {
                n = 0;
            } else {
                std::memcpy(out, msg, len);
                out[req.pdupos] = PDU_RESP;
                out[req.errstatpos] = SNMP_TOOBIG;
                out[req.errindexpos] = 0;
                n = len;
            }
        }
    }
    snmpfree(req.bindhead);
    return n;
}

int snmpd() {
    mibinit();
    // Request and response each carry the 8-byte address header in front.
    char *in = static_cast<char *>(xmalloc(sizeof(dghdr) + SNMPMAXMSG));
    char *out = static_cast<char *>(xmalloc(sizeof(dghdr) + SNMPMAXMSG));
    if (in == nullptr || out == nullptr)
        return SYSERR;
    int dev = open(getdev("udp"), nullptr, SNMP_PORT);
    if (dev == SYSERR)
        return SYSERR;
    for (;;) {
        int len = read(dev, in, sizeof(dghdr) + SNMPMAXMSG);
        if (len == SYSERR || len == TIMEOUT || len < 0)
            continue;
        statusline(reinterpret_cast<const std::uint8_t *>(in));
        if (len > SNMPMAXMSG)
            continue;
        int n = snmpanswer(reinterpret_cast<std::uint8_t *>(in) + sizeof(dghdr), len,
                           reinterpret_cast<std::uint8_t *>(out) + sizeof(dghdr), SNMPMAXMSG);
        if (n <= 0)
            continue;
        std::memcpy(out, in, sizeof(dghdr));
        write(dev, out, n);   // a failed write drops this answer only
    }
}

int snmpdstart() {
    int pid = create(snmpd, 8192, 20, "snmpd", 0);
    if (pid == SYSERR)
        return SYSERR;
    resume(pid);
    return pid;
}

}  // namespace vemo
