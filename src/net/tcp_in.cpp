// tcp_in.cpp - TCP input: the tcpinp process, demultiplexing, acceptance,
// options, the state handlers, acknowledgements, data and the window.
//
// Call chain: iplocal -> tcpinput -> tcpinport -> tcpinp -> tcpdemux
//   -> tcpok -> tcpopts -> state handler -> tcpackin / tcpdatain / tcpwinupd
// A handler runs with the TCB's tc_mutex held; it may free the TCB (the
// mutex goes with it).

#include "net/route.h"
#include "tcp_local.h"

namespace vemo {

urgrec *urgfront(int q);
int urgqueue(std::int16_t &q, tcpseq &base, urgrec *u);
int urgtrim(int q, tcpseq seq);

namespace {

// An out-of-order stretch of received data; kept in tc_rsegq, keyed by
// minus its distance from tc_rbseq at the time the queue was started.
struct [[gnu::packed]] tcpfrag {
    tcpseq tf_seq;
    std::uint16_t tf_len;
};
static_assert(sizeof(tcpfrag) == 6);

std::int32_t fragitem(tcpfrag *f) { return static_cast<std::int32_t>(pc::linear(f)); }
tcpfrag *fragof(std::int32_t item) {
    auto u = static_cast<std::uint32_t>(item);
    auto *base = static_cast<char *>(pc::para_to_ptr(static_cast<std::uint16_t>(u >> 4)));
    return base ? reinterpret_cast<tcpfrag *>(base + (u & 15)) : nullptr;
}
tcpfrag *fragfront(int q) {
    if (q < 0 || kqlength(q) <= 0)
        return nullptr;
    intmask m;
    return fragof(kqtab[q].kqitems[0]);
}
tcpseq fragbase[NTCB];   // base of each TCB's fragment keys

// What a state handler is given.
struct seg {
    pkbuf *pkb;
    tcphdr *th;
    int datalen;
    const iphdr *ip;
};

void wakereaders(tcb *t) { tcpwake(READERS, t); }

}  // namespace

// tcpinput: queue a segment for tcpinp.  Results: OK, or SYSERR when the
// queue is full (the segment is then freed).
int tcpinput(pkbuf *pkb) {
    tcpInSegs++;
    if (tcpinport < 0 || pcount(tcpinport) >= TCPQLEN || psendnb(tcpinport, pk2msg(pkb)) != OK) {
        freebuf(pkb);
        return SYSERR;
    }
    return OK;
}

// Free the out-of-order records of a TCB (tc_mutex held).
void tcpfragdrain(tcb *t) {
    if (t->tc_rsegq < 0)
        return;
    while (kqlength(t->tc_rsegq) > 0)
        freeblk(fragof(kqdequeue(t->tc_rsegq)), sizeof(tcpfrag));
    kqdelete(t->tc_rsegq);
    t->tc_rsegq = -1;
}

// urgpending: received urgent data waits for an urgent-mode read.
bool urgpending(tcb *t) { return t->tc_rudq >= 0 && kqlength(t->tc_rudq) > 0; }

namespace {

// Record an out-of-order stretch; a full queue loses it.  A stretch that
// starts inside or right after a recorded one extends that record, so
// that the segments after one loss take one record however many there are
// (with a large window, more than the queue holds).
void fragrecord(tcb *t, tcpseq seq, int len) {
    if (len <= 0)
        return;
    if (t->tc_rsegq < 0)
        t->tc_rsegq = static_cast<std::int16_t>(kqcreate(TCP_NSEGQ, KQMUTEX));
    if (t->tc_rsegq < 0)
        return;
    {
        intmask m;
        const kqent &k = kqtab[t->tc_rsegq];
        for (int i = 0; i < k.kqcount; i++) {
            tcpfrag *f = fragof(k.kqitems[i]);
            if (!f || seqcmp(seq, f->tf_seq) < 0 || seqcmp(seq, f->tf_seq + f->tf_len) > 0)
                continue;
            int end = seqcmp(seq + static_cast<tcpseq>(len), f->tf_seq);
            if (end > f->tf_len)
                f->tf_len = static_cast<std::uint16_t>(end);
            return;
        }
    }
    int n = tcbnum(t);
    if (kqlength(t->tc_rsegq) <= 0)
        fragbase[n] = t->tc_rnext;
    auto *f = reinterpret_cast<tcpfrag *>(getblk(sizeof(tcpfrag)));
    if (!f)
        return;
    f->tf_seq = seq;
    f->tf_len = static_cast<std::uint16_t>(len);
    // Keys count in fours of bytes so that a 64 KiB window stays in order.
    int key = -static_cast<int>(seqcmp(seq, fragbase[n]) / 4);
    if (key < -32768)
        key = -32768;
    if (kqenqueue(t->tc_rsegq, fragitem(f), key) == SYSERR)
        freeblk(f, sizeof(tcpfrag));
}

// Urgent data of a segment: its bytes up to the urgent pointer become a
// record for urgent-mode reads, and a second record tells the normal
// stream to skip them.  Bytes recorded once are not recorded again.
void tcprcvurg(tcb *t, const seg &s) {
    int n = s.th->tcp_urgptr;
    if (n > s.datalen)
        n = s.datalen;
    if (n <= 0)
        return;
    tcpseq seq = s.th->tcp_seq + ((s.th->tcp_code & TCPF_SYN) ? 1 : 0);
    tcpseq start = seq;
    if (seqcmp(start, t->tc_rupseq) < 0)
        start = t->tc_rupseq;
    if (seqcmp(start, t->tc_rnext) < 0)
        start = t->tc_rnext;
    int len = seqcmp(seq + static_cast<tcpseq>(n), start);
    if (len <= 0 || seqcmp(start, t->tc_rnext + static_cast<tcpseq>(t->tc_rbsize)) >= 0)
        return;
    urgrec *data = urgalloc();
    urgrec *skip = urgalloc();
    char *buf = data && skip ? static_cast<char *>(trygetbuf(netpool)) : nullptr;
    if (!buf) {
        urgfree(data);
        urgfree(skip);
        return;
    }
    memcopy(buf, s.th->tcp_data + seqcmp(start, seq), len);
    *data = urgrec{1, start, static_cast<std::uint16_t>(len), buf};
    *skip = urgrec{1, start, static_cast<std::uint16_t>(len), nullptr};
    if (urgqueue(t->tc_rudq, t->tc_rudseq, data) == SYSERR)
        urgfree(data);
    if (urgqueue(t->tc_ruhq, t->tc_rudseq, skip) == SYSERR)
        urgfree(skip);
    t->tc_rupseq = start + static_cast<tcpseq>(len);
}

// tcpok: whether the connection accepts the segment.
bool tcpok(tcb *t, const seg &s) {
    if (t->tc_state < TCPS_SYNRCVD)
        return true;
    int len = seglen(s.th, s.datalen);
    int window = t->tc_rbsize - t->tc_rbcount;
    tcpseq first = s.th->tcp_seq;
    if (window == 0 && len == 0)
        return first == t->tc_rnext;
    if (s.th->tcp_code & TCPF_URG)
        tcprcvurg(t, s);
    if (window == 0)
        return first == t->tc_rnext;   // its control bits only: the data is trimmed
    auto inwin = [&](tcpseq x) {
        return seqcmp(x, t->tc_rnext) >= 0 && seqcmp(x, t->tc_rnext + static_cast<tcpseq>(window)) < 0;
    };
    return inwin(first) || (len > 0 && inwin(first + static_cast<tcpseq>(len - 1)));
}

// tcpopts: honour a maximum segment size on a SYN, skip everything else,
// and take the options out of the segment.
void tcpopts(tcb *t, seg &s) {
    int hlen = tcphlen(s.th);
    if (hlen <= TCPHLEN)
        return;
    const std::uint8_t *o = s.th->tcp_data;
    int olen = hlen - TCPHLEN;
    for (int i = 0; i < olen;) {
        int kind = o[i];
        if (kind == 0)
            break;
        if (kind == 1) {
            i++;
            continue;
        }
        if (i + 1 >= olen)
            break;
        int len = o[i + 1];
        if (len < 2 || i + len > olen)
            break;   // a length that cannot be walked ends the options
        if (kind == 2 && len == 4 && (s.th->tcp_code & TCPF_SYN)) {
            int mss = ((o[i + 2] << 8) | o[i + 3]) - 20;
            if (mss < 64)
                mss = 64;
            if (t->tc_smss == 0 || mss < t->tc_smss)
                t->tc_smss = static_cast<std::uint16_t>(mss);
        }
        i += len;
    }
    std::memmove(s.th->tcp_data, s.th->tcp_data + olen, static_cast<std::size_t>(s.datalen));
    s.th->tcp_offset = (TCPHLEN / 4) << 4;
    pkip(s.pkb)->ip_len = static_cast<std::uint16_t>(pkip(s.pkb)->ip_len - olen);
}

// The TCP clock's step: tcpclock moves in steps of about 11 centiseconds.
constexpr int TCP_CLOCKG = 11;

// Round-trip estimate (a smoothed round trip and its mean deviation, in
// eighths and quarters) from the segment timed, when this acknowledgement
// covers it; the retransmission timer stops.  The congestion window grows
// outside fast recovery.
void tcprtt(tcb *t, tcpseq ack) {
    tqclear(tcpoutport, tcpevent(tcbnum(t), EV_RETRANSMIT));
    tqclear(tcpoutport, tcpevent(tcbnum(t), EV_PROBE));
    t->tc_flags &= static_cast<std::uint16_t>(~TF_PROBED);   // the next flight may be probed
    if (t->tc_rtting && seqcmp(ack, t->tc_rtseq) > 0) {
        t->tc_rtting = 0;
        std::int32_t sample = static_cast<std::int32_t>(tcpclock - t->tc_rttime);
        if (sample < 0)
            sample = 0;
        if (sample > 4000)
            sample = 4000;
        if (t->tc_srt == 0 && t->tc_rtde == 0) {
            t->tc_srt = static_cast<std::int16_t>(sample * 8);
            t->tc_rtde = static_cast<std::int16_t>(sample * 2);
        } else {
            int delta = sample - t->tc_srt / 8;
            t->tc_srt = static_cast<std::int16_t>(t->tc_srt + delta);
            int ad = delta < 0 ? -delta : delta;
            t->tc_rtde = static_cast<std::int16_t>(t->tc_rtde + ad - t->tc_rtde / 4);
        }
        int rx = t->tc_srt / 8 + (t->tc_rtde > TCP_CLOCKG ? t->tc_rtde : TCP_CLOCKG);
        if (rx < tcpminrxt)
            rx = tcpminrxt;
        t->tc_rexmt = static_cast<std::int16_t>(rx > TCP_MAXRXT ? TCP_MAXRXT : rx);
    }
    if (t->tc_flags & TF_FASTREC)
        return;
    // Growth by the bytes acknowledged, not by the acknowledgements (a
    // receiver that acknowledges every other segment halves the count):
    // up to two segments per acknowledgement in slow start, a segment per
    // window's worth acknowledged in congestion avoidance.
    std::uint32_t cw = t->tc_cwnd, mss = t->tc_smss;
    std::uint32_t acked = static_cast<std::uint32_t>(seqcmp(ack, t->tc_suna));
    if (cw < t->tc_ssthresh)
        cw += acked < 2 * mss ? (acked > mss ? acked : mss) : 2 * mss;
    else
        cw += mss * (acked > mss ? acked : mss) / (cw ? cw : 1);
    t->tc_cwnd = static_cast<std::uint16_t>(cw > 65535 ? 65535 : cw);
}

std::uint16_t cwndclip(std::int32_t w) {
    return static_cast<std::uint16_t>(w > 65535 ? 65535 : w < 1 ? 1 : w);
}

// The duplicate acknowledgements that start a fast retransmit: three, or
// fewer when so little is in flight that three can never come and nothing
// new may go to bring them (early retransmit).
int dupthresh(const tcb *t) {
    int flight = seqcmp(t->tc_snext, t->tc_suna);
    bool cansend = tcptosend(t) > 0 && static_cast<std::int32_t>(t->tc_swindow) > flight;
    int oseg = (flight + t->tc_smss - 1) / t->tc_smss;
    if (cansend || oseg >= TCP_DUPTHRESH + 1)
        return TCP_DUPTHRESH;
    return oseg > 2 ? oseg - 1 : 1;
}

// An acknowledgement of nothing new: a duplicate one (no data, no SYN or
// FIN, no wider window, data in flight) counts; the first ones let new
// data go (limited transmit, through tcpxmit's window), the threshold
// starts fast recovery, and each one in recovery lets another segment go.
void tcpdupack(tcb *t, const seg &s) {
    if (s.datalen != 0 || (s.th->tcp_code & (TCPF_SYN | TCPF_FIN)) ||
        s.th->tcp_window > t->tc_swindow || t->tc_snext == t->tc_suna ||
        (t->tc_code & TCPF_SYN) || (t->tc_flags & TF_RTOREC))
        return;
    t->tc_dupacks++;
    if (t->tc_flags & TF_FASTREC) {
        t->tc_cwnd = cwndclip(t->tc_cwnd + t->tc_smss);
        tcpkick(t);
        return;
    }
    int thresh = dupthresh(t);
    if (t->tc_dupacks == thresh) {
        int half = seqcmp(t->tc_snext, t->tc_suna) / 2;
        t->tc_ssthresh = cwndclip(half > 2 * t->tc_smss ? half : 2 * t->tc_smss);
        t->tc_cwnd = cwndclip(t->tc_ssthresh + thresh * t->tc_smss);
        t->tc_recover = t->tc_snext;
        t->tc_flags |= TF_FASTREC;
        tcpfastrexmt(t);
    } else if (t->tc_dupacks < thresh) {
        tcpkick(t);
    }
}

// A new acknowledgement during loss recovery: one that covers all that was
// in flight when the loss was found ends it; a partial one sends the next
// hole at once (and in fast recovery takes back what it acknowledged).
void tcprecover(tcb *t, int acked) {
    if (!(t->tc_flags & (TF_FASTREC | TF_RTOREC))) {
        t->tc_dupacks = 0;
        return;
    }
    if (seqcmp(t->tc_suna, t->tc_recover) >= 0) {
        if (t->tc_flags & TF_FASTREC) {
            int flight = seqcmp(t->tc_snext, t->tc_suna);
            int w = flight + t->tc_smss;
            t->tc_cwnd = cwndclip(w < t->tc_ssthresh ? w : t->tc_ssthresh);
        }
        t->tc_flags &= static_cast<std::uint16_t>(~(TF_FASTREC | TF_RTOREC));
        t->tc_dupacks = 0;
        return;
    }
    if (t->tc_flags & TF_FASTREC)
        t->tc_cwnd = cwndclip(t->tc_cwnd - acked + t->tc_smss);
    if (t->tc_sbcount > 0)
        tcpfastrexmt(t);
}

// tcpackin: the acknowledgement of a segment.  Results: SYSERR without
// ACK, 0 when nothing new, OK after answering an acknowledgement of data
// never sent, else the bytes acknowledged.
int tcpackin(tcb *t, const seg &s) {
    if (!(s.th->tcp_code & TCPF_ACK))
        return SYSERR;
    tcpseq ack = s.th->tcp_ack;
    if (seqcmp(ack, t->tc_suna) <= 0) {
        if (ack == t->tc_suna)
            tcpdupack(t, s);
        return 0;
    }
    if (seqcmp(ack, t->tc_snext) > 0) {
        if (t->tc_state == TCPS_SYNRCVD)
            tcpreset(s.pkb, s.datalen);
        else
            tcpackit(t, s.pkb, s.datalen);
        return OK;
    }
    tcprtt(t, ack);
    int acked = seqcmp(ack, t->tc_suna);
    int result = acked;
    t->tc_suna = ack;
    if (t->tc_code & TCPF_SYN) {
        t->tc_code &= ~TCPF_SYN;
        t->tc_flags &= static_cast<std::uint16_t>(~TF_FIRSTSEND);
        acked--;
    }
    if ((t->tc_code & TCPF_FIN) && ack == t->tc_snext) {
        t->tc_code &= ~TCPF_FIN;
        t->tc_flags &= static_cast<std::uint16_t>(~TF_SNDFIN);
        acked--;
    }
    if (acked > t->tc_sbcount)
        acked = t->tc_sbcount;
    if (acked > 0) {
        t->tc_sbstart = (t->tc_sbstart + acked) % t->tc_sbsize;
        t->tc_sbcount = t->tc_sbcount - acked;
        if (semcount(t->tc_ssema) <= 0)
            semsignal(t->tc_ssema);
    }
    urgtrim(t->tc_suhq, ack);
    urgtrim(t->tc_sudq, ack);
    tcprecover(t, result);
    if (t->tc_ostate == OS_RETRANSMIT) {
        t->tc_ostate = OS_TRANSMIT;
        t->tc_rexmtcount = 0;
    }
    bool finunsent = (t->tc_flags & TF_SNDFIN) && seqcmp(t->tc_snext, t->tc_slast) <= 0;
    if (t->tc_sbcount > 0 || t->tc_snext != t->tc_suna || finunsent)
        tcpkick(t);
    else if (t->tc_ostate != OS_PERSIST)
        t->tc_ostate = OS_IDLE;
    return result;
}

// tcpwinupd: take the peer's window from a segment newer than the last one
// that set it.
void tcpwinupd(tcb *t, const seg &s) {
    if (!(s.th->tcp_code & TCPF_ACK))
        return;
    tcpseq sq = s.th->tcp_seq, ak = s.th->tcp_ack;
    if (seqcmp(sq, t->tc_lwseq) < 0 || (sq == t->tc_lwseq && seqcmp(ak, t->tc_lwack) < 0))
        return;
    tcpseq oldright = t->tc_lwack + t->tc_swindow;
    t->tc_swindow = s.th->tcp_window;
    t->tc_lwseq = sq;
    t->tc_lwack = ak;
    if (seqcmp(ak + t->tc_swindow, oldright) > 0) {
        bool persisted = t->tc_ostate == OS_PERSIST;
        if (persisted) {
            tqclear(tcpoutport, tcpevent(tcbnum(t), EV_PERSIST));
            t->tc_ostate = OS_TRANSMIT;
        }
        // Kick only when the wider window lets something go; a kick with
        // nothing to send would only hurry an acknowledgement.
        if (persisted || tcptosend(t) > 0)
            tcpkick(t);
    }
}

// Copy n bytes into the receive buffer, off bytes past tc_rnext's place.
void rbput(tcb *t, const std::uint8_t *from, int off, int n) {
    int to = (t->tc_rbstart + t->tc_rbcount + off) % t->tc_rbsize;
    int first = t->tc_rbsize - to;
    if (first > n)
        first = n;
    memcopy(t->tc_rcvbuf + to, from, first);
    if (n > first)
        memcopy(t->tc_rcvbuf, from + first, n - first);
}

// tcpdatain: the data, SYN and FIN of an accepted segment.  Results:
// whether a FIN took effect.
bool tcpdatain(tcb *t, seg &s) {
    tcphdr *th = s.th;
    tcpseq seq = th->tcp_seq;
    const std::uint8_t *data = th->tcp_data;
    int len = s.datalen;
    if (th->tcp_code & TCPF_SYN) {
        t->tc_rnext++;
        t->tc_cwin++;   // the SYN takes no room in the buffer
        seq++;
        t->tc_flags |= TF_NEEDOUT;
        t->tc_rbseq = t->tc_rupseq = t->tc_rudseq = t->tc_rnext;
    }
    // Trim to the window.
    int window = t->tc_rbsize - t->tc_rbcount;
    if (seqcmp(seq, t->tc_rnext) < 0) {
        int cut = seqcmp(t->tc_rnext, seq);
        if (cut >= len) {
            if (cut > len)
                th->tcp_code &= ~TCPF_FIN;   // a FIN already taken
            cut = len;
        }
        data += cut;
        len -= cut;
        seq += static_cast<tcpseq>(cut);
    }
    int over = seqcmp(seq + static_cast<tcpseq>(len), t->tc_rnext + static_cast<tcpseq>(window));
    if (over > 0) {
        len -= over;
        if (len < 0)
            len = 0;
        th->tcp_code &= ~TCPF_FIN;
        t->tc_flags |= TF_NEEDOUT;   // a probe of a closed window learns where it stands
    }
    if (len > 0 && seqcmp(seq, t->tc_rnext) >= 0)
        rbput(t, data, seqcmp(seq, t->tc_rnext), len);

    bool fin = false;
    if (seq == t->tc_rnext) {
        bool woke = false;
        if (len > 0) {
            t->tc_rnext += static_cast<tcpseq>(len);
            t->tc_rbcount = t->tc_rbcount + len;
            t->tc_flags |= TF_NEEDOUT;
            woke = true;
        }
        if (t->tc_pushseq && seqcmp(t->tc_rnext, t->tc_pushseq) >= 0) {
            th->tcp_code |= TCPF_PSH;
            t->tc_pushseq = 0;
        }
        tcpfrag *f;
        while ((f = fragfront(t->tc_rsegq)) != nullptr && seqcmp(f->tf_seq, t->tc_rnext) <= 0) {
            kqdequeue(t->tc_rsegq);
            int beyond = seqcmp(f->tf_seq + f->tf_len, t->tc_rnext);
            if (beyond > 0) {
                t->tc_rnext += static_cast<tcpseq>(beyond);
                t->tc_rbcount = t->tc_rbcount + beyond;
                t->tc_flags |= TF_NEEDOUT;
                woke = true;
            }
            freeblk(f, sizeof(tcpfrag));
        }
        if (t->tc_pushseq && seqcmp(t->tc_rnext, t->tc_pushseq) >= 0) {
            th->tcp_code |= TCPF_PSH;
            t->tc_pushseq = 0;
        }
        if (t->tc_finseq && seqcmp(t->tc_rnext, t->tc_finseq) >= 0) {
            tcpfragdrain(t);
            th->tcp_code |= TCPF_FIN;
            t->tc_finseq = 0;
        }
        if ((th->tcp_code & TCPF_FIN) && !(t->tc_flags & TF_RDONE)) {
            t->tc_flags |= TF_RDONE | TF_NEEDOUT;
            t->tc_rnext++;
            fin = true;
            woke = true;
        }
        if (th->tcp_code & TCPF_PSH) {
            t->tc_flags |= TF_PUSH;
            woke = true;
        }
        if (woke)
            wakereaders(t);
    } else if (len > 0 || (th->tcp_code & TCPF_FIN)) {
        tcpseq end = seq + static_cast<tcpseq>(len);
        if (th->tcp_code & TCPF_FIN)
            t->tc_finseq = end;
        if (th->tcp_code & TCPF_PSH)
            t->tc_pushseq = end;
        th->tcp_code &= ~(TCPF_FIN | TCPF_PSH);
        fragrecord(t, seq, len);
        t->tc_flags |= TF_NEEDOUT;   // a duplicate acknowledgement tells the sender of the gap
    }
    if (t->tc_flags & TF_NEEDOUT)
        tcpnudge(t);
    return fin;
}

// ---------------------------------------------------------------------------
// The state handlers.  Each returns OK, or SYSERR when the segment ended
// its handling early.

int abortconn(tcb *t, int code) {
    if (t->tc_state == TCPS_ESTABLISHED || t->tc_state == TCPS_CLOSEWAIT) {
        tcpEstabResets++;
        tcpCurrEstab--;
    }
    return tcpfail(t, code);
}

std::uint32_t tcpborn;   // counts passive opens: their order of birth

// tcprecycle: with the table full, free the oldest half-open connection
// a listener made (never one a user holds) and take its TCB.  The
// listener's mutex is held; a half-open connection's is taken only here
// and by tcpout, which never waits for a listener.  Results: a new TCB
// (its mutex held) or null.
tcb *tcprecycle() {
    tcb *old = nullptr;
    semwait(tcpmutex);
    for (tcb &o : tcptab)
        if (o.tc_state == TCPS_SYNRCVD && o.tc_parent &&
            (!old || static_cast<std::int32_t>(o.tc_born - old->tc_born) < 0))
            old = &o;
    semsignal(tcpmutex);
    if (!old)
        return nullptr;
    std::int16_t m = old->tc_mutex;
    if (semwait(m) != OK || old->tc_mutex != m)
        return nullptr;
    if (old->tc_state != TCPS_SYNRCVD) {
        semsignal(m);
        return nullptr;
    }
    tcpAttemptFails++;
    tcbdealloc(old);
    return tcballoc();
}

// A new connection from a SYN on a listening TCB.
int tcplisten(tcb *lt, seg &s) {
    std::uint8_t code = s.th->tcp_code;
    if (code & TCPF_RST)
        return OK;
    if ((code & TCPF_ACK) || !(code & TCPF_SYN)) {
        tcpreset(s.pkb, s.datalen);
        return OK;
    }
    tcb *t = tcballoc();
    if (!t)
        t = tcprecycle();
    if (!t) {
        lt->tc_smss = 0;   // the size this SYN announced dies with it
        return SYSERR;
    }
    if (tcpsetup(t) != OK) {
        lt->tc_smss = 0;
        tcbdealloc(t);
        return SYSERR;
    }
    tcpsetstate(*t, TCPS_SYNRCVD);
    t->tc_ostate = OS_IDLE;
    t->tc_error = 0;
    t->tc_parent = lt;
    t->tc_born = ++tcpborn;
    t->tc_lip = s.ip->ip_dst;
    t->tc_lport = s.th->tcp_dport;
    t->tc_rip = s.ip->ip_src;
    t->tc_rport = s.th->tcp_sport;
    t->tc_swindow = s.th->tcp_window;
    t->tc_lwseq = s.th->tcp_seq;
    t->tc_lwack = t->tc_iss;
    std::uint16_t rmss = TCP_DEFMSS;
    std::uint16_t mss = tcpsmss(t->tc_rip, &t->tc_ifp, &rmss);
    if (mss == 0)
        mss = rmss = TCP_DEFMSS;
    if (lt->tc_smss && lt->tc_smss < mss)
        mss = lt->tc_smss;
    lt->tc_smss = 0;
    t->tc_smss = mss;
    t->tc_rmss = rmss;
    tcpsync(t);
    t->tc_rnext = s.th->tcp_seq;
    t->tc_cwin = t->tc_rnext + static_cast<tcpseq>(t->tc_rbsize);
    t->tc_pushseq = t->tc_finseq = 0;
    t->tc_flags = TF_NEEDOUT;
    tcpPassiveOpens++;
    s.th->tcp_code &= ~TCPF_FIN;
    tcpdatain(t, s);
    semsignal(t->tc_mutex);
    return OK;
}

int tcpsynsent(tcb *t, seg &s) {
    std::uint8_t code = s.th->tcp_code;
    tcpseq ack = s.th->tcp_ack;
    if ((code & TCPF_ACK) && (seqcmp(ack, t->tc_iss) <= 0 || seqcmp(ack, t->tc_snext) > 0)) {
        tcpreset(s.pkb, s.datalen);
        return OK;
    }
    if (code & TCPF_RST) {
        if (!(code & TCPF_ACK))
            return OK;   // a reset that does not answer our SYN
        tcpsetstate(*t, TCPS_CLOSED);
        t->tc_error = TE_RESET;
        tcpAttemptFails++;
        tcptimeclear(t);
        semsignal(t->tc_ocsem);
        return OK;
    }
    if (!(code & TCPF_SYN))
        return OK;
    t->tc_swindow = s.th->tcp_window;
    t->tc_lwseq = t->tc_rnext = s.th->tcp_seq;
    t->tc_cwin = t->tc_rnext + static_cast<tcpseq>(t->tc_rbsize);
    tcpackin(t, s);
    s.th->tcp_code &= ~TCPF_FIN;
    tcpdatain(t, s);
    if (t->tc_code & TCPF_SYN) {
        // Both sides opened at once: our SYN, sent again, now acknowledges theirs.
        t->tc_flags &= static_cast<std::uint16_t>(~TF_FIRSTSEND);
        tcpsetstate(*t, TCPS_SYNRCVD);
    } else {
        tcpCurrEstab++;
        tcpsetstate(*t, TCPS_ESTABLISHED);
        semsignal(t->tc_ocsem);
    }
    return OK;
}

// rstexact: a reset takes effect only at exactly the next sequence
// expected; one elsewhere in the window is answered with a challenge
// acknowledgement and dropped.
bool rstexact(tcb *t, const seg &s) {
    if (s.th->tcp_seq == t->tc_rnext)
        return true;
    tcpchallenge(t);
    return false;
}

int tcpsynrcvd(tcb *t, seg &s) {
    std::uint8_t code = s.th->tcp_code;
    if ((code & TCPF_RST) && !rstexact(t, s))
        return OK;
    if (code & TCPF_RST) {
        tcpAttemptFails++;
        return t->tc_parent ? tcbdealloc(t) : tcpfail(t, TE_REFUSED);
    }
    if (code & TCPF_SYN) {
        tcpAttemptFails++;
        tcpreset(s.pkb, s.datalen);
        return t->tc_parent ? tcbdealloc(t) : tcpfail(t, TE_RESET);
    }
    if (tcpackin(t, s) == SYSERR || (t->tc_code & TCPF_SYN))
        return SYSERR;   // our SYN must be acknowledged first
    tcb *pt = t->tc_parent;
    if (pt) {
        std::int16_t pm = pt->tc_mutex;
        bool locked = semwait(pm) == OK && pt->tc_mutex == pm;
        if (!locked || pt->tc_state != TCPS_LISTEN || pt->tc_type != TT_SERVER) {
            if (locked)
                semsignal(pm);
            tcpAttemptFails++;
            tcpreset(s.pkb, s.datalen);
            return tcbdealloc(t);
        }
        if (pcount(pt->tc_listenq) >= pt->tc_lqsize ||
            psendnb(pt->tc_listenq, t->tc_dvnum) != OK) {
            semsignal(pm);
            tcpAttemptFails++;
            return tcbdealloc(t);
        }
        semsignal(pm);
    } else {
        semsignal(t->tc_ocsem);
    }
    tcpCurrEstab++;
    tcpsetstate(*t, TCPS_ESTABLISHED);
    tcpwinupd(t, s);
    if (tcpdatain(t, s))
        tcpsetstate(*t, TCPS_CLOSEWAIT);
    return OK;
}

// A SYN on a synchronized connection never resets it: a challenge
// acknowledgement lets a peer that restarted reset it exactly.
int tcpestablished(tcb *t, seg &s) {
    std::uint8_t code = s.th->tcp_code;
    if (code & TCPF_RST)
        return rstexact(t, s) ? abortconn(t, TE_RESET) : OK;
    if (code & TCPF_SYN) {
        tcpchallenge(t);
        return OK;
    }
    if (tcpackin(t, s) == SYSERR)
        return SYSERR;
    bool fin = tcpdatain(t, s);
    tcpwinupd(t, s);
    if (fin && t->tc_state == TCPS_ESTABLISHED)
        tcpsetstate(*t, TCPS_CLOSEWAIT);
    return OK;
}

// The states after our close: an exact RST ends them, a doubtful one and
// a SYN get a challenge (in TIME-WAIT a SYN still ends the old connection
// with a reset answer, so that the peer's next SYN finds the listener).
// FIN-WAIT-2 and later have no closer left to free the TCB: it goes now.
int closedown(tcb *t, seg &s, bool freeit) {
    if (s.th->tcp_code & TCPF_RST) {
        if (!rstexact(t, s))
            return OK;
    } else if (t->tc_state != TCPS_TIMEWAIT) {
        tcpchallenge(t);
        return OK;
    } else {
        tcpreset(s.pkb, s.datalen);
    }
    if (freeit || t->tc_state == TCPS_FINWAIT2)
        return tcbdealloc(t);
    return tcpfail(t, TE_RESET);
}

// newdata: whether a segment brings data beyond what was received.  After
// our close nobody can read it: the connection is reset (the peer learns
// that its data was lost) and ends.
bool newdata(const tcb *t, const seg &s) {
    tcpseq seq = s.th->tcp_seq + ((s.th->tcp_code & TCPF_SYN) ? 1 : 0);
    return s.datalen > 0 && seqcmp(seq + static_cast<tcpseq>(s.datalen), t->tc_rnext) > 0;
}
int refusedata(tcb *t) {
    tcpabort(t);
    if (t->tc_state == TCPS_FINWAIT2)
        return tcbdealloc(t);
    return tcpfail(t, TE_RESET);
}

bool ourfinacked(const tcb *t) { return !(t->tc_flags & TF_SNDFIN); }

int tcpfinwait1(tcb *t, seg &s) {
    if (s.th->tcp_code & (TCPF_RST | TCPF_SYN))
        return closedown(t, s, false);
    if (tcpackin(t, s) == SYSERR)
        return SYSERR;
    if (newdata(t, s))
        return refusedata(t);
    bool fin = tcpdatain(t, s);
    tcpwinupd(t, s);
    if (fin) {
        if (!ourfinacked(t)) {
            tcpsetstate(*t, TCPS_CLOSING);
        } else {
            tcpsetstate(*t, TCPS_TIMEWAIT);
            semsignal(t->tc_ocsem);
            tcpwait(t);
        }
    } else if (ourfinacked(t)) {
        semsignal(t->tc_ocsem);
        tcpsetstate(*t, TCPS_FINWAIT2);
        // A peer that never sends its FIN holds the TCB no longer than this.
        tqset(tcpoutport, TCPQLEN, tcpevent(tcbnum(t), EV_DELETE), TCP_FINWAIT2);
    }
    return OK;
}

int tcpfinwait2(tcb *t, seg &s) {
    if (s.th->tcp_code & (TCPF_RST | TCPF_SYN))
        return closedown(t, s, false);
    if (tcpackin(t, s) == SYSERR)
        return SYSERR;
    if (newdata(t, s))
        return refusedata(t);
    if (tcpdatain(t, s)) {
        tcpsetstate(*t, TCPS_TIMEWAIT);
        tcpwait(t);
    }
    return OK;
}

int tcpclosewait(tcb *t, seg &s) {
    std::uint8_t code = s.th->tcp_code;
    if (code & (TCPF_RST | TCPF_SYN))
        return tcpestablished(t, s);
    tcpackin(t, s);
    tcpwinupd(t, s);
    return OK;
}

int tcplastack(tcb *t, seg &s) {
    if (s.th->tcp_code & (TCPF_RST | TCPF_SYN))
        return closedown(t, s, false);
    tcpackin(t, s);
    if (ourfinacked(t))
        semsignal(t->tc_ocsem);
    return OK;
}

int tcpclosing(tcb *t, seg &s) {
    if (s.th->tcp_code & (TCPF_RST | TCPF_SYN))
        return closedown(t, s, true);
    tcpackin(t, s);
    if (ourfinacked(t)) {
        tcpsetstate(*t, TCPS_TIMEWAIT);
        semsignal(t->tc_ocsem);   // the closer waits for our FIN's acknowledgement
        tcpwait(t);
    }
    return OK;
}

int tcptimewait(tcb *t, seg &s) {
    if (s.th->tcp_code & (TCPF_RST | TCPF_SYN))
        return closedown(t, s, true);
    tcpackin(t, s);
    tcpdatain(t, s);
    tcpwait(t);
    return OK;
}

int tcpclosed(tcb *, seg &s) {
    tcpreset(s.pkb, s.datalen);
    return SYSERR;
}

using handler = int (*)(tcb *, seg &);
const handler tcpswitch[TCPS_NSTATES] = {
    nullptr,      tcpclosed,   tcplisten,     tcpsynsent, tcpsynrcvd, tcpestablished,
    tcpfinwait1,  tcpfinwait2, tcpclosewait,  tcplastack, tcpclosing, tcptimewait,
};

// tcpdemux: the TCB a segment belongs to: the connection with both ends
// equal, else for a SYN a server on the local port.
tcb *tcpdemux(const iphdr *ip, const tcphdr *th) {
    semwait(tcpmutex);
    tcb *found = nullptr;
    for (tcb &t : tcptab) {
        if (t.tc_state == TCPS_FREE || t.tc_type == TT_SERVER)
            continue;
        if (t.tc_lport == th->tcp_dport && t.tc_rport == th->tcp_sport && t.tc_rip == ip->ip_src &&
            t.tc_lip == ip->ip_dst) {
            found = &t;
            break;
        }
    }
    if (!found && (th->tcp_code & TCPF_SYN)) {
        for (tcb &t : tcptab)
            if (t.tc_state == TCPS_LISTEN && t.tc_lport == th->tcp_dport) {
                found = &t;
                break;
            }
    }
    semsignal(tcpmutex);
    return found;
}

}  // namespace

// tcpsegment: the whole of one arriving segment.  The buffer stays the
// caller's.
void tcpsegment(pkbuf *pkb) {
    iphdr *ip = pkip(pkb);
    int tcplen = ip->ip_len - IP_HLEN;
    tcphdr *th = pktcp(pkb);
    if (tcplen < TCPHLEN || tcplen > PK_BIGDATA - IP_HLEN)
        return;
    if (pseudosum(ip->ip_src, ip->ip_dst, IPT_TCP, th, tcplen) != 0)
        return;
    int hlen = tcphlen(th);
    if (hlen < TCPHLEN || hlen > tcplen)
        return;
    tcpnet2h(th);
    seg s{pkb, th, tcplen - hlen, ip};
    tcb *t = tcpdemux(ip, th);
    if (!t) {
        tcpreset(pkb, s.datalen);
        return;
    }
    std::int16_t mutex = t->tc_mutex;
    if (semwait(mutex) != OK)
        return;
    if (t->tc_state == TCPS_FREE || t->tc_mutex != mutex)
        return;
    if (t->tc_error && t->tc_type == TT_CONN) {
        tcpreset(pkb, s.datalen);   // an aborted connection takes nothing more
    } else if (tcpok(t, s)) {
        tcpopts(t, s);
        tcpswitch[t->tc_state](t, s);
    } else {
        tcpackit(t, pkb, s.datalen);
    }
    if (t->tc_state != TCPS_FREE && t->tc_mutex == mutex)
        semsignal(mutex);
}

// tcpinp: the input process.
int tcpinp() {
    tcpinport = static_cast<std::int16_t>(pcreate(TCPQLEN));
    semsignal(netsem);
    for (;;) {
        pkbuf *pkb = msg2pk(preceive(tcpinport));
        if (!pkb)
            continue;
        tcpsegment(pkb);
        freebuf(pkb);
    }
    return OK;
}

}  // namespace vemo
