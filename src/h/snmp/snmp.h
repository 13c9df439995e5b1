// snmp.h - SNMP version 1 messages: the encoding subset, the request record
// and its variable bindings, the parser and the builder.
//
// Shared by the agent (snmpd, mib.cpp) and the client (snmpcmd.cpp).  Every
// identifier is held relative to the MIB-2 prefix 1.3.6.1.2.1.  Nothing here
// keeps state between calls; a request record belongs to the process that
// handles the message, so no lock is needed.
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

namespace vemo {

// Value tags; no other tag is accepted in a binding.
inline constexpr std::uint8_t ASN_INT = 0x02;
inline constexpr std::uint8_t ASN_OCTSTR = 0x04;
inline constexpr std::uint8_t ASN_NULL = 0x05;
inline constexpr std::uint8_t ASN_OBJID = 0x06;
inline constexpr std::uint8_t ASN_SEQ = 0x30;
inline constexpr std::uint8_t ASN_IPADDR = 0x40;
inline constexpr std::uint8_t ASN_COUNTER = 0x41;
inline constexpr std::uint8_t ASN_GAUGE = 0x42;
inline constexpr std::uint8_t ASN_TIMETICKS = 0x43;

// PDU types.
inline constexpr std::uint8_t PDU_GET = 0xA0;
inline constexpr std::uint8_t PDU_GETNEXT = 0xA1;
inline constexpr std::uint8_t PDU_RESP = 0xA2;
inline constexpr std::uint8_t PDU_SET = 0xA3;
inline constexpr std::uint8_t PDU_TRAP = 0xA4;

// Error status values.
inline constexpr int SNMP_OK = 0;
inline constexpr int SNMP_TOOBIG = 1;
inline constexpr int SNMP_NOSUCHNAME = 2;
inline constexpr int SNMP_BADVALUE = 3;
inline constexpr int SNMP_GENERR = 5;

inline constexpr int SNMP_PORT = 161;
inline constexpr int SNMPMAXOID = 32;       // sub-identifiers of one identifier
inline constexpr int SNMPMAXREQID = 10;     // request id content bytes
inline constexpr int SNMPMAXMSG = 2008;     // a message is read and built in this
inline constexpr int SNMPMAXBINDS = 2028;   // encodings + 32 must stay below

// The MIB-2 prefix 1.3.6.1.2.1 as it opens every encoded identifier.
inline constexpr std::uint8_t MIB2PREFIX[5] = {0x2B, 0x06, 0x01, 0x02, 0x01};

// An identifier below 1.3.6.1.2.1: sysDescr.0 is {1, 1, 0}, len 3.
struct snmpoid {
    std::uint16_t id[SNMPMAXOID];
    std::uint16_t len;
};

bool oideq(const snmpoid &a, const snmpoid &b);
int oidcmp(const snmpoid &a, const snmpoid &b);   // <0, 0, >0 in MIB order
bool oidprefix(const snmpoid &pre, const snmpoid &oid);   // pre is a proper prefix

struct snmpbind {
    snmpoid oid;
    std::uint8_t valtype;
    union {
        std::int32_t num;              // INTEGER, Counter, Gauge, TimeTicks
        struct {
            const std::uint8_t *ptr;
            std::uint16_t len;
        } str;                         // OCTET STRING
        snmpoid oid;                   // OBJECT IDENTIFIER
        std::uint8_t ip[4];            // IpAddress
    } value;
    bool strowned;                     // str.ptr is a block of str.len bytes the system made
    std::uint8_t *enc;                 // the binding's encoding
    std::uint16_t enclen;              // its length; 0 when it must be rebuilt
    bool encowned;                     // enc is a block of enclen bytes of this binding
    snmpbind *next, *prev;
};

struct snmpreq {
    std::uint8_t pdutype;
    std::uint8_t reqid[SNMPMAXREQID];
    std::uint16_t reqidlen;            // 0 marks a new request when building
    std::uint8_t errstat;
    std::uint8_t errindex;             // 1-based position of the failing binding, 0 none
    std::uint16_t errstatpos;          // offsets in the received message
    std::uint16_t errindexpos;
    std::uint16_t pdupos;
    snmpbind *bindhead, *bindtail;
};

// snmpcommunity: the community every message is built with and every
// received message must carry exactly (the site setting "snmp community").
const char *snmpcommunity();

// snmpparse: check msg (len bytes) and fill req with the header fields and
// one binding record per binding holding only enc and enclen.
// Results: OK, or SYSERR for any fault; bindings made so far stay on the
// list for snmpfree.
int snmpparse(snmpreq *req, const std::uint8_t *msg, int len);

// snmpbinds: decode every binding's identifier and value.  Results: OK or
// SYSERR.  String values point into the parsed message.
int snmpbinds(snmpreq *req);

// snmpbuild: write the message of req with pdutype into out (room bytes).
// Results: its length, or SYSERR when too big (errstat tooBig, errindex 0).
// A new request (reqidlen 0) gets an id made from clocktime.
int snmpbuild(snmpreq *req, std::uint8_t *out, int pdutype, int room = SNMPMAXMSG);

// snmpfree: release every binding of the list starting at head, with its
// encoding and any string value the system made.
void snmpfree(snmpbind *head);

// Binding list helpers.
snmpbind *snmpnewbind();                         // zeroed, or null when memory is short
void snmpappend(snmpreq *req, snmpbind *b);
void snmpclear(snmpreq *req);                    // snmpfree the list and empty it
int snmpsetstr(snmpbind *b, const void *bytes, unsigned len);   // owned copy; OK/SYSERR

// Primitive codecs.  Decoders read only within [p, end) and return the
// number of bytes used, or 0 when the encoding is bad or runs past end.
int lendecode(const std::uint8_t *p, const std::uint8_t *end, unsigned &len);
int lenencode(std::uint8_t *out, unsigned len);  // bytes written (1 to 3)
std::int32_t intdecode(const std::uint8_t *p, unsigned n);
int intencode(std::uint8_t *out, std::uint8_t tag, std::int32_t v);   // length and content
int oiddecode(const std::uint8_t *p, unsigned n, snmpoid &oid);       // OK/SYSERR
int oidencode(std::uint8_t *out, const snmpoid &oid);                 // length and content
int valstore(snmpbind *b, std::uint8_t tag, const std::uint8_t *p, unsigned n);  // OK/SYSERR
int valencode(std::uint8_t *out, snmpbind *b);   // tag, length, content; bytes written
int valenclen(const snmpbind *b);                // what valencode will write

}  // namespace vemo
