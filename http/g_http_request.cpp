#include "http/g_http_request.h"

#include <cstring>

#include "http/g_http_accept.h"
#include "platform/g_text.h"

namespace {

// Longest method in the table plus its blank.
constexpr size_t method_max = 8;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char* skip_blanks(char* p) {
    while (is_blank(*p)) {
        p++;
    }
    return p;
}

// First blank at or after p before its NUL, or null.
char* find_blank(char* p) {
    for (; *p != '\0'; p++) {
        if (is_blank(*p)) {
            return p;
        }
    }
    return nullptr;
}

// Finishes the request as invalid: dispatch answers 400.
bool invalid(g_http_request& r) {
    r.b_ready = 1;
    r.b_valid = 0;
    r.resume_scan = nullptr;
    r.resume_end = nullptr;
    return false;
}

// Finishes the request as invalid with another answer than 400.
bool refuse(g_http_request& r, uint16_t status_code) {
    r.refusal = status_code;
    return invalid(r);
}

// More bytes are needed to go on. Once n bytes have arrived since the start
// of the request without that, the request is invalid instead.
bool need(g_http_request& r, size_t n, char* scan, char* end) {
    if ((size_t) (end - r.header_body) >= n) {
        return invalid(r);
    }
    r.resume_scan = scan;
    r.resume_end = end;
    r.b_ready = 0;
    return false;
}

// The search bound of the request line and the header block: the end of the
// data or header_limit, whichever comes first. While it lies inside the data
// the byte there is fenced with a NUL (kept in limit_byte) and put back by
// unfence. The searches also stop at the bound pointer itself, so a NUL
// sent by the client neither ends them early nor lets them run on.
char* fence(g_http_request& r, char* end) {
    if ((size_t) (end - r.header_body) <= g_http_request::header_max) {
        return end;
    }
    r.limit_byte = (uint8_t) *r.header_limit;
    *r.header_limit = '\0';
    return r.header_limit;
}

void unfence(g_http_request& r, char* bound, char* end) {
    if (bound != end) {
        *bound = (char) r.limit_byte;
    }
}

// Length of the empty line starting at q (2 for CR LF, 1 for LF, 0 when q
// does not start one). q must be a line start; bytes from `end` on are not
// looked at.
size_t empty_line(const char* q, const char* end) {
    if (q >= end) {
        return 0;
    }
    if (*q == '\n') {
        return 1;
    }
    if (*q == '\r' && q + 1 < end && q[1] == '\n') {
        return 2;
    }
    return 0;
}

// First empty line at or after `from` in [block, end): a line start is
// a byte after '\n', or `block` itself when the block begins a line (the
// request line's own break has already been cut to NUL). Returns its start
// and sets *len, or null.
char* find_empty_line(char* block, bool block_at_line_start, char* from, char* end, size_t* len) {
    char* q = from;
    bool line_start = (q == block) ? block_at_line_start : q[-1] == '\n';

    while (q < end) {
        if (line_start) {
            *len = empty_line(q, end);
            if (*len != 0) {
                return q;
            }
        }
        char* lf = (char*) memchr(q, '\n', (size_t) (end - q));
        if (lf == nullptr) {
            return nullptr;
        }
        q = lf + 1;
        line_start = true;
    }
    return nullptr;
}

// Decimal digits with an optional '-', wrapping into 32 bits.
uint32_t dec_int32(const char* s) {
    bool negative = (*s == '-');
    uint32_t value = (uint32_t) strXdec_uint64(negative ? s + 1 : s);
    return negative ? 0u - value : value;
}

// Content-Length (RFC 9110, 8.6): digits only, optionally followed by
// blanks; at most 2^31 - 1 so that every later size computation stays
// signed-safe. Returns false for anything else.
bool content_length_value(const char* s, uint64_t* value) {
    uint64_t v = 0;
    const char* p = s;

    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (uint64_t) (*p - '0');
        if (v > 0x7FFFFFFFu) {
            return false;
        }
        p++;
    }
    if (p == s) {
        return false;
    }
    if (*skip_blanks((char*) p) != '\0') {
        return false;
    }
    *value = v;
    return true;
}

// True when the name, with blanks before its ':' dropped, is `framing`.
// A framing header hidden behind such blanks would be skipped as unknown
// here yet honoured by a proxy in front: the body lengths would disagree.
bool framing_name(const char* name, size_t length, const char* framing) {
    size_t n = strlen(framing);
    if (length < n || memcmp(name, framing, n) != 0) {
        return false;
    }
    for (size_t i = n; i < length; i++) {
        if (!is_blank(name[i])) {
            return false;
        }
    }
    return true;
}

