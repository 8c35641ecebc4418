// The Authorization values already verified. A browser sends the same value
// with every request and a verification costs tens of milliseconds, so the
// result is kept for a while, keyed by a keyed digest of the value: the
// table never holds a password, nor a value that would give one away.
//
// Every connection thread looks here on every request of a locked folder,
// so a lookup takes no lock and allocates nothing: each entry carries a
// sequence counter that is odd while the entry is rewritten (a seqlock),
// and a reader that sees it change tries again. Writers, which come only
// after a slow verification or at a configuration load, take one mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr size_t G_AUTH_DIGEST_SIZE = 32;
// Bytes of the secret key of the digest.
inline constexpr size_t G_AUTH_KEY_SIZE = 32;

class g_auth_cache {
public:
    static constexpr size_t entries = 4096;  // fixed; 4-way sets
    static constexpr size_t ways = 4;
    static constexpr size_t sets = entries / ways;

    // An entry passes for this long after its verification (5 minutes).
    std::atomic<uint32_t> lifetime_ms{300000};

    // Every entry empty, no key yet: nothing is found or stored before
    // init. The table is 256 KiB; keep the object off a thread's stack.
    g_auth_cache();
    ~g_auth_cache();

    g_auth_cache(const g_auth_cache&) = delete;
    g_auth_cache& operator=(const g_auth_cache&) = delete;

    // A new random key, every entry empty, the generation moves on. Returns
    // 0, or EIO when the random generator gives no bytes (the cache is then
    // left without a key and finds nothing). Call it, like close(), while no
    // other thread uses the cache: the key is not shared safely.
    int init();
    // The same with a given key, for a test that checks the digest.
    void init_with_key(const uint8_t key[G_AUTH_KEY_SIZE]);
    // Wipes the key and every entry.
    void close();

    // The keyed digest of an Authorization value: HMAC-SHA-256 (RFC 2104)
    // under the cache's key.
    void digest(const char* value, size_t length, uint8_t out[G_AUTH_DIGEST_SIZE]) const;

    // The generation in force; clear() moves it on. Never 0.
    uint32_t generation() const;

    // The set a digest belongs to, 0..sets-1.
    static size_t set_of(const uint8_t digest[G_AUTH_DIGEST_SIZE]);

    // The user index stored for this digest when its entry is of the
    // generation in force and now_ms < its verification time + lifetime_ms;
    // -1 otherwise. Lock-free; digests compare in constant time.
    int32_t find(const uint8_t digest[G_AUTH_DIGEST_SIZE], uint64_t now_ms) const;

    // Stores a value verified at now_ms for `user` (>= 0, else nothing is
    // stored), when `generation` (read before the verification began) is
    // still in force: a configuration load during a slow verification must
    // not let the old result in. An entry of the same digest is refreshed;
    // otherwise an empty entry of the set is taken, else the one verified
    // longest ago (an expired one, when there is one).
    void insert(const uint8_t digest[G_AUTH_DIGEST_SIZE], int32_t user, uint64_t now_ms,
                uint32_t generation);

    // Every entry gone and the generation moved on (at every configuration
    // load: the users or their passwords may have changed). Safe while other
    // threads find and insert.
    void clear();

private:
    // One line of the cache. Every field is atomic so that a reader racing a
    // writer reads stale or torn values only in a defined way, and throws
    // them away when the sequence changed under it.
    struct alignas(64) entry {
        std::atomic<uint32_t> sequence{0};    // odd while a writer is in the entry
        std::atomic<uint32_t> generation{0};  // 0: empty
        std::atomic<int32_t> user{-1};
        std::atomic<uint64_t> verified_ms{0};
        std::atomic<uint64_t> digest[G_AUTH_DIGEST_SIZE / 8] = {};
    };

    // Rewrites one entry; the caller holds writer_lock.
    static void store(entry& e, const uint64_t words[G_AUTH_DIGEST_SIZE / 8], int32_t user,
                      uint64_t verified_ms, uint32_t generation);
    bool expired(uint64_t verified_ms, uint64_t now_ms) const;
    void wipe_entries();  // the caller holds writer_lock

    // SHA-256 states after the key XOR ipad and the key XOR opad, copied by
    // value for each digest (an SHA256_CTX is 112 bytes).
    alignas(8) unsigned char inner_state[128];
    alignas(8) unsigned char outer_state[128];
    std::atomic<bool> b_keyed{false};  // init gave a key; changed only while no other thread runs
    std::atomic<uint32_t> current_generation{1};
    std::mutex writer_lock;
    entry table[entries];
};
