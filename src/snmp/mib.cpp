// mib.cpp - the MIB table, its lookup, the scalar and table handlers, and
// the dispatch of a request's bindings.
//
// snmpd -> snmpdispatch -> mibfind -> mibscalar | mibtablefn -> mibtable ops
//       -> tablesrc of the owning module (mibtables.cpp)

#include "snmp/mib.h"

#include <cstring>
#include <initializer_list>

#include "net/icmp.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/route.h"
#include "net/tcp.h"
#include "net/udp.h"

namespace vemo {

// ---------------------------------------------------------------------------
// The agent's own variables.

const char *sysDescr = nullptr;
// These hold zero until mibinit stores their start values. Of these, only ipDefaultTTL is marked
// writable in the table below, so a SET request can change it later.
snmpoid sysObjectID{};
std::int32_t ipDefaultTTL = 0, ipReasmTimeout = 0;
std::int32_t tcpRtoAlgorithm = 0, tcpRtoMin = 0, tcpRtoMax = 0, tcpMaxConn = 0;

namespace {

// Turns a list such as {4, 2, 0} into an identifier with len 3. The list has to fit in snmpoid's
// id array; the longest one here has three numbers.
constexpr snmpoid mkoid(std::initializer_list<std::uint16_t> subs) {
    snmpoid o{};
    for (std::uint16_t s : subs)
        o.id[o.len++] = s;
    return o;
}

constexpr std::uint8_t INT = ASN_INT, STR = ASN_OCTSTR, OID = ASN_OBJID, CNT = ASN_COUNTER,
                       TT = ASN_TIMETICKS;

// A group has no handler. mibinit therefore leaves it out of the next chain, and snmpdispatch
// answers a GETNEXT on it with the object that follows and any other request with no such name.
mibent group(const char *name, const char *prefix, snmpoid oid) {
    return {name, prefix, oid, MIB_GROUP, 0, 0, nullptr, nullptr, nullptr, nullptr};
}
// var must point at storage that suits type, because mibscalar casts by type alone: a char pointer
// for STR, an snmpoid for OID, and four bytes for the numeric types.
mibent scalar(const char *name, const char *prefix, snmpoid oid, std::uint8_t type, void *var,
              bool writable = false) {
    return {name, prefix, oid, type, static_cast<std::uint8_t>(writable), 1, mibscalar, var, nullptr, nullptr};
}
// Here var is the mibtable with the operations and the row source, not a value. mibtablefn and
// srcof cast it back, so they may be used on MIB_TABLE entries only.
mibent table(const char *name, const char *prefix, snmpoid oid, mibtable *t, bool writable) {
    return {name, prefix, oid, MIB_TABLE, static_cast<std::uint8_t>(writable), 0, mibtablefn, t, nullptr, nullptr};
}

// The object's name is made from the variable's own name, so the two cannot differ. The closing 0
// in the identifier is the instance number of a scalar.
#define IPC(n, k) scalar(#n, "ip.", mkoid({4, k, 0}), CNT, &n)
#define ICMP(n, k) scalar(#n, "icmp.", mkoid({5, k, 0}), CNT, &n)
#define TCPC(n, k) scalar(#n, "tcp.", mkoid({6, k, 0}), CNT, &n)
#define TCPI(n, k) scalar(#n, "tcp.", mkoid({6, k, 0}), INT, &n)
#define UDPC(n, k) scalar(#n, "udp.", mkoid({7, k, 0}), CNT, &n)

}  // namespace

// Rows must stay in ascending identifier order: mibinit links next by array position and GETNEXT
// follows those links without comparing identifiers. A new row goes in at its sorted place, and
// MIBSIZE has to agree with the number of rows. The first object must stay at index 1, where
// snmpdispatch starts a walk.
mibent mib[MIBSIZE] = {
    group("system", "", mkoid({1})),
    scalar("sysDescr", "system.", mkoid({1, 1, 0}), STR, &sysDescr),
    scalar("sysObjectID", "system.", mkoid({1, 2, 0}), OID, &sysObjectID),
    scalar("sysUpTime", "system.", mkoid({1, 3, 0}), TT, &sysUpTime),
    group("if", "", mkoid({2})),
    scalar("ifNumber", "if.", mkoid({2, 1, 0}), INT, &ifNumber),
    group("ifTable", "if.", mkoid({2, 2})),
    table("ifEntry", "if.ifTable.", mkoid({2, 2, 1}), &iftable, true),
    group("at", "", mkoid({3})),
    group("atTable", "at.", mkoid({3, 1})),
    table("atEntry", "at.atTable.", mkoid({3, 1, 1}), &attable, true),
    group("ip", "", mkoid({4})),
    scalar("ipForwarding", "ip.", mkoid({4, 1, 0}), INT, &ipForwarding),
    scalar("ipDefaultTTL", "ip.", mkoid({4, 2, 0}), INT, &ipDefaultTTL, true),
    IPC(ipInReceives, 3),
    IPC(ipInHdrErrors, 4),
    IPC(ipInAddrErrors, 5),
    IPC(ipForwDatagrams, 6),
    IPC(ipInUnknownProtos, 7),
    IPC(ipInDiscards, 8),
    IPC(ipInDelivers, 9),
    IPC(ipOutRequests, 10),
    IPC(ipOutDiscards, 11),
    IPC(ipOutNoRoutes, 12),
    scalar("ipReasmTimeout", "ip.", mkoid({4, 13, 0}), INT, &ipReasmTimeout),
    IPC(ipReasmReqds, 14),
    IPC(ipReasmOKs, 15),
    IPC(ipReasmFails, 16),
    IPC(ipFragOKs, 17),
    IPC(ipFragFails, 18),
    IPC(ipFragCreates, 19),
    group("ipAddrTable", "ip.", mkoid({4, 20})),
    table("ipAddrEntry", "ip.ipAddrTable.", mkoid({4, 20, 1}), &ipaddrtable, false),
    group("ipRoutingTable", "ip.", mkoid({4, 21})),
    table("ipRouteEntry", "ip.ipRoutingTable.", mkoid({4, 21, 1}), &iproutetable, true),
    group("icmp", "", mkoid({5})),
    ICMP(icmpInMsgs, 1),
    ICMP(icmpInErrors, 2),
    ICMP(icmpInDestUnreachs, 3),
    ICMP(icmpInTimeExcds, 4),
    ICMP(icmpInParmProbs, 5),
    ICMP(icmpInSrcQuenchs, 6),
    ICMP(icmpInRedirects, 7),
    ICMP(icmpInEchos, 8),
    ICMP(icmpInEchoReps, 9),
    ICMP(icmpInTimestamps, 10),
    ICMP(icmpInTimestampReps, 11),
    ICMP(icmpInAddrMasks, 12),
    ICMP(icmpInAddrMaskReps, 13),
    ICMP(icmpOutMsgs, 14),
    ICMP(icmpOutErrors, 15),
    ICMP(icmpOutDestUnreachs, 16),
    ICMP(icmpOutTimeExcds, 17),
    ICMP(icmpOutParmProbs, 18),
    ICMP(icmpOutSrcQuenchs, 19),
    ICMP(icmpOutRedirects, 20),
    ICMP(icmpOutEchos, 21),
    ICMP(icmpOutEchoReps, 22),
    ICMP(icmpOutTimestamps, 23),
    ICMP(icmpOutTimestampReps, 24),
    ICMP(icmpOutAddrMasks, 25),
    ICMP(icmpOutAddrMaskReps, 26),
    group("tcp", "", mkoid({6})),
    TCPI(tcpRtoAlgorithm, 1),
    TCPI(tcpRtoMin, 2),
    TCPI(tcpRtoMax, 3),
    TCPI(tcpMaxConn, 4),
    TCPC(tcpActiveOpens, 5),
    TCPC(tcpPassiveOpens, 6),
    TCPC(tcpAttemptFails, 7),
    TCPC(tcpEstabResets, 8),
    TCPC(tcpCurrEstab, 9),
    TCPC(tcpInSegs, 10),
    TCPC(tcpOutSegs, 11),
    TCPC(tcpRetransSegs, 12),
    group("tcpConnTable", "tcp.", mkoid({6, 13})),
    table("tcpConnEntry", "tcp.tcpConnTable.", mkoid({6, 13, 1}), &tcpconntable, false),
    group("udp", "", mkoid({7})),
    UDPC(udpInDatagrams, 1),
    UDPC(udpNoPorts, 2),
    UDPC(udpInErrors, 3),
    UDPC(udpOutDatagrams, 4),
};

#undef IPC
#undef ICMP
#undef TCPC
#undef TCPI
#undef UDPC

// ---------------------------------------------------------------------------
// Set-up and lookup.

namespace {

constexpr int MIBHASH = 101;
// Heads of the hash chains, linked through hnext. They hold every row of mib under its exact
// identifier; table cells are not in here.
mibent *mibhash[MIBHASH];
// The table entries, which mibfind tries as prefixes when the exact lookup finds nothing.
mibent *mibtables[5];
runmark mibmark;

// Works from the last sub-identifier to the first, modulo 65536. For {1, 1, 0} h goes 0, 1, 22,
// which gives bucket 22. The unsigned type keeps the remainder from being negative, so it can
// index mibhash.
int oidhash(const snmpoid &oid) {
    std::uint16_t h = 0;
    for (int i = oid.len - 1; i >= 0; i--)
        h = static_cast<std::uint16_t>(h * 21 + oid.id[i]);
    return h % MIBHASH;
}

mibent *entry(const char *name) {
    for (auto &e : mib)
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

}  // namespace

// One interface is left out of the count: nifs 3 gives 2, and both 0 and 1 give 0.
int mibcount() { return nifs > 1 ? nifs - 1 : 0; }

void mibinit() {
    // Any result but 1 leaves the links, settings and counters as they are, so a repeated call
    // need not wipe values that are in use.
    if (setmark(&mibmark) != 1)
        return;
    // The heads must be empty before the rows are linked. With old heads left in place, a row
    // could be linked to itself and a lookup in that chain would not end.
    std::memset(mibhash, 0, sizeof mibhash);
    for (auto &e : mib) {
        int h = oidhash(e.oid);
        e.hnext = mibhash[h];
        mibhash[h] = &e;
    }
    // Going backwards, following is the nearest later row that has a handler. Each row takes it
    // before offering itself, so ifNumber links past the group ifTable to ifEntry. The last row
    // keeps null, which ends a walk.
    mibent *following = nullptr;
    for (int i = MIBSIZE - 1; i >= 0; i--) {
        mib[i].next = following;
        if (mib[i].func != nullptr)
            following = &mib[i];
    }
    // None of these identifiers is a prefix of another, so the order affects how soon a table is
    // found but not which one.
    const char *order[5] = {"tcpConnEntry", "ipRouteEntry", "ipAddrEntry", "atEntry", "ifEntry"};
    for (int i = 0; i < 5; i++)
        mibtables[i] = entry(order[i]);

    sysDescr = conf::SYSDESCR.text;
    sysObjectID = mkoid({0});
    ifNumber = mibcount();
    ipDefaultTTL = 16;
    ipReasmTimeout = 60;
    tcpRtoAlgorithm = 4;
    tcpRtoMin = 5000;
    tcpRtoMax = 20000;
    tcpMaxConn = 8;
    // Counters are cleared through the table, so a new counter row needs no line here. The type
    // test spares the INTEGER values just set above.
    for (auto &e : mib)
        if (e.leaf && e.type == ASN_COUNTER)
            *static_cast<std::uint32_t *>(e.var) = 0;
    for (auto &ifp : iftab)
        ifp.if_lastchange = 0;
}

// The exact lookup finds groups, scalars and the table entries themselves. A cell such as {2, 2,
// 1, 1, 3} is not hashed; it matches by the prefix {2, 2, 1} and comes back as ifEntry, whose
// handler then reads the column and index from the rest.
mibent *mibfind(const snmpoid &oid) {
    for (mibent *e = mibhash[oidhash(oid)]; e != nullptr; e = e->hnext)
        if (oideq(e->oid, oid))
            return e;
    for (mibent *t : mibtables)
        if (t != nullptr && oidprefix(t->oid, oid))
            return t;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Scalars.

namespace {

// The values a writable INTEGER scalar may be set to.  One without a row
// here takes none: a new writable object must say what it accepts.
struct intrange {
    // The address of the variable identifies the object; it is compared with the var of the MIB
    // entry.
    const void *var;
    // Both bounds are themselves allowed.
    std::int32_t lo, hi;
};
const intrange writable_ints[] = {
    {&ipDefaultTTL, 1, 255},   // the IP header's time-to-live byte; 0 would never leave
};

// For ipDefaultTTL, 1 and 255 pass while 0 and 256 are refused.
bool intallowed(const mibent *e, std::int32_t v) {
    for (const intrange &r : writable_ints)
        if (r.var == e->var)
            return v >= r.lo && v <= r.hi;
    return false;
}

}  // namespace

int mibscalar(snmpbind *b, mibent *e, int op) {
    switch (op) {
    case MIB_GETFIRST:
        // The binding still carries the identifier that was asked about. It has to be replaced by
        // this object's own, since the reply to a GETNEXT names the object reached.
        b->oid = e->oid;
        [[fallthrough]];
    case MIB_GET:
        if (e->type == ASN_OCTSTR) {
            // var is the address of the text pointer, not of the text, so a SET can swap the text
            // by storing a new pointer. A null pointer reads as an empty string.
            const char *text = *static_cast<const char *const *>(e->var);
            if (text == nullptr)
                text = "";
            return snmpsetstr(b, text, static_cast<unsigned>(std::strlen(text))) == OK ? SNMP_OK : SNMP_GENERR;
        }
        b->valtype = e->type;
        if (e->type == ASN_OBJID)
            b->value.oid = *static_cast<const snmpoid *>(e->var);
        else
            std::memcpy(&b->value.num, e->var, 4);
        return SNMP_OK;
    case MIB_GETNEXT:
        // The next handler fills in both name and value. If that entry is a table, GETFIRST gives
        // its first cell, or moves on again when the table is empty.
        return e->next != nullptr ? e->next->func(b, e->next, MIB_GETFIRST) : SNMP_NOSUCHNAME;
    case MIB_SET:
        // A read-only object is answered as if the name did not exist, before the type or value is
        // looked at.
        if (!e->writable || e->var == nullptr)
            return SNMP_NOSUCHNAME;
        if (e->type == ASN_INT) {
            // The type is tested first, because value.num means something only for an INTEGER
            // binding.
            if (b->valtype != ASN_INT || !intallowed(e, b->value.num))
                return SNMP_BADVALUE;
            std::memcpy(e->var, &b->value.num, 4);
        } else if (e->type == ASN_OCTSTR) {
            if (b->valtype != ASN_OCTSTR)
                return SNMP_BADVALUE;
            // The text lives in a block that the next set of the same
            // object replaces; the start value is never released.
            static char *owned = nullptr;
            static unsigned ownedlen = 0;
            // The extra byte is for the NUL, which the strlen in the GET branch relies on. The new
            // text is complete before the old block is released, so a failed getblk leaves the old
            // value in place.
            char *text = getblk(b->value.str.len + 1u);
            if (text == nullptr)
                return SNMP_GENERR;
            std::memcpy(text, b->value.str.ptr, b->value.str.len);
            text[b->value.str.len] = '\0';
            // The old block is released only while the variable still points at it, with the
            // length it was allocated with.
            if (owned != nullptr && *static_cast<char **>(e->var) == owned)
                freeblk(owned, ownedlen);
            owned = text;
            ownedlen = b->value.str.len + 1u;
            *static_cast<const char **>(e->var) = text;
        } else if (e->type == ASN_OBJID) {
            if (b->valtype != ASN_OBJID)
                return SNMP_BADVALUE;
            *static_cast<snmpoid *>(e->var) = b->value.oid;
        }
        return SNMP_OK;
    default:
        return SNMP_GENERR;
    }
}

// ---------------------------------------------------------------------------
// The common table pattern.

namespace {

// Holds a table's lock for the length of a scope, so that early returns release it too. A source
// without lock hooks is walked without one.
struct walklock {
    const tablesrc *s;
    // What lock() returned, handed back to unlock(); it stays 0 when there is no lock hook.
    std::uintptr_t token = 0;
    explicit walklock(const tablesrc *src) : s(src) {
        if (s->lock)
            token = s->lock();
    }
    ~walklock() {
        if (s->unlock)
            s->unlock(token);
    }
};

// cmpindex: the row's index against the sub-identifiers at want (n of them)
// in identifier order.
int cmpindex(const std::uint16_t *row, int rowlen, const std::uint16_t *want, int n) {
    // Numbers are compared over the shared length, and if those are equal the shorter index comes
    // first. Row {1, 5} against {1} gives 1, so it counts as above it. Callers may use only the
    // sign.
    int m = rowlen < n ? rowlen : n;
    for (int i = 0; i < m; i++)
        if (row[i] != want[i])
            return row[i] < want[i] ? -1 : 1;
    return rowlen - n;
}

// after: the row with the smallest index above the n sub-identifiers at
// want (n 0 and want null: the first row).  Of rows with equal indexes the
// first met wins.  Writes its index to idx.
const void *after(const tablesrc *s, const std::uint16_t *want, int n, std::uint16_t *idx) {
    // The source may give its rows in any order, so the whole list is scanned. idx doubles as the
    // smallest index so far: with rows 7, 3, 5 and want 3, 7 is taken, 3 is skipped and 5 replaces
    // 7. When null is returned, idx has not been written.
    const void *best = nullptr;
    std::uint16_t cur[SNMPMAXOID];
    for (const void *r = s->first(); r != nullptr; r = s->next(r)) {
        s->index(r, cur);
        if (want != nullptr && cmpindex(cur, s->indexlen, want, n) <= 0)
            continue;
        if (best == nullptr || cmpindex(cur, s->indexlen, idx, s->indexlen) < 0) {
            best = r;
            std::memcpy(idx, cur, s->indexlen * sizeof cur[0]);
        }
    }
    return best;
}

// A cell's name is the entry's identifier, the column, then the row index: entry {2, 2, 1}, column
// 2 and index {3} give {2, 2, 1, 2, 3}.
void cellname(snmpbind *b, const mibent *e, int col, const std::uint16_t *idx, int n) {
    b->oid = e->oid;
    b->oid.id[b->oid.len++] = static_cast<std::uint16_t>(col);
    std::memcpy(b->oid.id + b->oid.len, idx, n * sizeof idx[0]);
    b->oid.len = static_cast<std::uint16_t>(b->oid.len + n);
}

const tablesrc *srcof(const mibent *e) { return static_cast<const mibtable *>(e->var)->src; }

// Finds the row for a complete cell name, as GET and SET need. It takes no lock itself: the caller
// must hold the walk lock and keep it for as long as it uses the row.
int tabmatch(snmpbind *b, mibent *e, const void **row) {
    const tablesrc *s = srcof(e);
    // The name must be exactly the prefix, one column number and a full index; with a three-number
    // prefix and a one-number index that is 5. This also guarantees that the reads below stay
    // inside the identifier.
    if (b->oid.len != e->oid.len + 1 + s->indexlen || !oidprefix(e->oid, b->oid))
        return SNMP_NOSUCHNAME;
    int col = b->oid.id[e->oid.len];
    if (col < 1 || col > s->ncols)
        return SNMP_NOSUCHNAME;
    const std::uint16_t *want = b->oid.id + e->oid.len + 1;
    std::uint16_t cur[SNMPMAXOID];
    for (const void *r = s->first(); r != nullptr; r = s->next(r)) {
        s->index(r, cur);
        if (cmpindex(cur, s->indexlen, want, s->indexlen) == 0) {
            *row = r;
            return SNMP_OK;
        }
    }
    return SNMP_NOSUCHNAME;
}

int tabget(snmpbind *b, mibent *e) {
    const tablesrc *s = srcof(e);
    // Covers both the match and the cell read, since the return value is worked out before the
    // lock is released.
    walklock l(s);
    const void *row = nullptr;
    int st = tabmatch(b, e, &row);
    return st != SNMP_OK ? st : s->cell(row, b->oid.id[e->oid.len], b);
}

// beyond: the object after the last cell of the table.
int beyond(snmpbind *b, mibent *e) {
    return e->next != nullptr ? e->next->func(b, e->next, MIB_GETFIRST) : SNMP_NOSUCHNAME;
}

// nextcell: the first cell at or after column col whose row index is above
// want (n sub-identifiers; null for any row); past the last column, the
// next object.  Called with the walk lock held; releases nothing.
int nextcell(snmpbind *b, mibent *e, int col, const std::uint16_t *want, int n, bool &done) {
    const tablesrc *s = srcof(e);
    std::uint16_t idx[SNMPMAXOID];
    // Cells are ordered by column first, then by row. With rows 1 and 2, the cell after column 1,
    // row 2 is column 2, row 1, which is why want is dropped once the first column is used up.
    for (; col <= s->ncols; col++, want = nullptr, n = 0) {
        const void *row = after(s, want, n, idx);
        if (row != nullptr) {
            cellname(b, e, col, idx, s->indexlen);
            // Set even if the cell read fails, so that the caller reports that status and does not
            // skip to the next object.
            done = true;
            return s->cell(row, col, b);
        }
    }
    // No cell was left. The OK below carries no meaning then; callers look at done first and go on
    // to beyond().
    done = false;
    return SNMP_OK;
}

int tabgetfirst(snmpbind *b, mibent *e) {
    bool done = false;
    int st;
    {
        // The inner scope releases this lock before beyond() runs, because the next object may be
        // a table that takes a lock of its own.
        walklock l(srcof(e));
        st = nextcell(b, e, 1, nullptr, 0, done);
    }
    return done ? st : beyond(b, e);
}

// tabgetnext: the cell that follows b's identifier in identifier order.
// The identifier may stop anywhere inside the table (a column without an
// index, part of an index); it need not name an existing row.
int tabgetnext(snmpbind *b, mibent *e) {
    const tablesrc *s = srcof(e);
    // The count of numbers after the entry's identifier: the column and whatever part of the index
    // was given.
    int rest = b->oid.len - e->oid.len;
    // No column, or column 0, sorts before every cell, so the answer is the first one.
    if (rest <= 0 || b->oid.id[e->oid.len] == 0)
        return tabgetfirst(b, e);
    int col = b->oid.id[e->oid.len];
    if (col > s->ncols)
        return beyond(b, e);
    std::uint16_t want[SNMPMAXOID];
    // May be 0: for {2, 2, 1, 3} the column is 3 and want is empty, so every row lies above it and
    // the smallest row of column 3 is the answer.
    int n = rest - 1;
    std::memcpy(want, b->oid.id + e->oid.len + 1, n * sizeof want[0]);
    bool done = false;
    int st;
    {
        walklock l(s);
        st = nextcell(b, e, col, want, n, done);
    }
    return done ? st : beyond(b, e);
}

int tabset(snmpbind *b, mibent *e) {
    const tablesrc *s = srcof(e);
    const void *row = nullptr;
    // The row is changed under the walk lock, so it cannot go away between
    // the match and the change.
    walklock l(s);
    int st = tabmatch(b, e, &row);
    return st != SNMP_OK ? st : s->set(row, b->oid.id[e->oid.len], b);
}

}  // namespace

// The five tables share the same operations and differ only in their row source, which supplies
// the rows, indexes and cells.
mibtable iftable{tabget, tabgetfirst, tabgetnext, tabset, tabmatch, &ifsrc};
mibtable attable{tabget, tabgetfirst, tabgetnext, tabset, tabmatch, &atsrc};
mibtable ipaddrtable{tabget, tabgetfirst, tabgetnext, tabset, tabmatch, &ipaddrsrc};
mibtable iproutetable{tabget, tabgetfirst, tabgetnext, tabset, tabmatch, &iproutesrc};
mibtable tcpconntable{tabget, tabgetfirst, tabgetnext, tabset, tabmatch, &tcpconnsrc};

int mibtablefn(snmpbind *b, mibent *e, int op) {
    auto *t = static_cast<mibtable *>(e->var);
    switch (op) {
    case MIB_GET:
        return t->get(b, e);
    case MIB_GETNEXT:
        return t->getnext(b, e);
    case MIB_GETFIRST:
        return t->getfirst(b, e);
    case MIB_SET:
        return t->set(b, e);
    default:
        return SNMP_GENERR;
    }
}

// ---------------------------------------------------------------------------
// Dispatch.

int snmpdispatch(snmpreq *req) {
    // Position of the current binding, counted from 1, for errindex.
    int n = 0;
    for (snmpbind *b = req->bindhead; b != nullptr; b = b->next) {
        n++;
        mibent *e = mibfind(b->oid);
        int st;
        if (e == nullptr) {
            // An identifier before the first object (the bare MIB-2 prefix
            // above all) is followed by that object, so a walk of MIB-2
            // starts there; everything else not in the MIB has no name.
            if (req->pdutype == PDU_GETNEXT && oidcmp(b->oid, mib[1].oid) < 0)
                st = mib[1].func(b, &mib[1], MIB_GETFIRST);
            else
                st = SNMP_NOSUCHNAME;
        } else if (e->func == nullptr) {
            // A group has no value of its own, so only GETNEXT can succeed on it, by way of the
            // first object after it.
            if (req->pdutype == PDU_GETNEXT && e->next != nullptr)
                st = e->next->func(b, e->next, MIB_GETFIRST);
            else
                st = SNMP_NOSUCHNAME;
        } else {
            // 0 stands for a PDU type that is not handled and becomes SNMP_GENERR below, so no
            // MIB_ operation may have the value 0.
            int op = req->pdutype == PDU_GET ? MIB_GET : req->pdutype == PDU_GETNEXT ? MIB_GETNEXT
                   : req->pdutype == PDU_SET ? MIB_SET : 0;
            if (op == MIB_GETNEXT && e->type == MIB_TABLE && oideq(b->oid, e->oid))
                op = MIB_GETFIRST;
            st = op != 0 ? e->func(b, e, op) : SNMP_GENERR;
        }
        // The first failure ends the request; later bindings are not looked at.
        if (st != SNMP_OK) {
            req->errstat = static_cast<std::uint8_t>(st);
            // The field has eight bits, so a failure at binding 300 is reported as 255 instead of
            // wrapping to 44.
            req->errindex = static_cast<std::uint8_t>(n > 255 ? 255 : n);
            return SYSERR;
        }
    }
    req->errstat = SNMP_OK;
    req->errindex = 0;
    return OK;
}

}  // namespace vemo
