// udpdev.cpp - the datagram devices: the master udp (UDPMASTER) allocates
// one of the eight slots (from UDPSLOT0) on open; a slot carries records
// with read and write.
//
// slotmutex guards slot allocation, udptabmutex the port entries; readers
// block in the entry's port, or in a timed wait woken by udpinput.

#include "dev/print.h"
#include "devices.h"
#include "kernel/io.h"
#include "kernel/ports.h"
#include "net/ip.h"
#include "net/udp.h"

namespace vemo {

// Gives processes UDP through open, read, write, control and close. Opening claims a slot and ties
// it to a table entry and a message queue; udpinput fills that queue and udpread empties it, while
// udpwrite builds a packet for udpsend. In header mode each record starts with a dghdr holding the
// remote address and port, so a record that was read can be written back as a reply. udpslotinit
// must have run for a slot before udpopen can hand it out.
udpslot udpslots[NUDPSLOTS];
int slotmutex = -1;

namespace {

runmark slotmark;

// Passed to pdelete by udpclose, so that datagrams still queued give their buffers back.
void freequeued(std::int32_t m) { freebuf(msgpk(m)); }

udpslot &slotof(devent *dev) { return *static_cast<udpslot *>(dev->ioblk); }

// a.b.c.d:port, each byte at most 255, the port non-zero and the last thing.
bool parsefspec(const char *s, ipaddr &addr, std::uint16_t &port) {
    const char *p = s;
    for (int i = 0; i < IP_ALEN; i++) {
        if (*p < '0' || *p > '9')
            return false;
        int v = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            v = v * 10 + (*p - '0');
            // Tested after each digit, so v cannot overflow however long the number: 256 fails
            // when 25 becomes 256.
            if (v > 255)
                return false;
        }
        addr.b[i] = static_cast<std::uint8_t>(v);
        // A dot must follow the first three numbers and a colon the fourth.
        if (*p++ != (i < IP_ALEN - 1 ? '.' : ':'))
            return false;
    }
    long v = 0;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > 65535)
            return false;
    }
    if (*p || v == 0)
        return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

// The caller holds udptabmutex. Ports are stored as signed 16-bit values, so 40000 is kept as
// -25536; the same cast on both sides makes them match.
bool portinuse(int port) {
    for (udpport &e : udpports)
        if (e.upt_valid && e.upt_port == static_cast<std::int16_t>(port))
            return true;
    return false;
}

void freeslot(udpslot &s) {
    semwait(slotmutex);
    s.us_state = 0;
    semsignal(slotmutex);
}

}  // namespace

int udpslotinit(devent *dev, int flag) {
    if (!flag)
        return OK;
    udpslot &s = udpslots[dev->mdev];
    dev->ioblk = &s;
    s = udpslot{};
    s.us_dev = dev->num;
    s.us_state = 0;
    return OK;
}

