// Guessing of passwords: failed verifications are counted per client
// address, and an address that failed `limit` times within one window is
// refused without a verification until the window has passed. The table is
// of a fixed size, so a flood of addresses costs no memory; it replaces the
// records that matter least (see fail()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

struct sockaddr;

// IPv6, or IPv4 as ::ffff:a.b.c.d, so that both forms of one IPv4 client
// count together.
struct g_auth_addr {
    uint8_t bytes[16];
};

// The address of a peer (AF_INET or AF_INET6); all zero for another family
// or a null peer.
g_auth_addr g_auth_addr_of(const sockaddr* peer);

class g_auth_guard {
public:
    static constexpr size_t slots = 4096;
    // An address lives in one of this many slots after the one its hash
    // names; "full" below means full there.
    static constexpr size_t probes = 16;

    // Read under the lock by every call; set them before the guard is used.
    uint32_t limit = 10;  // failures that block; 0 counts as 1
    uint32_t window_ms = 60000;
    // A storm: failures from all addresses together reach storm_rate
    // within a second. It lasts storm_ms after the last second that did,
    // and the caller then lets fewer checks run at once: guesses spread
    // over many addresses pass the per-address limit, not this one.
    uint32_t storm_rate = 10;
    uint32_t storm_ms = 10000;

    // Every address forgotten. The table is 128 KiB; keep the object off a
    // thread's stack.
    g_auth_guard();
    ~g_auth_guard();

    g_auth_guard(const g_auth_guard&) = delete;
    g_auth_guard& operator=(const g_auth_guard&) = delete;

    // Every address forgotten.
    void reset();

    // True while `addr` has reached the limit within its window: its
    // attempts are refused without a verification. Records nothing.
    bool blocked(const g_auth_addr& addr, uint64_t now_ms);

    // Counts a failed verification from `addr` at now_ms. A window begins
    // with the first failure; at its end the count starts again. True
    // exactly once per address and window: for the failure that reaches the
    // limit (the caller prints one line then). A new address takes a free
    // slot, else one whose window has ended, else the one of the oldest
    // window among those not blocked, else the oldest blocked one: a flood
    // of single failures from many addresses does not free an offender.
    // `storm_began`, when given, is set when this failure began a storm
    // (the caller prints one line then).
    bool fail(const g_auth_addr& addr, uint64_t now_ms, bool* storm_began = nullptr);

    // True while a storm lasts.
    bool storm(uint64_t now_ms);

private:
    struct slot {
        g_auth_addr addr;
        uint64_t window_start;  // ms of the first failure of the window
        uint32_t failures;      // in the window; 0: the slot is free
    };

    size_t home_of(const g_auth_addr& addr) const;
    slot* lookup(const g_auth_addr& addr);
    bool ended(const slot& s, uint64_t now_ms) const;
    uint32_t effective_limit() const;

    std::mutex lock;
    uint64_t second_start = 0;  // ms: the second the failures below are of
    uint32_t second_failures = 0;
    uint64_t storm_until = 0;  // ms; a storm lasts while now is below it
    slot table[slots];
};
