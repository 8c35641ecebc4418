#include "http/g_http_validators.h"

#include <cstring>

#include "content/g_resource.h"
#include "http/g_http_request.h"
#include "platform/g_time.h"

namespace {

// Tag endings of the copies, by G_ETAG_VARIANT_E.
const char* const k_variant_suffix[] = {"", "-br", "-gz", "-webp"};

// Appends value in lower-case hexadecimal without leading zeros.
char* put_hex(char* p, uint64_t value) {
    char digits[16];
    size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n != 0) {
        *p++ = digits[--n];
    }
    return p;
}

bool is_ows(char c) {
    return c == ' ' || c == '\t';
}

// True when the comma-separated list of entity tags holds one equal to
// `tag` (quoted). Strong: a weak tag in the list never matches. A list
// element that is not an entity tag ends the walk without a match.
bool tag_list_match(const char* list, const char* tag, bool b_strong) {
    const size_t tag_length = strlen(tag);
    const char* p = list;
    for (;;) {
        while (is_ows(*p) || *p == ',') {
            p++;
        }
        if (*p == '\0') return false;
        bool b_weak = false;
        if (p[0] == 'w' && p[1] == '/') {
            b_weak = true;
            p += 2;
        }
        if (*p != '"') return false;
        const char* close = strchr(p + 1, '"');
        if (close == nullptr) return false;
        size_t n = (size_t) (close - p) + 1;
        if (!(b_strong && b_weak) && n == tag_length && memcmp(p, tag, n) == 0) return true;
        p = close + 1;
        while (is_ows(*p)) {
            p++;
        }
        if (*p != ',' && *p != '\0') return false;
    }
}

bool is_star(const char* value) {
    const char* p = value;
    while (is_ows(*p)) {
        p++;
    }
    if (*p++ != '*') return false;
    while (is_ows(*p)) {
        p++;
    }
    return *p == '\0';
}

// If-Modified-Since and the date form of If-Range compare the text the
// client was sent, not the instant: only what this server wrote matches.
bool same_date(const g_validators& v, const char* value, bool b_exact) {
    if (v.last_modified == nullptr) return false;
    size_t n = strlen(v.last_modified);
    return n != 0 && strncmp(v.last_modified, value, n) == 0 && (!b_exact || value[n] == '\0');
}

}  // namespace

size_t g_etag_of_file(char* out, size_t room, uint64_t size, const timespec* mtime,
                      G_ETAG_VARIANT_E variant) {
    // Quotes, three numbers of up to 16 digits, two separators, a suffix, NUL.
    if (out == nullptr || room < 2 + 3 * 16 + 2 + 5 + 1 || variant > G_ETAG_WEBP) return 0;
    char* p = out;
    *p++ = '"';
    p = put_hex(p, size);
    *p++ = '-';
    p = put_hex(p, (uint64_t) mtime->tv_sec);
    *p++ = '.';
    p = put_hex(p, (uint64_t) mtime->tv_nsec);
    size_t n = strlen(k_variant_suffix[variant]);
    memcpy(p, k_variant_suffix[variant], n);
    p += n;
    *p++ = '"';
    *p = '\0';
    return (size_t) (p - out);
}

size_t g_etag_of_resource(char* out, size_t room, const g_resource& resource,
                          G_ETAG_VARIANT_E variant) {
    const size_t tag_length = strnlen(resource.tag, sizeof resource.tag);
    // Quotes, 'r', a 32-bit size in hex, '-', the content tag, a suffix, NUL.
    if (out == nullptr || variant > G_ETAG_GZ || tag_length == 0 ||
        tag_length == sizeof resource.tag || room < 2 + 1 + 8 + 1 + tag_length + 3 + 1)
        return 0;
    char* p = out;
    *p++ = '"';
    *p++ = 'r';
    p = put_hex(p, resource.size);
    *p++ = '-';
    memcpy(p, resource.tag, tag_length);
    p += tag_length;
    size_t n = strlen(k_variant_suffix[variant]);
    memcpy(p, k_variant_suffix[variant], n);
    p += n;
    *p++ = '"';
    *p = '\0';
    return (size_t) (p - out);
}

G_PRECONDITION_E g_evaluate_preconditions(const g_http_request& r, const g_validators& v) {
    // 1. If-Match; 2. If-Unmodified-Since only without it.
    if (r.if_match != nullptr) {
        if (!is_star(r.if_match) &&
            (v.etag == nullptr || !tag_list_match(r.if_match, v.etag, true)))
            return G_PRECONDITION_FAILED;
    } else if (r.if_unmodified_since != nullptr) {
        int64_t since = 0;
        if (v.last_modified != nullptr && g_date_gmt::parse(r.if_unmodified_since, &since) &&
            v.modified > since)
            return G_PRECONDITION_FAILED;
    }
    // 3. If-None-Match; 4. If-Modified-Since only without it.
    if (r.if_none_match != nullptr) {
        if (is_star(r.if_none_match) ||
            (v.etag != nullptr && tag_list_match(r.if_none_match, v.etag, false)))
            return G_PRECONDITION_NOT_MODIFIED;
    } else if (r.if_modified_since != nullptr &&
               same_date(v, r.if_modified_since, v.b_exact_date)) {
        return G_PRECONDITION_NOT_MODIFIED;
    }
    // 5. If-Range, which only ever qualifies a Range.
    if (r.range_unit == HTTP_RANGE_BYTES && r.if_range != nullptr) {
        const char* value = r.if_range;
        bool b_tag = value[0] == '"' || (value[0] == 'w' && value[1] == '/');
        bool b_match =
            b_tag ? v.etag != nullptr && strcmp(value, v.etag) == 0 : same_date(v, value, true);
        if (!b_match) return G_PRECONDITION_WHOLE;
    }
    return G_PRECONDITION_PASS;
}
