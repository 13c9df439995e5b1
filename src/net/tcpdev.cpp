// tcpdev.cpp - the TCP devices: the master (open makes connections and
// servers) and the eight slots (read, write, close, control), with the TCB
// table, its allocation and release, and the commands that show and end
// connections.
//
// Call chains:
//   open(tcp, "a.b.c.d:port", lport) -> tcpmasteropen -> tcpkick -> tcpout (SYN)
//       ... wait on tc_ocsem until tcpinp establishes or fails it
//   read(slot)  -> tcpslotread  -> tc_rsema, tc_mutex -> receive buffer
//   write(slot) -> tcpslotwrite -> tc_ssema, tc_mutex -> send buffer -> tcpkick
//   close(slot) -> tcpslotclose -> FIN after the data -> wait on tc_ocsem

#include <cstdlib>

#include "dev/print.h"
#include "devices.h"
#include "net/route.h"
#include "tcp_local.h"

namespace vemo {

std::array<tcb, NTCB> tcptab;
std::int16_t tcpmutex = -1;
std::int16_t tcpinport = -1;
std::int16_t tcpoutport = -1;
std::int16_t tcplqdefault = TCP_LQDEFAULT;
std::int16_t tcplastport = 1;
runmark tcpmark;
int tcpbufsize = TCPSBS;
int tcpminrxt = TCP_MINRXT;
std::uint32_t tcpActiveOpens, tcpPassiveOpens, tcpAttemptFails, tcpEstabResets, tcpCurrEstab,
    tcpInSegs, tcpOutSegs, tcpRetransSegs;

// Indexed by tc_state in tcpnetstat, so the order must match the TCPS_ values.
const char *const tcpstatenames[TCPS_NSTATES] = {
    "FREE",        "CLOSED",    "LISTEN",    "SYNSENT",  "SYNRCVD", "ESTABLISHED",
    "FINWAIT1",    "FINWAIT2",  "CLOSEWAIT", "LASTACK",  "CLOSING", "TIMEWAIT",
};
const char *const tcperrors[7] = {
    "no error",          "connection reset",     "connection refused",  "not enough buffer space",
    "connection timed out", "urgent data pending", "end of urgent data",
};

void tcpfragdrain(tcb *t);
void urgdrain(std::int16_t &q);
urgrec *urgfront(int q);
int urgqueue(std::int16_t &q, tcpseq &base, urgrec *u);
urgrec *urgof(std::int32_t item);
bool tcpreadwin(const tcb *t);

namespace {

// A whole-number setting kept within [lo, hi]; dflt when absent or not a
// number.
int numsetting(const char *name, int dflt, int lo, int hi) {
    const char *v = pc::setting(name, nullptr);
    if (!v || !*v)
        return dflt;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end == v || *end)
        return dflt;
    return n < lo ? lo : n > hi ? hi : static_cast<int>(n);
}

}  // namespace

// tcpsettings: the buffer size and the floor of the retransmission
// time-out of connections opened from now on.
void tcpsettings() {
    tcpbufsize = numsetting("tcp buffer size", TCPSBS, TCP_MINBUF, TCP_MAXBUF);
    tcpminrxt = numsetting("tcp minimum rto", TCP_MINRXT, TCP_LOWRXT, TCP_MINRXT);
}

namespace {
bool issfirst = true;
tcpseq issnext;
}  // namespace

// tcpiss: the next initial sequence number.
tcpseq tcpiss() {
    // The clock is read only on the first call after a reset; later numbers advance by 904 from
    // the last one, so two opens in the same second still differ. With clocktime 5000 the first
    // results are 5904 and 6808.
    if (issfirst) {
        issfirst = false;
        issnext = clocktime;
    }
    issnext += 904;
    return issnext;
}

// tcballoc: the first free TCB, made CLOSED with a new tc_mutex the caller
// now holds.  Takes tcpmutex itself.  Results: the TCB or null.
tcb *tcballoc() {
    semwait(tcpmutex);
    tcb *found = nullptr;
    for (tcb &t : tcptab) {
        if (t.tc_state != TCPS_FREE)
            continue;
        int m = semcreate(0);
        if (m == SYSERR)
            break;
        std::int16_t dv = t.tc_dvnum;
        t = tcb{};
        t.tc_dvnum = dv;
        devtable[dv].refct = 0;   // references come with the open that follows
        t.tc_mutex = static_cast<std::int16_t>(m);
        tcpsetstate(t, TCPS_CLOSED);
        t.tc_rudq = t.tc_ruhq = t.tc_sudq = t.tc_suhq = t.tc_rsegq = t.tc_listenq = -1;
        t.tc_ocsem = t.tc_ssema = t.tc_rsema = -1;
        found = &t;
        break;
    }
    semsignal(tcpmutex);
    return found;
}