// Connection: comma-separated tokens, matched exactly.
void store_connection(g_http_request& r, char* value) {
    char* token = value;
    for (;;) {
        char* comma = strchr(token, ',');
        if (comma != nullptr) {
            *comma = '\0';
        }
        switch (g_bin_search_string(HTTP_CONNECTION_ARR, HTTP_CONNECTION_LENGTH, token)) {
            case 0:
                r.connection_http2_settings = 1;
                break;
            case 1:
                r.keep_alive = 1;
                break;
            case 2:
                r.connection_upgrade = 1;
                break;
            default:
                if (strcmp(token, "close") == 0) r.connection_close = 1;
                break;
        }
        if (comma == nullptr) {
            return;
        }
        token = skip_blanks(comma + 1);
    }
}

// Cache-Control and Forwarded: name=value items separated by blanks.
void store_items(g_http_request& r, char* value, uint32_t par) {
    char* p = value;
    for (;;) {
        char* eq = strchr(p, '=');
        if (eq == nullptr) {
            return;
        }
        *eq = '\0';
        char* item = eq + 1;
        char* blank = find_blank(item);
        if (blank != nullptr) {
            *blank = '\0';
        }
        if (par == HTTP_PAR_CACHE_CONTROL) {
            if (g_bin_search_string(HTTP_CACHE_CONTROL_ARR, HTTP_CACHE_CONTROL_LENGTH, p) == 0) {
                r.max_age = (uint32_t) strXdec_uint64(item);
            }
        } else if (g_bin_search_string(HTTP_FORWARDED_ARR, HTTP_FORWARDED_LENGTH, p) == 0) {
            r.forwarded_for = item;
        }
        if (blank == nullptr) {
            return;
        }
        p = skip_blanks(blank + 1);
    }
}

// Decimal digits at p (at least one), moving p past them. A number that
// does not fit 64 bits is UINT64_MAX: as a first byte it lies beyond any
// file, as a last byte or suffix length it reaches the file's end.
bool range_number(const char*& p, uint64_t* value) {
    if (*p < '0' || *p > '9') {
        return false;
    }
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        uint64_t digit = (uint64_t) (*p - '0');
        v = (v > (UINT64_MAX - digit) / 10) ? UINT64_MAX : v * 10 + digit;
    }
    *value = v;
    return true;
}

// Range (RFC 9110, 14.1.1): "bytes=" and exactly one range. A value
// that is not valid syntax (a first byte after the last included, 14.1.1)
// leaves range_unit at HTTP_RANGE_NONE: the header is ignored. So is a list
// of several ranges: the whole body, which 14.2 allows, never gives a client
// fewer bytes than it asked for. A missing last byte is UINT64_MAX.
void store_range(g_http_request& r, char* value) {
    r.range_unit = HTTP_RANGE_NONE;
    r.range_start = 0;
    r.range_end = 0;
    r.range_suffix = 0;

    char* eq = strchr(value, '=');
    if (eq == nullptr) {
        return;
    }
    *eq = '\0';
    if (g_bin_search_string(HTTP_RANGE_ARR, HTTP_RANGE_LENGTH, value) != HTTP_RANGE_BYTES) {
        return;
    }
    uint64_t start = 0, end = UINT64_MAX;
    bool suffix = false;
    size_t count = 0;
    const char* p = eq + 1;
    for (;;) {
        // A list (RFC 9110, 5.6.1): empty elements and blanks around commas
        // are allowed.
        while (is_blank(*p) || *p == ',') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        if (++count > 1) {
            return;
        }
        if (*p == '-') {
            p++;
            suffix = true;
            if (!range_number(p, &end)) {
                return;
            }
        } else {
            if (!range_number(p, &start) || *p++ != '-') {
                return;
            }
            if (*p >= '0' && *p <= '9') {
                range_number(p, &end);
                if (end < start) {
                    return;
                }
            }
        }
        while (is_blank(*p)) {
            p++;
        }
        if (*p != ',' && *p != '\0') {
            return;
        }
    }
    if (count != 1) {
        return;
    }
    r.range_unit = HTTP_RANGE_BYTES;
    r.range_start = start;
    r.range_end = end;
    r.range_suffix = suffix ? 1 : 0;
}

