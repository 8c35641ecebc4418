#include "server/g_config_keys.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "content/g_file_path.h"
#include "platform/g_console.h"
#include "platform/g_net_addr.h"
#include "server/g_config_parse.h"
#include "server/g_config_tls.h"
#include "server/g_socket.h"
#include "tls/g_tls.h"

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

bool g_config_seconds(const char* value, uint32_t* ms) {
    // By hand rather than strtod: the server's locale may write the decimal
    // point as a comma, and a file must read the same everywhere.
    const uint64_t max_ms = 4294967000;
    uint64_t whole = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; p++) {
        whole = whole * 10 + (uint64_t) (*p - '0');
        if (whole * 1000 > max_ms) return false;
    }
    bool b_digits = p != value;
    uint64_t fraction_ms = 0;
    if (*p == '.') {
        p++;
        uint64_t scale = 100;
        bool b_rest = false;  // digits below a millisecond round up
        for (; *p >= '0' && *p <= '9'; p++) {
            b_digits = true;
            if (scale > 0) {
                fraction_ms += (uint64_t) (*p - '0') * scale;
                scale /= 10;
            } else if (*p != '0') {
                b_rest = true;
            }
        }
        if (b_rest) fraction_ms++;
    }
    if (!b_digits || *p != '\0') return false;
    const uint64_t total = whole * 1000 + fraction_ms;
    if (total == 0 || total > max_ms) return false;
    *ms = (uint32_t) total;
    return true;
}

bool g_config_count(const char* value, uint16_t* count) {
    if (value[0] == '\0') return false;
    uint32_t n = 0;
    for (const char* p = value; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return false;
        if (n < 65535) n = n * 10 + (uint32_t) (*p - '0');
    }
    *count = (uint16_t) (n > 65535 ? 65535 : n);
    return true;
}

