#include "http/g_auth_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

static_assert((g_auth_guard::slots & (g_auth_guard::slots - 1)) == 0, "slots: a power of two");
static_assert(g_auth_guard::probes <= g_auth_guard::slots, "probes inside the table");

g_auth_addr g_auth_addr_of(const sockaddr* peer) {
    g_auth_addr a;
    memset(&a, 0, sizeof(a));
    if (peer == nullptr) {
        return a;
    }
    // Copied out: the caller's storage need not be aligned for the family.
    if (peer->sa_family == AF_INET) {
        sockaddr_in v4;
        memcpy(&v4, peer, sizeof(v4));
        a.bytes[10] = 0xFF;
        a.bytes[11] = 0xFF;
        memcpy(a.bytes + 12, &v4.sin_addr, 4);
    } else if (peer->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        memcpy(&v6, peer, sizeof(v6));
        memcpy(a.bytes, &v6.sin6_addr, 16);
    }
    return a;
}

g_auth_guard::g_auth_guard() {
    reset();
}

g_auth_guard::~g_auth_guard() = default;

void g_auth_guard::reset() {
    std::lock_guard<std::mutex> hold(lock);
    memset(table, 0, sizeof(table));
    second_start = 0;
    second_failures = 0;
    storm_until = 0;
}

size_t g_auth_guard::home_of(const g_auth_addr& addr) const {
    uint64_t high, low;
    memcpy(&high, addr.bytes, 8);
    memcpy(&low, addr.bytes + 8, 8);
    // Multiply and fold, so that addresses that differ in their last bits
    // (IPv4 neighbours) land far apart. Unkeyed: a client that picks its
    // addresses to share slots only pushes out records of addresses it
    // holds itself, and could guess from those anyway.
    uint64_t h = high * 0x9E3779B97F4A7C15ull ^ low * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return (size_t) h & (slots - 1);
}

g_auth_guard::slot* g_auth_guard::lookup(const g_auth_addr& addr) {
    size_t home = home_of(addr);
    for (size_t i = 0; i < probes; i++) {
        slot& s = table[(home + i) & (slots - 1)];
        if (s.failures != 0 && memcmp(s.addr.bytes, addr.bytes, sizeof(addr.bytes)) == 0) {
            return &s;
        }
    }
    return nullptr;
}

bool g_auth_guard::ended(const slot& s, uint64_t now_ms) const {
    // A reading taken just before another thread's failure is older than
    // the window it began: inside it.
    return now_ms >= s.window_start && now_ms - s.window_start >= window_ms;
}

uint32_t g_auth_guard::effective_limit() const {
    return limit == 0 ? 1 : limit;
}

bool g_auth_guard::blocked(const g_auth_addr& addr, uint64_t now_ms) {
    std::lock_guard<std::mutex> hold(lock);
    const slot* s = lookup(addr);
    return s != nullptr && s->failures >= effective_limit() && !ended(*s, now_ms);
}

bool g_auth_guard::storm(uint64_t now_ms) {
    std::lock_guard<std::mutex> hold(lock);
    return now_ms < storm_until;
}

bool g_auth_guard::fail(const g_auth_addr& addr, uint64_t now_ms, bool* storm_began) {
    std::lock_guard<std::mutex> hold(lock);
    if (now_ms - second_start >= 1000 || now_ms < second_start) {
        second_start = now_ms;
        second_failures = 0;
    }
    if (++second_failures >= storm_rate) {
        if (storm_began != nullptr && now_ms >= storm_until) *storm_began = true;
        storm_until = now_ms + storm_ms;
    }
    const uint32_t reach = effective_limit();
    slot* s = lookup(addr);

    if (s == nullptr) {
        // Ranks of the slots a new address may take, best first.
        enum { FREE, ENDED, OPEN, BLOCKED };
        size_t home = home_of(addr);
        int best_rank = BLOCKED + 1;
        for (size_t i = 0; i < probes && best_rank != FREE; i++) {
            slot& c = table[(home + i) & (slots - 1)];
            int rank = c.failures == 0      ? FREE
                       : ended(c, now_ms)   ? ENDED
                       : c.failures < reach ? OPEN
                                            : BLOCKED;
            if (rank < best_rank || (rank == best_rank && c.window_start < s->window_start)) {
                s = &c;
                best_rank = rank;
            }
        }
        s->addr = addr;
        s->failures = 0;
    }
    if (s->failures == 0 || ended(*s, now_ms)) {
        s->window_start = now_ms;
        s->failures = 0;
    }
    if (s->failures != UINT32_MAX) {
        s->failures++;
    }
    return s->failures == reach;
}
