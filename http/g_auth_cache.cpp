// The low-level SHA-256 calls are deprecated in OpenSSL 3, but they are the
// only ones that run on a context of the caller's without allocating: the
// EVP and HMAC() interfaces allocate on every call.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "http/g_auth_cache.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t k_words = G_AUTH_DIGEST_SIZE / 8;
constexpr size_t k_block = 64;  // SHA-256 block size, the HMAC pad length
// A reader that keeps meeting a writer gives up and counts a miss: the
// request is then verified the slow way, which is still right.
constexpr int k_read_attempts = 64;

static_assert((g_auth_cache::sets & (g_auth_cache::sets - 1)) == 0, "sets: a power of two");

uint32_t next_generation(uint32_t generation) {
    uint32_t next = generation + 1;
    return next == 0 ? 1 : next;
}

void words_of(const uint8_t digest[G_AUTH_DIGEST_SIZE], uint64_t words[k_words]) {
    memcpy(words, digest, G_AUTH_DIGEST_SIZE);
}

}  // namespace

static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 8,
              "the pad states are kept in 128 bytes");

g_auth_cache::g_auth_cache() {
    memset(inner_state, 0, sizeof(inner_state));
    memset(outer_state, 0, sizeof(outer_state));
}

g_auth_cache::~g_auth_cache() {
    close();
}

int g_auth_cache::init() {
    uint8_t key[G_AUTH_KEY_SIZE];
    if (RAND_bytes(key, (int) sizeof(key)) != 1) {
        close();
        return EIO;
    }
    init_with_key(key);
    OPENSSL_cleanse(key, sizeof(key));
    return 0;
}

void g_auth_cache::init_with_key(const uint8_t key[G_AUTH_KEY_SIZE]) {
    // RFC 2104: a key shorter than the block is padded with zeros.
    uint8_t pad[k_block];
    SHA256_CTX ctx;

    memset(pad, 0, sizeof(pad));
    memcpy(pad, key, G_AUTH_KEY_SIZE);
    for (uint8_t& b : pad) {
        b ^= 0x36;
    }
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pad, sizeof(pad));
    memcpy(inner_state, &ctx, sizeof(ctx));

    for (uint8_t& b : pad) {
        b ^= 0x36 ^ 0x5C;
    }
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pad, sizeof(pad));
    memcpy(outer_state, &ctx, sizeof(ctx));

    OPENSSL_cleanse(pad, sizeof(pad));
    OPENSSL_cleanse(&ctx, sizeof(ctx));
    b_keyed.store(true, std::memory_order_relaxed);

    std::lock_guard<std::mutex> lock(writer_lock);
    current_generation.store(next_generation(current_generation.load(std::memory_order_relaxed)),
                             std::memory_order_release);
    wipe_entries();
}

void g_auth_cache::close() {
    OPENSSL_cleanse(inner_state, sizeof(inner_state));
    OPENSSL_cleanse(outer_state, sizeof(outer_state));
    b_keyed.store(false, std::memory_order_relaxed);

    std::lock_guard<std::mutex> lock(writer_lock);
    current_generation.store(next_generation(current_generation.load(std::memory_order_relaxed)),
                             std::memory_order_release);
    wipe_entries();
}

void g_auth_cache::digest(const char* value, size_t length, uint8_t out[G_AUTH_DIGEST_SIZE]) const {
    SHA256_CTX ctx;
    uint8_t inner[SHA256_DIGEST_LENGTH];

    memcpy(&ctx, inner_state, sizeof(ctx));
    SHA256_Update(&ctx, value, length);
    SHA256_Final(inner, &ctx);
    memcpy(&ctx, outer_state, sizeof(ctx));
    SHA256_Update(&ctx, inner, sizeof(inner));
    SHA256_Final(out, &ctx);
    // The inner hash is a function of the value alone under the key.
    OPENSSL_cleanse(inner, sizeof(inner));
    OPENSSL_cleanse(&ctx, sizeof(ctx));
}

uint32_t g_auth_cache::generation() const {
    return current_generation.load(std::memory_order_acquire);
}

size_t g_auth_cache::set_of(const uint8_t digest[G_AUTH_DIGEST_SIZE]) {
    // The digest is keyed, so its bytes are as good as random to a client:
    // no one can aim a flood of values at one set.
    uint32_t v = (uint32_t) digest[0] | (uint32_t) digest[1] << 8 | (uint32_t) digest[2] << 16 |
                 (uint32_t) digest[3] << 24;
    return v & (sets - 1);
}

