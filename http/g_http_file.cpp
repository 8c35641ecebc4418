// Static file delivery: status and header of a file response, then its body:
// on plain connections moved by the kernel from the file to the socket,
// otherwise read block by block straight into the half that will be sent.
#include <cstring>

#include "content/g_content_type.h"
#include "content/g_file_reader.h"
#include "content/g_res.h"
#include "http/g_http_map.h"
#include "http/g_http_open_error.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_validators.h"
#include "platform/g_text.h"
#include "platform/g_time.h"

namespace {

// The header joins the first block only when it is at most this long and
// the half exceeds half_in_front_min; otherwise it leaves in a send of its
// own, and the blocks that follow use whole halves.
constexpr size_t header_in_front_max = 32767;
constexpr uint64_t half_in_front_min = 131072;

// Bodies of at least this many bytes leave by sendfile on plain
// connections.
constexpr uint64_t sendfile_min = 16384;

// The request headers that chose among the file's copies. With variants on,
// another Accept-Encoding could always bring a .br or .gz copy; another
// Accept a .webp copy only of the image types the reader converts.
uint8_t vary_of(const g_file_reader& reader, uint32_t content_type) {
    if (!g_file_path::min_gz) return 0;
    uint8_t vary = G_VARY_ACCEPT_ENCODING;
    if (reader.b_webp || content_type == HTTP_CONTENT_TYPE_IMAGE_GIF ||
        content_type == HTTP_CONTENT_TYPE_IMAGE_PNG ||
        content_type == HTTP_CONTENT_TYPE_IMAGE_JPEG) {
        vary |= G_VARY_ACCEPT;
    }
    return vary;
}

// The charset a text file's own bytes show, from its first 4 KiB: of the
// file itself whichever copy is sent, so that 200, 206 and 304 name the
// same one. Null for other types and for bytes that show none. `scratch`
// (room bytes, at least charset_head + 1) is free until the header is built.
constexpr size_t charset_head = 4096;
const char* charset_of(g_file_reader& reader, const g_file_path& path, char* scratch, size_t room) {
    if (room <= charset_head || !g_media_is_text(path.content_type, path.own_type)) return nullptr;
    // One byte beyond tells whether a sequence cut at the end is the file's
    // end or the read's.
    const size_t n = reader.read_head(scratch, charset_head + 1);
    if (n == (size_t) -1) return nullptr;
    const bool b_more = n > charset_head;
    return TXT_ENCODING_ARR[txt_encoding_of(scratch, b_more ? charset_head : n, b_more)];
}

// The validators of the copy the reader opened, written into the caller's
// etag and modified buffers; a time the date format cannot show leaves the
// date out.
g_validators validators_of(const g_file_reader& reader, uint64_t size, char (&etag)[G_ETAG_ROOM],
                           char (&modified)[G_DATE_HTTP_ROOM]) {
    g_validators v;
    G_ETAG_VARIANT_E variant = reader.b_br     ? G_ETAG_BR
                               : reader.b_gz   ? G_ETAG_GZ
                               : reader.b_webp ? G_ETAG_WEBP
                                               : G_ETAG_PLAIN;
    if (g_etag_of_file(etag, sizeof etag, size, &reader.time_modified, variant) != 0) v.etag = etag;
    size_t n = g_date_gmt(&reader.time_modified).to_string(modified, sizeof modified);
    if (n != 0) {
        str_to_lower(modified, n);
        v.last_modified = modified;
        v.modified = (int64_t) reader.time_modified.tv_sec;
    }
    return v;
}

}  // namespace

HTTP_STATUS g_http_responce::correct_range(uint64_t* range, uint64_t size, bool b_suffix) {
    uint64_t& start = range[0];
    uint64_t& end = range[1];

    if (size == 0) {
        // No byte to select, and size - 1 would wrap.
        start = end = 0;
        return HTTP_STATUS_200;
    }
    if (b_suffix) {
        uint64_t n = end;
        if (n == 0) return HTTP_STATUS_416;
        start = n >= size ? 0 : size - n;
        end = size - 1;
        return HTTP_STATUS_206;
    }
    if (start >= size || end < start) return HTTP_STATUS_416;
    if (end > size - 1) end = size - 1;
    return HTTP_STATUS_206;
}

