// mibtables.cpp - the rows of the five MIB tables, read from (and changed
// in) the tables of the modules that own them: the interface table, the
// ARP cache, the routing table and the TCP connection blocks.
//
// The common table code (mib.cpp) orders rows by index and names cells;
// each source here only walks its rows, writes a row's index and fills or
// changes one cell.

#include <cstring>

#include "net/arp.h"
#include "net/netif.h"
#include "net/route.h"
#include "net/tcp.h"
#include "snmp/mib.h"

namespace vemo {

namespace {

void setint(snmpbind *b, std::uint8_t tag, std::int32_t v) {
    b->valtype = tag;
    b->value.num = v;
}
void setip(snmpbind *b, const ipaddr &a) {
    b->valtype = ASN_IPADDR;
    std::memcpy(b->value.ip, a.b, 4);
}
// The bytes go through snmpsetstr, which leaves the binding with its own copy, so the value stays
// usable after the table's lock is released and the row changes. Running short of memory for the
// copy becomes SNMP_GENERR.
int setbytes(snmpbind *b, const void *p, unsigned n) {
    return snmpsetstr(b, p, n) == OK ? SNMP_OK : SNMP_GENERR;
}
void putip(std::uint16_t *out, const ipaddr &a) {
    for (int i = 0; i < 4; i++)
        out[i] = a.b[i];
}

// The value of a set as an INTEGER within [lo, hi]; false when it is not.
bool intin(const snmpbind *b, std::int32_t lo, std::int32_t hi) {
    // The tag is tested first because value is a union: num means something only when the binding
    // holds an INTEGER.
    return b->valtype == ASN_INT && b->value.num >= lo && b->value.num <= hi;
}

// The interrupt state that disable returns travels through the walk as the lock token, and
// maskunlock hands the same state back to restore. A caller that already had interrupts masked
// therefore still has them masked afterwards.
std::uintptr_t masklock() { return disable(); }
void maskunlock(std::uintptr_t ps) { restore(static_cast<ps_t>(ps)); }

// ---------------------------------------------------------------------------
// Interfaces 1 to mibcount(), shared by ifEntry and ipAddrEntry.

const void *iffirst() { return mibcount() >= 1 ? &iftab[1] : nullptr; }
const void *ifnext(const void *row) {
    // The distance from the start of iftab is the row's interface number, and one more is the next
    // candidate. With three interfaces, row 3 gives i = 4, which is past mibcount() and ends the
    // walk.
    int i = static_cast<const ifent *>(row) - iftab.data() + 1;
    return i <= mibcount() ? &iftab[i] : nullptr;
}
int ifnumof(const void *row) { return static_cast<int>(static_cast<const ifent *>(row) - iftab.data()); }

void ifindex(const void *row, std::uint16_t *out) { out[0] = static_cast<std::uint16_t>(ifnumof(row)); }

int ifcell(const void *row, int col, snmpbind *b) {
    const ifent &f = *static_cast<const ifent *>(row);
    switch (col) {
    case 1: setint(b, ASN_INT, ifnumof(row)); break;
    case 2: {
        // An interface without a description reads as an empty string; strlen must not be given a
        // null pointer.
        const char *d = f.if_descr != nullptr ? f.if_descr : "";
        return setbytes(b, d, static_cast<unsigned>(std::strlen(d)));
    }
    case 3: setint(b, ASN_INT, f.if_type); break;
    case 4: setint(b, ASN_INT, f.if_mtu); break;
    // Gauges, counters and ticks are unsigned but travel in the signed num with their 32 bits
    // unchanged. A reading of 3000000000 is held as -1294967296, and a reader has to cast it back
    // to unsigned, as snmpvaltext does.
    case 5: setint(b, ASN_GAUGE, static_cast<std::int32_t>(f.if_speed)); break;
    case 6: {
        // The recorded address length is capped at the size of the array, so a larger ha_len
        // cannot make the copy read beyond ha_addr.
        unsigned n = f.if_hwaddr.ha_len;
        return setbytes(b, f.if_hwaddr.ha_addr, n < sizeof f.if_hwaddr.ha_addr ? n : sizeof f.if_hwaddr.ha_addr);
    }
    case 7: setint(b, ASN_INT, f.if_admin); break;
    case 8: setint(b, ASN_INT, f.if_state); break;
    case 9: setint(b, ASN_TIMETICKS, static_cast<std::int32_t>(f.if_lastchange)); break;
    case 10: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_inoctets)); break;
    case 11: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_inucast)); break;
    case 12: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_innucast)); break;
    case 13: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_indiscards)); break;
    case 14: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_inerrors)); break;
    case 15: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_inunknown)); break;
    case 16: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_outoctets)); break;
    case 17: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_outucast)); break;
    case 18: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_outnucast)); break;
    case 19: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_outdiscards)); break;
    case 20: setint(b, ASN_COUNTER, static_cast<std::int32_t>(f.if_outerrors)); break;
    case 21: setint(b, ASN_GAUGE, static_cast<std::int32_t>(f.if_outqlen)); break;
    default: return SNMP_NOSUCHNAME;
    }
    return SNMP_OK;
}

