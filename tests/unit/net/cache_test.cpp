// cache_test.cpp - the named caches: sizes, lifetime renewed by use,
// least-recently-used eviction, lookup bounds, colliding keys, limits.

#include "kernel/harness.h"
#include "net/cache.h"

namespace {

using namespace vemo;

// Exercises the named caches through their public calls and looks into cachetab for the bucket and
// entry counts. Each test creates its own caches, stores with put() and reads with has(), letting
// clock ticks pass in between so that age decides which entry goes. A successful has() counts as a
// use: it renews the lifetime and the place in the eviction order, so the order of checks matters.
class Cache : public vemotest::KernelTest {
protected:
    static bool has(int c, const std::string &key, std::string *value = nullptr) {
        char buf[600];
        // len goes in as the room in buf and comes back as the size of the value.
        int len = sizeof buf;
        if (cachelookup(c, key.data(), static_cast<int>(key.size()), buf, &len) != OK)
            return false;
        if (value)
            value->assign(buf, len);
        return true;
    }
    static int put(int c, const std::string &key, const std::string &value) {
        return cacheinsert(c, key.data(), static_cast<int>(key.size()), value.data(),
                           static_cast<int>(value.size()));
    }
    // The clock runs at about 18.2 ticks a second. The division rounds down, so one tick is added:
    // 1 second gives 19 ticks, 5 seconds give 92.
    static void seconds(int n) { idle(n * 182 / 10 + 1); }
};

TEST_F(Cache, BucketCountsByCapacity) {
    struct {
        int maxent;
        std::uint32_t buckets;
    } cases[] = {{10, 13}, {11, 29}, {40, 53}, {100, 101}, {200, 213}, {254, 317}};
    for (auto &c : cases) {
        int id = cachecreate("t", c.maxent, 0);
        ASSERT_GE(id, 0);
        EXPECT_EQ(cachetab[id].cd_hashsize, c.buckets) << c.maxent;
    }
    // 254 above is accepted, so 255 is the first capacity too large; zero is refused as well.
    EXPECT_EQ(cachecreate("t", 255, 0), SYSERR);
    EXPECT_EQ(cachecreate("t", 0, 0), SYSERR);
}

TEST_F(Cache, TheFiftyFirstCacheIsRefused) {
    // Identifiers are handed out from 0 upwards, which needs an empty table at the start of the
    // test.
    for (int i = 0; i < NCACHES; i++)
        ASSERT_EQ(cachecreate("c", 1, 0), i);
    EXPECT_EQ(cachecreate("c", 1, 0), SYSERR);
}

TEST_F(Cache, StoreReplaceAndLookUp) {
    int c = cachecreate("rpcport", 4, 0);
    EXPECT_EQ(std::string(cachetab[c].cd_name), "rpcport");
    ASSERT_EQ(put(c, "host:100003", "2049"), OK);
    ASSERT_EQ(put(c, "host:100003", "2050"), OK);
    std::string v;
    ASSERT_TRUE(has(c, "host:100003", &v));
    EXPECT_EQ(v, "2050");
    EXPECT_EQ(cachetab[c].cd_nument, 1u);
    // A buffer one byte short fails and leaves the entry.
    char small[3];
    // The stored value "2050" has 4 bytes.
    int len = 3;
    EXPECT_EQ(cachelookup(c, "host:100003", 11, small, &len), SYSERR);
    EXPECT_TRUE(has(c, "host:100003"));
    // Keys with the same byte sum share a chain and stay apart.
    put(c, "ab", "1");
    put(c, "ba", "2");
    ASSERT_TRUE(has(c, "ab", &v));
    EXPECT_EQ(v, "1");
    ASSERT_TRUE(has(c, "ba", &v));
    EXPECT_EQ(v, "2");
    EXPECT_EQ(put(c, std::string(501, 'k'), "v"), SYSERR);
    EXPECT_EQ(put(c, "k", std::string(501, 'v')), SYSERR);
    // Cache 49 was not created in this test, and -1 is no index at all.
    EXPECT_EQ(put(49, "k", "v"), SYSERR);
    EXPECT_FALSE(has(-1, "k"));
}

TEST_F(Cache, TheLeastRecentlyUsedKeyMakesRoom) {
    int c = cachecreate("lru", 40, 0);
    for (int i = 0; i < 40; i++) {
        put(c, "k" + std::to_string(i), "v");
        // The pause gives every key a different time of last use, so the oldest is unambiguous.
        seconds(1);
    }
    EXPECT_TRUE(has(c, "k0"));   // k0 is used again; k1 is now the oldest
    seconds(1);
    put(c, "k5", "again");       // re-storing evicts nothing
    EXPECT_EQ(cachetab[c].cd_nument, 40u);
    // The cache is full at 40, so a new key has to push out k1.
    put(c, "new", "v");
    EXPECT_EQ(cachetab[c].cd_nument, 40u);
    EXPECT_FALSE(has(c, "k1"));
    EXPECT_TRUE(has(c, "k0"));
    EXPECT_TRUE(has(c, "k2"));
    EXPECT_TRUE(has(c, "new"));
}

TEST_F(Cache, ALookUpRenewsTheLifetime) {
    int c = cachecreate("rpc_rto", 5, 3);
    put(c, "a", "1");
    put(c, "b", "2");
    // Three seconds are about 54 ticks. At tick 50 a is renewed; at tick 100 it is 50 ticks old,
    // while b has gone the full 100 unused.
    idle(50);                   // under three seconds: still there, and renewed
    EXPECT_TRUE(has(c, "a"));
    idle(50);
    EXPECT_TRUE(has(c, "a"));
    EXPECT_FALSE(has(c, "b"));  // b was never used again
    seconds(5);
    EXPECT_FALSE(has(c, "a"));
    EXPECT_EQ(cachetab[c].cd_nument, 0u);
}

}  // namespace
