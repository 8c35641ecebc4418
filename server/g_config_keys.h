// The configuration keys, their value types, and how each is applied to the
// server object, the path tables and the TLS set-up.
#pragma once

#include <cstddef>
#include <cstdint>

class G_SOCKET;
struct g_config_line;
struct g_config_tls_stage;

// The keys, in strict byte order for g_bin_search_string; CONFIG_PAR values
// index them.
enum CONFIG_PAR : uint32_t {
    CONFIG_PAR_EXT = 0,
    CONFIG_PAR_EXT_NO_EXT,
    CONFIG_PAR_LIST_DIRECTORIES,
    CONFIG_PAR_MIN_GZ,
    CONFIG_PAR_PORT,
    CONFIG_PAR_ROOT,
    CONFIG_PAR_TLS_CER,
    CONFIG_PAR_TLS_KEY,
    CONFIG_PAR_TLS_MIN_BITS_EC,
    CONFIG_PAR_TLS_NO_WEAK_CIPHERS,
    CONFIG_PAR_UPGRADE_HSTS,
    CONFIG_PAR_UPGRADE_HTTPS,
    CONFIG_PAR_USER,
    CONFIG_PAR_VDIR,
    CONFIG_PAR_LENGTH
};
extern const char* const CONFIG_PAR_ARR[CONFIG_PAR_LENGTH];

// What one load remembers between its keys.
struct g_config_pass {
    bool b_cer;              // a tls_cer was stored and waits for its tls_key
    bool b_key;              // a tls_key was stored and waits for its tls_cer
    bool b_no_weak_ciphers;  // the tls_no_weak_ciphers value
    uint32_t cer_loads;      // certificate loads started by this load
    // The pairs read before the gate closed; null: each pair is read from
    // its files when its second name is stored.
    g_config_tls_stage* stage;
};

// Boolean value: true when it begins with '+', '1', 't' or 'y'.
bool g_config_bool(const char* value);

// Port value: the leading decimal number (blanks and a sign allowed before
// it, anything after it ignored) when it lies in 1..65534, else 0.
uint16_t g_config_port(const char* value);

// Stores a tls_cer or tls_key value into `name` (g_tls_t::cer or ::key): as
// written when it begins with '/' or '\', holds a ':', or when there is no
// configuration directory or no room for it; otherwise behind the first
// `dir_length` characters of `dir`. Sets g_tls_t::show_errors. False, and
// `name` unchanged, when the value with its NUL does not fit.
bool g_config_store_tls_name(char* name, const char* value, const char* dir, size_t dir_length);

// Applies one key line. Unknown keys are ignored together with their block.
void g_config_apply_line(G_SOCKET& server, const g_config_line& line, g_config_pass& pass);

// Applies every key line of the decoded text (`length` characters, no NUL
// before its end), in order, cutting it up in place. Returns the number of
// key lines found, known or not.
size_t g_config_apply_text(G_SOCKET& server, char* text, size_t length, g_config_pass& pass);
