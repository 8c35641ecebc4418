#include "http/g_auth_cache.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using digest_t = std::array<uint8_t, G_AUTH_DIGEST_SIZE>;

class AuthCache : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, cache->init()); }

    digest_t digest_of(const std::string& value) const {
        digest_t d;
        cache->digest(value.data(), value.size(), d.data());
        return d;
    }

    // The table is 256 KiB: on the heap.
    std::unique_ptr<g_auth_cache> cache{new g_auth_cache()};
};

TEST_F(AuthCache, HitAfterInsertMissForAnother) {
    digest_t d = digest_of("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    digest_t other = digest_of("Basic QWxhZGRpbjpvcGVuIHNlc2FtZR==");
    EXPECT_EQ(-1, cache->find(d.data(), 1000));

    cache->insert(d.data(), 7, 1000, cache->generation());
    EXPECT_EQ(7, cache->find(d.data(), 1000));
    EXPECT_EQ(7, cache->find(d.data(), 2000));
    EXPECT_EQ(-1, cache->find(other.data(), 1000));

    // A digest that differs in its last byte only, so in the same set.
    digest_t near = d;
    near[G_AUTH_DIGEST_SIZE - 1] ^= 1;
    EXPECT_EQ(-1, cache->find(near.data(), 1000));

    // The user 0 is a user like any other; a negative one stores nothing.
    cache->insert(other.data(), 0, 1000, cache->generation());
    EXPECT_EQ(0, cache->find(other.data(), 1000));
    cache->insert(near.data(), -1, 1000, cache->generation());
    EXPECT_EQ(-1, cache->find(near.data(), 1000));
}

TEST_F(AuthCache, ExpiresAtExactlyItsLifetime) {
    digest_t d = digest_of("Basic dTpw");
    cache->insert(d.data(), 3, 5000, cache->generation());
    EXPECT_EQ(3, cache->find(d.data(), 5000 + 300000 - 1));
    EXPECT_EQ(-1, cache->find(d.data(), 5000 + 300000));
    EXPECT_EQ(-1, cache->find(d.data(), UINT64_MAX));
    // A clock reading taken before the insert still passes.
    EXPECT_EQ(3, cache->find(d.data(), 4999));

    cache->lifetime_ms = 10;
    EXPECT_EQ(3, cache->find(d.data(), 5009));
    EXPECT_EQ(-1, cache->find(d.data(), 5010));

    // A new verification refreshes the entry in place.
    cache->insert(d.data(), 4, 6000, cache->generation());
    EXPECT_EQ(4, cache->find(d.data(), 6009));
    EXPECT_EQ(-1, cache->find(d.data(), 6010));
}

TEST_F(AuthCache, ClearEmptiesAndRefusesTheOldGeneration) {
    digest_t a = digest_of("Basic YTpi");
    digest_t b = digest_of("Basic Yjpj");
    uint32_t before = cache->generation();
    cache->insert(a.data(), 1, 100, before);
    ASSERT_EQ(1, cache->find(a.data(), 100));

    cache->clear();
    EXPECT_NE(before, cache->generation());
    EXPECT_EQ(-1, cache->find(a.data(), 100));

    // A verification that began before the load ends after it: ignored.
    cache->insert(b.data(), 2, 100, before);
    EXPECT_EQ(-1, cache->find(b.data(), 100));

    cache->insert(b.data(), 2, 100, cache->generation());
    EXPECT_EQ(2, cache->find(b.data(), 100));

    // init() moves the generation on as well.
    uint32_t loaded = cache->generation();
    ASSERT_EQ(0, cache->init());
    EXPECT_NE(loaded, cache->generation());
    EXPECT_EQ(-1, cache->find(b.data(), 100));
}

TEST_F(AuthCache, FullSetReplacesTheOldest) {
    // Five values whose digests fall into one set.
    std::map<size_t, std::vector<digest_t>> by_set;
    std::vector<digest_t> same;
    for (int i = 0; same.empty(); i++) {
        digest_t d = digest_of("Basic value " + std::to_string(i));
        std::vector<digest_t>& list = by_set[g_auth_cache::set_of(d.data())];
        list.push_back(d);
        if (list.size() == g_auth_cache::ways + 1) {
            same = list;
        }
    }
    const uint32_t g = cache->generation();
    // Verified in an order that is not the order of the ways.
    const uint64_t times[] = {300, 100, 400, 200};
    for (size_t i = 0; i < g_auth_cache::ways; i++) {
        cache->insert(same[i].data(), (int32_t) i, times[i], g);
    }
    for (size_t i = 0; i < g_auth_cache::ways; i++) {
        EXPECT_EQ((int32_t) i, cache->find(same[i].data(), 500)) << i;
    }

    cache->insert(same[4].data(), 4, 500, g);
    EXPECT_EQ(4, cache->find(same[4].data(), 500));
    EXPECT_EQ(-1, cache->find(same[1].data(), 500)) << "the one of time 100 goes";
    EXPECT_EQ(0, cache->find(same[0].data(), 500));
    EXPECT_EQ(2, cache->find(same[2].data(), 500));
    EXPECT_EQ(3, cache->find(same[3].data(), 500));

    // Then the one of time 200, although it was stored after 300 and 400.
    cache->insert(same[1].data(), 1, 600, g);
    EXPECT_EQ(-1, cache->find(same[3].data(), 600));
    EXPECT_EQ(1, cache->find(same[1].data(), 600));

    // After a clear the whole set is free again.
    cache->clear();
    const uint32_t g2 = cache->generation();
    for (size_t i = 0; i < g_auth_cache::ways; i++) {
        cache->insert(same[i].data(), (int32_t) i + 10, 700, g2);
    }
    for (size_t i = 0; i < g_auth_cache::ways; i++) {
        EXPECT_EQ((int32_t) i + 10, cache->find(same[i].data(), 700)) << i;
    }
}

TEST(AuthCacheUnready, FindsAndStoresNothingBeforeInit) {
    std::unique_ptr<g_auth_cache> cache(new g_auth_cache());
    uint8_t d[G_AUTH_DIGEST_SIZE] = {};
    cache->insert(d, 1, 0, cache->generation());
    EXPECT_EQ(-1, cache->find(d, 0));

    ASSERT_EQ(0, cache->init());
    cache->insert(d, 1, 0, cache->generation());
    EXPECT_EQ(1, cache->find(d, 0));
    cache->close();
    EXPECT_EQ(-1, cache->find(d, 0));
}

// The digest is HMAC-SHA-256 under the key, whatever the length of the
// value, block boundaries included.
TEST(AuthCacheDigest, EqualsHmacOfOpenSsl) {
    uint8_t key[G_AUTH_KEY_SIZE];
    for (size_t i = 0; i < sizeof(key); i++) {
        key[i] = (uint8_t) (0xA0 + i * 7);
    }
    std::unique_ptr<g_auth_cache> cache(new g_auth_cache());
    cache->init_with_key(key);

    std::string every_byte;
    for (int c = 0; c < 256; c++) {
        every_byte += (char) c;
    }
    const std::vector<std::string> values = {
        "",
        "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
        std::string(55, 'a'),
        std::string(56, 'a'),
        std::string(63, 'b'),
        std::string(64, 'b'),
        std::string(65, 'b'),
        every_byte,
        std::string(1024, 'x'),
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value.size());
        uint8_t expected[EVP_MAX_MD_SIZE];
        unsigned int expected_length = 0;
        ASSERT_NE(nullptr,
                  HMAC(EVP_sha256(), key, (int) sizeof(key), (const unsigned char*) value.data(),
                       value.size(), expected, &expected_length));
        ASSERT_EQ(G_AUTH_DIGEST_SIZE, expected_length);
        uint8_t got[G_AUTH_DIGEST_SIZE];
        cache->digest(value.data(), value.size(), got);
        EXPECT_EQ(0, memcmp(expected, got, G_AUTH_DIGEST_SIZE));
    }
}

