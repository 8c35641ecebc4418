/*
 * Turns the text of a configuration file into settings and warns about what it could not use.
 * g_config_apply_text walks the key=value entries, works out their line numbers and hands them to
 * g_config_apply_line, which finds the key in a sorted table and either stores the value through a
 * member pointer or calls the key's own function. Some of those functions change static state of
 * g_file_path and g_tls_t rather than the G_SOCKET they are given. The g_config_pass carries the
 * current line, the half-finished certificate pair and the optional report from one entry to the
 * next. g_config_check_folders comes last, with the same pass and while the text still exists,
 * because it reads the vdir block again.
 */
#include "server/g_config_keys.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "content/g_file_path.h"
#include "http/g_http_responce.h"
#include "platform/g_console.h"
#include "platform/g_net_addr.h"
#include "platform/g_text.h"
#include "server/g_config_parse.h"
#include "server/g_config_report.h"
#include "server/g_config_tls.h"
#include "server/g_config_types.h"
#include "server/g_socket.h"
#include "tls/g_tls.h"

void g_config_warn_key(g_config_pass& pass, const char* format, ...) {
    // A null report means a silent load: the settings are applied all the same, and the callers
    // need no test of their own.
    if (pass.report == nullptr) return;
    va_list args;
    va_start(args, format);
    // The line number comes from pass.line, so a warning about another line has to go through
    // g_config_warn with its own number.
    g_config_vwarn(*pass.report, pass.line, format, args);
    va_end(args);
}

// A boolean written in one of the forms people write: anything else reads
// as false, which is seldom what "on" or "True" meant.
static void check_bool(const char* key, const char* value, g_config_pass& pass) {
    // The first four characters read as true in g_config_bool and the last four as false; a change
    // to one function needs the same change in the other. The test for an empty value is needed
    // because strchr also finds the terminating NUL, which would let "" pass as a boolean.
    if (value[0] != '\0' && strchr("+1ty-0fn", value[0]) != nullptr) return;
    g_config_warn_key(pass,
                      "%s \"%.60s\" is not a boolean (1, 0, yes, no, true, false): it reads as "
                      "false",
                      key, value);
}

// The first character alone decides, and case matters: "yes" and "1" are true, while "on", "True"
// and an empty value are false.
bool g_config_bool(const char* value) {
    char c = value[0];
    return c == '+' || c == '1' || c == 't' || c == 'y';
}

// Zero is the failure result, which works because it lies outside the accepted range. Text after
// the digits is tolerated here: "80abc" gives 80, and g_config_apply_line looks for the leftover
// and warns.
uint16_t g_config_port(const char* value) {
    // strtol rather than atoi: a number beyond int must not wrap into range.
    errno = 0;
    long n = strtol(value, nullptr, 10);
    // An empty value or a plain word makes strtol return 0, so the lower bound refuses those too.
    if (errno != 0 || n < 1 || n > 65534) return 0;
    return (uint16_t) n;
}

// Reads decimal seconds into milliseconds: "1.5" gives 1 * 1000 + 5 * 100 = 1500. A digit is
// needed on at least one side of the point, so ".5" and "5." pass and "." does not. On failure *ms
// is left alone, and callers rely on that to keep the setting they had.
bool g_config_seconds(const char* value, uint32_t* ms) {
    // By hand rather than strtod: the server's locale may write the decimal
    // point as a comma, and a file must read the same everywhere.
    const uint64_t max_ms = 4294967000;
    uint64_t whole = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; p++) {
        whole = whole * 10 + (uint64_t) (*p - '0');
        // Tested after each digit, so a long row of digits is refused long before the 64-bit
        // product could overflow.
        if (whole * 1000 > max_ms) return false;
    }
    bool b_digits = p != value;
    uint64_t fraction_ms = 0;
    if (*p == '.') {
        p++;
        // The weight of the next digit in milliseconds: 100, 10, 1, then 0 by integer division,
        // which marks the digits too small to add.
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
        // "0.0001" becomes 1 ms instead of a refused zero. After "0.9999" the fraction reaches
        // 1000, and the sum below carries it into a full second.
        if (b_rest) fraction_ms++;
    }
    if (!b_digits || *p != '\0') return false;
    const uint64_t total = whole * 1000 + fraction_ms;
    // Zero is refused, so a caller that gets true has at least one millisecond. The upper limit is
    // tested again because the fraction may have pushed the total past it; below it the cast to 32
    // bits loses nothing.
    if (total == 0 || total > max_ms) return false;
    *ms = (uint32_t) total;
    return true;
}

