// Status line and header block of every response.
#include <cerrno>
#include <cstring>

#include "content/g_content_type.h"
#include "content/g_resource.h"
#include "http/g_http_responce.h"
#include "platform/g_text.h"
#include "platform/g_time.h"

// Writes the status line and header fields of a response into the caller's buffer, in one fixed
// order, from a g_header_fields and some members of the response: b_https, b_br, b_gzip and the
// HSTS settings. A header_writer carries the write position and checks the room before each piece,
// so the first one that does not fit ends the build with 0 and ENOBUFS. Callers set or clear b_br
// and b_gzip beforehand, since these decide the Content-Encoding line. On success the length is
// returned and also kept, with the status, in the log members.
const char g_http_responce::http11[] = "HTTP/1.1";
// put_literal takes the length from the array type, so these have to stay arrays; a pointer would
// not compile there.
const char g_http_responce::content_encoding_br[] = "Content-Encoding: br\r\n";
const char g_http_responce::content_encoding_gzip[] = "Content-Encoding: gzip\r\n";

namespace {

// Appends pieces to buffer[0..size); a piece that does not fit stops the
// header before any of its bytes is written.
struct header_writer {
    char* p;
    char* end;
    // Bound to the error member of the response, so a put that fails leaves its reason where
    // callers of build_header look for it.
    uint32_t& error;

    bool put(const char* text, size_t n) {
        // Compares n with the room left instead of p + n with end, so that no pointer past the
        // buffer is ever formed.
        if ((size_t) (end - p) < n) {
            error = ENOBUFS;
            return false;
        }
        memcpy(p, text, n);
        p += n;
        error = 0;
        return true;
    }

    bool put(const char* text) { return put(text, strlen(text)); }

    // Drops the closing NUL by the array size, without strlen. Meant for literals: a buffer filled
    // only in part would be written to its full size less one.
    template <size_t N>
    bool put_literal(const char (&text)[N]) {
        return put(text, N - 1);
    }

    bool put_u64(uint64_t value) {
        // APPEND_CHAR_U64 also wants room for its NUL; a number is always
        // followed by more text, so that byte is needed anyway.
        if (APPEND_CHAR_U64(p, (size_t) (end - p), value) != 0) {
            error = ENOBUFS;
            return false;
        }
        error = 0;
        return true;
    }
};

bool put_cache_control(header_writer& w, const g_header_fields& f) {
    if (!w.put_literal("Cache-Control: ")) return false;
    bool ok = false;
    switch (f.cache) {
        case G_CACHE_PUBLIC:
            ok = w.put_literal("public, max-age=") && w.put_u64(f.max_age);
            break;
        case G_CACHE_PRIVATE:
            // Without a lifetime the reader's own cache has to revalidate at each use; with
            // max_age 60 the line reads "private, max-age=60".
            ok = f.max_age == 0 ? w.put_literal("private, no-cache")
                                : w.put_literal("private, max-age=") && w.put_u64(f.max_age);
            break;
        // The lifetime is G_CACHE_YEAR and f.max_age is not read. build_header picks the same
        // value for Expires, so the two places must change together.
        case G_CACHE_IMMUTABLE:
            ok = w.put_literal("public, max-age=") && w.put_u64(G_CACHE_YEAR) &&
                 w.put_literal(", immutable");
            break;
        case G_CACHE_NO_STORE:
            ok = w.put_literal("no-store");
            break;
        // Any value without a case of its own ends here, so an unknown one makes caches revalidate
        // rather than keep the answer.
        default:
            ok = w.put_literal("no-cache");
            break;
    }
    return ok && w.put("\r\n", 2);
}

}  // namespace

// Short form for plain answers; the fields not set here keep the defaults of g_header_fields.
size_t g_http_responce::build_header(char* buffer, size_t size, HTTP_STATUS status,
                                     uint32_t content_type, uint64_t length, bool keep_alive,
                                     uint8_t cache) {
    g_header_fields fields;
    fields.status = status;
    fields.content_type = content_type;
    fields.length = length;
    fields.keep_alive = keep_alive;
    fields.cache = cache;
    return build_header(buffer, size, fields);
}