TEST(AuthCacheDigest, TwoCachesTwoKeys) {
    std::unique_ptr<g_auth_cache> a(new g_auth_cache());
    std::unique_ptr<g_auth_cache> b(new g_auth_cache());
    ASSERT_EQ(0, a->init());
    ASSERT_EQ(0, b->init());
    for (const std::string& value : {std::string(), std::string("Basic dTpw")}) {
        uint8_t da[G_AUTH_DIGEST_SIZE], da_again[G_AUTH_DIGEST_SIZE], db[G_AUTH_DIGEST_SIZE];
        a->digest(value.data(), value.size(), da);
        a->digest(value.data(), value.size(), da_again);
        b->digest(value.data(), value.size(), db);
        EXPECT_EQ(0, memcmp(da, da_again, sizeof(da)));
        EXPECT_NE(0, memcmp(da, db, sizeof(da)));
    }
}

// Values whose digests fall into `count` sets, `per_set` to a set: the
// ones a writer keeps replacing under readers.
std::vector<digest_t> crowded_digests(const g_auth_cache& cache, size_t count, size_t per_set) {
    std::map<size_t, std::vector<digest_t>> by_set;
    std::vector<digest_t> out;
    size_t full = 0;
    for (int i = 0; full < count; i++) {
        std::string value = "Basic crowd " + std::to_string(i);
        digest_t d;
        cache.digest(value.data(), value.size(), d.data());
        std::vector<digest_t>& list = by_set[g_auth_cache::set_of(d.data())];
        list.push_back(d);
        if (list.size() == per_set) {
            out.insert(out.end(), list.begin(), list.end());
            full++;
        }
    }
    return out;
}