// Interprets the header lines in [scan, block_end): every line ends with
// '\n' before block_end. Returns false when the request is invalid.
bool parse_header_lines(g_http_request& r, char* scan, char* block_end) {
    bool have_length = false;
    bool have_host = false;
    while (scan < block_end) {
        char* lf = (char*) memchr(scan, '\n', (size_t) (block_end - scan));
        if (lf == nullptr) {
            lf = block_end;
        }
        // A NUL would cut the name or value short here while a proxy in
        // front may read on (RFC 9110, 5.5).
        if (memchr(scan, '\0', (size_t) (lf - scan)) != nullptr) {
            return false;
        }
        char* colon = (char*) memchr(scan, ':', (size_t) (lf - scan));
        if (colon == nullptr) {
            return false;
        }
        *colon = '\0';
        char* name = scan;
        size_t name_length = (size_t) (colon - scan);

        char* value = colon + 1;
        while (value < lf && is_blank(*value)) {
            value++;
        }
        char* value_end = lf;
        if (value_end > value && value_end[-1] == '\r') {
            value_end--;
        }
        *value_end = '\0';
        *lf = '\0';
        scan = lf + 1;

        // Names and values are matched and kept in lower case, but for the
        // Referer and the User-Agent, which only the access log reads and
        // shows as sent, and the Authorization, whose credentials are
        // base64 and so case-sensitive.
        str_to_lower(name, name_length);
        size_t par = g_bin_search_string(HTTP_PAR_ARR, HTTP_PAR_LENGTH, name);
        if (par != HTTP_PAR_REFERER && par != HTTP_PAR_USER_AGENT &&
            par != HTTP_PAR_AUTHORIZATION) {
            str_to_lower(value, (size_t) (value_end - value));
        }

        switch (par) {
            case HTTP_PAR_ACCEPT:
                r.accept = value;
                r.b_accept_webp = strstr(value, "webp") != nullptr;
                break;
            case HTTP_PAR_ACCEPT_ENCODING:
                r.accept_encoding = value;
                {
                    g_accept_codings codings = g_parse_accept_encoding(value);
                    r.b_accept_br = codings.b_br;
                    r.b_accept_gzip = codings.b_gzip;
                    r.b_gzip_first = codings.b_gzip_first;
                }
                break;
            case HTTP_PAR_ACCEPT_LANGUAGE:
                r.accept_language = value;
                break;
            case HTTP_PAR_AUTHORIZATION:
                r.authorization = value;
                r.authorization_length = (uint64_t) (value_end - value);
                break;
            case HTTP_PAR_CACHE_CONTROL:
            case HTTP_PAR_FORWARDED:
                store_items(r, value, (uint32_t) par);
                break;
            case HTTP_PAR_CONNECTION:
                store_connection(r, value);
                break;
            case HTTP_PAR_CONTENT_LENGTH: {
                // This server reads no chunked bodies and never guesses a body's
                // length: a length it cannot trust is refused (RFC 9112, 6.3).
                uint64_t length = 0;
                if (!content_length_value(value, &length)) {
                    return false;
                }
                if (have_length && length != r.content_length) {
                    return false;
                }
                have_length = true;
                r.content_length = length;
                break;
            }
            case HTTP_PAR_CONTENT_TYPE:
                r.content_type = value;
                break;
            case HTTP_PAR_COOKIE:
                r.cookie = value;
                break;
            case HTTP_PAR_FROM:
                r.from = value;
                break;
            case HTTP_PAR_HOST:
                // Which of two Hosts counts, or where one with a blank
                // ends, a proxy may judge otherwise; the HTTPS upgrade
                // builds its Location from it (RFC 9112, 3.2).
                if (have_host) {
                    return false;
                }
                have_host = true;
                while (value_end > value && is_blank(value_end[-1])) {
                    *--value_end = '\0';
                }
                if (find_blank(value) != nullptr) {
                    return false;
                }
                r.host = value;
                r.host_length = (uint64_t) (value_end - value);
                break;
            case HTTP_PAR_HTTP2_SETTINGS:
                r.http2_settings = value;
                break;
            case HTTP_PAR_IF_MATCH:
                r.if_match = value;
                break;
            case HTTP_PAR_IF_MODIFIED_SINCE:
                r.if_modified_since = value;
                break;
            case HTTP_PAR_IF_NONE_MATCH:
                r.if_none_match = value;
                break;
            case HTTP_PAR_IF_RANGE:
                r.if_range = value;
                break;
            case HTTP_PAR_IF_UNMODIFIED_SINCE:
                r.if_unmodified_since = value;
                break;
            case HTTP_PAR_ORIGIN:
                r.origin = value;
                break;
            case HTTP_PAR_PRAGMA:
                r.pragma = value;
                break;
            case HTTP_PAR_RANGE:
                store_range(r, value);
                break;
            case HTTP_PAR_REFERER:
                r.referer = value;
                break;
            case HTTP_PAR_SCHEME:
                r.scheme = value;
                break;
            case HTTP_PAR_SEC_WEBSOCKET_EXTENSIONS:
                r.sec_websocket_extensions = value;
                break;
            case HTTP_PAR_SEC_WEBSOCKET_KEY:
                r.sec_websocket_key = value;
                break;
            case HTTP_PAR_SEC_WEBSOCKET_KEY1:
                r.sec_websocket_key1 = value;
                break;
            case HTTP_PAR_SEC_WEBSOCKET_KEY2:
                r.sec_websocket_key2 = value;
                break;
            case HTTP_PAR_SEC_WEBSOCKET_PROTOCOL:
                r.sec_websocket_protocol = value;
                break;
            case HTTP_PAR_SEC_WEBSOCKET_VERSION:
                r.sec_websocket_version = dec_int32(value);
                break;
            case HTTP_PAR_UPGRADE: {
                size_t index = g_bin_search_string(HTTP_UPGRADE_ARR, HTTP_UPGRADE_LENGTH, value);
                r.upgrade = (index == (size_t) -1) ? HTTP_UPGRADE_NONE : (uint32_t) (index + 1);
                break;
            }
            case HTTP_PAR_UPGRADE_INSECURE_REQUESTS:
                r.upgrade_insecure_requests = (*value == '1');
                break;
            case HTTP_PAR_USER_AGENT:
                r.user_agent = value;
                break;
            case HTTP_PAR_VIA:
                r.via = value;
                break;
            case HTTP_PAR_X_FORWARDED_FOR:
                r.x_forwarded_for = value;
                break;
            case HTTP_PAR_X_PLAYBACK_SESSION_ID:
                r.x_playback_session_id = value;
                break;
            default:
                if (framing_name(name, name_length, "transfer-encoding") ||
                    framing_name(name, name_length, "content-length")) {
                    return false;
                }
                break;
        }
    }
    return true;
}

