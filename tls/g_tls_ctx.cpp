#include "tls/g_tls.h"

bool g_tls_t::server_valid = false;
bool g_tls_t::cert_valid = false;
bool g_tls_t::show_errors = false;
bool g_tls_t::no_weak_ciphers = false;
char g_tls_t::cer[g_tls_t::name_size] = "quorvalen.tls.pem";
char g_tls_t::key[g_tls_t::name_size] = "quorvalen.tls.pem";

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

// No certificate can be loaded yet: the context has none to take.
int g_tls_t::load_cer(G_TLS_MODE_E) {
    return -1;
}

unsigned g_tls_t::set_ciphers(bool no_weak) {
    no_weak_ciphers = no_weak;
    return 0;
}

int g_tls_t::set_min_bits_ec(char*) {
    return -1;
}
