// rpcudp.cpp - the transport of the rpc slots: UDP datagram devices,
// driven through the device calls of the udp master and its slots, and
// the network's names, addresses and caches.
//
//   rpcio.open  -> open(udp, "a.b.c.d:port" | 0, lport), the slot's us_lport
//   rpcio.recv  -> control(UC_SETMODE / UC_SETTIMEOUT) -> read (with the
//                  sender's address header)
//   rpcio.send  -> write (address header, then the data)

#include "rpc/rpc.h"

#include "dev/print.h"
#include "devices.h"
#include "net/cache.h"
#include "net/dns.h"
#include "net/ip.h"
#include "net/netif.h"
#include "net/udp.h"

namespace vemo {

namespace {

int udpxopen(const std::uint8_t *host, std::uint16_t port, std::uint16_t lport, std::uint16_t *bound) {
    char spec[32];
    const char *fspec = nullptr;
    if (host && port) {
        sprint(spec, "%u.%u.%u.%u:%u", host[0], host[1], host[2], host[3], port);
        fspec = spec;
    }
    int d = open(UDPMASTER, fspec, lport);
    if (d == SYSERR)
        return SYSERR;
    *bound = static_cast<const udpslot *>(devtable[d].ioblk)->us_lport;
    return d;
}

int udpxclose(int dev) { return close(dev); }

int udpxsend(int dev, const std::uint8_t *host, std::uint16_t port, const std::uint8_t *data, int len) {
    auto size = static_cast<unsigned>(sizeof(dghdr) + len);
    auto *rec = getblk(size);
    if (!rec)
        return SYSERR;
    dghdr h{};
    std::memcpy(h.dg_faddr.b, host, 4);
    h.dg_fport = port;
    std::memcpy(rec, &h, sizeof h);
    std::memcpy(rec + sizeof h, data, static_cast<std::size_t>(len));
    int r = control(dev, UC_SETMODE, UM_HEADER | UM_CKSUM);
    if (r == OK)
        r = write(dev, rec, len);
    freeblk(rec, size);
    return r == OK ? OK : SYSERR;
}

int udpxrecv(int dev, rpcrecv *r, int ticks) {
    static_assert(offsetof(rpcrecv, data) == sizeof(dghdr));
    int mode = UM_HEADER | UM_CKSUM | (ticks > 0 ? UM_TIMED : 0);
    if (control(dev, UC_SETMODE, mode) != OK)
        return SYSERR;
    if (ticks > 0 && control(dev, UC_SETTIMEOUT, ticks) != OK)
        return SYSERR;
    int n = read(dev, reinterpret_cast<char *>(r), static_cast<int>(sizeof(dghdr) + RPC_RECVMAX));
    if (n == TIMEOUT)
        return TIMEOUT;
    if (n < 0 || n > RPC_RECVMAX)
        return SYSERR;
    dghdr h;
    std::memcpy(&h, r, sizeof h);
    r->srcport = h.dg_fport;
    r->len = static_cast<std::uint16_t>(n);
    return OK;
}

// Dotted addresses: four decimal numbers of at most 255.
int dotted(const char *name, std::uint8_t *addr) {
    std::uint8_t a[4];
    const char *p = name;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v;
        p = rpcdecimal(p, &v);
        if (!p || v > 255 || *p != (i < 3 ? '.' : '\0'))
            return SYSERR;
        a[i] = static_cast<std::uint8_t>(v);
        ++p;
    }
    std::memcpy(addr, a, 4);
    return OK;
}

// Names other than dotted addresses go to the name server.
int resolve(const char *name, std::uint8_t *addr) {
    if (dotted(name, addr) == OK)
        return OK;
    ipaddr a;
    if (name2addr(a, name) != OK)
        return SYSERR;
    std::memcpy(addr, a.b, 4);
    return OK;
}

int ownaddr(std::uint8_t *addr) {
    const ifent &e = iftab[IF_ETHER];
    if (!e.if_ipvalid)
        return SYSERR;
    std::memcpy(addr, e.if_ip.b, 4);
    return OK;
}

// The name of addr, or its dotted form when it has none.
int addrname(const std::uint8_t *addr, char *name, int size) {
    char text[80] = "";
    ipaddr a;
    std::memcpy(a.b, addr, 4);
    if (ip2name(a, text, sizeof text) != OK || !text[0])
        ipfmt(text, a);
    std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(name, text, n);
    name[n] = '\0';
    return OK;
}

int ownname(char *name, int size) {
    std::uint8_t me[4];
    if (ownaddr(me) != OK)
        return SYSERR;
    return addrname(me, name, size);
}

int bcast(std::uint8_t *addr) {
    const ifent &e = iftab[IF_ETHER];
    if (!e.if_ipvalid)
        return SYSERR;
    std::memcpy(addr, e.if_bcast.b, 4);
    return OK;
}

}  // namespace

const rpcnet rpcudp = {
    udpxopen, udpxclose, udpxsend, udpxrecv, resolve, ownaddr, ownname, addrname, bcast,
    [](const char *name, int maxent, int life) { return cachecreate(name, maxent, static_cast<std::uint32_t>(life)); },
    cacheinsert, cachelookup,
};

}  // namespace vemo