bool g_config_addr(const char* value, char* out) {
    const size_t length = strlen(value);
    if (length >= G_CONFIG_ADDR_SIZE) return false;
    struct sockaddr_storage parsed;
    socklen_t parsed_length;
    if (length != 0 && g_net_addr_parse(value, 0, &parsed, &parsed_length) != 0) return false;
    memcpy(out, value, length + 1);
    return true;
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

bool g_config_store_path(char* out, size_t size, const char* value, const char* dir,
                         size_t dir_length) {
    const size_t length = strlen(value);
    const bool as_written = length == 0 || value[0] == '/' || value[0] == '\\' ||
                            strchr(value, ':') != nullptr || dir_length == 0;
    const size_t prefix = as_written ? 0 : dir_length;
    if (prefix > size || length + 1 > size - prefix) return false;
    memcpy(out, dir, prefix);
    memcpy(out + prefix, value, length + 1);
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

// The keys that reach beyond the server object's settings.

static void apply_access_log(G_SOCKET& server, const g_config_line& line, g_config_pass&) {
    if (!g_config_store_path(server.access_log, sizeof(server.access_log), line.value,
                             server.config_path, server.config_dir_length))
        g_print(L"!! G_SOCKET::config()  access_log too long, no access log\n\n");
}

static void apply_ext(G_SOCKET&, const g_config_line& line, g_config_pass&) {
    if (line.block != nullptr)
        g_file_path::ext_filter.set(line.block, g_ext_filter_t::mode_is_block(line.value));
}

static void apply_ext_no_ext(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    g_file_path::ext_filter.b_block_no_ext = g_ext_filter_t::mode_is_block(line.value);
    apply_ext(server, line, pass);
}

static void apply_root(G_SOCKET&, const g_config_line& line, g_config_pass&) {
    // An empty value keeps the root; one too long for it is refused whole,
    // since a cut path would name another directory.
    if (g_file_path::vdir.set_root(line.value) == ENAMETOOLONG)
        g_print(L"!! G_SOCKET::config()  root too long, the document root stays\n\n");
}

static void apply_tls_cer(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    store_tls_name(server, true, line.value, pass);
}

static void apply_tls_key(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    store_tls_name(server, false, line.value, pass);
}

static void apply_tls_min_bits_ec(G_SOCKET&, const g_config_line& line, g_config_pass&) {
    g_tls_t::set_min_bits_ec(line.value);
}

static void apply_tls_no_weak_ciphers(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    pass.b_no_weak_ciphers = g_config_bool(line.value);
}

static void apply_user(G_SOCKET& server, const g_config_line& line, g_config_pass&) {
    // Read at every load, used at start-up only: by the time a reload reads
    // it the rights to change user are gone.
    const size_t length = strlen(line.value);
    if (length < sizeof(server.user))
        memcpy(server.user, line.value, length + 1);
    else
        g_print(L"!! G_SOCKET::config()  user too long, ignored\n\n");
}

static void apply_vdir(G_SOCKET&, const g_config_line& line, g_config_pass&) {
    if (line.block != nullptr) g_file_path::vdir.set(line.block);
}

// One maker per kind of row, so that each row of the table is one line.
static constexpr g_config_key key_bool(const char* name, bool G_SOCKET::*flag) {
    return {name, G_CONFIG_VALUE_BOOL, flag, nullptr, nullptr, nullptr, nullptr};
}
static constexpr g_config_key key_port(const char* name, uint16_t G_SOCKET::*number) {
    return {name, G_CONFIG_VALUE_PORT, nullptr, number, nullptr, nullptr, nullptr};
}
static constexpr g_config_key key_count(const char* name, uint16_t G_SOCKET::*number) {
    return {name, G_CONFIG_VALUE_COUNT, nullptr, number, nullptr, nullptr, nullptr};
}
static constexpr g_config_key key_seconds(const char* name, uint32_t G_SOCKET::*ms) {
    return {name, G_CONFIG_VALUE_SECONDS, nullptr, nullptr, ms, nullptr, nullptr};
}
static constexpr g_config_key key_addr(const char* name,
                                       char (G_SOCKET::*text)[G_CONFIG_ADDR_SIZE]) {
    return {name, G_CONFIG_VALUE_ADDR, nullptr, nullptr, nullptr, text, nullptr};
}
static constexpr g_config_key key_call(const char* name,
                                       void (*apply)(G_SOCKET&, const g_config_line&,
                                                     g_config_pass&)) {
    return {name, G_CONFIG_VALUE_CALL, nullptr, nullptr, nullptr, nullptr, apply};
}

// Every key of the file. A new key is one row here (in byte order) and,
// when it is a setting, its field and default in G_SOCKET.
constexpr g_config_key CONFIG_KEY_ARR[] = {
    key_call("access_log", apply_access_log),
    key_addr("addr", &G_SOCKET::addr_local),
    key_count("connections", &G_SOCKET::connections),
    key_call("ext", apply_ext),
    key_call("ext_no_ext", apply_ext_no_ext),
    key_bool("list_directories", &G_SOCKET::list_directories),
    key_bool("min_gz", &G_SOCKET::min_gz),
    key_port("port", &G_SOCKET::port_local),
    key_bool("print", &G_SOCKET::print),
    key_bool("quiet", &G_SOCKET::quiet),
    key_count("rate_floor", &G_SOCKET::rate_floor),
    key_seconds("rate_window", &G_SOCKET::rate_window_ms),
    key_call("root", apply_root),
    key_seconds("timeout_detect", &G_SOCKET::timeout_detect_ms),
    key_seconds("timeout_first", &G_SOCKET::timeout_first_ms),
    key_seconds("timeout_idle", &G_SOCKET::timeout_idle_ms),
    key_seconds("timeout_request", &G_SOCKET::timeout_request_ms),
    key_seconds("timeout_send", &G_SOCKET::timeout_send_ms),
    key_call("tls_cer", apply_tls_cer),
    key_call("tls_key", apply_tls_key),
    key_call("tls_min_bits_ec", apply_tls_min_bits_ec),
    key_call("tls_no_weak_ciphers", apply_tls_no_weak_ciphers),
    key_bool("upgrade_hsts", &G_SOCKET::upgrade_hsts),
    key_bool("upgrade_https", &G_SOCKET::upgrade_https),
    key_call("user", apply_user),
    key_call("vdir", apply_vdir),
    key_bool("verbose", &G_SOCKET::verbose),
};

constexpr size_t CONFIG_KEY_LENGTH = sizeof(CONFIG_KEY_ARR) / sizeof(*CONFIG_KEY_ARR);

static constexpr int const_strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return (int) (unsigned char) *a - (int) (unsigned char) *b;
}

static constexpr bool keys_sorted() {
    for (size_t i = 1; i < CONFIG_KEY_LENGTH; ++i) {
        if (const_strcmp(CONFIG_KEY_ARR[i - 1].name, CONFIG_KEY_ARR[i].name) >= 0) return false;
    }
    return true;
}

// The binary search below misses keys silently when the order breaks.
static_assert(keys_sorted(), "the configuration keys must be in strict byte order");

const g_config_key* g_config_find_key(const char* name) {
    size_t low = 0, high = CONFIG_KEY_LENGTH;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const int c = strcmp(name, CONFIG_KEY_ARR[mid].name);
        if (c == 0) return &CONFIG_KEY_ARR[mid];
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

void g_config_apply_line(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    const g_config_key* key = g_config_find_key(line.key);
    if (key == nullptr) return;
    const char* value = line.value;
    switch (key->value) {
        case G_CONFIG_VALUE_BOOL:
            server.*key->flag = g_config_bool(value);
            break;
        case G_CONFIG_VALUE_PORT: {
            const uint16_t port = g_config_port(value);
            if (port != 0) server.*key->number = port;
            break;
        }
        case G_CONFIG_VALUE_SECONDS:
            g_config_seconds(value, &(server.*key->ms));
            break;
        case G_CONFIG_VALUE_COUNT:
            g_config_count(value, &(server.*key->number));
            break;
        case G_CONFIG_VALUE_ADDR:
            g_config_addr(value, server.*key->text);
            break;
        case G_CONFIG_VALUE_CALL:
            key->apply(server, line, pass);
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
