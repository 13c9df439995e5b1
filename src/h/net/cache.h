// cache.h - named key-to-value caches: hash chains, a lifetime, and
// least-recently-used eviction when full.
//
// cachetabmutex guards descriptor allocation, each cache's cd_mutex its own
// operations.
#pragma once

#include <cstdint>

namespace vemo {

inline constexpr int NCACHES = 50;
inline constexpr int CACHE_MAXENT = 254;
inline constexpr int CACHE_MAXKEY = 500;
inline constexpr int CACHE_MAXVAL = 500;
inline constexpr std::int16_t CD_USED = 1, CD_FREE = 2;
inline constexpr std::int16_t CE_USED = 11, CE_FREE = 12;

struct cacheent {
    std::int16_t ce_state;
    char *ce_key;
    std::uint32_t ce_keylen;
    char *ce_value;
    std::uint32_t ce_vallen;
    std::uint32_t ce_hash;
    std::uint32_t ce_lastuse;
    std::uint32_t ce_prev;
    std::uint32_t ce_next;
};

struct cachedesc {
    std::int16_t cd_state;
    char cd_name[16];
    std::int16_t cd_mutex;
    std::uint32_t cd_maxent;
    std::uint32_t cd_nument;
    std::uint32_t cd_hashsize;
    std::uint32_t cd_life;
    cacheent *cd_entries;
    std::uint32_t *cd_buckets;
    std::uint32_t cd_free;
};

extern cachedesc cachetab[NCACHES];
extern int cachetabmutex;

// cachecreate: a cache of maxent (1..254) entries living life seconds
// (0: for ever).  Results: its number 0..49, or SYSERR.
int cachecreate(const char *name, int maxent, std::uint32_t life);
// cacheinsert: store a copy of value under a copy of key, replacing any
// value the key had.  Results: OK/SYSERR.
int cacheinsert(int cache, const void *key, int keylen, const void *value, int vallen);
// cachelookup: on entry *len is buf's capacity; on success buf holds the
// value and *len its length.  Results: OK/SYSERR.
int cachelookup(int cache, const void *key, int keylen, void *buf, int *len);

}  // namespace vemo