// Digits only, with no sign, blank or fraction. A number too large is not an error but is held at
// 65535: "70000" gives 65535.
bool g_config_count(const char* value, uint16_t* count) {
    if (value[0] == '\0') return false;
    uint32_t n = 0;
    for (const char* p = value; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return false;
        // Once n has reached 65535 it stops growing, so it peaks at 65534 * 10 + 9 and cannot
        // wrap. The loop still runs on to check that the rest are digits.
        if (n < 65535) n = n * 10 + (uint32_t) (*p - '0');
    }
    *count = (uint16_t) (n > 65535 ? 65535 : n);
    return true;
}

// `out` must hold G_CONFIG_ADDR_SIZE bytes. It receives the text as written, not the parsed
// address, and keeps its old content when the value is refused.
bool g_config_addr(const char* value, char* out) {
    const size_t length = strlen(value);
    if (length >= G_CONFIG_ADDR_SIZE) return false;
    struct sockaddr_storage parsed;
    socklen_t parsed_length;
    // An empty value skips the parser and is stored as an empty string. For the rest the parse
    // serves as a check, and its result is dropped.
    if (length != 0 && g_net_addr_parse(value, 0, &parsed, &parsed_length) != 0) return false;
    memcpy(out, value, length + 1);
    return true;
}

// Packs a policy into one number: the age in the low 32 bits, with the two flags of
// g_http_responce added by OR. Names match in any case and the directives may come in any order,
// but max-age must be present. *policy is written at the very end, so a refused value leaves the
// old policy whole.
bool g_config_hsts(const char* value, uint64_t* policy) {
    uint64_t packed = 0;
    bool b_age = false;
    for (const char* p = value;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char* name = p;
        while (*p != '\0' && *p != ';' && *p != '=' && *p != ' ' && *p != '\t')
            p++;
        const size_t length = (size_t) (p - name);
        while (*p == ' ' || *p == '\t')
            p++;
        // The !b_age test makes a second max-age fall through to the final else and fail. The two
        // flags below refuse repeats in the same way.
        if (length == 7 && strncasecmp(name, "max-age", 7) == 0 && *p == '=' && !b_age) {
            p++;
            while (*p == ' ' || *p == '\t')
                p++;
            const bool b_quoted = *p == '"';
            if (b_quoted) p++;
            uint64_t age = 0;
            const char* digits = p;
            for (; *p >= '0' && *p <= '9'; p++) {
                age = age * 10 + (uint64_t) (*p - '0');
                // The limit keeps the age within 32 bits before it is joined with the flags, and
                // stops the multiplication from overflowing on long input.
                if (age > 0xFFFFFFFFull) return false;
            }
            // At least one digit is required. The closing quote is consumed in the same test, and
            // only when an opening one was seen.
            if (p == digits || (b_quoted && *p++ != '"')) return false;
            packed |= age;
            b_age = true;
        } else if (length == 17 && strncasecmp(name, "includeSubDomains", 17) == 0 &&
                   !(packed & g_http_responce::hsts_subdomains)) {
            packed |= g_http_responce::hsts_subdomains;
        } else if (length == 7 && strncasecmp(name, "preload", 7) == 0 &&
                   !(packed & g_http_responce::hsts_preload)) {
            packed |= g_http_responce::hsts_preload;
        } else {
            // Unknown names end up here, and so does an empty one, which means that "max-age=60;"
            // is refused for its trailing semicolon.
            return false;
        }
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0') break;
        // After a directive only blanks, a semicolon or the end may follow, so "preload=1" fails
        // here.
        if (*p++ != ';') return false;
    }
    if (!b_age) return false;
    *policy = packed;
    return true;
}

// Stores a certificate or key name, with `dir` in front when the name is relative. No separator is
// added, so `dir` must already end in one. `name` must have room for g_tls_t::name_size bytes.
bool g_config_store_tls_name(char* name, const char* value, const char* dir, size_t dir_length) {
    const size_t length = strlen(value);
    // A leading slash or backslash, or a colon anywhere, keeps the name as it is. So does a folder
    // that would make the result too long: the bare name is then stored, unlike in
    // g_config_store_path, which refuses.
    const bool as_written = value[0] == '/' || value[0] == '\\' || strchr(value, ':') != nullptr ||
                            dir_length == 0 || dir_length + length + 1 > g_tls_t::name_size;
    const size_t prefix = as_written ? 0 : dir_length;
    // When the folder is used, the test above has already shown that both parts fit, so the
    // subtraction cannot go below zero. What can fail here is a name too long by itself.
    if (length + 1 > g_tls_t::name_size - prefix) return false;
    memcpy(name, dir, prefix);
    memcpy(name + prefix, value, length + 1);
    g_tls_t::show_errors = true;
    return true;
}