// Absolute form: "http://" or "https://", a host, then the path from the
// first '/' after the host's first byte, searched before `line_end`.
bool absolute_target(g_http_request& r, char* line_end, bool adjust_lengths) {
    char* target = r.address;
    size_t skip;
    if (strncmp(target, "https://", 8) == 0) {
        skip = 8;
    } else if (strncmp(target, "http://", 7) == 0) {
        skip = 7;
    } else {
        return false;
    }
    r.address_host = target + skip;
    if (r.address_host + 1 >= line_end) {
        return false;
    }
    char* slash = (char*) memchr(r.address_host + 1, '/', (size_t) (line_end - r.address_host - 1));
    if (slash == nullptr) {
        return false;
    }
    r.address_host_length = (uint64_t) (slash - r.address_host);
    r.address = slash;
    if (adjust_lengths) {
        size_t skipped = (size_t) (slash - target);
        r.address_length -= skipped;
        r.target_length -= skipped;
    }
    return true;
}

// HTTP-version (RFC 9112, 2.3): "HTTP/" digit "." digit, case-sensitive.
// HTTP_PROTOCOL_HTTP_1_0 for 1.0, HTTP_PROTOCOL_HTTP_1_1 for any later 1.x
// (2.6: a 1.x server answers them as 1.1), -2 for another major version,
// -1 for a text of another form.
int32_t version_of(const char* v) {
    if (strncmp(v, "HTTP/", 5) != 0 || v[5] < '0' || v[5] > '9' || v[6] != '.' || v[7] < '0' ||
        v[7] > '9' || v[8] != '\0') {
        return -1;
    }
    if (v[5] != '1') {
        return -2;
    }
    return v[7] == '0' ? HTTP_PROTOCOL_HTTP_1_0 : HTTP_PROTOCOL_HTTP_1_1;
}

bool parse_method(g_http_request& r, char* data, char* end, char* buffer_end);
bool parse_request_line(g_http_request& r, char* scan, char* end, char* buffer_end);
bool parse_block(g_http_request& r, char* block, char* from, char* end, char* buffer_end);
bool parse_body(g_http_request& r, char* end, char* buffer_end);