// tcptimeclear: the TCB's send, retransmission and persist timers.
void tcptimeclear(tcb *t) {
    int n = tcbnum(t);
    tqclear(tcpoutport, tcpevent(n, EV_SEND));
    tqclear(tcpoutport, tcpevent(n, EV_RETRANSMIT));
    tqclear(tcpoutport, tcpevent(n, EV_PERSIST));
    tqclear(tcpoutport, tcpevent(n, EV_PROBE));
}

namespace {

void semfree(std::int16_t &s) {
    if (s >= 0)
        semdelete(s);
    s = -1;
}

}  // namespace

// tcbdealloc: release everything a TCB holds and make it FREE; tc_mutex
// held, and deleted here last.  Connections still waiting in a server's
// listen queue are freed after it by tcpout.  The free slot device holds
// no references: a connection freed while still open (tcpc) must not leave
// its count to the slot's next connection, whose close would then never
// reach it.
int tcbdealloc(tcb *t) {
    if (t->tc_state == TCPS_FREE)
        return SYSERR;
    int n = tcbnum(t);
    if (t->tc_type == TT_SERVER) {
        if (t->tc_listenq >= 0) {
            while (pcount(t->tc_listenq) > 0) {
                int dv = preceive(t->tc_listenq) - TCPSLOT0;
                if (dv >= 0 && dv < NTCB)
                    tcppost(tcpevent(dv, EV_DELETE));
            }
            pdelete(t->tc_listenq, nullptr);
        }
        t->tc_listenq = -1;
    } else {
        tcptimeclear(t);
        tqclear(tcpoutport, tcpevent(n, EV_DELETE));
        if (t->tc_sndbuf)
            freeblk(t->tc_sndbuf, static_cast<unsigned>(t->tc_sbsize));
        if (t->tc_rcvbuf)
            freeblk(t->tc_rcvbuf, static_cast<unsigned>(t->tc_rbsize));
        t->tc_sndbuf = t->tc_rcvbuf = nullptr;
        tcpfragdrain(t);
        urgdrain(t->tc_rudq);
        urgdrain(t->tc_ruhq);
        urgdrain(t->tc_sudq);
        urgdrain(t->tc_suhq);
    }
    tcpsetstate(*t, TCPS_FREE);
    devtable[TCPSLOT0 + n].refct = 0;
    semfree(t->tc_ocsem);
    semfree(t->tc_ssema);
    semfree(t->tc_rsema);
    semfree(t->tc_mutex);
    return OK;
}

// tcpfail: abort the connection with code; readers, writers and the opener
// or closer all learn it.
int tcpfail(tcb *t, int code) {
    tcptimeclear(t);
    // Both done flags are set so that the tests in tcpwake pass even with an empty receive buffer
    // or a full send buffer. The TCB is not freed here: the opener or a later close sees tc_error
    // and releases it.
    t->tc_flags |= TF_RDONE | TF_SDONE;
    t->tc_error = static_cast<std::int16_t>(code);
    tcpwake(READERS | WRITERS, t);
    return OK;
}

// tcpwake: let a blocked reader or writer re-check, and the opener or
// closer when the connection failed.
int tcpwake(int what, tcb *t) {
    // A signal is sent only while the count is 0 or below, so at most one wakeup is left stored.
    // One call wakes one process; that process calls tcpwake again before it leaves, which passes
    // the wakeup on while the condition still holds.
    if ((what & READERS) && ((t->tc_flags & TF_RDONE) || t->tc_rbcount > 0 || urgpending(t)) &&
        semcount(t->tc_rsema) <= 0)
        semsignal(t->tc_rsema);
    if ((what & WRITERS) && ((t->tc_flags & TF_SDONE) || t->tc_sbcount < t->tc_sbsize) &&
        semcount(t->tc_ssema) <= 0)
        semsignal(t->tc_ssema);
    if (t->tc_error && t->tc_ocsem >= 0 && semcount(t->tc_ocsem) <= 0)
        semsignal(t->tc_ocsem);
    return OK;
}