int udpopen(devent *, const char *fspec, devarg lportarg) {
    // Without the network (started with -n) there are no buffers to send
    // or receive with: no slot.
    if (bigpool < 0 || netpool < 0)
        return SYSERR;
    {
        // slotmutex is made by the first open of a run.
        intmask m;
        // Interrupts are off so that two first opens cannot both create the mutex.
        if (!ismarked(slotmark) && setmark(&slotmark) != SYSERR)
            slotmutex = mutexcreate();
    }
    udpslot *s = nullptr;
    semwait(slotmutex);
    for (udpslot &c : udpslots)
        if (c.us_dev && c.us_state == 0) {
            // Claimed under the mutex; from here on every failure must give the slot back with
            // freeslot.
            c.us_state = 1;
            s = &c;
            break;
        }
    semsignal(slotmutex);
    if (!s)
        return SYSERR;
    int lport = static_cast<int>(lportarg);
    if (lport < 0 || lport > 65535) {
        freeslot(*s);
        return SYSERR;
    }
    ipaddr faddr = addr_any;
    std::uint16_t fport = 0;
    if (fspec && !parsefspec(fspec, faddr, fport)) {
        freeslot(*s);
        return SYSERR;
    }
    semwait(udptabmutex);
    if (lport != 0 && portinuse(lport)) {
        semsignal(udptabmutex);
        freeslot(*s);
        return SYSERR;
    }
    if (lport == 0) {
        do {
            // udpautoport holds the last port handed out, so the search starts one above it, and
            // after 65535 it starts again at UDP_FIRSTAUTO rather than reaching 0.
            udpautoport = udpautoport == 65535 ? UDP_FIRSTAUTO : udpautoport + 1;
        } while (portinuse(udpautoport));
        lport = udpautoport;
    }
    udpport *e = nullptr;
    for (udpport &c : udpports)
        if (!c.upt_valid) {
            e = &c;
            break;
        }
    int q = e ? pcreate(UPP_QSIZE) : SYSERR;
    if (q == SYSERR) {
        semsignal(udptabmutex);
        freeslot(*s);
        return SYSERR;
    }
    // udptabmutex is still held, so udpinput cannot see the entry half filled.
    e->upt_valid = 1;
    e->upt_pid = -1;
    e->upt_queue = static_cast<std::int16_t>(q);
    e->upt_port = static_cast<std::int16_t>(lport);
    semsignal(udptabmutex);
    s->us_lport = static_cast<std::uint16_t>(lport);
    s->us_fport = fport;
    s->us_faddr = faddr;
    s->us_port = static_cast<std::int16_t>(q);
    s->us_entry = static_cast<std::int16_t>(e - udpports);
    s->us_mode = UM_HEADER | UM_CKSUM;
    s->us_timeout = UDP_TIMEOUT;
    std::memset(s->us_owner, 0, sizeof s->us_owner);
    std::memcpy(s->us_owner, proctable[getpid()].name, PNMLEN);
    return s->us_dev;
}

int udpclose(devent *dev) {
    udpslot &s = slotof(dev);
    if (s.us_state == 0)
        return SYSERR;
    udpport &e = udpports[s.us_entry];
    // Under the mutex udpinput either queues its datagram before the queue is deleted, and
    // freequeued frees it, or no longer finds the port. The slot is released last, once its entry
    // is gone.
    semwait(udptabmutex);
    e.upt_port = -1;
    pdelete(e.upt_queue, freequeued);
    e.upt_queue = -1;
    e.upt_valid = 0;
    semsignal(udptabmutex);
    freeslot(s);
    return OK;
}

int udpread(devent *dev, char *buf, int len) {
    udpslot &s = slotof(dev);
    if (s.us_state == 0)
        return SYSERR;
    udpport &e = udpports[s.us_entry];
    if (s.us_mode & UM_TIMED) {
        // Interrupts stay off from the queue test until the wait, or a datagram arriving in
        // between would find no upt_pid to wake. Only one timed reader may wait on an entry; a
        // second gets SYSERR.
        ps_t ps = disable();
        if (!isbadpid(e.upt_pid)) {
            restore(ps);
            return SYSERR;
        }
        if (pcount(s.us_port) <= 0) {
            // Drops an earlier message, which would otherwise end the wait at once.
            recvclear();
            e.upt_pid = getpid();
            std::int32_t m = recvtimeout(s.us_timeout);
            e.upt_pid = -1;
            // A wakeup alone does not prove there is a datagram, so the queue is counted again.
            if (m == TIMEOUT || pcount(s.us_port) <= 0) {
                restore(ps);
                return TIMEOUT;
            }
        }
        restore(ps);
    }
    std::int32_t m = preceive(s.us_port);
    pkbuf *pkb = m == SYSERR ? nullptr : msgpk(m);
    if (!pkb)
        return SYSERR;
    const iphdr *ip = pkip(pkb);
    const auto *u = reinterpret_cast<const udphdr *>(ippayload(pkb));
    // udpinput left u_len in host order, header included: 20 means 12 bytes of data.
    int datalen = u->u_len - UDP_HLEN;
    if (s.us_mode & UM_HEADER) {
        // A header-mode buffer that is too small loses the datagram and gets SYSERR; without the
        // header the data is cut to len instead. Either way the result counts data only: 12 bytes
        // of data need room for 20 here, yet 12 is returned.
        if (len < datalen + UDP_HLEN) {
            freebuf(pkb);
            return SYSERR;
        }
        dghdr h{ip->ip_src, u->u_sport, s.us_lport};
        std::memcpy(buf, &h, sizeof h);
        std::memcpy(buf + sizeof h, u->u_data, datalen);
    } else {
        if (datalen > len)
            datalen = len < 0 ? 0 : len;
        std::memcpy(buf, u->u_data, datalen);
    }
    freebuf(pkb);
    return datalen;
}

