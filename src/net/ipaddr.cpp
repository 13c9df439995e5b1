// ipaddr.cpp - the address helpers every protocol shares: class networks,
// masks, the broadcast test, route matching, the interface mask, dotted
// text, and the checksum over a pseudo-header.

#include "net/ip.h"
#include "net/netif.h"
#include "net/route.h"
#include "net_local.h"
#include "text/fmt.h"
#include "text/kstring.h"

namespace vemo {

namespace {

// Bytes of the network part by class: A 1, B 2, C 3, D and E 4, others 0.
int classbytes(const ipaddr &a) {
    int b = a.b[0];
    if (b < 128)
        return 1;
    if (b < 192)
        return 2;
    if (b < 224)
        return 3;
    if (b < 248)
        return 4;
    return 0;
}

ipaddr notmask(const ipaddr &m) {
    return mkipaddr(~m.b[0] & 0xff, ~m.b[1] & 0xff, ~m.b[2] & 0xff, ~m.b[3] & 0xff);
}

ipaddr ipor(const ipaddr &a, const ipaddr &b) {
    return mkipaddr(a.b[0] | b.b[0], a.b[1] | b.b[1], a.b[2] | b.b[2], a.b[3] | b.b[3]);
}

// Adds 16-bit words as they lie in memory and leaves the carries in the upper half of sum. The
// caller folds them, so one block's result can seed the next, provided the earlier block had an
// even length.
std::uint32_t addbytes(const std::uint8_t *p, int len, std::uint32_t sum) {
    for (; len > 1; p += 2, len -= 2) {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        sum += w;
    }
    if (len == 1) {
        std::uint8_t last[2] = {*p, 0};
        std::uint16_t w;
        std::memcpy(&w, last, 2);
        sum += w;
    }
    return sum;
}

}  // namespace

void classnet(ipaddr &out, const ipaddr &a) {
    int keep = classbytes(a);
    out = a;
    for (int i = keep; i < IP_ALEN; i++)
        out.b[i] = 0;
}

void defaultmask(ipaddr &out, const ipaddr &a) {
    if (a == addr_any) {
        out = addr_any;
        return;
    }
    ipaddr net;
    classnet(net, a);
    for (int i = 0; i < nifs; i++) {
        const ifent &f = iftab[i];
        if (f.if_maskvalid && f.if_ipvalid && f.if_net == net) {
            out = f.if_mask;
            return;
        }
    }
    int keep = classbytes(a);
    for (int i = 0; i < IP_ALEN; i++)
        out.b[i] = i < keep ? 255 : 0;
}

bool isbcast(const ipaddr &a) {
    if (a == addr_allones || a == addr_any)
        return true;
    for (int i = 0; i < nifs; i++) {
        const ifent &f = iftab[i];
        if (a == f.if_bcast || a == f.if_netbcast || a == f.if_net || a == f.if_subnet)
            return true;
    }
    return false;
}

bool addrmatch(const ipaddr &dest, const ipaddr &net, const ipaddr &mask, bool islocal) {
    if (!(ipand(dest, mask) == net))
        return false;
    // With islocal set, a broadcast address refuses host routes and can match only through a wider
    // mask.
    if (islocal && isbcast(dest))
        return !(mask == addr_allones);
    return true;
}

// if_ip must be set beforehand, since the subnet and the routes are derived from it.
int setifmask(int ifnum, const ipaddr &mask) {
    ifent &f = iftab[ifnum];
    // The subnet route is filed under the old subnet and mask, so it has to go before those fields
    // change.
    if (f.if_maskvalid) {
        routedel(f.if_subnet, f.if_mask);
        routedel(f.if_bcast, addr_allones);
        routedel(f.if_subnet, addr_allones);
    }
    f.if_mask = mask;
    f.if_maskvalid = 1;
    f.if_subnet = ipand(f.if_ip, mask);
    f.if_bcast = f.if_subnet;
    ipaddr allones = ipor(f.if_subnet, notmask(mask));
    ipaddr dm;
    defaultmask(dm, f.if_ip);
    f.if_netbcast = ipor(f.if_ip, notmask(dm));
    routeadd(f.if_subnet, mask, f.if_ip, 0, ifnum, RT_INF);
    routeadd(allones, addr_allones, f.if_ip, 0, IF_LOCAL, RT_INF);
    routeadd(f.if_subnet, addr_allones, f.if_ip, 0, IF_LOCAL, RT_INF);
    return OK;
}

void ipparse(ipaddr &out, const char *text) {
    out = addr_any;
    const char *p = text;
    for (int i = 0; i < IP_ALEN && p; i++) {
        out.b[i] = static_cast<std::uint8_t>(toint(p));
        p = kstrchr(p, '.');
        if (p)
            p++;
    }
}

// out needs 16 bytes for the longest address and its terminator.
char *ipfmt(char *out, const ipaddr &a) {
    sprint(out, "%d.%d.%d.%d", a.b[0], a.b[1], a.b[2], a.b[3]);
    return out;
}

std::uint16_t cksum(const void *p, int len) {
    std::uint32_t sum = addbytes(static_cast<const std::uint8_t *>(p), len, 0);
    // Two folds are needed because the first can carry again: 0x1ffff becomes 0x10000, then
    // 0x10001, whose low half is 1.
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::uint16_t pseudosum(const ipaddr &src, const ipaddr &dst, std::uint8_t proto, const void *p,
                        int len) {
    std::uint8_t ph[12];
    std::memcpy(ph, src.b, 4);
    std::memcpy(ph + 4, dst.b, 4);
    ph[8] = 0;
    ph[9] = proto;
    ph[10] = static_cast<std::uint8_t>(len >> 8);
    ph[11] = static_cast<std::uint8_t>(len);
    // The 12 header bytes are an even count, so the data's words follow on without padding
    // between.
    std::uint32_t sum = addbytes(ph, 12, 0);
    sum = addbytes(static_cast<const std::uint8_t *>(p), len, sum);
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

}  // namespace vemo