int ifset(const void *row, int col, snmpbind *b) {
    // Column 7 is the one column of an interface that can be set; the check on the column comes
    // before the check on the value, so other columns answer SNMP_NOSUCHNAME whatever the value
    // is.
    if (col != 7)
        return SNMP_NOSUCHNAME;
    if (!intin(b, 0, 1))
        return SNMP_BADVALUE;
    // Rows are passed as const through tablesrc, so a set has to cast that away to reach the live
    // iftab entry. The value is 0 or 1 by now, and the narrowing loses nothing.
    const_cast<ifent *>(static_cast<const ifent *>(row))->if_admin = static_cast<std::uint8_t>(b->value.num);
    return SNMP_OK;
}

// ipAddrEntry: the same rows, indexed by address.
void ipaddrindex(const void *row, std::uint16_t *out) { putip(out, static_cast<const ifent *>(row)->if_ip); }

int ipaddrcell(const void *row, int col, snmpbind *b) {
    const ifent &f = *static_cast<const ifent *>(row);
    switch (col) {
    case 1: setip(b, f.if_ip); break;
    case 2: setint(b, ASN_INT, ifnumof(row)); break;
    case 3: setip(b, f.if_mask); break;
    case 4: setint(b, ASN_INT, f.if_bcast.b[3] & 1); break;
    default: return SNMP_NOSUCHNAME;
    }
    return SNMP_OK;
}

// Stands in as the set function of the read-only tables, so every source below has a set function
// to call.
int noset(const void *, int, snmpbind *) { return SNMP_NOSUCHNAME; }

// ---------------------------------------------------------------------------
// atEntry: the ARP cache entries in use (walked with interrupts masked: the
// receive path changes the cache at interrupt level).

const void *atfrom(int i) {
    // Starts at slot i itself, so atnext has to pass the slot after its row; passing the row's own
    // slot would return the same entry for ever.
    for (; i < ARP_TSIZE; i++)
        if (arptab[i].at_state != AT_FREE)
            return &arptab[i];
    return nullptr;
}
const void *atfirst() { return atfrom(0); }
const void *atnext(const void *row) { return atfrom(static_cast<int>(static_cast<const arpent *>(row) - arptab) + 1); }
// An entry with no interface attached is reported as interface 0, a number no row of ifEntry has.
int atifnum(const arpent &a) { return a.at_ifp != nullptr ? a.at_ifp->if_num : 0; }

void atindex(const void *row, std::uint16_t *out) {
    const arpent &a = *static_cast<const arpent *>(row);
    out[0] = static_cast<std::uint16_t>(atifnum(a));
    out[1] = 1;
    putip(out + 2, a.at_praddr);
}

int atcell(const void *row, int col, snmpbind *b) {
    const arpent &a = *static_cast<const arpent *>(row);
    switch (col) {
    case 1: setint(b, ASN_INT, atifnum(a)); break;
    case 2: return setbytes(b, a.at_hwaddr, EP_ALEN);
    case 3: setip(b, a.at_praddr); break;
    default: return SNMP_NOSUCHNAME;
    }
    return SNMP_OK;
}