// The same joining for other files, with a stricter end: a joined path that does not fit is
// refused and `out` stays as it was. An empty value is stored empty, without the folder, so it
// does not turn into the name of the folder itself.
bool g_config_store_path(char* out, size_t size, const char* value, const char* dir,
                         size_t dir_length) {
    const size_t length = strlen(value);
    const bool as_written = length == 0 || value[0] == '/' || value[0] == '\\' ||
                            strchr(value, ':') != nullptr || dir_length == 0;
    const size_t prefix = as_written ? 0 : dir_length;
    // `prefix` is compared with `size` first because size - prefix is unsigned and would wrap to a
    // huge room if the folder were longer than the buffer.
    if (prefix > size || length + 1 > size - prefix) return false;
    memcpy(out, dir, prefix);
    memcpy(out + prefix, value, length + 1);
    return true;
}

// A tls_cer and a tls_key stored in the same load, in either order, load the
// pair; then the next pair starts afresh.
static void store_tls_name(G_SOCKET& server, bool b_cer, const char* value, g_config_pass& pass) {
    // Both names live in static buffers of g_tls_t, so a second tls_cer before any tls_key simply
    // replaces the first.
    char* name = b_cer ? g_tls_t::cer : g_tls_t::key;
    if (!g_config_store_tls_name(name, value, server.config_path, server.config_dir_length)) {
        g_print(b_cer ? L"g_tls_t::cer too long\n" : L"g_tls_t::key too long\n");
        return;
    }
    (b_cer ? pass.b_cer : pass.b_key) = true;
    (b_cer ? pass.cer_line : pass.key_line) = pass.line;
    // The flags are cleared before the load, so cer, key, cer, key gives two pairs. A flag still
    // set when the text ends marks a half pair, which g_config_apply_text reports using the line
    // kept here.
    if (pass.b_cer && pass.b_key) {
        pass.b_cer = false;
        pass.b_key = false;
        g_config_tls_pair(pass);
    }
}

// The keys that reach beyond the server object's settings.

static void apply_access_log(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    if (!g_config_store_path(server.access_log, sizeof(server.access_log), line.value,
                             server.config_path, server.config_dir_length)) {
        g_config_warn_key(pass, "access_log is too long: no access log");
    }
}

// The words of a mode; the loader reads others too (as allow, or as block
// when they begin with '0' or 'n'), but they are likely mistakes.
static void check_mode(const char* key, const char* value, g_config_pass& pass) {
    static const char* const forms[] = {"allow", "block", "0", "1", "no", "yes"};
    for (const char* form : forms) {
        if (strcmp(value, form) == 0) return;
    }
    g_config_warn_key(pass, "%s=%.60s: the mode is allow or block; it reads as %s", key, value,
                      g_ext_filter_t::mode_is_block(value) ? "block" : "allow");
}

// The value is the mode and the block is the list it applies to; without a block there is nothing
// for the mode to act on, and the filter stays as it was.
static void apply_ext(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    check_mode("ext", line.value, pass);
    if (line.block != nullptr)
        g_file_path::ext_filter.set(line.block, g_ext_filter_t::mode_is_block(line.value));
    else
        g_config_warn_key(pass, "ext has no block below it: nothing is set");
}

static void apply_ext_no_ext(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    check_mode("ext_no_ext", line.value, pass);
    // The block is optional for this key: the flag follows the value either way, and the set is
    // replaced only when a block is given.
    g_file_path::ext_filter.b_block_no_ext = g_ext_filter_t::mode_is_block(line.value);
    if (line.block != nullptr)
        g_file_path::ext_filter.set(line.block, g_ext_filter_t::mode_is_block(line.value));
}

static void apply_hsts(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    if (!g_config_hsts(line.value, &server.hsts))
        g_config_warn_key(pass,
                          "hsts \"%.80s\" is not a policy (max-age=N, then includeSubDomains or "
                          "preload after ';'): ignored",
                          line.value);
}

static void apply_root(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    // An empty value keeps the root; one too long for it is refused whole,
    // since a cut path would name another directory.
    const int rc = g_file_path::vdir.set_root(line.value);
    if (rc == 0) {
        // Recorded on success alone, so that g_config_check_folders does not blame this line for a
        // root it did not set.
        pass.root_line = pass.line;
    } else if (rc == ENAMETOOLONG) {
        g_config_warn_key(pass, "root is too long: the document root stays %.200s",
                          g_file_path::vdir.root);
    } else {
        g_config_warn_key(pass, "root is empty: the document root stays %.200s",
                          g_file_path::vdir.root);
    }
}

static void apply_tls_cer(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    store_tls_name(server, true, line.value, pass);
}

static void apply_tls_key(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    store_tls_name(server, false, line.value, pass);
}

static void apply_tls_min_bits_ec(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    // A result at or beyond the array's length is how the search says that the word was not found.
    if (g_bin_search_string(g_tls_t::MIN_BITS_EC_ARR, g_tls_t::MIN_BITS_EC_LENGTH, line.value) >=
        g_tls_t::MIN_BITS_EC_LENGTH)
        g_config_warn_key(pass,
                          "tls_min_bits_ec \"%.60s\" is not one of 256, 384, 448, 521: ignored",
                          line.value);
    g_tls_t::set_min_bits_ec(line.value);
}

