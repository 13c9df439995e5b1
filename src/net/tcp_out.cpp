// tcp_out.cpp - TCP output: the tcpout process and its output states, the
// building of every segment, the advertised window, and the answers
// (resets, acknowledgements) the input side asks for.
//
// Call chain: tcpkick / tcpnudge / timer -> tcpoutport -> tcpout
//   -> tcpxmit | tcprexmt | tcppersist -> tcpsend -> tcpsendfn (ipoutput)
// Every routine here runs with the TCB's tc_mutex held, except tcpreset,
// which answers for no TCB.

#include "tcp_local.h"

namespace vemo {

int (*tcpsendfn)(const ipaddr &dest, pkbuf *pkb, int datalen) =
    [](const ipaddr &dest, pkbuf *pkb, int datalen) { return ipoutput(dest, pkb, datalen); };

namespace {

enum sendkind { SEND_NEW, SEND_REXMT, SEND_URG, SEND_LAST };

int mss_option_len(std::uint8_t code) { return (code & TCPF_SYN) ? 4 : 0; }

// Fill in the IP and TCP headers of a segment, turn the TCP header to
// network order, checksum it and hand it to IP.  The TCP header's fields
// are in host order on entry; datalen bytes of data follow the header.
int tcpship(pkbuf *pkb, const ipaddr &src, const ipaddr &dst, int hlen, int datalen) {
    iphdr *ip = pkip(pkb);
    ip->ip_proto = IPT_TCP;
    ip->ip_src = src;
    ip->ip_dst = dst;
    tcphdr *th = pktcp(pkb);
    th->tcp_offset = static_cast<std::uint8_t>((hlen / 4) << 4);
    tcph2net(th);
    th->tcp_cksum = 0;
    th->tcp_cksum = pseudosum(src, dst, IPT_TCP, th, hlen + datalen);
    tcpOutSegs++;
    return tcpsendfn(dst, pkb, hlen + datalen);
}

// Copy n bytes of the send buffer, starting off bytes past tc_sbstart.
void sbcopy(const tcb *t, char *to, int off, int n) {
    int from = (t->tc_sbstart + off) % t->tc_sbsize;
    int first = t->tc_sbsize - from;
    if (first > n)
        first = n;
    memcopy(to, t->tc_sndbuf + from, first);
    if (n > first)
        memcopy(to + first, t->tc_sndbuf, n - first);
}

}  // namespace

// Urgent records travel through the keyed queues as their index in the pool.
urgrec urgtab[TCP_NURG];
std::int16_t urgsem = -1;

namespace {
int urgnext = 0;   // where urgalloc's round starts
}  // namespace

// urgalloc: the next free urgent record, round robin.  Results: the record
// (in use, cleared) or null when all are taken.
urgrec *urgalloc() {
    if (urgsem < 0)
        urgsem = static_cast<std::int16_t>(semcreate(1));
    semwait(urgsem);
    urgrec *found = nullptr;
    for (int i = 0; i < TCP_NURG && !found; i++) {
        urgrec &u = urgtab[(urgnext + i) % TCP_NURG];
        if (!u.ur_inuse) {
            u = urgrec{1, 0, 0, nullptr};
            found = &u;
            urgnext = (urgnext + i + 1) % TCP_NURG;
        }
    }
    semsignal(urgsem);
    return found;
}

void urgfree(urgrec *u) {
    if (!u)
        return;
    if (u->ur_buf)
        freebuf(u->ur_buf);
    u->ur_buf = nullptr;
    u->ur_inuse = 0;
}

urgrec *urgof(std::int32_t item) { return item >= 0 && item < TCP_NURG ? &urgtab[item] : nullptr; }
std::int32_t urgitem(const urgrec *u) { return static_cast<std::int32_t>(u - urgtab); }

// The front of a keyed queue without taking it (null when empty or none).
urgrec *urgfront(int q) {
    if (q < 0 || kqlength(q) <= 0)
        return nullptr;
    intmask m;
    return urgof(kqtab[q].kqitems[0]);
}

// Put an urgent record into one of the TCB's queues, in sequence order
// (keys count down with the distance from the queue's base).
int urgqueue(std::int16_t &q, tcpseq &base, urgrec *u) {
    if (q < 0)
        q = static_cast<std::int16_t>(kqcreate(TCP_NURG, KQMUTEX));
    if (q < 0)
        return SYSERR;
    if (kqlength(q) <= 0)
        base = u->ur_seq;
    int key = -static_cast<int>(seqcmp(u->ur_seq, base));
    if (key < -32768)
        key = -32768;
    return kqenqueue(q, urgitem(u), key) == SYSERR ? SYSERR : OK;
}

// Drop every record of a queue that lies wholly before seq; a record that
// straddles it is cut to start there.  Results: records left.
int urgtrim(int q, tcpseq seq) {
    urgrec *u;
    while ((u = urgfront(q)) != nullptr) {
        if (seqcmp(u->ur_seq + u->ur_len, seq) > 0) {
            if (seqcmp(u->ur_seq, seq) < 0 && !u->ur_buf) {
                u->ur_len = static_cast<std::uint16_t>(u->ur_len - (seq - u->ur_seq));
                u->ur_seq = seq;
            }
            break;
        }
        urgfree(urgof(kqdequeue(q)));
    }
    return q < 0 ? 0 : kqlength(q);
}

// Empty and delete one of a TCB's urgent queues.
void urgdrain(std::int16_t &q) {
    if (q < 0)
        return;
    while (kqlength(q) > 0)
        urgfree(urgof(kqdequeue(q)));
    kqdelete(q);
    q = -1;
}

namespace {
// The events waiting in tcpoutport: bit 1 << ev of a TCB's entry.  tcpout
// handles everything due on a TCB at one event, so one of each kind is
// enough, and a port made for that many can never be full: an event lost
// to a full port left data unsent, or a retransmission never made, for good.
std::uint8_t evqueued[NTCB];
}  // namespace

int tcppost(std::int32_t event) {
    int i = event / 8, ev = event % 8;
    if (tcpoutport < 0 || i < 0 || i >= NTCB || ev < EV_SEND || ev > EV_PROBE)
        return SYSERR;
    intmask m;
    auto bit = static_cast<std::uint8_t>(1u << ev);
    if (evqueued[i] & bit)
        return OK;
    // Marked before the send: the send may hand the processor to tcpout,
    // which takes the event (and clears the mark) before the send returns.
    evqueued[i] |= bit;
    if (psendnb(tcpoutport, event) != OK) {
        evqueued[i] &= static_cast<std::uint8_t>(~bit);
        return SYSERR;
    }
    return OK;
}

// tcpkick: an EV_SEND for the TCB now.
int tcpkick(tcb *t) { return tcppost(tcpevent(tcbnum(t), EV_SEND)); }

// tcpnudge: ask for output; with TF_DELACK a send event waits in the timer
// queue for TCP_ACKDELAY, so that acknowledgements can ride on data.
int tcpnudge(tcb *t) {
    std::int32_t ev = tcpevent(tcbnum(t), EV_SEND);
    if (t->tc_flags & TF_DELACK) {
        if (tqleft(tcpoutport, ev) == 0)
            tqset(tcpoutport, TCPQLEN, ev, TCP_ACKDELAY);
        return OK;
    }
    return tcpkick(t);
}

namespace {

// The window this side may advertise now, without recording it.  The
// right edge moves only by whole steps of min(half the buffer, tc_rmss)
// (receiver silly-window avoidance), never back.
int rwindow_now(const tcb *t) {
    int space = t->tc_rbsize - t->tc_rbcount;
    // No more than the network buffers can take in at once (a burst of
    // five segments from Linux already loses frames at the card), nor less
    // than the classic buffer's size.
    int burst = TCP_RWINSEGS * t->tc_rmss;
    if (burst < TCPRBS)
        burst = TCPRBS;
    if (space > burst)
        space = burst;
    if (t->tc_state <= TCPS_SYNRCVD)
        return space;
    int kept = seqcmp(t->tc_cwin, t->tc_rnext);
    if (kept < 0)
        kept = 0;
    int step = t->tc_rbsize / 2 < t->tc_rmss ? t->tc_rbsize / 2 : t->tc_rmss;
    return space - kept >= step ? space : kept;
}

}  // namespace

// tcprwindow: the window to put in a segment; the right edge is recorded
// in tc_cwin so that the window never shrinks.
int tcprwindow(tcb *t) {
    int w = rwindow_now(t);
    if (w > 65535)
        w = 65535;
    t->tc_cwin = t->tc_rnext + static_cast<tcpseq>(w);
    return w;
}

// tcpreadwin: whether a read has opened the window by a step worth
// telling the peer (a window update).
bool tcpreadwin(const tcb *t) { return rwindow_now(t) > seqcmp(t->tc_cwin, t->tc_rnext); }

namespace {

// The window new data may fill: the peer's, and the congestion window
// widened by a segment for each of the first two duplicate
// acknowledgements (limited transmit: new data keeps them coming).
int sendwin(const tcb *t) {
    int cw = t->tc_cwnd;
    if (!(t->tc_flags & (TF_FASTREC | TF_RTOREC)) && t->tc_dupacks > 0)
        cw += (t->tc_dupacks < 2 ? t->tc_dupacks : 2) * t->tc_smss;
    return static_cast<int>(t->tc_swindow) < cw ? static_cast<int>(t->tc_swindow) : cw;
}

// Advance tc_snext over urgent data already sent ahead of it and give the
// room up to the next such record (INT32_MAX when there is none).
std::int32_t urgskip(tcb *t) {
    if (t->tc_suhq < 0)
        return INT32_MAX;
    intmask m;
    const kqent &k = kqtab[t->tc_suhq];
    for (int i = 0; i < k.kqcount; i++) {
        const urgrec *u = urgof(k.kqitems[i]);
        if (!u)
            continue;
        if (seqcmp(u->ur_seq, t->tc_snext) > 0)
            return seqcmp(u->ur_seq, t->tc_snext);
        if (seqcmp(u->ur_seq + u->ur_len, t->tc_snext) > 0)
            t->tc_snext = u->ur_seq + u->ur_len;
    }
    return INT32_MAX;
}

// tcpsend: build and send one segment of the given kind from the TCB.
// Results: the sequence space the segment covers (0 for a bare
// acknowledgement), or SYSERR when no buffer was free.
int tcpsend(tcb *t, sendkind kind) {
    auto *pkb = static_cast<pkbuf *>(trygetbuf(netpool));
    if (!pkb)
        return SYSERR;
    tcphdr *th = pktcp(pkb);
    int synpend = (t->tc_code & TCPF_SYN) ? 1 : 0;
    tcpseq seq;
    int dataoff, datalen;
    bool urg = false;
    if (kind == SEND_URG) {
        urgrec *u = urgfront(t->tc_sudq);
        seq = u->ur_seq;
        dataoff = seqcmp(seq, t->tc_suna) - synpend;
        datalen = u->ur_len < t->tc_smss ? u->ur_len : t->tc_smss;
        if (datalen == u->ur_len) {
            kqdequeue(t->tc_sudq);
        } else {
            urgrec *part = urgalloc();
            u->ur_seq += static_cast<tcpseq>(datalen);
            u->ur_len = static_cast<std::uint16_t>(u->ur_len - datalen);
            u = part;
            if (u) {
                u->ur_seq = seq;
                u->ur_len = static_cast<std::uint16_t>(datalen);
            }
        }
        if (u && urgqueue(t->tc_suhq, t->tc_suhseq, u) == SYSERR)
            urgfree(u);
        urg = true;
    } else if (kind == SEND_REXMT) {
        seq = t->tc_suna;
        dataoff = 0;
        datalen = t->tc_sbcount;
    } else if (kind == SEND_LAST) {
        // The last segment in flight again (data only: tcpprobe sees to it).
        int flight = seqcmp(t->tc_snext, t->tc_suna);
        datalen = flight < t->tc_smss ? flight : t->tc_smss;
        dataoff = flight - datalen;
        seq = t->tc_snext - static_cast<tcpseq>(datalen);
    } else {
        std::int32_t room = urgskip(t);
        seq = t->tc_snext;
        dataoff = seqcmp(seq, t->tc_suna) - synpend;
        if (dataoff < 0)
            dataoff = 0;
        datalen = t->tc_sbcount - dataoff;
        if (datalen > room)
            datalen = room;
        int usable = sendwin(t) - seqcmp(t->tc_snext, t->tc_suna);
        if (datalen > usable)
            datalen = usable;
    }
    if (datalen > t->tc_smss)
        datalen = t->tc_smss;
    if (datalen < 0)
        datalen = 0;

    std::uint8_t code = 0;
    if (synpend && seq == t->tc_iss)
        code |= TCPF_SYN;
    if (!(t->tc_flags & TF_FIRSTSEND))
        code |= TCPF_ACK;
    if (datalen > 0)
        code |= TCPF_PSH;
    if (urg)
        code |= TCPF_URG;
    tcpseq end = seq + static_cast<tcpseq>(datalen) + ((code & TCPF_SYN) ? 1 : 0);
    if ((t->tc_flags & TF_SNDFIN) && end == t->tc_slast) {
        code |= TCPF_FIN;
        t->tc_code |= TCPF_FIN;
        end += 1;
    }
    int hlen = TCPHLEN + mss_option_len(code);
    th->tcp_sport = t->tc_lport;
    th->tcp_dport = t->tc_rport;
    th->tcp_seq = seq;
    th->tcp_ack = t->tc_rnext;
    th->tcp_code = code;
    th->tcp_window = static_cast<std::uint16_t>(tcprwindow(t));
    th->tcp_urgptr = urg ? static_cast<std::uint16_t>(datalen) : 0;
    if (code & TCPF_SYN) {
        th->tcp_data[0] = 2;
        th->tcp_data[1] = 4;
        th->tcp_data[2] = static_cast<std::uint8_t>(t->tc_rmss >> 8);
        th->tcp_data[3] = static_cast<std::uint8_t>(t->tc_rmss);
    }
    if (datalen > 0)
        sbcopy(t, reinterpret_cast<char *>(th) + hlen, dataoff, datalen);
    t->tc_flags &= static_cast<std::uint16_t>(~TF_NEEDOUT);

    if (kind != SEND_REXMT && kind != SEND_LAST && !t->tc_rtting && end != seq) {
        t->tc_rtting = 1;   // this segment is timed for the round trip
        t->tc_rtseq = seq;
        t->tc_rttime = tcpclock;
    }
    if (kind == SEND_REXMT || kind == SEND_LAST) {
        t->tc_rtting = 0;   // Karn: nothing retransmitted is timed
        tcpRetransSegs++;
        if (seqcmp(end, t->tc_snext) > 0)
            t->tc_snext = end;
    } else if (kind == SEND_URG) {
        if (seqcmp(seq, t->tc_snext) <= 0 && seqcmp(end, t->tc_snext) > 0)
            t->tc_snext = end;
    } else {
        t->tc_snext = end;
    }
    if (t->tc_state == TCPS_TIMEWAIT)
        tcpwait(t);
    tcpship(pkb, t->tc_lip, t->tc_rip, hlen, datalen);
    return seqcmp(end, seq);
}

}  // namespace

// The sequence space still to go: unsent data, an unsent SYN, an unsent FIN.
int tcptosend(const tcb *t) {
    int synpend = (t->tc_code & TCPF_SYN) ? 1 : 0;
    int synunsent = synpend && t->tc_snext == t->tc_iss;
    int dataoff = seqcmp(t->tc_snext, t->tc_suna) - synpend;
    if (dataoff < 0)
        dataoff = 0;
    int unsent = t->tc_sbcount - dataoff;
    if (unsent < 0)
        unsent = 0;
    int finunsent = (t->tc_flags & TF_SNDFIN) && seqcmp(t->tc_snext, t->tc_slast) <= 0;
    return unsent + synunsent + finunsent;
}

namespace {

void rexmttimer(tcb *t, int delay) {
    tqset(tcpoutport, TCPQLEN, tcpevent(tcbnum(t), EV_RETRANSMIT), delay);
}

// OS_RETRANSMIT: one more retransmission from tc_suna with the time-out
// doubled, or the abort after the last one.
int tcprexmt(tcb *t, int ev) {
    if (ev != EV_RETRANSMIT) {
        if (t->tc_flags & TF_NEEDOUT)
            tcpsend(t, SEND_NEW);   // an acknowledgement still goes
        return OK;
    }
    ++t->tc_rexmtcount;
    bool halfopen = t->tc_state == TCPS_SYNRCVD && t->tc_parent;
    if (t->tc_rexmtcount >= TCP_MAXRETRIES || (halfopen && t->tc_rexmtcount > TCP_SYNRETRIES)) {
        if (halfopen) {
            tcpAttemptFails++;
            return tcbdealloc(t);   // nobody opened it: no one else would free it
        }
        if (t->tc_state == TCPS_SYNSENT || t->tc_state == TCPS_SYNRCVD)
            tcpAttemptFails++;
        if (t->tc_state == TCPS_ESTABLISHED || t->tc_state == TCPS_CLOSEWAIT)
            tcpCurrEstab--;
        return tcpfail(t, TE_TIMEDOUT);
    }
    tcpsend(t, SEND_REXMT);
    std::int32_t delay = static_cast<std::int32_t>(t->tc_rexmt) << t->tc_rexmtcount;
    rexmttimer(t, delay > TCP_MAXRXT ? TCP_MAXRXT : static_cast<int>(delay));
    if (t->tc_ostate != OS_RETRANSMIT)
        t->tc_ssthresh = t->tc_cwnd;
    int w = t->tc_swindow < t->tc_ssthresh ? static_cast<int>(t->tc_swindow) : t->tc_ssthresh;
    w /= 2;
    t->tc_ssthresh = static_cast<std::uint16_t>(w < t->tc_smss ? t->tc_smss : w);
    t->tc_cwnd = t->tc_smss;
    t->tc_ostate = OS_RETRANSMIT;
    // What was in flight is now repaired hole by hole as acknowledgements
    // come, each partial one sending the next (tcp_in.cpp).
    if (!(t->tc_flags & TF_RTOREC))
        t->tc_recover = t->tc_snext;
    t->tc_flags = static_cast<std::uint16_t>((t->tc_flags & ~TF_FASTREC) | TF_RTOREC);
    t->tc_dupacks = 0;
    return OK;
}

}  // namespace

// tcpfastrexmt: the first unacknowledged segment again, now, with the
// retransmission timer restarted (a fast retransmit, or the next hole of a
// recovery).
int tcpfastrexmt(tcb *t) {
    int r = tcpsend(t, SEND_REXMT);
    rexmttimer(t, t->tc_rexmt);
    return r;
}

namespace {

// Whether a tail-loss probe may cover the data in flight: only plain data
// (no SYN, FIN or urgent data in flight), outside loss recovery, once.
bool probeable(const tcb *t) {
    return t->tc_snext != t->tc_suna && !(t->tc_code & (TCPF_SYN | TCPF_FIN)) &&
           !(t->tc_flags & (TF_FASTREC | TF_RTOREC | TF_PROBED)) &&
           (t->tc_suhq < 0 || kqlength(t->tc_suhq) <= 0) &&
           (t->tc_state == TCPS_ESTABLISHED || t->tc_state == TCPS_CLOSEWAIT);
}

// The tail-loss probe's timer: two round trips (a delayed acknowledgement
// more for a lone segment), when that comes before the time-out.
void probetimer(tcb *t) {
    std::int32_t pr = tcpevent(tcbnum(t), EV_PROBE);
    if (!probeable(t)) {
        tqclear(tcpoutport, pr);
        return;
    }
    int pto = t->tc_srt / 4;
    if (seqcmp(t->tc_snext, t->tc_suna) <= t->tc_smss)
        pto += TCP_PROBEDELACK;
    if (pto < TCP_PROBEMIN)
        pto = TCP_PROBEMIN;
    if (pto < t->tc_rexmt)
        tqset(tcpoutport, TCPQLEN, pr, pto);
    else
        tqclear(tcpoutport, pr);
}

// EV_PROBE: the last segment in flight again, so that a loss at the tail
// of a flight (which no duplicate acknowledgement reports) is repaired by
// the acknowledgements it brings instead of the time-out.
int tcpprobe(tcb *t) {
    if (!probeable(t))
        return OK;
    t->tc_flags |= TF_PROBED;
    return tcpsend(t, SEND_LAST);
}

// OS_TRANSMIT (and EV_SEND from OS_IDLE): send what the windows allow.
int tcpxmit(tcb *t, int ev) {
    if (ev == EV_RETRANSMIT) {
        tqclear(tcpoutport, tcpevent(tcbnum(t), EV_SEND));
        tqclear(tcpoutport, tcpevent(tcbnum(t), EV_PROBE));
        return tcprexmt(t, ev);
    }
    if (ev == EV_PROBE)
        return tcpprobe(t);
    if (ev != EV_SEND)
        return OK;
    bool nobuf = false;   // a segment waited for a buffer: try again soon
    while (urgfront(t->tc_sudq))
        if (tcpsend(t, SEND_URG) == SYSERR) {
            nobuf = true;
            break;
        }
    if (tcptosend(t) > 0) {
        bool synunsent = (t->tc_code & TCPF_SYN) && t->tc_snext == t->tc_iss;
        if (t->tc_swindow == 0 && !synunsent) {
            t->tc_ostate = OS_PERSIST;
            t->tc_persist = t->tc_rexmt;
            tcpsend(t, SEND_NEW);
            tqset(tcpoutport, TCPQLEN, tcpevent(tcbnum(t), EV_PERSIST), t->tc_persist);
            return OK;
        }
        t->tc_ostate = OS_TRANSMIT;
        int win = sendwin(t);
        while (tcptosend(t) > 0 && seqcmp(t->tc_snext, t->tc_suna) < win) {
            int sent = tcpsend(t, SEND_NEW);
            nobuf = nobuf || sent == SYSERR;
            if (sent <= 0)
                break;
        }
    }
    if ((t->tc_flags & TF_NEEDOUT) && tcpsend(t, SEND_NEW) == SYSERR)
        nobuf = true;
    // Whatever is in flight is covered by the retransmission timer, also
    // when this event sent nothing new.  What found no buffer (a SYN, new
    // data, an acknowledgement) has no timer of its own: with nothing in
    // flight it would wait for good.
    std::int32_t rx = tcpevent(tcbnum(t), EV_RETRANSMIT);
    if (t->tc_snext != t->tc_suna && tqleft(tcpoutport, rx) == 0)
        rexmttimer(t, t->tc_rexmt);
    if (!(t->tc_flags & TF_PROBED))
        probetimer(t);
    if (nobuf)
        tqset(tcpoutport, TCPQLEN, tcpevent(tcbnum(t), EV_SEND), TCP_NOBUFWAIT);
    return OK;
}

// OS_PERSIST: a probe at intervals doubling up to TCP_MAXPRS.
int tcppersist(tcb *t, int ev) {
    if (ev != EV_PERSIST) {
        if (ev == EV_SEND && (t->tc_flags & TF_NEEDOUT))
            tcpsend(t, SEND_NEW);
        return OK;
    }
    tcpsend(t, SEND_REXMT);
    int p = t->tc_persist * 2;
    t->tc_persist = static_cast<std::int16_t>(p > TCP_MAXPRS - 2 ? TCP_MAXPRS : p);
    tqset(tcpoutport, TCPQLEN, tcpevent(tcbnum(t), EV_PERSIST), t->tc_persist);
    return OK;
}

}  // namespace

// tcpout: the output process.
int tcpout() {
    for (std::uint8_t &q : evqueued)
        q = 0;
    tcpoutport = static_cast<std::int16_t>(pcreate(TCPOUTQLEN));
    semsignal(netsem);
    for (;;) {
        std::int32_t msg = preceive(tcpoutport);
        int i = msg / 8, ev = msg % 8;
        if (i < 0 || i >= NTCB)
            continue;
        {
            intmask m;
            evqueued[i] &= static_cast<std::uint8_t>(~(1u << ev));
        }
        tcb *t = &tcptab[i];
        if (t->tc_state < TCPS_LISTEN || t->tc_type == TT_SERVER)
            continue;
        std::int16_t mutex = t->tc_mutex;
        if (semwait(mutex) != OK)
            continue;
        if (t->tc_state == TCPS_FREE || t->tc_mutex != mutex)
            continue;
        if (ev == EV_DELETE) {
            // TIME-WAIT's end, or a connection left in a closed server's queue.
            if (!t->tc_error && (t->tc_state == TCPS_ESTABLISHED || t->tc_state == TCPS_CLOSEWAIT))
                tcpCurrEstab--;
            tcbdealloc(t);
            continue;
        }
        if (!t->tc_error) {
            switch (t->tc_ostate) {
            case OS_IDLE:
                if (ev == EV_SEND)
                    tcpxmit(t, ev);
                break;
            case OS_TRANSMIT:
                tcpxmit(t, ev);
                break;
            case OS_RETRANSMIT:
                tcprexmt(t, ev);
                break;
            case OS_PERSIST:
                tcppersist(t, ev);
                break;
            }
        }
        if (t->tc_state != TCPS_FREE && t->tc_mutex == mutex)
            semsignal(mutex);
    }
    return OK;
}

// tcpreset: answer a segment (header in host order) with a reset, never a
// reset for a reset.
int tcpreset(pkbuf *in, int datalen) {
    tcphdr *ti = pktcp(in);
    if (ti->tcp_code & TCPF_RST)
        return OK;
    auto *pkb = static_cast<pkbuf *>(trygetbuf(netpool));
    if (!pkb)
        return SYSERR;
    tcphdr *th = pktcp(pkb);
    th->tcp_sport = ti->tcp_dport;
    th->tcp_dport = ti->tcp_sport;
    if (ti->tcp_code & TCPF_ACK) {
        th->tcp_seq = ti->tcp_ack;
        th->tcp_ack = 0;
        th->tcp_code = TCPF_RST;
    } else {
        th->tcp_seq = 0;
        th->tcp_ack = ti->tcp_seq + static_cast<tcpseq>(seglen(ti, datalen));
        th->tcp_code = TCPF_RST | TCPF_ACK;
    }
    th->tcp_window = 0;
    th->tcp_urgptr = 0;
    const iphdr *ip = pkip(in);
    return tcpship(pkb, ip->ip_dst, ip->ip_src, TCPHLEN, 0);
}

namespace {

// A bare segment of the connection's own: the acknowledgement of where it
// stands (an answer, a challenge), or with RST the reset that ends it.
int tcpbare(tcb *t, std::uint8_t code) {
    auto *pkb = static_cast<pkbuf *>(trygetbuf(netpool));
    if (!pkb)
        return SYSERR;
    tcphdr *th = pktcp(pkb);
    th->tcp_sport = t->tc_lport;
    th->tcp_dport = t->tc_rport;
    th->tcp_seq = t->tc_snext;
    th->tcp_ack = t->tc_rnext;
    th->tcp_code = code;
    th->tcp_window = static_cast<std::uint16_t>(tcprwindow(t));
    th->tcp_urgptr = 0;
    return tcpship(pkb, t->tc_lip, t->tc_rip, TCPHLEN, 0);
}

}  // namespace

// tcpackit: answer a segment the connection did not accept with an
// acknowledgement of where it stands.  Every segment but a reset is
// answered, empty ones too: a zero-window probe must learn the window,
// or one lost window update stalls the connection for good.
int tcpackit(tcb *t, pkbuf *in, int) {
    if (pktcp(in)->tcp_code & TCPF_RST)
        return OK;
    return tcpbare(t, TCPF_ACK);
}

// tcpchallenge: the acknowledgement that answers a reset or SYN that is
// in the window but not exactly where the connection stands: a true peer
// that lost its state answers it with an exact reset, a blind attacker
// learns nothing.
int tcpchallenge(tcb *t) { return tcpbare(t, TCPF_ACK); }

// tcpabort: end the connection with a reset to the peer (a close that
// leaves received data unread).
int tcpabort(tcb *t) { return tcpbare(t, TCPF_RST | TCPF_ACK); }

// tcpwait: TIME-WAIT; the TCB is freed when it runs out.
int tcpwait(tcb *t) {
    int n = tcbnum(t);
    tqclear(tcpoutport, tcpevent(n, EV_SEND));
    tqclear(tcpoutport, tcpevent(n, EV_RETRANSMIT));
    tqclear(tcpoutport, tcpevent(n, EV_PERSIST));
    tqclear(tcpoutport, tcpevent(n, EV_PROBE));
    return tqset(tcpoutport, TCPQLEN, tcpevent(n, EV_DELETE), TCP_TWOMSL);
}

}  // namespace vemo
