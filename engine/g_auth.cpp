/*
 * Holds the password-checking state all slots share, and brings its parts up and down in order.
 */
#include "engine/g_auth.h"

g_users_t g_auth::users;
g_auth_cache g_auth::cache;
g_auth_guard g_auth::guard;
g_auth_verify g_auth::verify;
std::atomic<uint32_t> g_auth::wait_ms{1000};
std::atomic<uint32_t> g_auth::storm_wait_ms{100};

int g_auth::init() {
    int rc = cache.init();
    // If the cache fails, the verifiers are never set up.
    if (rc != 0) return rc;
    return verify.init(g_auth_verify::default_at_once());
}

void g_auth::close() {
    verify.close();
    cache.close();
    users.close();
}