int atset(const void *row, int col, snmpbind *b) {
    auto &a = *const_cast<arpent *>(static_cast<const arpent *>(row));
    intmask m;
    switch (col) {
    case 1:
        // The bounds are those of the interface walk, so the value can index iftab directly and
        // entry 0 cannot be chosen. A successful set also changes the index that atindex writes
        // for this row.
        if (!intin(b, 1, mibcount()))
            return SNMP_BADVALUE;
        a.at_ifp = &iftab[b->value.num];
        return SNMP_OK;
    case 2:
        // The length must be exact, because the memcpy below takes EP_ALEN bytes from the value
        // whatever its length.
        if (b->valtype != ASN_OCTSTR || b->value.str.len != EP_ALEN)
            return SNMP_BADVALUE;
        std::memcpy(a.at_hwaddr, b->value.str.ptr, EP_ALEN);
        return SNMP_OK;
    case 3:
        if (b->valtype != ASN_IPADDR)
            return SNMP_BADVALUE;
        std::memcpy(a.at_praddr.b, b->value.ip, 4);
        return SNMP_OK;
    default:
        return SNMP_NOSUCHNAME;
    }
}

// ---------------------------------------------------------------------------
// ipRouteEntry: every route of every hash chain, then the default route.
// Walked under rtmutex; the walk's place is kept here (one walk at a time:
// the agent handles one request at a time and walks hold the mutex).

int rtchain = 0;

const void *rtfrom(int chain) {
    // rtchain itself is the loop variable, so it is left on the chain of the route returned.
    // rtfollow relies on that to know where to go on when the chain ends.
    for (rtchain = chain; rtchain < RT_NHASH; rtchain++)
        if (rttab[rtchain] != nullptr)
            return rttab[rtchain];
    // RT_NHASH marks that the chains are used up and the default route was handed out. When there
    // is no default route, rtdefault is null and the walk ends here.
    rtchain = RT_NHASH;
    return rtdefault;
}
const void *rtfirst() { return rtfrom(0); }
const void *rtfollow(const void *row) {
    const rtent *r = static_cast<const rtent *>(row);
    if (rtchain >= RT_NHASH)
        return nullptr;   // that was the default route
    const rtent *n = rtnext(r);
    // If the only route is in chain 3, rtnext gives null, the search resumes at chain 4, finds
    // nothing and returns the default route.
    return n != nullptr ? n : rtfrom(rtchain + 1);
}

void rtindex(const void *row, std::uint16_t *out) { putip(out, static_cast<const rtent *>(row)->re_dest); }

int rtcell(const void *row, int col, snmpbind *b) {
    const rtent &r = *static_cast<const rtent *>(row);
    switch (col) {
    case 1: setip(b, r.re_dest); break;
    case 2: setint(b, ASN_INT, r.re_intf); break;
    case 3: setint(b, ASN_INT, r.re_metric); break;
    // These three further metrics are not kept; -1 is the MIB-2 value for a metric that is not
    // used.
    case 4:
    case 5:
    case 6: setint(b, ASN_INT, -1); break;
    case 7: setip(b, r.re_nexthop); break;
    // The route type is derived from the metric: 0 reads as 3, a direct route, and anything else
    // as 4, an indirect one.
    case 8: setint(b, ASN_INT, r.re_metric != 0 ? 4 : 3); break;
    case 9: setint(b, ASN_INT, 1); break;
    case 10: setint(b, ASN_INT, r.re_ttl); break;
    default: return SNMP_NOSUCHNAME;
    }
    return SNMP_OK;
}

std::uintptr_t rtlock() {
    // A negative rtmutex is no semaphore to wait on, so the walk goes on without one. rtunlock
    // makes the same test to keep waits and signals paired.
    if (rtmutex >= 0)
        semwait(rtmutex);
    return 0;
}
void rtunlock(std::uintptr_t) {
    if (rtmutex >= 0)
        semsignal(rtmutex);
}