// tcpsmss: the segment size towards rip: the interface MTU less the
// headers on a direct route (no more than a netpool buffer carries), 536
// through a router.  Sets *ifpp and *rmss.  Results: the size, 0 when there
// is no route.
std::uint16_t tcpsmss(const ipaddr &rip, ifent **ifpp, std::uint16_t *rmss) {
    // The route comes back held and must be released on the way out, so everything needed from it
    // is read before routerelease.
    rtent *rt = routefind(rip, true);
    if (!rt)
        return 0;
    ifent *ifp = &iftab[rt->re_intf];
    int mss = rt->re_metric == 0 ? ifp->if_mtu - IP_HLEN - TCPHLEN : TCP_DEFMSS;
    constexpr int room = PK_NETDATA - IP_HLEN - TCPHLEN;
    if (mss > room)
        mss = room;
    routerelease(rt);
    if (ifpp)
        *ifpp = ifp;
    if (rmss)
        *rmss = static_cast<std::uint16_t>(mss);
    return static_cast<std::uint16_t>(mss);
}

// tcpsetup: the part of a connection every open shares.  Results: OK, or
// SYSERR when memory or semaphores ran out (the caller frees the TCB).
int tcpsetup(tcb *t) {
    tcpsetstate(*t, TCPS_CLOSED);
    t->tc_type = TT_CONN;
    t->tc_iss = t->tc_suna = t->tc_snext = t->tc_lwack = tcpiss();
    t->tc_sbsize = t->tc_rbsize = tcpbufsize;
    t->tc_sbstart = t->tc_sbcount = t->tc_rbstart = t->tc_rbcount = 0;
    t->tc_sndbuf = getblk(static_cast<unsigned>(tcpbufsize));
    t->tc_rcvbuf = getblk(static_cast<unsigned>(tcpbufsize));
    t->tc_ssema = static_cast<std::int16_t>(semcreate(1));
    t->tc_rsema = static_cast<std::int16_t>(semcreate(0));
    t->tc_ocsem = static_cast<std::int16_t>(semcreate(0));
    t->tc_rudq = t->tc_ruhq = t->tc_sudq = t->tc_suhq = t->tc_rsegq = -1;
    t->tc_srt = t->tc_rtde = 0;
    // The first time-out: the floor, but a second at least when the floor
    // is set lower (no round trip is known yet).
    t->tc_rexmt = static_cast<std::int16_t>(tcpminrxt > TCP_INITRXT ? tcpminrxt : TCP_INITRXT);
    t->tc_rexmtcount = 0;
    t->tc_keep = TCP_KEEP;
    t->tc_code = TCPF_SYN;
    t->tc_flags = 0;
    if (!t->tc_sndbuf || !t->tc_rcvbuf || t->tc_ssema < 0 || t->tc_rsema < 0 || t->tc_ocsem < 0)
        return SYSERR;
    return OK;
}

// tcpsync: the congestion state of a new connection.
int tcpsync(tcb *t) {
    // Needs tc_smss to be set already. The window starts at one segment, and 65535, the largest
    // value of the 16-bit window field, keeps the threshold out of the way at first.
    t->tc_cwnd = t->tc_smss;
    t->tc_ssthresh = 65535;
    return OK;
}

// ---------------------------------------------------------------------------
// The master.

namespace {

// tcpflag: each process's urgent-mode mark, on while it reads the urgent
// data of a connection.  The mark belongs to the creation that set it (the
// process entry's serial), so a process that dies in urgent mode leaves
// nothing behind for the next one given its pid.  Only a process's own
// opens and reads test or change its mark, and its serial stays put while
// it lives, so neither needs interrupts masked.
struct urgmark {
    std::int16_t on;          // 1 in urgent mode, else 0
    std::uint32_t serial;     // the process the mark belongs to
};
std::array<urgmark, NPROC> tcpflag{};

bool inurgent() {
    const urgmark &m = tcpflag[currentpid];
    return m.on && m.serial == proctable[currentpid].serial;
}
void seturgent(bool on) {
    tcpflag[currentpid] = {static_cast<std::int16_t>(on), proctable[currentpid].serial};
}

// Parse "a.b.c.d:port" strictly.  Results: whether it was well formed.
bool parsespec(const char *s, ipaddr &ip, std::uint16_t &port) {
    for (int i = 0; i < 4; i++) {
        int v = 0, digits = 0;
        while (*s >= '0' && *s <= '9' && digits < 4) {
            v = v * 10 + (*s++ - '0');
            digits++;
        }
        if (digits == 0 || v > 255)
            return false;
        ip.b[i] = static_cast<std::uint8_t>(v);
        if (*s++ != (i < 3 ? '.' : ':'))
            return false;
    }
    long p = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9' && digits < 6) {
        p = p * 10 + (*s++ - '0');
        digits++;
    }
    if (digits == 0 || *s || p == 0 || p > 65535)
        return false;
    port = static_cast<std::uint16_t>(p);
    return true;
}