static void apply_tls_no_weak_ciphers(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    check_bool("tls_no_weak_ciphers", line.value, pass);
    // Kept in the pass rather than in the server: this key may stand before or after the
    // certificate lines, and nothing is done with it at this point.
    pass.b_no_weak_ciphers = g_config_bool(line.value);
}

static void apply_user(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    // Read at every load, used at start-up only: by the time a reload reads
    // it the rights to change user are gone.
    const size_t length = strlen(line.value);
    // Strictly less than the size leaves room for the NUL, which the copy of length + 1 bytes
    // brings along.
    if (length < sizeof(server.user)) {
        memcpy(server.user, line.value, length + 1);
    } else {
        g_config_warn_key(pass, "user is too long: ignored");
    }
}

static void apply_root_users(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    const size_t length = strlen(line.value);
    if (length >= sizeof(server.root_users)) {
        // Cut short it would name other users; locked to no one is safe.
        memcpy(server.root_users, "-", 2);
        g_config_warn_key(pass,
                          "root_users is too long: the document root answers 401 to everyone");
    } else {
        memcpy(server.root_users, line.value, length + 1);
    }
    // Set in the too-long case as well, since the line took effect there too by locking the root.
    server.root_users_line = pass.line;
}

static void apply_users(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    // The file itself was read before the configuration gate closed
    // (g_config_users_read_ahead), from the same name.
    if (!g_config_store_path(server.users_file, sizeof(server.users_file), line.value,
                             server.config_path, server.config_dir_length)) {
        g_config_warn_key(pass, "users path is too long: ignored");
        return;
    }
    server.users_line = pass.line;
}

static void apply_rate_span(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    // rate_span_ms is written only when the value is good. The line number is kept because the
    // comparison with rate_window has to wait for the end of the text, where it also shows that
    // the key was given at all.
    if (!g_config_seconds(line.value, &server.rate_span_ms)) {
        g_config_warn_key(pass, "rate_span \"%.60s\" is not a positive number of seconds: ignored",
                          line.value);
        return;
    }
    server.rate_span_line = pass.line;
}

static void apply_max_age(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    // Whole seconds, at most a year: a longer lifetime is one that caches
    // need not honour (RFC 9111, 5.3), and a typo of a few digits should
    // not pin a file in every cache for decades.
    const char* p = line.value;
    uint64_t n = 0;
    // The loop stops as soon as n passes the limit, so n cannot overflow however many digits
    // follow.
    while (*p >= '0' && *p <= '9' && n <= G_CACHE_YEAR) {
        n = n * 10 + (uint64_t) (*p++ - '0');
    }
    // The pointer may rest on a digit when the loop stopped at the limit; that is a number too
    // large, handled below, and not a malformed one. No digits at all, or "60s", is refused here.
    if (p == line.value || (*p != '\0' && !(*p >= '0' && *p <= '9'))) {
        g_config_warn_key(pass, "max_age \"%.60s\" is not a whole number of seconds: ignored",
                          line.value);
        return;
    }
    if (n > G_CACHE_YEAR) {
        g_config_warn_key(pass, "max_age \"%.60s\" is more than a year: it reads as %u", line.value,
                          (unsigned) G_CACHE_YEAR);
        n = G_CACHE_YEAR;
    }
    server.max_age = (uint32_t) n;
}

static void apply_types(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    if (line.block == nullptr) {
        g_config_warn_key(pass, "types has no block below it: nothing is set");
        return;
    }
    // The block's first line goes along so that a mistake in a row can be reported at that row,
    // not at the key.
    g_config_types(g_file_path::types, line.block, pass.block_line, pass.report);
}

static void apply_vdir(G_SOCKET&, const g_config_line& line, g_config_pass& pass) {
    if (line.block == nullptr) {
        g_config_warn_key(pass, "vdir has no block below it: nothing is set");
        return;
    }
    g_file_path::vdir.set(line.block);
    // This points into the text being loaded, so that buffer has to outlive the call to
    // g_config_check_folders. With several vdir keys, the last one with a block is the one
    // checked.
    pass.vdir_block = line.block;
}

