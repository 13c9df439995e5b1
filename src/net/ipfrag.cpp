// ipfrag.cpp - reassembly of received fragments: the fragment table, its
// time-out, and the limits that keep unfinished datagrams from holding the
// receive buffers.
//
// Call chain: iplocal -> ipreass -> (fragadd, fragjoin); slowtimer ->
// fragtimer.  fragmutex guards fragtab; both callers are processes.
//
// Limits beyond the table's ten entries: a fragment whose data would end
// past what a reassembly buffer holds can never be joined, so it is dropped
// at once and its datagram given up; and the fragments held by all entries
// together never exceed FRAG_HOLD netpool buffers, the oldest unfinished
// datagram being given up to make room.  Both keep a flood of fragments that
// never complete from starving the receive path of buffers.
//
// An entry whose fragments were given up (FQ_DISCARD) only swallows the
// rest of its datagram: it holds no buffer, ends when the datagram's last
// fragment (more-fragments clear) has come or after FRAG_DISCARDTTL
// seconds, and gives way to a new datagram when no entry is free.  Ten
// datagrams given up would otherwise keep every entry for a minute, and
// every fragmented datagram from anyone meanwhile would be lost.  Once room
// has run out (a datagram was given up for a newer one) every unfinished
// datagram has FRAG_BUSYTTL seconds left at most: an honest one completes in
// far less, and the buffers a flood of fragments leaves behind come back
// seconds after it ends instead of a minute.

#include "kernel/kqueue.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net_local.h"