bool portinuse(std::uint16_t port) {
    for (const tcb &t : tcptab)
        if (t.tc_state != TCPS_FREE && t.tc_lport == port)
            return true;
    return false;
}

// Choose the local port of an active open (tcpmutex held).
std::uint16_t nextport() {
    int start = tcplastport;
    for (;;) {
        if (++tcplastport > TCP_LASTPORT)
            tcplastport = 1;
        if (!portinuse(static_cast<std::uint16_t>(tcplastport)))
            return static_cast<std::uint16_t>(tcplastport);
        if (tcplastport == start)
            break;
    }
    panic("out of TCP ports");
    return 0;
}

void freeopen(tcb *t) { tcbdealloc(t); }

}  // namespace

// tcpmasteropen: a connection to fspec from local port lport (0: any), or
// with fspec null a server on lport.  Results: the slot device, SYSERR, or
// the TCP error the connection failed with.
int tcpmasteropen(devent *, const char *fspec, devarg lportarg) {
    tcb *t = tcballoc();
    if (!t)
        return SYSERR;
    t->tc_error = 0;
    seturgent(false);
    auto lport = static_cast<std::uint16_t>(lportarg);
    if (!fspec) {
        if (lport == 0) {
            freeopen(t);
            return SYSERR;
        }
        t->tc_type = TT_SERVER;
        t->tc_lport = lport;
        tcpsetstate(*t, TCPS_LISTEN);
        t->tc_lqsize = tcplqdefault;
        t->tc_listenq = static_cast<std::int16_t>(pcreate(tcplqdefault));
        t->tc_smss = 0;
        if (t->tc_listenq < 0) {
            freeopen(t);
            return SYSERR;
        }
        semsignal(t->tc_mutex);
        return t->tc_dvnum;
    }
    if (!parsespec(fspec, t->tc_rip, t->tc_rport)) {
        freeopen(t);
        return SYSERR;
    }
    rtent *rt = routefind(t->tc_rip, true);
    if (!rt) {
        freeopen(t);
        return SYSERR;
    }
    t->tc_ifp = &iftab[rt->re_intf];
    t->tc_lip = rt->re_intf == IF_LOCAL ? t->tc_rip : t->tc_ifp->if_ip;
    routerelease(rt);
    semwait(tcpmutex);
    if (lport == 0) {
        lport = nextport();
    } else {
        for (const tcb &o : tcptab)
            if (&o != t && o.tc_state != TCPS_FREE && o.tc_rip == t->tc_rip &&
                o.tc_rport == t->tc_rport && o.tc_lip == t->tc_lip && o.tc_lport == lport) {
                semsignal(tcpmutex);
                freeopen(t);
                return SYSERR;
            }
    }
    t->tc_lport = lport;
    semsignal(tcpmutex);
    if (tcpsetup(t) != OK) {
        freeopen(t);
        return SYSERR;
    }
    std::uint16_t rmss = 0;
    std::uint16_t mss = tcpsmss(t->tc_rip, &t->tc_ifp, &rmss);
    if (mss == 0) {
        freeopen(t);
        return SYSERR;
    }
    t->tc_smss = t->tc_rmss = mss;
    t->tc_swindow = t->tc_cwnd = mss;
    t->tc_ssthresh = 65535;
    t->tc_rnext = t->tc_finseq = t->tc_pushseq = 0;
    t->tc_flags = TF_NEEDOUT | TF_FIRSTSEND;
    t->tc_ostate = OS_IDLE;
    tcpsetstate(*t, TCPS_SYNSENT);
    tcpkick(t);
    t->tc_listenq = -1;
    tcpActiveOpens++;
    std::int16_t mutex = t->tc_mutex, ocsem = t->tc_ocsem;
    semsignal(mutex);
    semwait(ocsem);
    if (semwait(mutex) != OK || t->tc_mutex != mutex)
        return SYSERR;
    if (t->tc_error) {
        int err = t->tc_error;
        tcbdealloc(t);
        return err;
    }
    semsignal(mutex);
    return t->tc_dvnum;
}