// One maker per kind of row, so that each row of the table is one line.
static constexpr g_config_key key_bool(const char* name, bool G_SOCKET::*flag) {
    // The kind says which pointer of the row is set; the others stay null. g_config_apply_line
    // trusts the kind and does not test the pointer, so the two must agree in every maker.
    return {name, G_CONFIG_VALUE_BOOL, flag, nullptr, nullptr, nullptr, nullptr, false};
}
static constexpr g_config_key key_port(const char* name, uint16_t G_SOCKET::*number) {
    return {name, G_CONFIG_VALUE_PORT, nullptr, number, nullptr, nullptr, nullptr, false};
}
static constexpr g_config_key key_count(const char* name, uint16_t G_SOCKET::*number) {
    return {name, G_CONFIG_VALUE_COUNT, nullptr, number, nullptr, nullptr, nullptr, false};
}
static constexpr g_config_key key_seconds(const char* name, uint32_t G_SOCKET::*ms) {
    return {name, G_CONFIG_VALUE_SECONDS, nullptr, nullptr, ms, nullptr, nullptr, false};
}
// The array size is part of the pointer's type, so a field of another size does not compile. That
// ties the field to the bound g_config_addr checks before it copies.
static constexpr g_config_key key_addr(const char* name,
                                       char (G_SOCKET::*text)[G_CONFIG_ADDR_SIZE]) {
    return {name, G_CONFIG_VALUE_ADDR, nullptr, nullptr, nullptr, text, nullptr, false};
}
static constexpr g_config_key key_call(const char* name,
                                       void (*apply)(G_SOCKET&, const g_config_line&,
                                                     g_config_pass&)) {
    return {name, G_CONFIG_VALUE_CALL, nullptr, nullptr, nullptr, nullptr, apply, false};
}
// A key that reads the block below it.
static constexpr g_config_key key_block(const char* name,
                                        void (*apply)(G_SOCKET&, const g_config_line&,
                                                      g_config_pass&)) {
    // The final true is what stops g_config_apply_line from warning that the block is skipped.
    return {name, G_CONFIG_VALUE_CALL, nullptr, nullptr, nullptr, nullptr, apply, true};
}

// Every key of the file. A new key is one row here (in byte order) and,
// when it is a setting, its field and default in G_SOCKET.
constexpr g_config_key CONFIG_KEY_ARR[] = {
    key_call("access_log", apply_access_log),
    key_addr("addr", &G_SOCKET::addr_local),
    key_count("connections", &G_SOCKET::connections),
    key_block("ext", apply_ext),
    key_block("ext_no_ext", apply_ext_no_ext),
    key_call("hsts", apply_hsts),
    key_bool("list_directories", &G_SOCKET::list_directories),
    key_call("max_age", apply_max_age),
    key_bool("min_gz", &G_SOCKET::min_gz),
    key_port("port", &G_SOCKET::port_local),
    key_bool("print", &G_SOCKET::print),
    key_bool("quiet", &G_SOCKET::quiet),
    key_count("rate_floor", &G_SOCKET::rate_floor),
    key_call("rate_span", apply_rate_span),
    key_seconds("rate_window", &G_SOCKET::rate_window_ms),
    key_call("root", apply_root),
    key_call("root_users", apply_root_users),
    key_seconds("timeout_detect", &G_SOCKET::timeout_detect_ms),
    key_seconds("timeout_first", &G_SOCKET::timeout_first_ms),
    key_seconds("timeout_idle", &G_SOCKET::timeout_idle_ms),
    key_seconds("timeout_request", &G_SOCKET::timeout_request_ms),
    key_seconds("timeout_send", &G_SOCKET::timeout_send_ms),
    key_call("tls_cer", apply_tls_cer),
    key_call("tls_key", apply_tls_key),
    key_call("tls_min_bits_ec", apply_tls_min_bits_ec),
    key_call("tls_no_weak_ciphers", apply_tls_no_weak_ciphers),
    key_block("types", apply_types),
    key_bool("upgrade_hsts", &G_SOCKET::upgrade_hsts),
    key_bool("upgrade_https", &G_SOCKET::upgrade_https),
    key_call("user", apply_user),
    key_call("users", apply_users),
    key_block("vdir", apply_vdir),
    key_bool("verbose", &G_SOCKET::verbose),
};

constexpr size_t CONFIG_KEY_LENGTH = sizeof(CONFIG_KEY_ARR) / sizeof(*CONFIG_KEY_ARR);

// A strcmp that can run at compile time. It compares as unsigned char, as strcmp does, so the
// order checked here is the one the search will use. A shorter key sorts before its extensions:
// "ext" comes before "ext_no_ext" because NUL is less than '_'.
static constexpr int const_strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return (int) (unsigned char) *a - (int) (unsigned char) *b;
}

static constexpr bool keys_sorted() {
    for (size_t i = 1; i < CONFIG_KEY_LENGTH; ++i) {
        // Equal neighbours fail as well, so the check also rules out a key listed twice.
        if (const_strcmp(CONFIG_KEY_ARR[i - 1].name, CONFIG_KEY_ARR[i].name) >= 0) return false;
    }
    return true;
}

// The binary search below misses keys silently when the order breaks.
static_assert(keys_sorted(), "the configuration keys must be in strict byte order");

// Exact, case-sensitive match; null when the key is unknown. The range still open is [low, high):
// "port" is compared with root_users, min_gz, rate_floor and print before it is found.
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

