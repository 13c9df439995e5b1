// mib.h - the agent's MIB: 82 objects of MIB-2 in MIB order, five of them
// tables, and the handlers that read and change the owning modules' data.
//
// The MIB table is set up once per run by mibinit (the agent and the client
// both call it) and only read afterwards.  Handlers read the protocol
// counters and the network tables as they stand; the routing table is
// walked under rtmutex and the ARP cache with interrupts masked, because
// their rows may be freed meanwhile.
#pragma once

#include <cstdint>

#include "snmp/snmp.h"

namespace vemo {

// Handler operations.
inline constexpr int MIB_GET = 1, MIB_GETNEXT = 2, MIB_GETFIRST = 3, MIB_SET = 4;

inline constexpr std::uint8_t MIB_TABLE = 1;   // type of a table entry object
inline constexpr std::uint8_t MIB_GROUP = 6;   // type of a group node
inline constexpr int MIBSIZE = 82;

struct mibent;
using mibfunc = int (*)(snmpbind *b, mibent *e, int op);

struct mibent {
    const char *name;
    const char *prefix;     // the groups above it, each followed by "."
    snmpoid oid;            // scalars include the instance .0
    std::uint8_t type;      // value tag; MIB_TABLE; MIB_GROUP
    std::uint8_t writable;
    std::uint8_t leaf;      // a scalar with a value
    mibfunc func;           // none for group nodes
    void *var;              // scalars: the variable; table entries: its mibtable
    mibent *next;           // next scalar or table entry in MIB order (mibinit)
    mibent *hnext;          // lookup hash chain
};

extern mibent mib[MIBSIZE];

// A table's rows, as the owning module keeps them.  Rows are opaque
// pointers; index() writes a row's index sub-identifiers.  first/next walk
// every row in use in any order; the common table code sorts by index.
// cell() and set() return an error status; set() sees only columns the
// row exists for.  lock/unlock bracket every walk (may be null).
struct tablesrc {
    int ncols;
    int indexlen;
    const void *(*first)();
    const void *(*next)(const void *row);
    void (*index)(const void *row, std::uint16_t *out);
    int (*cell)(const void *row, int col, snmpbind *b);
    int (*set)(const void *row, int col, snmpbind *b);
    std::uintptr_t (*lock)();
    void (*unlock)(std::uintptr_t token);
};

// The table function record: the common table operations over one source.
struct mibtable {
    int (*get)(snmpbind *b, mibent *e);
    int (*getfirst)(snmpbind *b, mibent *e);
    int (*getnext)(snmpbind *b, mibent *e);
    int (*set)(snmpbind *b, mibent *e);
    int (*match)(snmpbind *b, mibent *e, const void **row);
    const tablesrc *src;
};

extern mibtable iftable, attable, ipaddrtable, iproutetable, tcpconntable;

// The sources of the running system (mibtables.cpp).
extern const tablesrc ifsrc, atsrc, ipaddrsrc, iproutesrc, tcpconnsrc;

// mibcount: the interfaces that are rows of the tables (all but IF_LOCAL).
int mibcount();

// mibinit: the hash, the next links and the start values, once per run.
void mibinit();

// mibfind: the entry whose identifier equals oid, else the first table
// entry (tcpConnEntry, ipRouteEntry, ipAddrEntry, atEntry, ifEntry) whose
// identifier is a prefix of it; null when none.
mibent *mibfind(const snmpoid &oid);

// The handlers.
int mibscalar(snmpbind *b, mibent *e, int op);
int mibtablefn(snmpbind *b, mibent *e, int op);

// snmpdispatch: answer every binding of a parsed request in order, setting
// errstat and errindex.  Results: OK when every binding succeeded.
int snmpdispatch(snmpreq *req);

// The agent's own variables (the rest belong to the modules that count).
extern const char *sysDescr;
extern snmpoid sysObjectID;
extern std::int32_t ipDefaultTTL, ipReasmTimeout;
extern std::int32_t tcpRtoAlgorithm, tcpRtoMin, tcpRtoMax, tcpMaxConn;

// snmpd: the agent process (stack 8192, priority 20).  snmpdstart creates
// and resumes it; network start-up calls it.  Results: the pid or SYSERR.
int snmpd();
int snmpdstart();

// snmpanswer: the response to the request of len bytes at msg, built into
// out (room bytes): the bindings answered, or the request itself turned
// into a tooBig response.  Results: its length, 0 for no answer.  Only
// Get, GetNext and Set requests are answered; the rest are counted: every
// message in snmpInPkts, one that does not parse (a Trap and another
// community included) in snmpInASNParseErrs, a GetResponse in
// snmpInGetResponses.
int snmpanswer(const std::uint8_t *msg, int len, std::uint8_t *out, int room);
extern std::uint32_t snmpInPkts, snmpInASNParseErrs, snmpInGetResponses;

}  // namespace vemo
