// What the locked folders share across every slot: the users file in
// force, the values verified lately, the failed attempts per address and
// the bound on verifications at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "http/g_auth_cache.h"
#include "http/g_auth_guard.h"
#include "http/g_auth_verify.h"
#include "server/g_users.h"

struct g_auth {
    // Written only by the configuration loader, behind the configuration
    // gate, like the path tables; the cache is emptied at the same time.
    static g_users_t users;
    static g_auth_cache cache;
    static g_auth_guard guard;
    static g_auth_verify verify;
    // How long a request waits for a free verifier before its 503, and
    // while a storm of guesses lasts (g_auth_guard::storm).
    static std::atomic<uint32_t> wait_ms;
    static std::atomic<uint32_t> storm_wait_ms;

    // The cache's key and the verifiers' buffers, once per process. 0, or
    // the errno of the part that failed.
    static int init();
    static void close();
};
