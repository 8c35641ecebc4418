#include "server/g_config_keys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "content/g_file_path.h"
#include "platform/g_console.h"
#include "platform/g_text.h"
#include "server/g_config_parse.h"
#include "server/g_config_tls.h"
#include "server/g_socket.h"
#include "tls/g_tls.h"

const char* const CONFIG_PAR_ARR[CONFIG_PAR_LENGTH] = {
    "ext",
    "ext_no_ext",
    "list_directories",
    "min_gz",
    "port",
    "root",
    "tls_cer",
    "tls_key",
    "tls_min_bits_ec",
    "tls_no_weak_ciphers",
    "upgrade_hsts",
    "upgrade_https",
    "user",
    "vdir",
};

bool g_config_bool(const char* value) {
    char c = value[0];
    return c == '+' || c == '1' || c == 't' || c == 'y';
}

uint16_t g_config_port(const char* value) {
    // strtol rather than atoi: a number beyond int must not wrap into range.
    errno = 0;
    long n = strtol(value, nullptr, 10);
    if (errno != 0 || n < 1 || n > 65534) return 0;
    return (uint16_t) n;
}

bool g_config_store_tls_name(char* name, const char* value, const char* dir, size_t dir_length) {
    const size_t length = strlen(value);
    const bool as_written = value[0] == '/' || value[0] == '\\' || strchr(value, ':') != nullptr ||
                            dir_length == 0 || dir_length + length + 1 > g_tls_t::name_size;
    const size_t prefix = as_written ? 0 : dir_length;
    if (length + 1 > g_tls_t::name_size - prefix) return false;
    memcpy(name, dir, prefix);
    memcpy(name + prefix, value, length + 1);
    g_tls_t::show_errors = true;
    return true;
}

// A tls_cer and a tls_key stored in the same load, in either order, load the
// pair; then the next pair starts afresh.
static void store_tls_name(G_SOCKET& server, bool b_cer, const char* value, g_config_pass& pass) {
    char* name = b_cer ? g_tls_t::cer : g_tls_t::key;
    if (!g_config_store_tls_name(name, value, server.config_path, server.config_dir_length)) {
        g_print(b_cer ? L"g_tls_t::cer too long\n" : L"g_tls_t::key too long\n");
        return;
    }
    (b_cer ? pass.b_cer : pass.b_key) = true;
    if (pass.b_cer && pass.b_key) {
        pass.b_cer = false;
        pass.b_key = false;
        g_config_tls_pair(pass);
    }
}

void g_config_apply_line(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    const char* value = line.value;
    switch (g_bin_search_string(CONFIG_PAR_ARR, CONFIG_PAR_LENGTH, line.key)) {
        case CONFIG_PAR_EXT:
            if (line.block != nullptr)
                g_file_path::ext_filter.set(line.block, g_ext_filter_t::mode_is_block(value));
            break;
        case CONFIG_PAR_EXT_NO_EXT:
            g_file_path::ext_filter.b_block_no_ext = g_ext_filter_t::mode_is_block(value);
            if (line.block != nullptr)
                g_file_path::ext_filter.set(line.block, g_ext_filter_t::mode_is_block(value));
            break;
        case CONFIG_PAR_LIST_DIRECTORIES:
            server.list_directories = g_config_bool(value);
            break;
        case CONFIG_PAR_MIN_GZ:
            server.min_gz = g_config_bool(value);
            break;
        case CONFIG_PAR_PORT: {
            uint16_t port = g_config_port(value);
            if (port != 0) server.port_local = port;
            break;
        }
        case CONFIG_PAR_ROOT:
            // An empty value keeps the root; one too long for it is refused
            // whole, since a cut path would name another directory.
            if (g_file_path::vdir.set_root(value) == ENAMETOOLONG)
                g_print(L"!! G_SOCKET::config()  root too long, the document root stays\n\n");
            break;
        case CONFIG_PAR_TLS_CER:
            store_tls_name(server, true, value, pass);
            break;
        case CONFIG_PAR_TLS_KEY:
            store_tls_name(server, false, value, pass);
            break;
        case CONFIG_PAR_TLS_MIN_BITS_EC:
            g_tls_t::set_min_bits_ec(line.value);
            break;
        case CONFIG_PAR_TLS_NO_WEAK_CIPHERS:
            pass.b_no_weak_ciphers = g_config_bool(value);
            break;
        case CONFIG_PAR_UPGRADE_HSTS:
            server.upgrade_hsts = g_config_bool(value);
            break;
        case CONFIG_PAR_UPGRADE_HTTPS:
            server.upgrade_https = g_config_bool(value);
            break;
        case CONFIG_PAR_VDIR:
            if (line.block != nullptr) g_file_path::vdir.set(line.block);
            break;
        case CONFIG_PAR_USER:
            // Read at every load, used at start-up only: the rights are gone
            // by the time a reload reads it.
            if (strlen(value) < sizeof(server.user))
                memcpy(server.user, value, strlen(value) + 1);
            else
                g_print(L"!! G_SOCKET::config()  user too long, ignored\n\n");
            break;
        default:
            break;
    }
}

size_t g_config_apply_text(G_SOCKET& server, char* text, size_t length, g_config_pass& pass) {
    char* cursor = text;
    const char* end = text + length;
    size_t lines = 0;
    g_config_line line;
    while (g_config_next_line(cursor, end, line)) {
        g_config_apply_line(server, line, pass);
        lines++;
    }
    return lines;
}