namespace vemo {

inline constexpr int NFRAG = 10;          // fragtab entries
inline constexpr int FRAG_QSIZE = 10;     // fragments per datagram
inline constexpr int FRAG_HOLD = NETBUFS / 2;
inline constexpr std::uint8_t FQ_VALID = 1, FQ_DISCARD = 2, FQ_FREE = 3;
inline constexpr int FRAG_DISCARDTTL = 5;   // seconds a given-up datagram's entry lasts
inline constexpr int FRAG_BUSYTTL = 3;      // seconds left to every datagram once room ran out

struct fqent {
    ipaddr fq_src;
    std::uint8_t fq_state;
    std::uint16_t fq_id;
    std::int16_t fq_ttl;
    std::int16_t fq_queue;
    std::uint32_t fq_born;   // creation order, to give up the oldest first
};

fqent fragtab[NFRAG];
int fragmutex = -1;

namespace {

std::uint32_t fragborn = 0;
int fragbusy = 0;   // seconds until room running out is forgotten

// The time an unfinished datagram is given from its latest fragment on.
int fragttl() { return fragbusy > 0 ? FRAG_BUSYTTL : IP_REASMTIMEOUT; }

int fragoffset(const iphdr *ip) { return (ip->ip_fragoff & IP_FRAGOFF) * 8; }
int fragdata(const iphdr *ip) { return ip->ip_len - iphlen(ip); }

// The queued fragments in offset order (a full pass of the iteration
// cursor, so it starts from the front next time).
int fraglist(int q, pkbuf **out) {
    int n = 0;
    for (std::int32_t m; (m = kqnext(q)) != 0;)
        if (n < FRAG_QSIZE)
            out[n++] = msgpk(m);
    return n;
}

int heldfragments() {
    int n = 0;
    for (fqent &f : fragtab)
        if (f.fq_state == FQ_VALID && f.fq_queue >= 0)
            n += kqlength(f.fq_queue);
    return n;
}

// Free every queued fragment, counting each as a failure, and delete the queue.
void fragflush(fqent &f, bool count) {
    if (f.fq_queue < 0)
        return;
    while (kqlength(f.fq_queue) > 0) {
        pkbuf *pkb = msgpk(kqdequeue(f.fq_queue));
        if (count)
            drop(pkb, ipReasmFails);
        else
            freebuf(pkb);
    }
    kqdelete(f.fq_queue);
    f.fq_queue = -1;
}

// Give up the entry's datagram: its fragments counted as failures and freed,
// the entry kept a short while to swallow the fragments still to come.
void fragdiscard(fqent &f) {
    fragflush(f, true);
    f.fq_state = FQ_DISCARD;
    if (f.fq_ttl > FRAG_DISCARDTTL)
        f.fq_ttl = FRAG_DISCARDTTL;
}

// Give up the oldest unfinished datagram other than keep.  Results: false
// when there is none.
bool giveupoldest(const fqent *keep) {
    fqent *old = nullptr;
    for (fqent &f : fragtab)
        if (f.fq_state == FQ_VALID && &f != keep && (!old || f.fq_born < old->fq_born))
            old = &f;
    if (!old)
        return false;
    fragflush(*old, true);
    old->fq_state = FQ_FREE;
    fragbusy = IP_REASMTIMEOUT;
    for (fqent &f : fragtab)
        if (f.fq_state == FQ_VALID && f.fq_ttl > FRAG_BUSYTTL)
            f.fq_ttl = FRAG_BUSYTTL;
    return true;
}

// Make room for one more held fragment.  Results: false when only keep's
// own fragments fill the room.
bool makeroom(const fqent *keep) {
    while (heldfragments() >= FRAG_HOLD)
        if (!giveupoldest(keep))
            return false;
    return true;
}

bool fragadd(fqent &f, pkbuf *pkb) {
    if (f.fq_state != FQ_VALID) {
        freebuf(pkb);
        return false;
    }
    if (kqenqueue(f.fq_queue, pkmsg(pkb), -(pkip(pkb)->ip_fragoff & IP_FRAGOFF)) == SYSERR) {
        drop(pkb, ipReasmFails);
        fragdiscard(f);
        return false;
    }
    f.fq_ttl = static_cast<std::int16_t>(fragttl());
    return true;
}

pkbuf *fragjoin(fqent &f) {
    if (f.fq_state == FQ_DISCARD)
        return nullptr;
    pkbuf *frags[FRAG_QSIZE];
    int n = fraglist(f.fq_queue, frags);
    int end = 0;
    for (int i = 0; i < n; i++) {
        const iphdr *ip = pkip(frags[i]);
        if (fragoffset(ip) > end)
            return nullptr;   // a hole
        int e = fragoffset(ip) + fragdata(ip);
        if (e > end)
            end = e;
    }
    const iphdr *first = pkip(frags[0]);
    int hlen = iphlen(first);
    if (hlen + end > PK_BIGDATA) {
        fragflush(f, false);
        f.fq_state = FQ_FREE;
        return nullptr;
    }
    if (pkip(frags[n - 1])->ip_fragoff & IP_MF)
        return nullptr;
    auto *b = static_cast<pkbuf *>(trygetbuf(bigpool));
    if (!b) {
        fragflush(f, true);
        f.fq_state = FQ_FREE;
        return nullptr;
    }
    std::memcpy(b, frags[0], offsetof(pkbuf, pk_data) + hlen);
    int copied = 0;
    for (int i = 0; i < n; i++) {
        const iphdr *ip = pkip(frags[i]);
        int off = fragoffset(ip), len = fragdata(ip);
        if (off + len > copied) {
            int start = off > copied ? off : copied;
            std::memcpy(b->pk_data + hlen + start,
                        reinterpret_cast<const std::uint8_t *>(ip) + iphlen(ip) + (start - off),
                        off + len - start);
            copied = off + len;
        }
    }
    fragflush(f, false);
    f.fq_state = FQ_FREE;
    iphdr *ip = pkip(b);
    ip->ip_len = static_cast<std::uint16_t>(hlen + end);
    ip->ip_fragoff = 0;
    intmask m;
    ipReasmOKs++;
    return b;
}

// A fragment whose data would end past a reassembly buffer's room.
bool toolarge(const iphdr *ip) { return iphlen(ip) + fragoffset(ip) + fragdata(ip) > PK_BIGDATA; }

}  // namespace

void fraginit() {
    for (fqent &f : fragtab) {
        f.fq_state = FQ_FREE;
        f.fq_queue = -1;
    }
    fragbusy = 0;
    fragmutex = mutexcreate();
}

// ipreass: the datagram itself when it is no fragment, the whole datagram
// when this fragment completes one, else null (the fragment is kept or
// freed).  The header is in host order.
pkbuf *ipreass(pkbuf *pkb) {
    iphdr *ip = pkip(pkb);
    if ((ip->ip_fragoff & (IP_MF | IP_FRAGOFF)) == 0)
        return pkb;
    semwait(fragmutex);
    {
        intmask m;
        ipReasmReqds++;
    }
    fqent *found = nullptr, *freeent = nullptr, *discarded = nullptr;
    for (fqent &f : fragtab) {
        if (f.fq_state == FQ_FREE) {
            if (!freeent)
                freeent = &f;
        } else if (f.fq_id == ip->ip_id && f.fq_src == ip->ip_src) {
            found = &f;
            break;
        } else if (f.fq_state == FQ_DISCARD && (!discarded || f.fq_ttl < discarded->fq_ttl)) {
            discarded = &f;
        }
    }
    if (!found && !freeent && discarded) {
        discarded->fq_state = FQ_FREE;   // the given-up datagram nearest its end gives way
        freeent = discarded;
    }
    pkbuf *whole = nullptr;
    if (toolarge(ip)) {
        drop(pkb, ipReasmFails);
        if (found && found->fq_state == FQ_VALID)
            fragdiscard(*found);
    } else if (found && found->fq_state == FQ_DISCARD) {
        // The last fragment of a given-up datagram ends its entry.
        if (!(ip->ip_fragoff & IP_MF))
            found->fq_state = FQ_FREE;
        freebuf(pkb);
    } else if (found) {
        if (found->fq_state == FQ_VALID && !makeroom(found)) {
            drop(pkb, ipReasmFails);
            fragdiscard(*found);
        } else if (fragadd(*found, pkb)) {
            whole = fragjoin(*found);
        }
    } else if (!freeent) {
        freebuf(pkb);
    } else {
        makeroom(nullptr);
        int q = kqcreate(FRAG_QSIZE, KQMUTEX);
        if (q == SYSERR) {
            freebuf(pkb);
        } else {
            freeent->fq_queue = static_cast<std::int16_t>(q);
            freeent->fq_src = ip->ip_src;
            freeent->fq_id = ip->ip_id;
            freeent->fq_ttl = static_cast<std::int16_t>(fragttl());
            freeent->fq_state = FQ_VALID;
            freeent->fq_born = fragborn++;
            fragadd(*freeent, pkb);
        }
    }
    semsignal(fragmutex);
    return whole;
}

void fragtimer(int seconds) {
    if (fragmutex < 0)
        return;
    semwait(fragmutex);
    if (fragbusy > 0)
        fragbusy -= seconds;
    for (fqent &f : fragtab) {
        if (f.fq_state == FQ_FREE)
            continue;
        f.fq_ttl = static_cast<std::int16_t>(f.fq_ttl - seconds);
        if (f.fq_ttl > 0)
            continue;
        if (f.fq_state == FQ_VALID && f.fq_queue >= 0 && kqlength(f.fq_queue) > 0) {
            pkbuf *first = msgpk(kqdequeue(f.fq_queue));
            {
                intmask m;
                ipReasmFails++;
            }
            icmpsend(ICT_TIMEX, ICC_FTIMEX, pkip(first)->ip_src, first);
        }
        fragflush(f, true);
        f.fq_state = FQ_FREE;
    }
    semsignal(fragmutex);
}

}  // namespace vemo