// len counts the data only; in header mode buf must hold a dghdr in front of those len bytes.
int udpwrite(devent *dev, const char *buf, int len) {
    udpslot &s = slotof(dev);
    if (s.us_state == 0 || len < 0 || len > U_MAXLEN)
        return SYSERR;
    auto *pkb = static_cast<pkbuf *>(getbuf(bigpool));
    if (!pkb)
        return SYSERR;
    ipaddr faddr = s.us_faddr;
    std::uint16_t fport = s.us_fport;
    const char *data = buf;
    if (s.us_mode & UM_HEADER) {
        dghdr h;
        std::memcpy(&h, buf, sizeof h);
        data = buf + sizeof h;
        // A remote port set on the slot wins over the record's header, which is then skipped
        // unused.
        if (fport == 0) {
            faddr = h.dg_faddr;
            fport = h.dg_fport;
        }
    } else if (fport == 0) {
        freebuf(pkb);
        return SYSERR;
    }
    // Leaves room for the UDP header, which udpsend fills in; udpsend also takes over the buffer.
    std::memcpy(ippayload(pkb) + UDP_HLEN, data, len);
    return udpsend(faddr, fport, s.us_lport, pkb, len, (s.us_mode & UM_CKSUM) != 0);
}

int udpcntl(devent *dev, int func, devarg arg, devarg) {
    udpslot &s = slotof(dev);
    intmask m;
    if (s.us_state == 0)
        return SYSERR;
    switch (func) {
    case UC_SETMODE:
        // Replaces the whole mode: setting UM_TIMED alone turns off the header and the checksum
        // that udpopen chose.
        s.us_mode = static_cast<std::int16_t>(arg);
        return OK;
    case UC_CLEAR:
        // Interrupts are off, so no other reader can empty the queue between the count and
        // preceive, which would then block.
        while (pcount(s.us_port) > 0)
            freebuf(msgpk(preceive(s.us_port)));
        return OK;
    case UC_SETFPORT:
        // Zero makes udpwrite take the destination from each record's header again.
        s.us_fport = static_cast<std::uint16_t>(arg);
        return OK;
    case UC_SETFADDR:
        if (!arg)
            return SYSERR;
        // arg is a pointer to the address bytes, not the address itself.
        std::memcpy(s.us_faddr.b, reinterpret_cast<const void *>(arg), IP_ALEN);
        return OK;
    case UC_SETTIMEOUT:
        if (arg <= 0)
            return SYSERR;
        s.us_timeout = static_cast<std::int16_t>(arg);
        return OK;
    default:
        return SYSERR;
    }
}

int udpecho() {
    char *buf = static_cast<char *>(xmalloc(U_MAXLEN + sizeof(dghdr)));
    int slot = buf ? open(UDPMASTER, nullptr, 7) : SYSERR;
    if (slot == SYSERR) {
        dwrite(STDOUT, "udpecho: open fails\n");
        return SYSERR;
    }
    for (;;) {
        int status = getdev("status");
        if (status >= 0)
            dprint(status, "\nU_MAXLEN %d", U_MAXLEN);
        int n = read(slot, buf, U_MAXLEN + sizeof(dghdr));
        if (n < 0)
            continue;
        // The slot was opened without a remote address, so the header that read left in buf sends
        // the data back to its sender. n excludes that header, just as udpwrite expects.
        write(slot, buf, n);
    }
}

}  // namespace vemo
