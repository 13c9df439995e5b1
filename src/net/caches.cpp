// caches.cpp - named key-to-value caches with hash chains, a lifetime and
// least-recently-used eviction (the RPC client's port and round-trip
// caches).
//
// cachetabmutex guards descriptor allocation; each cache's cd_mutex guards
// its entries.  Keys, values and the arrays are raw blocks rounded up to
// 32 bytes.

#include <cstring>

#include "kernel/kernel.h"
#include "net/cache.h"
#include "text/kstring.h"

namespace vemo {

// Maps byte-string keys to byte-string values in a fixed set of caches, each named by its index in
// this table. Creation allocates an entry array and bucket heads sized from the requested maximum;
// insert and lookup then hash the key and search one chain under the cache's mutex. Entries are
// linked by array index, with 0 meaning none, and an entry is either on its bucket's doubly linked
// chain or on the singly linked free list. cachecreate must succeed first, since the other calls
// refuse an index whose descriptor is not in use.
cachedesc cachetab[NCACHES];
int cachetabmutex = -1;

namespace {

runmark cachemark;

// Rounds up to a multiple of 32: 33 gives 64, 32 stays 32, and 0 stays 0, which is why the callers
// turn an empty length into 1.
unsigned roundup(unsigned n) { return (n + 31) & ~31u; }

// An empty key or value still gets a block, so a null result means only that allocation failed.
char *copyblk(const void *p, unsigned n) {
    char *b = getblk(roundup(n ? n : 1));
    if (b && n)
        std::memcpy(b, p, n);
    return b;
}

// n must be the length given to copyblk, because the block size is worked out from it again.
// Clearing the caller's pointer makes a second call harmless.
void freecopy(char *&p, std::uint32_t n) {
    if (p)
        freeblk(p, roundup(n ? n : 1));
    p = nullptr;
}

// A plain byte sum, so order does not count: "ab" and "ba" both give 195. findkey therefore
// compares the keys themselves too.
std::uint32_t hashof(const void *key, int len) {
    std::uint32_t h = 0;
    auto p = static_cast<const std::uint8_t *>(key);
    for (int i = 0; i < len; i++)
        h += p[i];
    return h;
}

// Keeps more buckets than entries so chains stay short; 400 entries get 500 buckets.
std::uint32_t bucketsfor(std::uint32_t n) {
    if (n <= 10)
        return 13;
    if (n <= 25)
        return 29;
    if (n <= 50)
        return 53;
    if (n <= 100)
        return 101;
    if (n <= 200)
        return 213;
    return n * 5 / 4;
}

std::uint32_t now() {
    std::uint32_t t = 0;
    gettime(&t);
    return t;
}

bool badcache(int c) { return !ismarked(cachemark) || c < 0 || c >= NCACHES || cachetab[c].cd_state != CD_USED; }

// Expects an entry that is on its chain, with ce_hash still valid to find the bucket head. Both
// copies are freed before the slot is wiped, as the wipe loses their pointers and lengths.
void removeent(cachedesc &d, std::uint32_t i) {
    cacheent &e = d.cd_entries[i];
    std::uint32_t *head = &d.cd_buckets[e.ce_hash % d.cd_hashsize];
    if (e.ce_prev)
        d.cd_entries[e.ce_prev].ce_next = e.ce_next;
    else
        *head = e.ce_next;
    if (e.ce_next)
        d.cd_entries[e.ce_next].ce_prev = e.ce_prev;
    freecopy(e.ce_key, e.ce_keylen);
    freecopy(e.ce_value, e.ce_vallen);
    e = cacheent{};
    e.ce_state = CE_FREE;
    e.ce_next = d.cd_free;
    d.cd_free = i;
    d.cd_nument--;
}

// The entry holding key, 0 when absent (an expired match is removed).
std::uint32_t findkey(cachedesc &d, const void *key, int keylen, std::uint32_t hash) {
    for (std::uint32_t i = d.cd_buckets[hash % d.cd_hashsize]; i; i = d.cd_entries[i].ce_next) {
        cacheent &e = d.cd_entries[i];
        if (e.ce_hash != hash || e.ce_keylen != static_cast<std::uint32_t>(keylen) ||
            std::memcmp(e.ce_key, key, keylen) != 0)
            continue;
        // The age counts from the last insert or successful lookup, not from creation. With a life
        // of 10, an age of 10 is kept and 11 is removed; a life of 0 never expires.
        if (d.cd_life && now() - e.ce_lastuse > d.cd_life) {
            removeent(d, i);
            return 0;
        }
        return i;
    }
    return 0;
}

// Returns a slot already linked at the head of its chain but without key or value; the caller
// fills it before releasing the mutex. With no free slot, a linear scan evicts the entry with the
// smallest last use, the lowest index winning a tie.
std::uint32_t takeent(cachedesc &d, std::uint32_t hash) {
    if (!d.cd_free) {
        std::uint32_t oldest = 0;
        for (std::uint32_t i = 1; i <= d.cd_maxent; i++)
            if (d.cd_entries[i].ce_state == CE_USED &&
                (!oldest || d.cd_entries[i].ce_lastuse < d.cd_entries[oldest].ce_lastuse))
                oldest = i;
        removeent(d, oldest);
    }
    std::uint32_t i = d.cd_free;
    cacheent &e = d.cd_entries[i];
    d.cd_free = e.ce_next;
    d.cd_nument++;
    std::uint32_t &head = d.cd_buckets[hash % d.cd_hashsize];
    e.ce_prev = 0;
    e.ce_next = head;
    if (head)
        d.cd_entries[head].ce_prev = i;
    head = i;
    e.ce_hash = hash;
    return i;
}

}  // namespace

int cachecreate(const char *name, int maxent, std::uint32_t life) {
    {
        // The first call sets up the table with interrupts masked, so two processes cannot both do
        // it. The block ends the masking before the wait on the mutex below.
        intmask m;
        if (!ismarked(cachemark)) {
            if (setmark(&cachemark) == SYSERR)
                return SYSERR;
            for (cachedesc &d : cachetab) {
                d = cachedesc{};
                d.cd_state = CD_FREE;
            }
            cachetabmutex = mutexcreate();
        }
    }
    if (maxent < 1 || maxent > CACHE_MAXENT)
        return SYSERR;
    semwait(cachetabmutex);
    int c = 0;
    while (c < NCACHES && cachetab[c].cd_state != CD_FREE)
        c++;
    if (c == NCACHES) {
        semsignal(cachetabmutex);
        return SYSERR;
    }
    cachedesc &d = cachetab[c];
    d = cachedesc{};
    std::uint32_t n = static_cast<std::uint32_t>(maxent);
    // One slot more than asked for, because index 0 is the null link and never holds an entry.
    unsigned entbytes = roundup(static_cast<unsigned>((n + 1) * sizeof(cacheent)));
    std::uint32_t hs = bucketsfor(n);
    unsigned bucketbytes = roundup(static_cast<unsigned>(hs * sizeof(std::uint32_t)));
    d.cd_entries = reinterpret_cast<cacheent *>(getblk(entbytes));
    d.cd_buckets = reinterpret_cast<std::uint32_t *>(getblk(bucketbytes));
    int mutex = mutexcreate();
    // Whichever of the three allocations succeeded is undone here, and the descriptor goes back to
    // free.
    if (!d.cd_entries || !d.cd_buckets || mutex == SYSERR) {
        if (d.cd_entries)
            freeblk(d.cd_entries, entbytes);
        if (d.cd_buckets)
            freeblk(d.cd_buckets, bucketbytes);
        if (mutex != SYSERR)
            semdelete(mutex);
        d = cachedesc{};
        d.cd_state = CD_FREE;
        semsignal(cachetabmutex);
        return SYSERR;
    }
    d.cd_state = CD_USED;
    d.cd_mutex = static_cast<std::int16_t>(mutex);
    kstrncpy(d.cd_name, name ? name : "", 15);
    d.cd_name[15] = 0;
    d.cd_maxent = n;
    d.cd_hashsize = hs;
    d.cd_life = life;
    std::memset(static_cast<void *>(d.cd_entries), 0, (n + 1) * sizeof(cacheent));
    for (std::uint32_t i = 1; i <= n; i++) {
        d.cd_entries[i].ce_state = CE_FREE;
        d.cd_entries[i].ce_next = i < n ? i + 1 : 0;
    }
    d.cd_free = 1;
    std::memset(d.cd_buckets, 0, hs * sizeof(std::uint32_t));
    semsignal(cachetabmutex);
    return c;
}

int cacheinsert(int cache, const void *key, int keylen, const void *value, int vallen) {
    if (badcache(cache) || keylen < 0 || keylen > CACHE_MAXKEY || vallen < 0 ||
        vallen > CACHE_MAXVAL)
        return SYSERR;
    cachedesc &d = cachetab[cache];
    semwait(d.cd_mutex);
    std::uint32_t hash = hashof(key, keylen);
    std::uint32_t i = findkey(d, key, keylen, hash);
    // A known key keeps its slot and chain position, as its hash is unchanged; only the copies are
    // replaced. They are freed before the new lengths overwrite the old ones.
    if (i) {
        freecopy(d.cd_entries[i].ce_key, d.cd_entries[i].ce_keylen);
        freecopy(d.cd_entries[i].ce_value, d.cd_entries[i].ce_vallen);
    } else {
        i = takeent(d, hash);
    }
    cacheent &e = d.cd_entries[i];
    e.ce_state = CE_USED;
    e.ce_hash = hash;
    e.ce_key = copyblk(key, static_cast<unsigned>(keylen));
    e.ce_keylen = static_cast<std::uint32_t>(keylen);
    e.ce_value = copyblk(value, static_cast<unsigned>(vallen));
    e.ce_vallen = static_cast<std::uint32_t>(vallen);
    e.ce_lastuse = now();
    int r = OK;
    // If either copy fails the whole entry goes, so a failed replacement also loses the key's
    // previous value.
    if (!e.ce_key || !e.ce_value) {
        removeent(d, i);
        r = SYSERR;
    }
    semsignal(d.cd_mutex);
    return r;
}

int cachelookup(int cache, const void *key, int keylen, void *buf, int *len) {
    if (badcache(cache) || !len || keylen < 0 || keylen > CACHE_MAXKEY)
        return SYSERR;
    cachedesc &d = cachetab[cache];
    semwait(d.cd_mutex);
    std::uint32_t i = findkey(d, key, keylen, hashof(key, keylen));
    int r = SYSERR;
    // On entry *len is the room in buf. A larger value is not cut short: the call fails, leaving
    // *len and the entry's last use as they were.
    if (i && d.cd_entries[i].ce_vallen <= static_cast<std::uint32_t>(*len)) {
        cacheent &e = d.cd_entries[i];
        e.ce_lastuse = now();
        std::memcpy(buf, e.ce_value, e.ce_vallen);
        *len = static_cast<int>(e.ce_vallen);
        r = OK;
    }
    semsignal(d.cd_mutex);
    return r;
}

}  // namespace vemo