// The master's control: the listen-queue size of servers made later.
int tcpmastercntl(devent *dev, int func, devarg arg, devarg) {
    if (dev->num != TCPMASTER || func != TCPC_SETLQ || arg <= 0 || arg > 512)
        return SYSERR;
    tcplqdefault = static_cast<std::int16_t>(arg);
    return OK;
}

// ---------------------------------------------------------------------------
// The slots.

int tcpslotinit(devent *dev, int flag) {
    if (flag == 0)
        return OK;
    if (setmark(&tcpmark) == 1) {
        tcpmutex = static_cast<std::int16_t>(semcreate(1));
        tcplqdefault = TCP_LQDEFAULT;
        tcplastport = 1;
        issfirst = true;
        tcpinport = tcpoutport = -1;
        tcpActiveOpens = tcpPassiveOpens = tcpAttemptFails = tcpEstabResets = 0;
        tcpCurrEstab = tcpInSegs = tcpOutSegs = tcpRetransSegs = 0;
        tcptimerinit();
        tcpsettings();
    }
    tcb *t = &tcptab[dev->mdev];
    *t = tcb{};
    dev->ioblk = t;
    t->tc_dvnum = dev->num;
    tcpsetstate(*t, TCPS_FREE);
    return OK;
}

// Makes no connection; slots get theirs from tcpmasteropen or through TCPC_GETCONN.
int tcpslotopen(devent *dev, const char *, devarg) { return dev->num; }

namespace {

tcb *slottcb(devent *dev) { return static_cast<tcb *>(dev->ioblk); }

// Take a connection's mutex; null when the TCB is gone.
tcb *lockconn(devent *dev, std::int16_t &mutex) {
    tcb *t = slottcb(dev);
    if (!t || t->tc_state == TCPS_FREE)
        return nullptr;
    mutex = t->tc_mutex;
    if (semwait(mutex) != OK || t->tc_state == TCPS_FREE || t->tc_mutex != mutex)
        return nullptr;
    return t;
}

bool canxfer(const tcb *t) {
    return t && (t->tc_state == TCPS_ESTABLISHED || t->tc_state == TCPS_CLOSEWAIT);
}

// Copy normal data out of the receive buffer, skipping urgent bytes the
// urgent reads have delivered.  Results: bytes copied.
int getdata(tcb *t, char *buf, int len) {
    int cc = 0;
    while (cc < len && t->tc_rbcount > 0) {
        int room = t->tc_rbcount;
        if (urgrec *u = urgfront(t->tc_ruhq)) {
            if (seqcmp(t->tc_rbseq, u->ur_seq + u->ur_len) >= 0) {
                urgfree(urgof(kqdequeue(t->tc_ruhq)));
                continue;
            }
            int before = seqcmp(u->ur_seq, t->tc_rbseq);
            if (before <= 0) {
                int skip = seqcmp(u->ur_seq + u->ur_len, t->tc_rbseq);
                if (skip > t->tc_rbcount)
                    skip = t->tc_rbcount;
                t->tc_rbstart = (t->tc_rbstart + skip) % t->tc_rbsize;
                t->tc_rbcount = t->tc_rbcount - skip;
                t->tc_rbseq += static_cast<tcpseq>(skip);
                continue;
            }
            if (room > before)
                room = before;
        }
        int n = len - cc;
        if (n > room)
            n = room;
        if (n > t->tc_rbsize - t->tc_rbstart)
            n = t->tc_rbsize - t->tc_rbstart;
        memcopy(buf + cc, t->tc_rcvbuf + t->tc_rbstart, n);
        cc += n;
        t->tc_rbstart = (t->tc_rbstart + n) % t->tc_rbsize;
        t->tc_rbcount = t->tc_rbcount - n;
        t->tc_rbseq += static_cast<tcpseq>(n);
    }
    return cc;
}

// Copy urgent bytes out of the first urgent record.  Results: bytes copied.
int geturg(tcb *t, char *buf, int len) {
    urgrec *u = urgfront(t->tc_rudq);
    if (!u)
        return 0;
    int n = len < u->ur_len ? len : u->ur_len;
    memcopy(buf, u->ur_buf, n);
    if (n < u->ur_len) {
        std::memmove(u->ur_buf, u->ur_buf + n, static_cast<std::size_t>(u->ur_len - n));
        u->ur_len = static_cast<std::uint16_t>(u->ur_len - n);
        u->ur_seq += static_cast<tcpseq>(n);
    } else {
        urgfree(urgof(kqdequeue(t->tc_rudq)));
    }
    return n;
}

}  // namespace