bool parse_method(g_http_request& r, char* data, char* end, char* buffer_end) {
    r.header_body = data;
    r.header_limit = data + g_http_request::header_max;
    r.parse_state = 1;

    // One empty line before the request line is passed over (RFC 9112,
    // 2.2): some clients end a POST body with an extra CR LF. A second one
    // fails the method check below.
    size_t lead = 0;
    if (data < end && (*data == '\r' || *data == '\n')) {
        if (data + 1 == end && *data == '\r') {
            return need(r, method_max, r.header_body, end);
        }
        lead = empty_line(data, end);
        if (lead == 0) {
            return invalid(r);
        }
        data += lead;
    }

    size_t n = (size_t) (end - data);
    if (n > method_max) {
        n = method_max;
    }
    char* blank = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (data[i] == ' ') {
            blank = data + i;
            break;
        }
        if (data[i] < 'A' || data[i] > 'Z') {
            return invalid(r);
        }
    }
    if (blank == nullptr) {
        return need(r, method_max + lead, r.header_body, end);
    }

    *blank = '\0';
    size_t method = g_bin_search_string(HTTP_METHOD_ARR, HTTP_METHOD_LENGTH, data);
    r.method = (method == (size_t) -1) ? (uint32_t) HTTP_METHOD_UNKNOWN : (uint32_t) method;
    r.address = blank + 1;
    // A method unknown here, or CONNECT, whose target is no path: 405 at
    // once (RFC 9110, 15.5.6), whatever the rest of the request says.
    if (method == (size_t) -1 || r.method == HTTP_METHOD_CONNECT) {
        return refuse(r, 405);
    }
    if (r.method == HTTP_METHOD_TRACE) {
        // TRACE keeps its request line intact; only the block end is sought.
        *blank = ' ';
        r.parse_state = 0;
        return parse_block(r, r.address, r.address, end, buffer_end);
    }
    r.parse_state = 2;
    return parse_request_line(r, r.address, end, buffer_end);
}

bool parse_request_line(g_http_request& r, char* scan, char* end, char* buffer_end) {
    r.parse_state = 2;

    char* bound = fence(r, end);
    char* lf = (char*) memchr(scan, '\n', (size_t) (bound - scan));
    unfence(r, bound, end);
    if (lf == nullptr) {
        return need(r, g_http_request::header_max, scan, end);
    }

    char* line_end = lf;
    *lf = '\0';
    if (lf[-1] == '\r') {
        line_end = lf - 1;
        *line_end = '\0';
    }
    r.parse_state = 0;
    r.target_length = r.address_length = (uint64_t) (line_end - r.address);

    // The version follows the line's last blank; a line without one has
    // no version (method and path only).
    char* blank = nullptr;
    for (char* q = line_end; q > r.address; q--) {
        if (q[-1] == ' ') {
            blank = q - 1;
            break;
        }
    }
    if (blank != nullptr) {
        *blank = '\0';
        r.target_length = r.address_length = (uint64_t) (blank - r.address);
        int32_t version = version_of(blank + 1);
        if (version == -1) {
            return invalid(r);
        }
        if (version == -2) {
            return refuse(r, 505);
        }
        r.protocol = version;
    }

    if (g_has_control(r.address, r.target_length)) {
        return invalid(r);
    }

    if (*r.address != '/' && !absolute_target(r, r.address + r.target_length, true)) {
        // OPTIONS * and the like: the method is what this server refuses.
        bool served = r.method == HTTP_METHOD_GET || r.method == HTTP_METHOD_HEAD ||
                      r.method == HTTP_METHOD_POST;
        return served ? invalid(r) : refuse(r, 405);
    }

    if (r.protocol == HTTP_PROTOCOL_NONE) {
        // Method and path only: no header block follows.
        if (r.address_length == 0) {
            return invalid(r);
        }
        r.content_body = lf + 1;
        return parse_body(r, end, buffer_end);
    }
    return parse_block(r, lf + 1, lf + 1, end, buffer_end);
}