// The known key a mistyped one most likely meant: the same key with blanks
// around it, or one a character or two away. Null when none is near.
static const char* near_key(const char* key) {
    char trimmed[64];
    const char* p = key;
    while (*p == ' ' || *p == '\t')
        p++;
    // Longer keys are cut to fit the buffer, which costs nothing but the quality of a hint.
    size_t n = strnlen(p, sizeof(trimmed) - 1);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t'))
        n--;
    memcpy(trimmed, p, n);
    trimmed[n] = '\0';
    const g_config_key* found = g_config_find_key(trimmed);
    // Blanks were the whole mistake, so no distances are needed. The pointers returned here and
    // below are to the table's own names, not to the local buffer.
    if (found != nullptr) return found->name;
    const char* best = nullptr;
    uint32_t best_distance = 3;
    for (size_t i = 0; i < CONFIG_KEY_LENGTH; i++) {
        const uint32_t d = g_config_distance(trimmed, CONFIG_KEY_ARR[i].name, 2);
        // At most one edit per three characters of the known key: distance 1 needs a name of 3 or
        // more, distance 2 one of 6 or more. "timout_idle" finds timeout_idle, while very short
        // keys do not match almost anything. On a tie the earlier row stays.
        if (d < best_distance && d * 3 <= strlen(CONFIG_KEY_ARR[i].name)) {
            best_distance = d;
            best = CONFIG_KEY_ARR[i].name;
        }
    }
    return best;
}

// The `index`-th line of a key that runs over several lines, without its
// line end, into `out`; false when there are fewer lines.
static bool key_segment(const char* key, uint32_t index, char* out, size_t size) {
    const char* p = key;
    for (uint32_t i = 0; i < index; i++) {
        p = strchr(p, '\n');
        if (p == nullptr) return false;
        p++;
    }
    const char* end = strchr(p, '\n');
    size_t n = end != nullptr ? (size_t) (end - p) : strlen(p);
    if (n > 0 && p[n - 1] == '\r') n--;
    if (n >= size) n = size - 1;
    memcpy(out, p, n);
    out[n] = '\0';
    return true;
}

// A key that is not one: a comment, a typing mistake, or lines without '='
// that ran on into the key of a line below.
static void tell_unknown(const g_config_line& line, g_config_pass& pass) {
    if (pass.report == nullptr) return;
    const uint32_t lines = g_config_count_lines(line.key, line.key + strlen(line.key));
    const uint32_t first = pass.line;
    if (lines == 0) {
        // A commented-out setting such as "#port=80" arrives as an unknown key and needs no
        // warning.
        if (line.key[0] == '#') return;
        const char* near = near_key(line.key);
        if (near != nullptr)
            g_config_warn_key(pass, "unknown key \"%.60s\" (did you mean \"%s\"?)", line.key, near);
        else
            g_config_warn_key(pass, "unknown key \"%.60s\"", line.key);
        return;
    }
    char last[64], text[64];
    key_segment(line.key, lines, last, sizeof(last));
    // The line right above the key it hides, blank lines passed over.
    uint32_t above = lines;
    // The && order matters: above > 0 is tested before above - 1 is used as an unsigned index.
    // With the key "foo", an empty line and "port", `lines` is 2 and `above` drops to 1, so "foo"
    // is named as the line that hides port.
    while (above > 0 && key_segment(line.key, above - 1, text, sizeof(text)) && text[0] == '\0')
        above--;
    const bool b_hides = last[0] != '#' && above > 0;
    for (uint32_t i = 0; i < lines; i++) {
        key_segment(line.key, i, text, sizeof(text));
        // Tested before the '#' case on purpose: even a comment swallows the key below it when it
        // became part of that key, and then it has to be named.
        if (b_hides && i == above - 1) {
            g_config_warn(*pass.report, first + i,
                          "\"%s\" has no '=' and hides the key \"%s\" on line %u", text, last,
                          (unsigned) (first + lines));
        } else if (text[0] != '#' && text[0] != '\0') {
            g_config_warn(*pass.report, first + i, "\"%s\" has no '=': the line is not read", text);
        }
    }
}