int tcpslotread(devent *dev, char *buf, int len) {
    tcb *t = slottcb(dev);
    if (!canxfer(t) || len <= 0)
        return SYSERR;
    for (;;) {
        if (semwait(t->tc_rsema) != OK)
            return SYSERR;
        std::int16_t mutex;
        if (!lockconn(dev, mutex))
            return SYSERR;
        if (t->tc_error) {
            int err = t->tc_error;
            semsignal(t->tc_rsema);
            semsignal(mutex);
            return err;
        }
        int cc;
        if (!urgpending(t)) {
            if (inurgent()) {
                seturgent(false);
                tcpwake(READERS, t);
                semsignal(mutex);
                return TE_NORMAL;
            }
            if (t->tc_rbcount >= len || !(t->tc_flags & TF_BUFFER) ||
                (t->tc_flags & (TF_RDONE | TF_PUSH))) {
                cc = getdata(t, buf, len);
            } else {
                semsignal(mutex);
                continue;
            }
        } else if (inurgent()) {
            cc = geturg(t, buf, len);
        } else {
            seturgent(true);
            tcpwake(READERS, t);
            semsignal(mutex);
            return TE_URGENT;
        }
        if (t->tc_rbcount == 0)
            t->tc_flags &= static_cast<std::uint16_t>(~TF_PUSH);
        if (cc > 0 && tcpreadwin(t)) {
            t->tc_flags |= TF_NEEDOUT;
            tcpnudge(t);
        }
        if (cc > 0 || (t->tc_flags & TF_RDONE)) {
            tcpwake(READERS, t);
            semsignal(mutex);
            return cc;
        }
        semsignal(mutex);
    }
}

namespace {

// The write of both normal and urgent data.
int slotwrite(devent *dev, const char *buf, int len, bool urgent) {
    tcb *t = slottcb(dev);
    if (!canxfer(t) || len < 0)
        return SYSERR;
    if (len > t->tc_sbsize)
        return TE_NOBUFS;
    std::int16_t mutex;
    for (;;) {
        if (semwait(t->tc_ssema) != OK)
            return SYSERR;
        if (!lockconn(dev, mutex))
            return SYSERR;
        if (t->tc_error) {
            int err = t->tc_error;
            tcpwake(WRITERS, t);
            semsignal(mutex);
            return err;
        }
        if (len <= t->tc_sbsize - t->tc_sbcount)
            break;
        semsignal(mutex);
    }
    int synpend = (t->tc_code & TCPF_SYN) ? 1 : 0;
    tcpseq end = t->tc_suna + static_cast<tcpseq>(synpend + t->tc_sbcount);
    if (urgent && len > 0) {
        urgrec *u = urgalloc();
        if (!u) {
            tcpwake(WRITERS, t);
            semsignal(mutex);
            return SYSERR;
        }
        u->ur_seq = end;
        u->ur_len = static_cast<std::uint16_t>(len);
        if (urgqueue(t->tc_sudq, t->tc_sudseq, u) == SYSERR) {
            urgfree(u);
            tcpwake(WRITERS, t);
            semsignal(mutex);
            return SYSERR;
        }
    }
    int at = (t->tc_sbstart + t->tc_sbcount) % t->tc_sbsize;
    int first = t->tc_sbsize - at;
    if (first > len)
        first = len;
    memcopy(t->tc_sndbuf + at, buf, first);
    if (len > first)
        memcopy(t->tc_sndbuf, buf + first, len - first);
    t->tc_sbcount = t->tc_sbcount + len;
    t->tc_flags |= TF_NEEDOUT;
    tcpwake(WRITERS, t);
    // Besides urgent data and an idle connection, a full segment waiting
    // goes at once: holding it for an acknowledgement (that the peer may
    // delay for a lone small segment) only slows small writes.
    bool kick = urgent || t->tc_snext == t->tc_suna || tcptosend(t) >= t->tc_smss;
    if (kick)
        tcpkick(t);
    semsignal(mutex);
    return len;
}

}  // namespace

