#include "tls/g_tls.h"

bool g_tls_t::server_valid = false;
bool g_tls_t::cert_valid = false;

int g_tls_t::init_ctx(G_TLS_MODE_E) {
    cert_valid = false;
    return 0;
}

void g_tls_t::free_ctx() {
    server_valid = false;
    cert_valid = false;
}

bool g_tls_t::check_host(const char*, size_t) {
    return false;
}
