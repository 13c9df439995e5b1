// snmpclient.cpp - one request to an agent and back, and the text forms of
// names and values the client front ends print.
//
// snmpexchange -> snmpbuild -> udp slot (timed, data only) write/read
//              -> snmpparse -> snmpbinds

#include <cstring>

#include "kernel/io.h"
#include "net/dns.h"
#include "net/udp.h"
#include "snmp/snmpclient.h"
#include "text/fmt.h"

namespace vemo {

int snmpexchange(snmpreq *req, const char *target, std::uint8_t *buf) {
    req->reqidlen = 0;
    req->errstat = 0;
    req->errindex = 0;
    int len = snmpbuild(req, buf, req->pdutype, SX_BUFSIZE);
    if (len == SYSERR)
        return SX_BUILD;
    std::uint8_t id[SNMPMAXREQID];
    int idlen = req->reqidlen;
    std::memcpy(id, req->reqid, idlen);

    int dev = open(getdev("udp"), target, 0);
    if (dev == SYSERR)
        return SX_OPEN;
    int code = SX_OK;
    if (control(dev, UC_SETMODE, UM_DATA | UM_TIMED) == SYSERR) {
        code = SX_OPEN;
    } else if (write(dev, reinterpret_cast<const char *>(buf), len) == SYSERR) {
        code = SX_WRITE;
    } else {
        int n = read(dev, reinterpret_cast<char *>(buf), SX_BUFSIZE);
        if (n == TIMEOUT)
            n = read(dev, reinterpret_cast<char *>(buf), SX_BUFSIZE);
        if (n == TIMEOUT) {
            code = SX_NORESP;
        } else if (n == SYSERR || n < 0) {
            code = SX_READ;
        } else {
            snmpclear(req);
            if (snmpparse(req, buf, n) != OK || req->reqidlen != idlen ||
                std::memcmp(req->reqid, id, idlen) != 0 || snmpbinds(req) != OK) {
                snmpclear(req);
                code = SX_BADRESP;
            }
        }
    }
    close(dev);
    return code;
}

// ---------------------------------------------------------------------------
// Names.

namespace {

bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isdigit(char c) { return c >= '0' && c <= '9'; }

// fullname: prefix and name of e into out.
void fullname(const mibent &e, char *out) {
    // Nothing limits the length here, so out must hold the longest prefix and name in the MIB and
    // the final null.
    std::strcpy(out, e.prefix);
    std::strcat(out, e.name);
}

}  // namespace

int snmpname2oid(const char *word, snmpoid &oid) {
    return snmpname2oid(word, static_cast<int>(std::strlen(word)), oid);
}

// Takes a full name, numbers, or a name followed by numbers; 1.1.0 gives the identifier of
// sysDescr.0, relative to MIB-2. The word ends at len and needs no null there, which lets
// snmpaddnames pass pieces of a longer text.
int snmpname2oid(const char *word, int len, snmpoid &oid) {
    mibinit();
    oid.len = 0;
    const char *p = word;
    const char *end = word + len;
    if (p < end && isletter(*p)) {
        const char *q = p;
        // For a word ending in ifEntry.2.1 the scan stops at the 2, having also taken the dot
        // before it. The name looked up then ends in ifEntry, and the number loop starts at the 2.
        while (q < end && (isletter(*q) || *q == '.'))
            q++;
        std::size_t n = q - p;
        if (q < end && n > 0)
            n--;   // the dot before the numbers
        char text[SNMPNAMELEN];
        if (n >= sizeof text)
            return SYSERR;
        std::memcpy(text, p, n);
        text[n] = '\0';
        const mibent *found = nullptr;
        char full[SNMPNAMELEN];
        for (const auto &e : mib) {
            fullname(e, full);
            if (std::strcmp(full, text) == 0) {
                found = &e;
                break;
            }
        }
        if (found == nullptr)
            return SYSERR;
        // The entry's identifier is the start, and any numbers that follow are appended to it. A
        // scalar's already includes the instance 0, so its name alone is complete.
        oid = found->oid;
        p = q;
        if (p == end)
            return OK;
    }
    if (p == end || !isdigit(*p))
        return OK;   // anything else after the name is ignored
    while (p < end && isdigit(*p)) {
        std::uint32_t v = 0;
        while (p < end && isdigit(*p)) {
            // Testing after each digit keeps v from overflowing: it is at most 65535 before the
            // next step, which gives no more than 655359.
            v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
            if (v > 0xFFFF)
                return SYSERR;   // sub-identifiers are 16-bit
        }
        if (oid.len >= SNMPMAXOID)
            return SYSERR;
        oid.id[oid.len++] = static_cast<std::uint16_t>(v);
        // A dot counts only when a digit follows, so 1.1. ends as {1, 1} and the last dot is
        // ignored.
        if (p + 1 >= end || *p != '.' || !isdigit(p[1]))
            break;
        p++;
    }
    return OK;
}

// Returns how many names were added, 0 for blank text. One bad name or a lack of memory empties
// the whole list, including bindings that were there before the call.
int snmpaddnames(snmpreq *req, const char *text) {
    int added = 0;
    for (const char *p = text;;) {
        while (*p == ' ')
            p++;
        if (*p == '\0')
            return added;
        const char *w = p;
        while (*p != '\0' && *p != ' ')
            p++;
        snmpoid oid{};
        if (snmpname2oid(w, static_cast<int>(p - w), oid) != OK) {
            snmpclear(req);
            return SN_UNKNOWN;
        }
        snmpbind *b = snmpnewbind();
        if (b == nullptr) {
            snmpclear(req);
            return SN_NOMEM;
        }
        b->oid = oid;
        snmpappend(req, b);   // snmpnewbind left the value NULL
        added++;
    }
}

const snmpbind *snmperrbind(const snmpreq *req) {
    if (req->errindex == 0)
        return nullptr;
    const snmpbind *b = req->bindhead;
    // errindex counts from 1, so the head is binding 1. An index beyond the list, such as 3 with
    // two bindings, runs off the end and gives null.
    for (int i = 1; b != nullptr && i < req->errindex; i++)
        b = b->next;
    return b;
}

// A full identifier of 32 five-digit numbers needs 192 characters with its dots and the final
// null. An empty one gives an empty string.
void snmpoid2dotted(const snmpoid &oid, char *out) {
    char *o = out;
    *o = '\0';
    for (int i = 0; i < oid.len; i++) {
        if (i + 1 < oid.len)
            sprint(o, "%u.", static_cast<unsigned>(oid.id[i]));
        else
            sprint(o, "%u", static_cast<unsigned>(oid.id[i]));
        o += std::strlen(o);
    }
}

void snmpoid2name(const snmpoid &oid, char *out) {
    mibinit();
    const mibent *e = mibfind(oid);
    if (e == nullptr) {
        snmpoid2dotted(oid, out);
        return;
    }
    fullname(*e, out);
    // mibfind may return a table entry that is only a prefix of oid; the remaining numbers are
    // then added after the name. For {2, 2, 1, 10, 3} and ifEntry at {2, 2, 1}, the text ends in
    // ifEntry.10.3.
    if (e->type == MIB_TABLE && oid.len > e->oid.len) {
        snmpoid rest{};
        rest.len = static_cast<std::uint16_t>(oid.len - e->oid.len);
        std::memcpy(rest.id, oid.id + e->oid.len, rest.len * sizeof rest.id[0]);
        std::strcat(out, ".");
        snmpoid2dotted(rest, out + std::strlen(out));
    }
}

// ---------------------------------------------------------------------------
// Values.

void snmpvaltext(const snmpbind *b, char *out) {
    out[0] = '\0';
    switch (b->valtype) {
    case ASN_INT:
        sprint(out, " {Integer} %D", b->value.num);
        break;
    case ASN_COUNTER:
        // The cast restores the unsigned reading: a num of -1294967296 prints as 3000000000.
        sprint(out, " {Counter} %U", static_cast<std::uint32_t>(b->value.num));
        break;
    case ASN_GAUGE:
        sprint(out, " {Gauge} %U", static_cast<std::uint32_t>(b->value.num));
        break;
    case ASN_TIMETICKS:
        sprint(out, " {Timeticks} %U", static_cast<std::uint32_t>(b->value.num));
        break;
    case ASN_OCTSTR: {
        std::strcpy(out, " {Octet Str} ");
        char *o = out + std::strlen(out);
        const std::uint8_t *s = b->value.str.ptr;
        unsigned n = b->value.str.len;
        bool printable = true;
        // One byte outside the printable ASCII range switches the whole string to hexadecimal.
        for (unsigned i = 0; i < n; i++)
            printable = printable && s[i] >= 32 && s[i] <= 126;
        if (printable) {
            *o++ = '{';
            std::memcpy(o, s, n);
            o += n;
        } else {
            for (unsigned i = 0; i < n; i++) {
                // Each byte takes five characters, and the leading space of the first is then
                // replaced by the brace: bytes 0 and 31 print as {0x00 0x1f}. out must be sized
                // for this longer form.
                sprint(o, " 0x%02x", static_cast<unsigned>(s[i]));
                if (i == 0)
                    *o = '{';
                o += 5;
            }
            if (n == 0)
                *o++ = '{';
        }
        *o++ = '}';
        *o = '\0';
        break;
    }
    case ASN_OBJID:
        std::strcpy(out, " {Object ID} ");
        snmpoid2dotted(b->value.oid, out + std::strlen(out));
        break;
    case ASN_IPADDR:
        sprint(out, " {IP Address} %d.%d.%d.%u", b->value.ip[0], b->value.ip[1], b->value.ip[2],
               static_cast<unsigned>(b->value.ip[3]));
        break;
    case ASN_NULL:
        std::strcpy(out, "Null");
        break;
    default:
        break;
    }
}

// out is written only once the whole text has passed, so a failure leaves it as it was. Leading
// zeros do not mean octal: 010 is read as 10.
bool snmpdotted(const char *text, std::uint8_t *out) {
    unsigned v[4] = {0, 0, 0, 0};
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        if (*p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9') {
            v[i] = v[i] * 10 + static_cast<unsigned>(*p++ - '0');
            if (v[i] > 255)
                return false;
        }
        // The dot is required after the first three numbers only, so 10.1.2 fails here and
        // 10.1.2.3.4 fails at the end-of-text test below.
        if (i < 3 && *p++ != '.')
            return false;
    }
    if (*p != '\0')
        return false;
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<std::uint8_t>(v[i]);
    return true;
}

int snmptarget(const char *host, char *out) {
    ipaddr a{};
    // Numbers and dots are an address, and must be a whole one (10.1.2.300
    // is no address, not 10.1.2.44); anything else is a name to look up.
    bool numeric = *host != '\0' && std::strspn(host, "0123456789.") == std::strlen(host);
    if (numeric ? !snmpdotted(host, a.b) : name2addr(a, host) != OK)
        return SYSERR;
    sprint(out, "%u.%u.%u.%u:%d", a.b[0], a.b[1], a.b[2], a.b[3], SNMP_PORT);
    return OK;
}

}  // namespace vemo
