// ether.cpp - the Ethernet device ec0 over the packet driver: ethinit, the
// output port and the ethout process, and the receive entry.
//
// Call chains:
//   out: ifsend -> ethsend (eb_outport) -> ethout -> pkt_send
//   in:  packet driver -> ethupcall -> ethrecv -> ifinput

#include <cstdlib>

#include "kernel/io.h"
#include "kernel/kprint.h"
#include "kernel/ports.h"
#include "kernel/sleep.h"
#include "net/ether.h"
#include "net/netif.h"
#include "net_local.h"
#include "platform/pktdrv.h"

namespace vemo {

ethblk eth[NETHER];

namespace {

// Handle slots in the order IP, RARP, ARP.
constexpr std::uint16_t ethtypes[ETH_NHANDLES] = {PT_IP, PT_RARP, PT_ARP};
constexpr int ARPH = 2;

ethblk *blockof(int handle) {
    for (ethblk &eb : eth)
        for (std::int16_t h : eb.eb_handle)
            if (h >= 0 && h == handle)
                return &eb;
    return nullptr;
}

int releasehandles(ethblk &eb) {
    for (std::int16_t &h : eb.eb_handle) {
        if (h == -1)
            return SYSERR;
        if (pc::pkt_release_type(eb.eb_intno, h) != 0) {
            kprint("ethinit: error releasing packet driver handle %d\n", h);
            return SYSERR;
        }
        h = -1;
    }
    return OK;
}

// ethrecv: the two steps of one received frame (interrupt level).
void *ethrecv(int handle, int flag, int len) {
    ethblk *eb = blockof(handle);
    if (!eb || eb->eb_ifnum < 0)
        return nullptr;
    ifent &ifp = iftab[eb->eb_ifnum];
    if (flag == 0) {
        if (eb->eb_rcvbuf)
            freebuf(eb->eb_rcvbuf);
        eb->eb_rcvbuf = nullptr;
        auto *pkb = static_cast<pkbuf *>(trygetbuf(netpool));
        if (!pkb || len > NETBUFSIZE - PK_PREFIX) {
            if (pkb)
                freebuf(pkb);
            ifp.if_indiscards++;
            return nullptr;
        }
        eb->eb_rcvbuf = pkb;
        return pkb->pk_dst;
    }
    pkbuf *pkb = eb->eb_rcvbuf;
    eb->eb_rcvbuf = nullptr;
    if (!pkb)
        return nullptr;
    pkb->pk_len = static_cast<std::uint16_t>(len);
    eb->eb_rcvcount++;
    pkb->pk_type = bswap16(pkb->pk_type);
    ifinput(&ifp, pkb, len);
    return nullptr;
}

}  // namespace

void *ethupcall(int handle, int flag, int len) {
    intmask m;
    int lock = schedlock();
    void *r = ethrecv(handle, flag, len);
    schedunlock(lock);
    return r;
}

// ethintr: chained behind the packet driver's receive interrupt (the ec0
// row's input vector): once the driver has delivered its frames, a process
// they readied (the ip process) runs now rather than at the next tick.  The
// dispatcher runs it with rescheduling locked when the interrupt landed in
// host code.
void ethintr(int) { resched(); }

int ethinit(devent *dev, int flag) {
    ethblk &eb = eth[dev->mdev];
    if (!flag)
        return releasehandles(eb);
    int intno;
    if (dev->ioblk == &eb) {
        // Initialised before in this run: give back what that took.
        intno = eb.eb_intno;
        for (std::int16_t &h : eb.eb_handle)
            if (h >= 0)
                pc::pkt_release_type(intno, h);
    } else {
        intno = static_cast<int>(std::strtol(static_cast<const char *>(dev->ioblk), nullptr, 0));
    }
    dev->ioblk = &eb;
    eb = ethblk{};
    eb.eb_dvnum = dev->num;
    eb.eb_intno = static_cast<std::int16_t>(intno);
    std::memset(eb.eb_bcast, 0xff, EP_ALEN);
    eb.eb_descr = "PKTDRV";
    eb.eb_dev = dev;
    eb.eb_ifnum = -1;
    eb.eb_outport = -1;   // made when an interface is bound (netifinit)
    eb.eb_txmutex = static_cast<std::int16_t>(mutexcreate());
    for (std::int16_t &h : eb.eb_handle)
        h = -1;
    if (!pc::pkt_present(intno)) {
        kprint("ethinit: packet driver not present at 0x%02x\n", intno);
        return SYSERR;
    }
    for (int i = 0; i < ETH_NHANDLES; i++) {
        std::uint8_t type[2] = {static_cast<std::uint8_t>(ethtypes[i] >> 8),
                                static_cast<std::uint8_t>(ethtypes[i])};
        int h = pc::PKT_ILLEGAL_HANDLE;
        int err = pc::pkt_access_type(intno, pc::PKT_CLASS_ETHERNET, pc::PKT_TYPE_ANY, 0, type,
                                      2, ethupcall, h);
        if (err) {
            kprint("ethinit: access_type error %d\n", err);
            return SYSERR;
        }
        if (h == pc::PKT_ILLEGAL_HANDLE) {
            kprint("ethinit: illegal handle %d\n", h);
            return SYSERR;
        }
        eb.eb_handle[i] = static_cast<std::int16_t>(h);
    }
    std::uint8_t functions = 0;
    if (int err = pc::pkt_driver_info(intno, eb.eb_handle[ARPH], functions)) {
        kprint("ethinit: driver_info error %d\n", err);
        return SYSERR;
    }
    eb.eb_functions = functions;
    if (int err = pc::pkt_get_address(intno, eb.eb_handle[ARPH], eb.eb_addr, EP_ALEN)) {
        kprint("ethinit: get_address error %d\n", err);
        return SYSERR;
    }
    return OK;
}

int ethsend(int dev, pkbuf *pkb, int len) {
    ethblk &eb = eth[devtable[dev].mdev];
    if (len > EP_MAXLEN || len <= 0) {
        freebuf(pkb);
        return SYSERR;
    }
    if (len < EP_MINLEN)
        len = EP_MINLEN;
    pkb->pk_len = static_cast<std::uint16_t>(len);
    if (psendnb(eb.eb_outport, pkmsg(pkb)) != OK) {
        {
            intmask m;
            if (eb.eb_ifnum >= 0)
                iftab[eb.eb_ifnum].if_outdiscards++;
        }
        freebuf(pkb);
        return SYSERR;
    }
    return len;
}

int ethwrite(devent *dev, const char *buf, int len) {
    return ethsend(dev->num, reinterpret_cast<pkbuf *>(const_cast<char *>(buf)), len);
}

int ethcntl(devent *, int, devarg, devarg) { return OK; }

int ethout(int ifnum) {
    ifent &ifp = iftab[ifnum];
    ethblk &eb = eth[devtable[ifp.if_dev].mdev];
    semsignal(netsem);
    for (;;) {
        std::int32_t m = preceive(eb.eb_outport);
        pkbuf *pkb = m == SYSERR ? nullptr : msgpk(m);
        if (!pkb) {
            sleep(1);
            continue;
        }
        std::memcpy(pkb->pk_src, eb.eb_addr, EP_ALEN);
        pkb->pk_type = bswap16(pkb->pk_type);
        int len = pkb->pk_len;
        {
            intmask im;
            ifp.if_outoctets += static_cast<std::uint32_t>(len);
            if (hwsame(pkb->pk_dst, ifp.if_hwbcast.ha_addr))
                ifp.if_outnucast++;
            else
                ifp.if_outucast++;
        }
        len = (len + 1) & ~1;
        ps_t ps = disable();
        semwait(eb.eb_txmutex);
        if (int err = pc::pkt_send(eb.eb_intno, pkb->pk_dst, len))
            kprint("ethout: write error %d\n", err);
        freebuf(pkb);
        semsignal(eb.eb_txmutex);
        restore(ps);
    }
}

}  // namespace vemo
