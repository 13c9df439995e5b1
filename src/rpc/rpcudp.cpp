// rpcudp.cpp - the transport of the rpc slots: UDP datagram devices,
// driven through the device calls of the udp master and its slots.
//
//   rpcio.open  -> open(udp, "a.b.c.d:port" | 0, lport)
//   rpcio.recv  -> control(UC_SETMODE / UC_SETTIMEOUT) -> read (with the
//                  sender's address header)
//   rpcio.send  -> write (address header, then the data)

#include "rpc/rpc.h"

#include "print.h"

namespace vemo {

namespace {

constexpr int UDP_MASTER = 27;
constexpr int UC_SETMODE = 1;
constexpr int UC_SETTIMEOUT = 5;
constexpr int UM_HEADER = 001, UM_TIMED = 004, UM_CKSUM = 010;

// The address header of a datagram record: sender (or destination)
// address and port, then the local port.
struct dghdr {
    std::uint8_t faddr[4];
    std::uint16_t fport;
    std::uint16_t lport;
};
static_assert(sizeof(dghdr) == 8);

// Local ports are chosen here rather than by UDP's automatic ports, since
// the device interface cannot tell an opener which port it was given.
// Ports in use are skipped; the range is below UDP's automatic ones.
constexpr std::uint16_t RPC_PORTLO = 1100, RPC_PORTHI = 2040;
std::uint16_t rpcnextport = RPC_PORTLO;

int udpxopen(const std::uint8_t *host, std::uint16_t port, std::uint16_t lport, std::uint16_t *bound) {
    char spec[32];
    const char *fspec = nullptr;
    if (host && port) {
        sprint(spec, "%u.%u.%u.%u:%u", host[0], host[1], host[2], host[3], port);
        fspec = spec;
    }
    if (lport) {
        int d = open(UDP_MASTER, fspec, lport);
        if (d != SYSERR)
            *bound = lport;
        return d;
    }
    for (int tries = 0; tries <= RPC_PORTHI - RPC_PORTLO; ++tries) {
        std::uint16_t p = rpcnextport;
        rpcnextport = p >= RPC_PORTHI ? RPC_PORTLO : static_cast<std::uint16_t>(p + 1);
        int d = open(UDP_MASTER, fspec, p);
        if (d != SYSERR) {
            *bound = p;
            return d;
        }
    }
    return SYSERR;
}

int udpxclose(int dev) { return close(dev); }

int udpxsend(int dev, const std::uint8_t *host, std::uint16_t port, const std::uint8_t *data, int len) {
    auto *rec = getblk(static_cast<unsigned>(sizeof(dghdr) + len));
    if (!rec)
        return SYSERR;
    dghdr h{};
    std::memcpy(h.faddr, host, 4);
    h.fport = port;
    std::memcpy(rec, &h, sizeof h);
    std::memcpy(rec + sizeof h, data, static_cast<std::size_t>(len));
    int r = control(dev, UC_SETMODE, UM_HEADER | UM_CKSUM);
    if (r == OK)
        r = write(dev, rec, len);
    freeblk(rec, static_cast<unsigned>(sizeof(dghdr) + len));
    return r == len || r == OK ? OK : SYSERR;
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
    r->srcport = h.fport;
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

}  // namespace

const rpcnet rpcudp = {
    udpxopen, udpxclose, udpxsend, udpxrecv, dotted,
    nullptr, nullptr, nullptr, nullptr,   // own address and name, names, broadcast
    nullptr, nullptr, nullptr,            // caches
};

}  // namespace vemo