// Returns the length without the NUL, or 0 with error set. After a 0 the buffer may already hold
// the first lines of a header, so its content must not be sent.
size_t g_http_responce::build_header(char* buffer, size_t size, const g_header_fields& f) {
    const char* type = g_media_type_text(f.content_type, f.own_type);
    if (f.status >= HTTP_STATUS_LENGTH || type[0] == '\0') {
        error = EINVAL;
        return 0;
    }
    if (buffer == nullptr || size < 8) {
        error = ENOBUFS;
        return 0;
    }
    header_writer w{buffer, buffer + size, error};
    // Starts as the size of the whole content; a 206 lowers it to the size of the part further
    // down.
    uint64_t length = f.length;

    if (!w.put_literal(http11) || !w.put(" ", 1) || !w.put(HTTP_STATUS_ARR[f.status]) ||
        !w.put("\r\n", 2)) {
        return 0;
    }
    if (!w.put_literal("Server: quorvalen\r\n")) return 0;

    if (!w.put_literal("Content-Type: ") || !w.put(type)) {
        return 0;
    }
    if (f.charset != nullptr && f.charset[0] != '\0' &&
        (!w.put_literal("; charset=") || !w.put(f.charset))) {
        return 0;
    }
    if (!w.put("\r\n", 2)) return 0;

    // One reading of the clock for Date and Expires, so that a lifetime
    // reads exactly as it was meant.
    const time_t now_seconds = time(nullptr);
    const timespec now_ts{now_seconds, 0};
    char now[G_DATE_HTTP_ROOM];
    size_t now_length = g_date_gmt(&now_ts).to_string(now, sizeof now);
    // A time the date format cannot show (outside years 1000..9999)
    // leaves its line out rather than sending a malformed date.
    if (now_length != 0 &&
        (!w.put_literal("Date: ") || !w.put(now, now_length) || !w.put("\r\n", 2))) {
        return 0;
    }
    if (!f.b_no_body_dates) {
        // Stays 0 for all but public and immutable answers, and Expires then equals Date, that is,
        // already stale. With public and max_age 3600, a Date of 12:00:00 gives an Expires of
        // 13:00:00. A private lifetime appears in max-age alone, which takes precedence over
        // Expires.
        uint32_t lifetime = 0;
        if (f.cache == G_CACHE_PUBLIC) lifetime = f.max_age;
        if (f.cache == G_CACHE_IMMUTABLE) lifetime = G_CACHE_YEAR;
        char expires[G_DATE_HTTP_ROOM];
        size_t expires_length = now_length;
        const char* expires_text = now;
        if (lifetime != 0) {
            const timespec later{now_seconds + (time_t) lifetime, 0};
            expires_length = g_date_gmt(&later).to_string(expires, sizeof expires);
            expires_text = expires;
        }
        if (expires_length != 0 && (!w.put_literal("Expires: ") ||
                                    !w.put(expires_text, expires_length) || !w.put("\r\n", 2))) {
            return 0;
        }
        char file_date[G_DATE_HTTP_ROOM];
        // The file's time comes first, then the date of the built-in resource, then the current
        // time. A file time that cannot be shown also falls back to the current time.
        const char* modified = now;
        size_t modified_length = now_length;
        if (f.mtime != nullptr) {
            size_t n = g_date_gmt(f.mtime).to_string(file_date, sizeof file_date);
            if (n != 0) {
                modified = file_date;
                modified_length = n;
            }
        } else if (f.resource != nullptr) {
            modified = f.resource->date;
            // Bounded by the array, so a date that fills it without a NUL is not read past its
            // end.
            modified_length = strnlen(f.resource->date, sizeof f.resource->date);
        }
        if (modified_length != 0 && (!w.put_literal("Last-Modified: ") ||
                                     !w.put(modified, modified_length) || !w.put("\r\n", 2))) {
            return 0;
        }
    }
    if (f.location != nullptr) {
        if (!w.put_literal("Location: ") || !w.put(f.location) || !w.put("\r\n", 2)) return 0;
    }
    if (!put_cache_control(w, f)) return 0;
    if (f.etag != nullptr && (!w.put_literal("ETag: ") || !w.put(f.etag) || !w.put("\r\n", 2))) {
        return 0;
    }

    if (b_https) {
        // Loaded once, so that the age in the low 32 bits and the two flags belong to the same
        // setting. With upgrade_hsts off the line still goes out as max-age=0, which makes
        // browsers forget a policy they stored earlier.
        const uint64_t policy = upgrade_hsts ? hsts.load(std::memory_order_relaxed) : 0;
        bool ok = w.put_literal("Strict-Transport-Security: max-age=") &&
                  w.put_u64(policy & 0xFFFFFFFFull) &&
                  (!(policy & hsts_subdomains) || w.put_literal("; includeSubDomains")) &&
                  (!(policy & hsts_preload) || w.put_literal("; preload")) && w.put("\r\n", 2);
        if (!ok) return 0;
    }
    if (f.allow != nullptr && (!w.put_literal("Allow: ") || !w.put(f.allow) || !w.put("\r\n", 2))) {
        return 0;
    }
    // Copied as it is, so each line in it must bring its own line end; an empty string adds
    // nothing.
    if (f.lines != nullptr && !w.put(f.lines)) return 0;

    if (!(f.keep_alive ? w.put_literal("Connection: keep-alive\r\n")
                       : w.put_literal("Connection: close\r\n"))) {
        return 0;
    }

    // At most one coding is named; br wins if both marks are set.
    if (b_br) {
        if (!w.put_literal(content_encoding_br)) return 0;
    } else if (b_gzip) {
        if (!w.put_literal(content_encoding_gzip)) return 0;
    }
    if ((f.vary & (G_VARY_ACCEPT_ENCODING | G_VARY_ACCEPT)) != 0) {
        static const char* const vary_lines[] = {nullptr, "Vary: Accept-Encoding\r\n",
                                                 "Vary: Accept\r\n",
                                                 "Vary: Accept-Encoding, Accept\r\n"};
        // The two bits form the index: 1 for Accept-Encoding, 2 for Accept, 3 for both. The test
        // above keeps out 0, whose entry is null.
        if (!w.put(vary_lines[f.vary & (G_VARY_ACCEPT_ENCODING | G_VARY_ACCEPT)])) return 0;
    }

    if (f.range != nullptr) {
        if (!w.put_literal("Accept-Ranges: bytes\r\n")) return 0;
        if (f.status == HTTP_STATUS_206) {
            // Both ends are inclusive. Bytes 0 to 99 of 1000 give "bytes 0-99/1000" and then a
            // length of 100, so the whole size must be written before length changes.
            if (!w.put_literal("Content-Range: bytes ") || !w.put_u64(f.range[0]) ||
                !w.put("-", 1) || !w.put_u64(f.range[1]) || !w.put("/", 1) || !w.put_u64(length) ||
                !w.put("\r\n", 2)) {
                return 0;
            }
            length = f.range[1] - f.range[0] + 1;
        }
    }
    if (f.unsatisfied_size != nullptr && (!w.put_literal("Content-Range: bytes */") ||
                                          !w.put_u64(*f.unsatisfied_size) || !w.put("\r\n", 2))) {
        return 0;
    }

    // length_chunked is a marker and not a size: the body then ends with its last chunk, and
    // Content-Length has to stay out.
    if (length == length_chunked) {
        if (!w.put_literal("Transfer-Encoding: chunked\r\n")) return 0;
    } else if (!w.put_literal("Content-Length: ") || !w.put_u64(length) || !w.put("\r\n", 2)) {
        return 0;
    }

    if (!w.put("\r\n", 2)) return 0;
    // The NUL is a convenience outside the returned length; a header that fills the buffer exactly
    // goes without it.
    if (w.p < w.end) *w.p = '\0';
    // Reached only by a complete header, so a failed build leaves the values of the one before.
    log_status = f.status;
    log_header_length = (size_t) (w.p - buffer);
    return (size_t) (w.p - buffer);
}