// Applies one entry. A value that a setting's parser refuses leaves the field as it was, so the
// default or an earlier value stays in force. pass.line and, for a block, pass.block_line must be
// set before the call.
void g_config_apply_line(G_SOCKET& server, const g_config_line& line, g_config_pass& pass) {
    const g_config_key* key = g_config_find_key(line.key);
    if (key == nullptr) {
        tell_unknown(line, pass);
        return;
    }
    if (line.block != nullptr && !key->b_block)
        g_config_warn_key(pass, "%s takes no block: the block below it is skipped", key->name);
    const char* value = line.value;
    switch (key->value) {
        case G_CONFIG_VALUE_BOOL:
            check_bool(key->name, value, pass);
            // -> binds tighter than .*, so this reads the member pointer from the row first and
            // then applies it to the server.
            server.*key->flag = g_config_bool(value);
            break;
        case G_CONFIG_VALUE_PORT: {
            const uint16_t port = g_config_port(value);
            if (port != 0) {
                server.*key->number = port;
                char* end = nullptr;
                // A second parse, made just to find where the number ended: "80abc" is stored as
                // 80 and the warning says so.
                strtol(value, &end, 10);
                if (end != nullptr && *end != '\0')
                    g_config_warn_key(pass, "%s \"%.60s\" reads as %u", key->name, value,
                                      (unsigned) port);
            } else {
                g_config_warn_key(pass, "%s \"%.60s\" is not a number in 1..65534: ignored",
                                  key->name, value);
            }
            break;
        }
        case G_CONFIG_VALUE_SECONDS:
            // The brackets are needed because & binds tighter than .* and would otherwise take the
            // address of the server alone.
            if (!g_config_seconds(value, &(server.*key->ms)))
                g_config_warn_key(pass, "%s \"%.60s\" is not a positive number of seconds: ignored",
                                  key->name, value);
            break;
        case G_CONFIG_VALUE_COUNT:
            if (!g_config_count(value, &(server.*key->number)))
                g_config_warn_key(pass, "%s \"%.60s\" is not a whole number: ignored", key->name,
                                  value);
            break;
        case G_CONFIG_VALUE_ADDR:
            if (!g_config_addr(value, server.*key->text))
                g_config_warn_key(pass, "%s \"%.60s\" is not an IPv4 or IPv6 address: ignored",
                                  key->name, value);
            break;
        case G_CONFIG_VALUE_CALL:
            // These functions check, store and warn by themselves; the whole line is passed so
            // that they can see the block.
            key->apply(server, line, pass);
            break;
    }
}

// Text at the end that holds no '=': lines that are not read, comments
// aside.
static void tell_tail(const char* start, const char* end, uint32_t first, g_config_pass& pass) {
    if (pass.report == nullptr) return;
    uint32_t number = first;
    for (const char* p = start; p < end;) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', (size_t) (end - p)));
        const char* stop = lf != nullptr ? lf : end;
        size_t n = (size_t) (stop - p);
        if (n > 0 && p[n - 1] == '\r') n--;
        if (n > 60) n = 60;
        if (n > 0 && p[0] != '#')
            g_config_warn(*pass.report, number, "\"%.*s\" has no '=': the line is not read",
                          (int) n, p);
        number++;
        p = stop + 1;
    }
}

// Changes `text` in place, and the entries point into it, so it must be writable and stay alive as
// long as the pass is used. Returns the number of entries handed on, unknown keys included.
size_t g_config_apply_text(G_SOCKET& server, char* text, size_t length, g_config_pass& pass) {
    char* cursor = text;
    const char* end = text + length;
    size_t lines = 0;
    uint32_t number = 1;  // the line `cursor` is on
    g_config_line line;
    for (;;) {
        // Kept because the parser moves the cursor, and the line ends it skipped must be counted
        // from the old place.
        char* start = cursor;
        if (!g_config_next_line(cursor, end, line)) {
            tell_tail(start, end, number, pass);
            break;
        }
        // A key may begin below `number` when blank lines come first; they are counted here.
        pass.line = number + g_config_count_lines(start, line.key);
        // The parser turned the value's line end into a NUL; the rest of the
        // line ends it passed over are still there to count.
        char* value_end = line.value + strlen(line.value);
        const uint32_t value_line =
            pass.line + g_config_count_lines(line.key, line.key + strlen(line.key));
        // The block's first line, for keys that tell mistakes in its rows.
        const uint32_t block_line =
            line.block != nullptr ? value_line + 1 + g_config_count_lines(value_end, line.block)
                                  : 0;
        pass.block_line = block_line;
        g_config_apply_line(server, line, pass);
        if (line.block != nullptr) {
            // apply_vdir has just stored its block, so equal pointers mean that this entry was the
            // vdir.
            if (pass.vdir_block == line.block) pass.vdir_line = block_line;
            // A block whose terminator sits exactly at the end of the text was never closed. The
            // warning goes to the line just above its first row.
            if (line.block + strlen(line.block) == end && pass.report != nullptr)
                g_config_warn(*pass.report, block_line - 1,
                              "the block has no closing '}': it runs to the end of the file, "
                              "and no key after it is read");
        }
        // The same correction for the overwritten line end, left out when the value runs to the
        // end of the text and had none. If this drifts, all later warnings name wrong lines.
        number = value_line + g_config_count_lines(value_end, cursor) + (value_end < end ? 1 : 0);
        lines++;
    }
    // These mistakes show only once the whole text has been read, since the keys may come in any
    // order.
    if (pass.report != nullptr) {
        if (pass.b_cer && !pass.b_key)
            g_config_warn(*pass.report, pass.cer_line,
                          "tls_cer without a tls_key in the same file: no certificate is loaded");
        if (pass.b_key && !pass.b_cer)
            g_config_warn(*pass.report, pass.key_line,
                          "tls_key without a tls_cer in the same file: no certificate is loaded");
        // Either key may come first.
        if (server.rate_span_line != 0 && server.rate_span_ms < server.rate_window_ms)
            g_config_warn(*pass.report, server.rate_span_line,
                          "rate_span %u.%03u s is shorter than rate_window %u.%03u s: it reads as "
                          "rate_window",
                          server.rate_span_ms / 1000, server.rate_span_ms % 1000,
                          server.rate_window_ms / 1000, server.rate_window_ms % 1000);
    }
    return lines;
}