// Finds the end of the header block that starts at `block`, resuming the
// search at `from`, then interprets the header lines.
bool parse_block(g_http_request& r, char* block, char* from, char* end, char* buffer_end) {
    bool trace = (r.method == HTTP_METHOD_TRACE);
    size_t term = 0;

    // An empty line ending inside header_max bytes ends the block.
    char* bound = fence(r, end);
    char* q = find_empty_line(block, !trace, from, bound, &term);
    unfence(r, bound, end);

    // Past that bound only a bare "\n\n" still counts.
    if (q == nullptr && bound != end) {
        char* again = (from > bound - 1) ? from : bound - 1;
        q = find_empty_line(block, !trace, again, end, &term);
        if (q != nullptr && term != 1) {
            q = nullptr;
        }
    }
    if (q == nullptr) {
        return need(r, g_http_request::header_max, block, end);
    }

    r.resume_scan = nullptr;
    memset(q, 0, term);
    r.content_body = q + term;

    if (trace) {
        if (*r.address != '/') {
            // The target runs to the first blank or line end.
            char* target_end = r.address;
            while (target_end < q && *target_end != ' ' && *target_end != '\r' &&
                   *target_end != '\n') {
                target_end++;
            }
            if (!absolute_target(r, target_end, false)) {
                return invalid(r);
            }
        }
    } else if (!parse_header_lines(r, block, q)) {
        return invalid(r);
    }
    return parse_body(r, end, buffer_end);
}

bool parse_body(g_http_request& r, char* end, char* buffer_end) {
    size_t present = (size_t) (end - r.content_body);
    if (r.content_length > present) {
        if (buffer_end - end > (ptrdiff_t) g_http_request::body_slack) {
            r.resume_end = end;
            r.b_ready = 0;
            return false;
        }
        // The receive buffer is full: the rest of the body is read later.
        r.available = present;
    }

    char* mark = (char*) memchr(r.address, '?', (size_t) r.target_length);
    if (mark != nullptr) {
        *mark = '\0';
        r.query = mark + 1;
        r.address_length = (uint64_t) (mark - r.address);
        r.query_length = r.target_length - r.address_length - 1;

        const char* q = r.query;
        size_t n = (size_t) r.query_length;
        r.debug = (n == 3 && memcmp(q, "dbg", 3) == 0) || (n == 5 && memcmp(q, "debug", 5) == 0);
        r.download = (n >= 4 && memcmp(q, "down", 4) == 0 && (n == 4 || q[4] == '&')) ||
                     (n >= 8 && memcmp(q, "download", 8) == 0 && (n == 8 || q[8] == '&'));
    }

    if (r.host != nullptr && g_has_control(r.host, r.host_length)) {
        return invalid(r);
    }

    r.resume_scan = nullptr;
    r.resume_end = nullptr;
    r.b_ready = 1;
    r.b_valid = (r.protocol != HTTP_PROTOCOL_HTTP_1_1 || r.host != nullptr);
    if (r.protocol == HTTP_PROTOCOL_HTTP_1_1 && !r.connection_close) r.keep_alive = 1;
    return r.b_valid != 0;
}

}  // namespace

g_http_request::g_http_request() {
    reset();
}

g_http_request::~g_http_request() {
    reset();
}

void g_http_request::reset() {
    memset((void*) this, 0, sizeof(*this));
    protocol = HTTP_PROTOCOL_NONE;
}

void g_http_request::append_address_slash() {
    char* a = address;
    const size_t n = (size_t) address_length;

    if (query != nullptr) {
        memmove(query + 1, query, (size_t) query_length + 1);
        a[n] = '/';
        a[n + 1] = '?';
        query += 1;
    } else {
        a[n] = '/';
        a[n + 1] = '\0';
    }
    address_length += 1;
    target_length += 1;
}

bool g_http_request::parse(char* data, size_t length, char* buffer_end) {
    char* end = data + length;
    char* earlier_end = resume_end;
    resume_end = nullptr;

    if (content_body != nullptr) {
        return parse_body(*this, end, buffer_end);
    }
    switch (parse_state) {
        case 2: {
            // The earlier bytes hold no line break; the '\r' that may end them
            // is looked at from the break the new bytes bring.
            char* scan = (earlier_end != nullptr) ? earlier_end - 1 : address;
            if (scan < address) {
                scan = address;
            }
            return parse_request_line(*this, scan, end, buffer_end);
        }
        case 1:
            return parse_method(*this, data, end, buffer_end);
        default:
            if (earlier_end != nullptr) {
                // A terminator may have begun in the earlier bytes: its empty
                // line starts at most one byte before them.
                char* block = resume_scan;
                char* from = earlier_end - 1;
                if (from < block) {
                    from = block;
                }
                return parse_block(*this, block, from, end, buffer_end);
            }
            return parse_method(*this, data, end, buffer_end);
    }
}
