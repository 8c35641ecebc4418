// The configuration keys: one table declares each key's name, how its value
// is read and where it goes (a setting of the server object, or a function
// for the keys that reach the path tables and the TLS set-up).
#pragma once

#include <cstddef>
#include <cstdint>

class G_SOCKET;
struct g_config_line;
struct g_config_report;
struct g_config_tls_stage;

// What one load remembers between its keys.
struct g_config_pass {
    bool b_cer;              // a tls_cer was stored and waits for its tls_key
    bool b_key;              // a tls_key was stored and waits for its tls_cer
    bool b_no_weak_ciphers;  // the tls_no_weak_ciphers value
    uint32_t cer_loads;      // certificate loads started by this load
    // The pairs read before the gate closed; null: each pair is read from
    // its files when its second name is stored.
    g_config_tls_stage* stage;
    // Where mistakes are told; null: not a word (a test, a read-ahead).
    g_config_report* report;
    uint32_t line;        // the line of the key being applied (1 the first)
    uint32_t block_line;  // the first line of its block; 0 when it has none
    uint32_t cer_line;    // the line of the tls_cer that waits for its tls_key
    uint32_t key_line;    // the line of the tls_key that waits for its tls_cer
    uint32_t root_line;   // the line of the root in force; 0: not from this file
    // The vdir block in force after this load, and the line of its first
    // entry: its folders are checked once the whole file (and so the root
    // that relative ones lie below) has been read.
    const char* vdir_block;
    uint32_t vdir_line;
};

// Tells a mistake at the key being applied (pass.line), when the pass has
// a report.
void g_config_warn_key(g_config_pass& pass, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// How a key's value is read. A value its reader refuses leaves the setting
// as it was, like an unknown key.
enum g_config_value_e : uint8_t {
    G_CONFIG_VALUE_BOOL,     // g_config_bool
    G_CONFIG_VALUE_PORT,     // g_config_port; 0 refused
    G_CONFIG_VALUE_SECONDS,  // g_config_seconds, kept in milliseconds
    G_CONFIG_VALUE_COUNT,    // g_config_count
    G_CONFIG_VALUE_ADDR,     // g_config_addr
    G_CONFIG_VALUE_CALL,     // the row's function reads the line itself
};

// Room of an address setting of the server object, with its NUL.
inline constexpr size_t G_CONFIG_ADDR_SIZE = 64;

// One row of the key table. Exactly the member that `value` names is set.
struct g_config_key {
    const char* name;
    g_config_value_e value;
    bool G_SOCKET::*flag;                                                             // BOOL
    uint16_t G_SOCKET::*number;                                                       // PORT, COUNT
    uint32_t G_SOCKET::*ms;                                                           // SECONDS
    char (G_SOCKET::*text)[G_CONFIG_ADDR_SIZE];                                       // ADDR
    void (*apply)(G_SOCKET& server, const g_config_line& line, g_config_pass& pass);  // CALL
    bool b_block;  // the key reads the block below it; others skip it with a warning
};

// The rows, in strict byte order of their names (checked when compiled).
extern const g_config_key CONFIG_KEY_ARR[];
extern const size_t CONFIG_KEY_LENGTH;

// The row of `name` (exact, case-sensitive), or null for an unknown key.
const g_config_key* g_config_find_key(const char* name);

// Boolean value: true when it begins with '+', '1', 't' or 'y'.
bool g_config_bool(const char* value);

// Port value: the leading decimal number (blanks and a sign allowed before
// it, anything after it ignored) when it lies in 1..65534, else 0.
uint16_t g_config_port(const char* value);

// A time limit in seconds, a decimal fraction allowed ("2.5"), nothing else
// in the value: true and *ms (rounded up to whole milliseconds) when it is
// a positive number of at most 4294967 seconds; false otherwise.
bool g_config_seconds(const char* value, uint32_t* ms);

// A count: true and *count for a value of decimal digits alone (beyond
// 65535 it is 65535, which the load's bounds then reduce); false otherwise.
bool g_config_count(const char* value, uint16_t* count);

// A listen address into `out` (G_CONFIG_ADDR_SIZE bytes): empty for every
// interface of both families, else an IPv4 or IPv6 address, an IPv6 one
// bare or in brackets, or the wildcard of one family (g_net_addr_parse).
// False, `out` unchanged, otherwise.
bool g_config_addr(const char* value, char* out);

// A Strict-Transport-Security policy: "max-age=N" (N up to 4294967295, in
// quotes or not) and, separated by ';', "includeSubDomains" and "preload",
// names in any case, blanks around them allowed. True and *policy packed as
// g_http_responce::hsts holds it; false for anything else (the header is
// built from the packed form, so no text of the file reaches it).
bool g_config_hsts(const char* value, uint64_t* policy);

// Stores a tls_cer or tls_key value into `name` (g_tls_t::cer or ::key): as
// written when it begins with '/' or '\', holds a ':', or when there is no
// configuration directory or no room for it; otherwise behind the first
// `dir_length` characters of `dir`. Sets g_tls_t::show_errors. False, and
// `name` unchanged, when the value with its NUL does not fit.
bool g_config_store_tls_name(char* name, const char* value, const char* dir, size_t dir_length);

// Stores a file path value into out[0..size): as written when it begins
// with '/' or '\', holds a ':', or when there is no configuration
// directory; otherwise behind the first `dir_length` characters of `dir`.
// An empty value stores an empty path. False, `out` unchanged, when the
// path with its NUL does not fit.
bool g_config_store_path(char* out, size_t size, const char* value, const char* dir,
                         size_t dir_length);

// Applies one key line (at pass.line). Unknown keys are ignored together
// with their block. Every mistake is told through pass.report: an unknown
// key (not one beginning with '#': that is a comment), a line without '='
// that hides the key below it, a value the key ignores or reads only in
// part, a block after a key that takes none.
void g_config_apply_line(G_SOCKET& server, const g_config_line& line, g_config_pass& pass);

// Applies every key line of the decoded text (`length` characters, no NUL
// before its end), in order, cutting it up in place, with the line numbers
// of the text. Then tells what only the whole file shows: text at the end
// without '=', and a certificate without its key (or the reverse). Returns
// the number of key lines found, known or not.
size_t g_config_apply_text(G_SOCKET& server, char* text, size_t length, g_config_pass& pass);

// Tells, through pass.report, every folder that the file names and the
// server cannot open: the root (when pass.root_line is set; b_root: it is
// in force) and the folders of pass.vdir_block, relative ones below `root`.
void g_config_check_folders(g_config_pass& pass, const char* root, bool b_root);