// Readers race one writer that keeps replacing the entries they read, and
// clears now and then. Every user stored names the digest it was stored
// for, so an entry read half old, half new shows as the user of another.
TEST(AuthCacheThreads, ReadersNeverSeeATornEntry) {
    std::unique_ptr<g_auth_cache> cache(new g_auth_cache());
    ASSERT_EQ(0, cache->init());

    // Twice as many values as the ways of their sets.
    const std::vector<digest_t> digests = crowded_digests(*cache, 2, 2 * g_auth_cache::ways);
    const size_t values = digests.size();
    constexpr int32_t stride = 1 << 20;  // user = index * stride + serial
    constexpr int writes = 200000;

    std::atomic<bool> b_done{false};
    std::atomic<int> started{0};
    std::atomic<uint64_t> hits{0};
    std::atomic<uint64_t> torn{0};
    auto reader = [&]() {
        uint64_t my_hits = 0;
        uint64_t my_torn = 0;
        bool b_last = false;
        started++;
        // One whole pass after the writer is done, so its last entries are seen.
        while (!b_last) {
            b_last = b_done.load(std::memory_order_acquire);
            for (size_t i = 0; i < values; i++) {
                int32_t user = cache->find(digests[i].data(), 0);
                if (user == -1) {
                    continue;
                }
                if (user < 0 || (size_t) (user / stride) != i) {
                    my_torn++;
                } else {
                    my_hits++;
                }
            }
        }
        hits += my_hits;
        torn += my_torn;
    };

    constexpr int reader_count = 4;
    std::vector<std::thread> readers;
    for (int t = 0; t < reader_count; t++) {
        readers.emplace_back(reader);
    }
    // The writer begins once every reader is reading.
    while (started.load() != reader_count) {
        std::this_thread::yield();
    }
    for (int n = 0; n < writes; n++) {
        size_t k = (size_t) n * 5 % values;
        cache->insert(digests[k].data(), (int32_t) k * stride + n % stride, (uint64_t) n,
                      cache->generation());
        if (n % 1000 == 999 && n + 1000 < writes) {
            cache->clear();
        }
    }
    b_done.store(true, std::memory_order_release);
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(0u, torn.load());
    EXPECT_GT(hits.load(), 0u);
}

}  // namespace
