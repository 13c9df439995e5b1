// dns.cpp - name resolution: names to addresses and back through one name
// server, the interface's own address and name, and the ns command.
//
// name2addr -> dnsask(A) -> open(udp, "a.b.c.d:53") / write / read / close
// ip2name   -> dnsask(PTR) -> ... -> dnsname
// There is no cache: every call asks the server.  Each query runs in the
// calling process with its own UDP slot and buffer.  A query goes out with
// a random identifier from a random port; the reply must come from the
// server's port 53, carry that identifier and repeat the question, and
// only records for the name asked for (or its aliases) are read.

#include <cstring>
#include <random>

#include "devices.h"
#include "kernel/kernel.h"
#include "text/kstring.h"

#include "dev/print.h"
#include "dnsmsg.h"
#include "kernel/io.h"
#include "kernel/kprint.h"
#include "kernel/mem.h"
#include "net/dns.h"
#include "net/ip.h"
#include "net/netaddr.h"
#include "net/netif.h"
#include "net/netstart.h"
#include "net/udp.h"
#include "net_local.h"
#include "platform/pc.h"

namespace vemo {
namespace {

constexpr const char *DEFAULT_HOSTNAME = "VEMO";
constexpr int DNS_PORT = 53;

constexpr int DNS_MAXREPLIES = 16;   // datagrams read while waiting for the reply

// A number nobody off the path to the server can guess: the identifier and
// the source port of every query.
std::uint32_t unguessable() {
    static std::random_device rd;
    return rd();
}

// A slot to the server from a port drawn from the automatic range; when the
// draws all hit ports in use, the next automatic port.
int openslot(const char *spec) {
    for (int i = 0; i < 4; i++) {
        unsigned span = 65535u - UDP_FIRSTAUTO;
        int lport = UDP_FIRSTAUTO + 1 + static_cast<int>(unguessable() % span);
        int slot = open(UDPMASTER, spec, lport);
        if (slot != SYSERR)
            return slot;
    }
    return open(UDPMASTER, spec, 0);
}

// The query and the buffer its reply comes into: a datagram with its
// sender's address in front, of any length a slot can deliver.
struct exchange {
    std::uint8_t query[DNS_QBUFLEN];
    std::uint8_t rec[BIGBUFSIZE];
    const std::uint8_t *reply() const { return rec + sizeof(dghdr); }
};

// One query (in x.query, qlen bytes) and its reply.  Only a datagram from
// the server's port that answers this very query counts; anything else
// arriving at the port is passed over while the time lasts.  Results: the
// reply's length (cut to DNS_MSGLEN; the reply is at x.reply()), TIMEOUT
// when the server did not answer, SYSERR when the slot could not be opened,
// written or read (reported when report is set).
int dnsexchange(exchange &x, int qlen, bool report) {
    char spec[24];
    char dotted[16];
    ipaddr ns = nameserver();
    if (ns == addr_any)   // the site has no name server: nobody answers
        return TIMEOUT;
    sprint(spec, "%s:%d", ipfmt(dotted, ns), DNS_PORT);
    int slot = openslot(spec);
    if (slot == SYSERR)
        return SYSERR;
    control(slot, UC_SETMODE, UM_DATA | UM_TIMED);   // data only, reads time out
    if (write(slot, reinterpret_cast<char *>(x.query), qlen) == SYSERR) {
        if (report)
            kprint("ip2name write(%d) failed\n", slot);
        close(slot);
        return SYSERR;
    }
    control(slot, UC_SETMODE, UM_HEADER | UM_DATA | UM_TIMED);   // records carry their sender
    const std::uint32_t start = tickcount;
    int n = TIMEOUT;
    for (int i = 0; i < DNS_MAXREPLIES; i++) {
        int left = ticksleft(start, UDP_TIMEOUT);
        if (left == 0)
            break;
        control(slot, UC_SETTIMEOUT, left);
        n = read(slot, reinterpret_cast<char *>(x.rec), sizeof x.rec);
        if (n == TIMEOUT || n == SYSERR)
            break;
        dghdr from;
        std::memcpy(&from, x.rec, sizeof from);
        if (n > DNS_MSGLEN)
            n = DNS_MSGLEN;
        if (from.dg_faddr == ns && from.dg_fport == DNS_PORT &&
            dnsreplyto(x.reply(), n, x.query, qlen))
            break;
        n = TIMEOUT;
    }
    close(slot);
    if (n == SYSERR && report)
        kprint("ip2name read(%d) failed\n", slot);
    return n;
}

// Ask for name's record of type qtype.  Results: the length of the reply
// in x, or TIMEOUT/SYSERR as dnsexchange.
int dnsask(exchange &x, int &qlen, const char *name, std::uint16_t qtype, bool report) {
    auto id = static_cast<std::uint16_t>(unguessable());
    qlen = dnsquery(x.query, DNS_QBUFLEN, name, qtype, id);
    return qlen > 0 ? dnsexchange(x, qlen, report) : SYSERR;
}

// Ask for the address of name (no final dot).  Results: OK/SYSERR.
int askaddr(ipaddr &out, const char *name) {
    auto *x = reinterpret_cast<exchange *>(getblk(sizeof(exchange)));
    if (x == nullptr)
        return SYSERR;
    int rc = SYSERR;
    int qlen = 0;
    int n = dnsask(*x, qlen, name, DNS_T_A, false);
    int rdlen = 0;
    int at = n > 0 ? dnsanswer(x->reply(), n, x->query, qlen, &rdlen) : -1;
    if (at >= 0 && rdlen == IP_ALEN) {
        std::memcpy(out.b, x->reply() + at, IP_ALEN);
        rc = OK;
    }
    freeblk(reinterpret_cast<char *>(x), sizeof(exchange));
    return rc;
}

bool alldigits(const char *s) {
    for (; *s; s++)
        if ((*s < '0' || *s > '9') && *s != '.')
            return false;
    return true;
}

}  // namespace

ipaddr nameserver() {
    ipaddr a = addr_any;
    if (const char *s = pc::setting("name server", nullptr)) {
        if (std::strcmp(s, "none") != 0)
            ipparse(a, s);
        return a;
    }
    if (iftab[IF_ETHER].if_namesrv != addr_any)
        return iftab[IF_ETHER].if_namesrv;
    if (slirpnet())   // libslirp's own; no other LAN has it
        ipparse(a, "10.0.2.3");
    return a;
}

int name2addr(ipaddr &out, const char *text) {
    // localhost is this host, known without a name server.
    if (std::strcmp(text, "localhost") == 0 || std::strcmp(text, "localhost.") == 0) {
        out = addr_loopback;
        return OK;
    }
    if (alldigits(text)) {
        ipparse(out, text);
        return OK;
    }
    char name[DNS_QBUFLEN];
    std::size_t len = std::strlen(text);
    if (len >= sizeof name)
        return SYSERR;
    if (len > 0 && text[len - 1] == '.') {
        std::memcpy(name, text, len - 1);
        name[len - 1] = '\0';
        return askaddr(out, name);
    }
    char own[IF_NAMELEN];
    if (myname(own) == SYSERR)
        return SYSERR;
    // For own name h.d1.d2: text.d1.d2, then text.d2, then text itself.
    for (const char *dot = std::strchr(own, '.'); dot; dot = std::strchr(dot + 1, '.')) {
        if (len + std::strlen(dot) >= sizeof name)
            continue;
        std::memcpy(name, text, len);
        std::strcpy(name + len, dot);
        if (askaddr(out, name) == OK)
            return OK;
    }
    return askaddr(out, text);
}

int ip2name(const ipaddr &addr, char *out, std::size_t cap) {
    if (addr == addr_loopback && cap > 0) {   // localhost, as name2addr knows it
        std::strncpy(out, "localhost", cap - 1);
        out[cap - 1] = '\0';
        return OK;
    }
    char dotted[16];
    ipfmt(dotted, addr);
    auto fallback = [&](int rc) {
        std::strncpy(out, dotted, cap - 1);
        out[cap - 1] = '\0';
        return rc;
    };
    out[0] = '\0';
    auto *x = reinterpret_cast<exchange *>(getblk(sizeof(exchange)));
    if (x == nullptr)
        return fallback(SYSERR);
    char qname[32];
    sprint(qname, "%d.%d.%d.%d.in-addr.arpa", int(addr.b[3]), int(addr.b[2]), int(addr.b[1]),
           int(addr.b[0]));
    int rc = OK;
    int qlen = 0;
    int n = dnsask(*x, qlen, qname, DNS_T_PTR, true);
    if (n == TIMEOUT || n == SYSERR) {
        rc = fallback(SYSERR);
    } else {
        int rdlen = 0;
        int at = dnsanswer(x->reply(), n, x->query, qlen, &rdlen);
        if (at < 0 || !dnsname(x->reply(), n, at, out, cap) || out[0] == '\0')
            fallback(OK);
    }
    freeblk(reinterpret_cast<char *>(x), sizeof(exchange));
    return rc;
}

int ifgetaddr(int ifnum, ipaddr &out) {
    if (ifnum <= IF_LOCAL || ifnum >= nifs)
        return SYSERR;
    ifent &ifp = iftab[static_cast<std::size_t>(ifnum)];
    semwait(rarpsem);
    if (!ifp.if_ipvalid && ifp.if_state == IFS_UP)
        rarpask(ifnum);
    semsignal(rarpsem);
    if (!ifp.if_ipvalid)
        return SYSERR;
    out = ifp.if_ip;
    return OK;
}

int ifgetname(int ifnum, char *out) {
    if (ifnum < 0 || ifnum >= nifs)
        return SYSERR;
    ifent &ifp = iftab[static_cast<std::size_t>(ifnum)];
    out[0] = '\0';
    if (!ifp.if_namevalid) {
        ipaddr a;
        if (ifgetaddr(ifnum, a) == SYSERR)
            return SYSERR;
        ifp.if_namevalid = 1;
        if (ip2name(a, ifp.if_name, IF_NAMELEN) == SYSERR) {
            std::strcpy(ifp.if_name, DEFAULT_HOSTNAME);
            return SYSERR;
        }
    }
    std::strcpy(out, ifp.if_name);
    return OK;
}

int myaddr(ipaddr &out) { return ifgetaddr(IF_ETHER, out); }
int myname(char *out) { return ifgetname(IF_ETHER, out); }

int cmd_ns(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        ipaddr a;
        char result[20] = "not resolved";
        if (name2addr(a, argv[i]) == OK) {
            char name[DNS_QBUFLEN];
            if (ip2name(a, name, sizeof name) != SYSERR)
                oprint("%s\n", name);
            sprint(result, "%u.%u.%u.%u", unsigned(a.b[0]), unsigned(a.b[1]), unsigned(a.b[2]),
                   unsigned(a.b[3]));
        }
        oprint("\"%s\": %s\n", argv[i], result);
    }
    return OK;
}

}  // namespace vemo