// Must be entered with rtmutex held, since column 8 releases it and takes it again. The other
// columns change the route in place.
int rtset(const void *row, int col, snmpbind *b) {
    auto &r = *const_cast<rtent *>(static_cast<const rtent *>(row));
    switch (col) {
    case 1:
        if (b->valtype != ASN_IPADDR)
            return SNMP_BADVALUE;
        std::memcpy(r.re_dest.b, b->value.ip, 4);
        return SNMP_OK;
    case 2:
        if (!intin(b, 1, mibcount()))
            return SNMP_BADVALUE;
        r.re_intf = static_cast<std::int16_t>(b->value.num);
        return SNMP_OK;
    case 3:
        // The upper limit is what the 16-bit field can hold, so the cast below cannot change the
        // number; 40000 is refused with SNMP_BADVALUE.
        if (!intin(b, 0, INT16_MAX))
            return SNMP_BADVALUE;
        r.re_metric = static_cast<std::int16_t>(b->value.num);
        return SNMP_OK;
    // No route field lies behind these columns: a set succeeds, the value is not looked at, and
    // rtcell goes on reporting its fixed numbers.
    case 4:
    case 5:
    case 6:
    case 9:
        return SNMP_OK;
    case 7:
        if (b->valtype != ASN_IPADDR)
            return SNMP_BADVALUE;
        std::memcpy(r.re_nexthop.b, b->value.ip, 4);
        return SNMP_OK;
    case 8: {
        if (!intin(b, 1, 4))
            return SNMP_BADVALUE;
        // Writing 2, the MIB-2 value for an invalid route, deletes the route. The other types are
        // accepted without effect, because rtcell works the type out from the metric.
        if (b->value.num != 2)
            return SNMP_OK;
        // routedel takes rtmutex itself: let go of it around the call.
        ipaddr dest = r.re_dest, mask = r.re_mask;
        rtunlock(0);
        int rc = routedel(dest, mask);
        // The mutex is taken back whether or not the deletion worked, so that the caller's unlock
        // still matches. The row may be gone by now: neither r nor a walk from it may be used
        // after this.
        rtlock();
        return rc == OK ? SNMP_OK : SNMP_GENERR;
    }
    case 10:
        if (!intin(b, 0, INT16_MAX))
            return SNMP_BADVALUE;
        r.re_ttl = static_cast<std::int16_t>(b->value.num);
        return SNMP_OK;
    default:
        return SNMP_NOSUCHNAME;
    }
}

// ---------------------------------------------------------------------------
// tcpConnEntry: the TCP connection blocks in use (not FREE).  The blocks
// are a fixed array of plain fields, read without their mutexes.

const void *tcpfrom(int i) {
    // Blocks can change state during a walk, as no mutex is held. The walk goes by array position,
    // so tcpnext still finds its way from a row that has become free.
    for (; i < NTCB; i++)
        if (tcptab[i].tc_state != TCPS_FREE)
            return &tcptab[i];
    return nullptr;
}
const void *tcpfirst() { return tcpfrom(0); }
const void *tcpnext(const void *row) { return tcpfrom(tcbnum(static_cast<const tcb *>(row)) + 1); }

void tcpindex(const void *row, std::uint16_t *out) {
    const tcb &t = *static_cast<const tcb *>(row);
    putip(out, t.tc_lip);
    out[4] = t.tc_lport;
    putip(out + 5, t.tc_rip);
    out[9] = t.tc_rport;
}

int tcpcell(const void *row, int col, snmpbind *b) {
    const tcb &t = *static_cast<const tcb *>(row);
    switch (col) {
    // The state goes out as the TCP module numbers it, so renumbering the TCPS_ constants would
    // change what managers read.
    case 1: setint(b, ASN_INT, t.tc_state); break;
    case 2: setip(b, t.tc_lip); break;
    case 3: setint(b, ASN_INT, t.tc_lport); break;
    case 4: setip(b, t.tc_rip); break;
    case 5: setint(b, ASN_INT, t.tc_rport); break;
    default: return SNMP_NOSUCHNAME;
    }
    return SNMP_OK;
}

}  // namespace

// In each source the first number must match the columns its cell function answers and the second
// the sub-identifiers its index function writes: here cases 1 to 21 and one interface number.
const tablesrc ifsrc{21, 1, iffirst, ifnext, ifindex, ifcell, ifset, nullptr, nullptr};
const tablesrc atsrc{3, 6, atfirst, atnext, atindex, atcell, atset, masklock, maskunlock};
const tablesrc ipaddrsrc{4, 4, iffirst, ifnext, ipaddrindex, ipaddrcell, noset, nullptr, nullptr};
const tablesrc iproutesrc{10, 4, rtfirst, rtfollow, rtindex, rtcell, rtset, rtlock, rtunlock};
const tablesrc tcpconnsrc{5, 10, tcpfirst, tcpnext, tcpindex, tcpcell, noset, nullptr, nullptr};

}  // namespace vemo