bool g_http_responce::send_file(g_http_request& request) {
    bool b_range = request.range_unit == HTTP_RANGE_BYTES;
    g_file_reader reader(&e_file, path, g_http_accept_of(request), b_range, false);
    b_br = reader.b_br;
    b_gzip = reader.b_gz;

    if (!reader.b_open) {
        // Browsers ask every site for its icon; a root without one gets
        // the server's own rather than a stream of misses. A root whose
        // icon fails to open gets the error like any other file.
        if (g_http_open_answer(reader.error).status == HTTP_STATUS_404 &&
            strcmp(request.address, "/favicon.ico") == 0) {
            send_resource(request, g_res::quorvalen_ico);
            return true;
        }
        g_http_send_open_error(*this, request, reader.error);
        return false;
    }
    if (reader.b_directory) {
        if (!list_directories) {
            send_responce(HTTP_STATUS_404, request, false);
            return false;
        }
        // The listing classifies names through the extension filter, which
        // a configuration load may replace: it runs behind the same gate as
        // the mapping.
        enter_mapping();
        bool r = send_directory(request, reader);
        leave_mapping();
        return r;
    }
    if (path.content_type == HTTP_CONTENT_TYPE_ACCESS_BLOCKED) {
        send_responce(HTTP_STATUS_404, request, false);
        return false;
    }

    const uint64_t size = reader.remaining;
    size_t header_length = 0;
    if (request.protocol != HTTP_PROTOCOL_NONE) {
        char etag[G_ETAG_ROOM];
        char modified[G_DATE_HTTP_ROOM];
        const g_validators v = validators_of(reader, size, etag, modified);

        HTTP_STATUS status = HTTP_STATUS_200;
        switch (g_evaluate_preconditions(request, v)) {
            case G_PRECONDITION_FAILED:
                b_br = b_gzip = 0;
                send_responce(HTTP_STATUS_412, request, false);
                return false;
            case G_PRECONDITION_NOT_MODIFIED:
                status = HTTP_STATUS_304;
                break;
            case G_PRECONDITION_WHOLE:
                // The client holds bytes of another version: a range of
                // this one would corrupt its copy (RFC 9110, 13.1.5).
                b_range = false;
                break;
            case G_PRECONDITION_PASS:
                break;
        }
        if (b_range && status != HTTP_STATUS_304) {
            status = correct_range(&request.range_start, size, request.range_suffix != 0);
            if (status == HTTP_STATUS_200) b_range = false;
            if (status == HTTP_STATUS_416) {
                b_br = b_gzip = 0;
                return send_range_not_satisfiable(request, size) != 0;
            }
        }

        g_header_fields fields;
        fields.status = status;
        fields.content_type = request.download
                                  ? (uint32_t) HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM
                                  : path.content_type;
        fields.own_type = path.own_type;
        if (!request.download) fields.charset = charset_of(reader, path, fill, (size_t) half_size);
        fields.length = size;
        fields.keep_alive = request.keep_alive != 0;
        // The range pointer is passed for every file: it brings
        // "Accept-Ranges: bytes", and a Content-Range only for 206.
        fields.range = &request.range_start;
        fields.mtime = &reader.time_modified;
        fields.etag = v.etag;
        fields.vary = vary_of(reader, path.content_type);
        // The same lifetime on the 304 as on the 200 it stands for.
        fields.max_age = max_age.load(std::memory_order_relaxed);
        fields.cache = b_private             ? G_CACHE_PRIVATE
                       : fields.max_age != 0 ? G_CACHE_PUBLIC
                                             : G_CACHE_NO_CACHE;
        header_length = build_header(fill, (size_t) half_size, fields);
        // The marks belong to this header only; no later response of the
        // connection may inherit them.
        b_br = b_gzip = 0;
        if (header_length == 0) {
            send_responce(HTTP_STATUS_500, request, false);
            return false;
        }
        if (status == HTTP_STATUS_304 || request.method == HTTP_METHOD_HEAD) {
            return send_packet(fill, header_length, request);
        }
    } else {
        // Without a version there is no header block, so no Range either.
        b_br = b_gzip = 0;
        b_range = false;
        // A request without a version has no header to answer HEAD with.
        if (request.method == HTTP_METHOD_HEAD) return true;
    }

    // On a plain connection the kernel moves the body from the file to the
    // socket. TLS encrypts in user space and needs the bytes; a small body
    // is cheaper read behind the header than moved by a second call.
    const uint64_t first = b_range ? request.range_start : 0;
    const uint64_t length = b_range ? request.range_end - request.range_start + 1 : size;
    if (!b_https && length >= sendfile_min) {
        return send_file_range(fill, header_length, reader.file, first, length, request);
    }

    // Reads start at a multiple of min_read; the bytes before the range's
    // first byte are dropped by moving the send pointer.
    uint64_t skip = 0;
    if (b_range) {
        unsigned long long aligned = request.range_start & ~read_align_mask;
        skip = request.range_start - aligned;
        if (aligned != 0 && reader.seek_file(aligned) != 0) {
            send_responce(HTTP_STATUS_500, request, false);
            return false;
        }
        reader.remaining = request.range_end - aligned + 1;
    }

    bool b_in_front =
        header_length != 0 && header_length <= header_in_front_max && half_size > half_in_front_min;
    if (b_in_front) {
        char* data = fill + header_area;
        size_t n = reader.read_file(data, (size_t) (half_size - header_area));
        if (n == (size_t) -1) {
            send_responce(HTTP_STATUS_500, request, false);
            return false;
        }
        size_t drop = skip < n ? (size_t) skip : n;
        data += drop;
        n -= drop;
        skip -= drop;
        char* block = data - header_length;
        memmove(block, fill, header_length);
        if (!send_packet(block, header_length + n, request)) return false;
    } else if (header_length != 0) {
        if (!send_packet(fill, header_length, request)) return false;
    }

    while (reader.remaining != 0) {
        size_t n = reader.read_file(fill, (size_t) half_size);
        if (n == (size_t) -1) {
            request.keep_alive = 0;
            return false;
        }
        if (n == 0) {
            // The file shrank since it was opened: the announced length
            // cannot be met, so only closing the connection ends the body.
            request.keep_alive = 0;
            return false;
        }
        size_t drop = skip < n ? (size_t) skip : n;
        skip -= drop;
        if (n == drop) continue;
        if (!send_packet(fill + drop, n - drop, request)) return false;
    }
    return true;
}