// Whether the server can open `path` as a folder; the errno otherwise
// (ENOTDIR for anything else).
static int open_folder(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    // errno is returned at once, before another call can change it; a successful open has nothing
    // to report but 0.
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// Gives the words that follow the path in a warning: a missing path and a plain file read the
// same, while other errors use the system's own text.
static const char* folder_fault(int error) {
    return error == ENOENT || error == ENOTDIR ? "is not a folder" : strerror(error);
}

// Opens the folders that the configuration names and warns about those that fail; no setting is
// changed. It runs after g_config_apply_text has filled the pass. `root` is the document root to
// test and to put before relative vdir paths, and b_root says whether the root itself is to be
// tested.
void g_config_check_folders(g_config_pass& pass, const char* root, bool b_root) {
    if (pass.report == nullptr) return;
    if (b_root && pass.root_line != 0) {
        const int error = open_folder(root);
        if (error != 0)
            g_config_warn(*pass.report, pass.root_line,
                          "root %.200s %s: every request will get 404", root, folder_fault(error));
    }
    if (pass.vdir_block == nullptr) return;
    // The entries as the table reads them: name|path or name|path|user,
    // tabs before them, '#' lines and empty lines skipped.
    uint32_t number = pass.vdir_line;
    char entry[1024];
    // The configuration thread has a small stack.
    const size_t path_size = 8192;
    // A failed allocation is not fatal: relative entries are then passed over without a check, and
    // absolute ones are still opened.
    char* path = static_cast<char*>(malloc(path_size));
    // The line number advances in the loop header so that skipped and refused rows count too.
    for (const char* p = pass.vdir_block; *p != '\0'; number++) {
        const char* lf = strchr(p, '\n');
        const char* stop = lf != nullptr ? lf : p + strlen(p);
        // Only tabs are dropped; a leading space stays part of the name.
        while (p < stop && *p == '\t')
            p++;
        size_t n = (size_t) (stop - p);
        if (n > 0 && p[n - 1] == '\r') n--;
        const char* next = lf != nullptr ? lf + 1 : stop;
        if (n == 0 || p[0] == '#') {
            p = next;
            continue;
        }
        if (n >= sizeof(entry)) n = sizeof(entry) - 1;
        // Worked on as a copy because the block has to stay unchanged while the bars are
        // overwritten below.
        memcpy(entry, p, n);
        entry[n] = '\0';
        p = next;
        char* bar = strchr(entry, '|');
        char* bar2 = bar != nullptr ? strchr(bar + 1, '|') : nullptr;
        // Refuses an empty name, an empty path and a fourth field: "|files", "docs|", "docs||bob"
        // and "a|b|c|d" all fail. An empty user, as in "docs|files|", passes.
        if (bar == nullptr || bar == entry || bar[1] == '\0' || bar[1] == '|' ||
            (bar2 != nullptr && strchr(bar2 + 1, '|') != nullptr)) {
            g_config_warn(*pass.report, number,
                          "\"%.60s\" is not a virtual directory (name|path or name|path|user): "
                          "ignored",
                          entry);
            continue;
        }
        *bar = '\0';
        // Ends the path at the second bar, so the user is not opened as part of it:
        // "docs|files|bob" leaves "docs" and "files".
        if (bar2 != nullptr) *bar2 = '\0';
        const char* folder = bar + 1;
        if (folder[0] != '/') {
            // Below the root, as the path mapping joins them.
            const size_t root_length = strlen(root);
            const size_t folder_length = strlen(folder);
            // The 2 covers a slash that may be needed and the NUL.
            if (path == nullptr || root_length + folder_length + 2 > path_size) continue;
            memcpy(path, root, root_length);
            size_t n = root_length;
            // The slash is added only when the root lacks one: "/srv/www" and "files" give
            // "/srv/www/files", and "/srv/www/" gives the same.
            if (n == 0 || path[n - 1] != '/') path[n++] = '/';
            memcpy(path + n, folder, folder_length + 1);
            folder = path;
        }
        const int error = open_folder(folder);
        if (error != 0)
            g_config_warn(*pass.report, number, "vdir %.60s: %.200s %s: /%.60s/ will get 404",
                          entry, folder, folder_fault(error), entry);
    }
    free(path);
}