bool g_auth_cache::expired(uint64_t verified_ms, uint64_t now_ms) const {
    // A reading taken just before another thread's insert is older than the
    // entry; that entry still passes.
    return now_ms >= verified_ms &&
           now_ms - verified_ms >= lifetime_ms.load(std::memory_order_relaxed);
}

int32_t g_auth_cache::find(const uint8_t digest[G_AUTH_DIGEST_SIZE], uint64_t now_ms) const {
    if (!b_keyed.load(std::memory_order_relaxed)) {
        return -1;
    }
    const uint32_t in_force = current_generation.load(std::memory_order_acquire);
    const entry* set = table + set_of(digest) * ways;

    for (size_t way = 0; way < ways; way++) {
        const entry& e = set[way];
        for (int attempt = 0; attempt < k_read_attempts; attempt++) {
            uint32_t before = e.sequence.load(std::memory_order_acquire);
            if ((before & 1) != 0) {
                continue;
            }
            // Acquire loads: the second reading of the sequence cannot move
            // above them, and a field a writer has already changed brings
            // its odd sequence along.
            uint64_t words[k_words];
            for (size_t i = 0; i < k_words; i++) {
                words[i] = e.digest[i].load(std::memory_order_acquire);
            }
            uint32_t generation = e.generation.load(std::memory_order_acquire);
            int32_t user = e.user.load(std::memory_order_acquire);
            uint64_t verified_ms = e.verified_ms.load(std::memory_order_acquire);
            if (e.sequence.load(std::memory_order_relaxed) != before) {
                continue;
            }
            if (generation == in_force && user >= 0 &&
                CRYPTO_memcmp(words, digest, G_AUTH_DIGEST_SIZE) == 0 &&
                !expired(verified_ms, now_ms)) {
                return user;
            }
            break;
        }
    }
    return -1;
}

void g_auth_cache::store(entry& e, const uint64_t words[k_words], int32_t user,
                         uint64_t verified_ms, uint32_t generation) {
    uint32_t sequence = e.sequence.load(std::memory_order_relaxed);
    e.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees one of them sees the odd sequence.
    for (size_t i = 0; i < k_words; i++) {
        e.digest[i].store(words[i], std::memory_order_release);
    }
    e.generation.store(generation, std::memory_order_release);
    e.user.store(user, std::memory_order_release);
    e.verified_ms.store(verified_ms, std::memory_order_release);
    e.sequence.store(sequence + 2, std::memory_order_release);
}

void g_auth_cache::wipe_entries() {
    const uint64_t zero[k_words] = {};
    for (entry& e : table) {
        if (e.generation.load(std::memory_order_relaxed) != 0) {
            store(e, zero, -1, 0, 0);
        }
    }
}

void g_auth_cache::insert(const uint8_t digest[G_AUTH_DIGEST_SIZE], int32_t user, uint64_t now_ms,
                          uint32_t generation) {
    if (user < 0 || generation == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(writer_lock);
    const uint32_t in_force = current_generation.load(std::memory_order_relaxed);
    if (!b_keyed.load(std::memory_order_relaxed) || generation != in_force) {
        return;
    }
    uint64_t words[k_words];
    words_of(digest, words);
    entry* set = table + set_of(digest) * ways;

    // The entry of this digest, else a free one, else the one verified
    // longest ago: an expired entry is always older than a live one.
    entry* target = nullptr;
    bool b_target_free = false;
    uint64_t target_verified = UINT64_MAX;
    for (size_t way = 0; way < ways; way++) {
        entry& e = set[way];
        bool b_free = e.generation.load(std::memory_order_relaxed) != in_force ||
                      e.user.load(std::memory_order_relaxed) < 0;
        if (b_free) {
            if (!b_target_free) {
                target = &e;
                b_target_free = true;
            }
            continue;
        }
        uint64_t held[k_words];
        for (size_t i = 0; i < k_words; i++) {
            held[i] = e.digest[i].load(std::memory_order_relaxed);
        }
        if (memcmp(held, words, sizeof(held)) == 0) {
            target = &e;
            break;
        }
        uint64_t verified = e.verified_ms.load(std::memory_order_relaxed);
        if (!b_target_free && (target == nullptr || verified < target_verified)) {
            target = &e;
            target_verified = verified;
        }
    }
    store(*target, words, user, now_ms, in_force);
}

void g_auth_cache::clear() {
    std::lock_guard<std::mutex> lock(writer_lock);
    current_generation.store(next_generation(current_generation.load(std::memory_order_relaxed)),
                             std::memory_order_release);
    wipe_entries();
}
