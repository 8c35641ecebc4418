// Chunked transfer coding (RFC 9112, 7.1) for a body produced half by half.
// The chunk data lies at fill + header_area; its size line, and before the
// first chunk the header, are put directly in front of it, so that each
// chunk leaves in a single send without copying the data.
#include <cerrno>
#include <cstring>

#include "content/g_content_type.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_text.h"

namespace {

// Hex digits of a chunk size: uint32toxn writes at most eight and a NUL.
constexpr size_t chunk_digits_max = 8;

}  // namespace

bool g_http_responce::switch_to_chunked_encoding(g_http_request& request, char*& p, char*& p_end,
                                                 HTTP_STATUS status, bool& b_header_sent,
                                                 bool& b_abort, const char* charset) {
    b_abort = true;
    if (fill == nullptr || half_size < header_area + 2 || p < fill + header_area ||
        p > fill + half_size - 2 || (uint64_t) (p - (fill + header_area)) > UINT32_MAX) {
        error = ENOBUFS;
        return false;
    }
    char* data = fill + header_area;
    size_t data_length = (size_t) (p - data);
    p[0] = '\r';
    p[1] = '\n';

    size_t header_length = 0;
    if (!b_header_sent) {
        b_header_sent = true;
        // The room leaves space for the size line in front of the data, so
        // that header and digits never reach into it.
        g_header_fields fields;
        fields.status = status;
        fields.content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
        fields.length = length_chunked;
        fields.keep_alive = request.keep_alive != 0;
        fields.charset = charset;
        // Pages made on the fly: revalidated at each use, a locked folder's
        // kept by its reader's cache alone.
        fields.cache = b_private ? G_CACHE_PRIVATE : G_CACHE_NO_CACHE;
        // The page is coded for the clients that take it (b_gzip).
        fields.vary = G_VARY_ACCEPT_ENCODING;
        b_br = 0;
        header_length = build_header(fill, header_area - 2 - chunk_digits_max, fields);
        b_gzip = 0;
        if (header_length == 0) {
            // Nothing can be sent for this request; the client must not
            // wait on the connection for it.
            request.keep_alive = 0;
            return false;
        }
        if (request.method == HTTP_METHOD_HEAD) return send_packet(fill, header_length, request);
    }

    if (data_length == 0) {
        // A chunk of size 0 is the end of the body: an empty half sends
        // nothing, or only the header that was due.
        if (header_length != 0 && !send_packet(fill, header_length, request)) return false;
    } else {
        char digits[chunk_digits_max + 1];
        size_t digits_length = (size_t) (uint32toxn(digits, (uint32_t) data_length) - digits);
        char* block = data - 2 - digits_length - header_length;
        memmove(block, fill, header_length);
        memcpy(block + header_length, digits, digits_length);
        data[-2] = '\r';
        data[-1] = '\n';
        if (!send_packet(block, (size_t) (p + 2 - block), request)) return false;
    }

    p = fill + header_area;
    p_end = fill + half_size;
    b_abort = false;
    return true;
}