int tcpslotwrite(devent *dev, const char *buf, int len) { return slotwrite(dev, buf, len, false); }

int tcpslotgetc(devent *dev) {
    char ch;
    int r = tcpslotread(dev, &ch, 1);
    if (r < 0)
        return SYSERR;
    if (r == 0)
        return EOF;
    // The cast keeps a data byte of 255 from coming back as a negative value that looks like EOF.
    return static_cast<unsigned char>(ch);
}

int tcpslotputc(devent *dev, char ch) {
    int r = tcpslotwrite(dev, &ch, 1);
    return r == 1 ? OK : r;
}

int tcpslotclose(devent *dev) {
    std::int16_t mutex;
    tcb *t = lockconn(dev, mutex);
    if (!t)
        return SYSERR;
    if (t->tc_state == TCPS_LISTEN || t->tc_error) {
        tcbdealloc(t);
        return OK;
    }
    if (t->tc_state != TCPS_ESTABLISHED && t->tc_state != TCPS_CLOSEWAIT) {
        semsignal(mutex);
        return SYSERR;
    }
    tcpCurrEstab--;
    if (t->tc_rbcount > 0 || urgpending(t)) {
        // Received data nobody will read: the peer learns it with a reset
        // at once, instead of a close that waits for a FIN the full
        // window keeps from coming.
        tcpEstabResets++;
        tcpabort(t);
        tcbdealloc(t);
        return OK;
    }
    int synpend = (t->tc_code & TCPF_SYN) ? 1 : 0;
    t->tc_slast = t->tc_suna + static_cast<tcpseq>(synpend + t->tc_sbcount);
    t->tc_flags |= TF_SNDFIN | TF_NEEDOUT;
    tcpsetstate(*t, t->tc_state == TCPS_ESTABLISHED ? TCPS_FINWAIT1 : TCPS_LASTACK);
    tcpkick(t);
    std::int16_t ocsem = t->tc_ocsem;
    semsignal(mutex);
    if (semwait(ocsem) != OK)
        return OK;   // freed meanwhile (TIME-WAIT ran out, or tcpc)
    if (semwait(mutex) != OK || t->tc_mutex != mutex || t->tc_state == TCPS_FREE)
        return OK;
    int err = t->tc_error;
    if (t->tc_state == TCPS_LASTACK || err)
        tcbdealloc(t);
    else
        semsignal(mutex);
    return err;
}

namespace {

// Fill the status record at out.
void getstat(const tcb *t, char *out) {
    auto put = [&out](const void *p, int n) {
        memcopy(out, p, n);
        out += n;
    };
    put(&t->tc_type, 2);
    if (t->tc_type == TT_SERVER) {
        put(&tcpActiveOpens, 4);
        put(&tcpEstabResets, 4);
        put(&tcpRetransSegs, 4);
        return;
    }
    std::uint16_t rwin = static_cast<std::uint16_t>(t->tc_rbsize - t->tc_rbcount);
    std::uint16_t swin = static_cast<std::uint16_t>(t->tc_swindow);
    std::uint16_t zero = 0;
    put(&t->tc_lip, 4);
    put(&t->tc_lport, 2);
    put(&t->tc_rip, 4);
    put(&t->tc_rport, 2);
    put(&rwin, 2);
    put(&swin, 2);
    put(&t->tc_state, 2);
    put(&t->tc_suna, 4);
    put(&zero, 2);
}

}  // namespace

