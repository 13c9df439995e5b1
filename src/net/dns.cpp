// dns.cpp - name resolution: names to addresses and back through one name
// server, the interface's own address and name, and the ns command.
//
// name2addr -> dnsask(A) -> open(udp, "a.b.c.d:53") / write / read / close
// ip2name   -> dnsask(PTR) -> ... -> dnsname
// There is no cache: every call asks the server.  Each query runs in the
// calling process with its own UDP slot and buffer.

#include <cstring>

#include "kernel.h"
#include "kstring.h"

#include "dns.h"
#include "netaddr.h"
#include "dnsmsg.h"
#include "ip.h"
#include "kprint.h"
#include "mem.h"
#include "netif.h"
#include "netstart.h"
#include "platform/pc.h"
#include "print.h"
#include "udp.h"

namespace vemo {
namespace {

constexpr const char *DEFAULT_HOSTNAME = "VEMO";
constexpr int DNS_PORT = 53;
constexpr int UDP_MASTER = 27;   // the udp master device

// One query and its reply.  Results: the reply length (the reply is in buf),
// TIMEOUT when the server did not answer, SYSERR when the slot could not be
// opened, written or read (reported when report is set).
int dnsexchange(std::uint8_t *buf, int qlen, bool report) {
    char spec[24];
    char dotted[16];
    ipaddr ns = nameserver();
    if (ns == addr_any)   // the site has no name server: nobody answers
        return TIMEOUT;
    sprint(spec, "%s:%d", ipfmt(dotted, ns), DNS_PORT);
    int slot = open(UDP_MASTER, spec, 0);
    if (slot == SYSERR)
        return SYSERR;
    control(slot, UC_SETMODE, 006);   // data only, reads time out
    char *cb = reinterpret_cast<char *>(buf);
    if (write(slot, cb, qlen) == SYSERR) {
        if (report)
            kprint("ip2name write(%d) failed\n", slot);
        close(slot);
        return SYSERR;
    }
    int n = read(slot, cb, DNS_QBUFLEN);
    close(slot);
    if (n == SYSERR && report)
        kprint("ip2name read(%d) failed\n", slot);
    return n;
}

// Ask for the address of name (no final dot).  Results: OK/SYSERR.
int askaddr(ipaddr &out, const char *name) {
    auto *buf = reinterpret_cast<std::uint8_t *>(getblk(DNS_QBUFLEN));
    if (buf == nullptr)
        return SYSERR;
    int rc = SYSERR;
    int qlen = dnsquery(buf, DNS_QBUFLEN, name, DNS_T_A);
    if (qlen > 0) {
        int n = dnsexchange(buf, qlen, false);
        int rdlen = 0;
        int at = n > 0 ? dnsanswer(buf, n, qlen, &rdlen) : -1;
        if (at >= 0 && rdlen >= IP_ALEN) {
            std::memcpy(out.b, buf + at, IP_ALEN);
            rc = OK;
        }
    }
    freeblk(buf, DNS_QBUFLEN);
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
    auto *buf = reinterpret_cast<std::uint8_t *>(getblk(DNS_QBUFLEN));
    if (buf == nullptr)
        return fallback(SYSERR);
    char qname[32];
    sprint(qname, "%d.%d.%d.%d.in-addr.arpa", int(addr.b[3]), int(addr.b[2]), int(addr.b[1]),
           int(addr.b[0]));
    int rc = OK;
    int qlen = dnsquery(buf, DNS_QBUFLEN, qname, DNS_T_PTR);
    int n = qlen > 0 ? dnsexchange(buf, qlen, true) : SYSERR;
    if (n == TIMEOUT || n == SYSERR) {
        rc = fallback(SYSERR);
    } else {
        int rdlen = 0;
        int at = dnsanswer(buf, n, qlen, &rdlen);
        if (at < 0 || !dnsname(buf, n, at, out, cap) || out[0] == '\0')
            fallback(OK);
    }
    freeblk(buf, DNS_QBUFLEN);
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