int tcpslotcntl(devent *dev, int func, devarg arg, devarg len) {
    std::int16_t mutex;
    tcb *t = lockconn(dev, mutex);
    if (!t)
        return SYSERR;
    int r = OK;
    switch (func) {
    case TCPC_SETLQ:
        if (arg <= 0 || arg > 512) {
            r = SYSERR;
            break;
        }
        t->tc_lqsize = static_cast<std::int16_t>(arg);
        if (t->tc_type == TT_SERVER) {
            // The new queue is made before the old one is touched, so a failure leaves the old
            // queue in service. Connections waiting in the old one are not moved over but posted
            // for deletion.
            int q = pcreate(static_cast<int>(arg));
            if (q == SYSERR) {
                r = SYSERR;
                break;
            }
            while (pcount(t->tc_listenq) > 0) {
                int dv = preceive(t->tc_listenq) - TCPSLOT0;
                if (dv >= 0 && dv < NTCB)
                    tcppost(tcpevent(dv, EV_DELETE));
            }
            pdelete(t->tc_listenq, nullptr);
            t->tc_listenq = static_cast<std::int16_t>(q);
        }
        break;
    case TCPC_GETCONN: {
        if (t->tc_type != TT_SERVER) {
            r = SYSERR;
            break;
        }
        int q = t->tc_listenq;
        // preceive may block until a connection arrives; the mutex is released first so that the
        // server can still be closed or controlled meanwhile.
        semsignal(mutex);
        int dv = preceive(q);
        return dv >= TCPSLOT0 && dv < TCPSLOT0 + NTCB ? dv : SYSERR;
    }
    case TCPC_GETSTAT:
        if (!arg)
            r = SYSERR;
        else
            getstat(t, reinterpret_cast<char *>(arg));
        break;
    case TCPC_SOPT:
    case TCPC_CLROPT:
        // Only these two flags are options; the others hold protocol state that a caller must not
        // change.
        if (arg & ~static_cast<devarg>(TF_DELACK | TF_BUFFER)) {
            r = SYSERR;
            break;
        }
        if (func == TCPC_SOPT)
            t->tc_flags |= static_cast<std::uint16_t>(arg);
        else
            t->tc_flags &= static_cast<std::uint16_t>(~arg);
        break;
    case TCPC_URGWRITE:
        // slotwrite takes the mutex itself, so keeping it here would make the process wait for
        // itself.
        semsignal(mutex);
        return slotwrite(dev, reinterpret_cast<const char *>(arg), static_cast<int>(len), true);
    default:
        r = SYSERR;
    }
    semsignal(mutex);
    return r;
}

// ---------------------------------------------------------------------------
// Commands.

// tcpc devnum: discard a connection at once.
int cmd_tcpc(int argc, char **argv) {
    if (argc != 2) {
        dprint(STDERR, "usage: tcpc devnum\n");
        return OK;
    }
    int dv = toint(argv[1]);
    if (dv < TCPSLOT0 || dv >= TCPSLOT0 + NTCB)
        return OK;
    tcb *t = &tcptab[dv - TCPSLOT0];
    if (t->tc_state == TCPS_FREE)
        return OK;
    // In CLOSEWAIT the peer has already finished, so the TCB is dropped without the wait that
    // close involves. In other states close runs first and may free the slot, which is why
    // lockconn checks again.
    if (t->tc_state != TCPS_CLOSEWAIT)
        close(dv);
    std::int16_t mutex;
    if (!lockconn(&devtable[dv], mutex))
        return OK;
    tqclear(tcpoutport, tcpevent(dv - TCPSLOT0, EV_DELETE));
    // close has already lowered tcpCurrEstab when it moved the state on, so it is lowered here
    // only for a connection still counted.
    if (t->tc_type == TT_CONN &&
        (t->tc_state == TCPS_ESTABLISHED || t->tc_state == TCPS_CLOSEWAIT))
        tcpCurrEstab--;
    tcbdealloc(t);
    return OK;
}

// tcpnetstat: the connection table on dev.
int tcpnetstat(int dev) {
    dprint(dev, "Proto  RQ   SQ  L. Port    Remote IP    R. Port    State    flags   dev\n");
    dprint(dev, "----- ---- ---- ------- --------------- ------- ----------- -----  ----\n");
    for (const tcb &t : tcptab) {
        if (t.tc_state == TCPS_FREE)
            continue;
        // Four possible letters and the terminating null fill flags exactly; another letter needs
        // a larger array.
        char rip[16], flags[5];
        ipfmt(rip, t.tc_rip);
        int n = 0;
        if (t.tc_flags & TF_RDONE)
            flags[n++] = 'R';
        if (t.tc_flags & TF_SDONE)
            flags[n++] = 'S';
        if (t.tc_flags & TF_DELACK)
            flags[n++] = 'D';
        if (t.tc_flags & TF_BUFFER)
            flags[n++] = 'B';
        flags[n] = 0;
        // Ports are unsigned: a peer's port above 32767 is not negative.
        dprint(dev, " %3s  %4d %4d  %5u  %15s  %5u %11s %6s %5d\n", "tcp", t.tc_rbcount,
               t.tc_sbcount, static_cast<unsigned>(t.tc_lport), rip, static_cast<unsigned>(t.tc_rport),
               tcpstatenames[t.tc_state], flags, t.tc_dvnum);
    }
    return OK;
}

}  // namespace vemo
