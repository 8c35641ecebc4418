// Delivery of an embedded resource: header and bytes from its constant
// record, with no disk access.
//
// A text resource carries gzip and brotli copies made at build time; the
// client's Accept-Encoding picks one, and each copy has its own ETag, so
// that no cache takes one for another. An address whose query is exactly
// "v=<content tag>" names these bytes for good and may be kept a year; any
// other address (an old page's, a hand-typed one) must revalidate.
#include <cstring>

#include "content/g_content_type.h"
#include "content/g_resource.h"
#include "http/g_http_header_fields.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_validators.h"
#include "platform/g_time.h"

namespace {

// The bytes a response carries and the variant that names them.
struct resource_copy {
    const uint8_t* data;
    uint32_t size;
    G_ETAG_VARIANT_E variant;
};

// br when the client takes it, unless it rates gzip higher and there is a
// gzip copy to give it; else gzip when taken; else the plain bytes.
resource_copy choose_copy(const g_http_request& request, const g_resource& r) {
    const bool b_br = request.b_accept_br != 0 && r.data_br != nullptr && r.size_br != 0;
    const bool b_gz = request.b_accept_gzip != 0 && r.data_gz != nullptr && r.size_gz != 0;
    if (b_br && !(request.b_gzip_first != 0 && b_gz)) return {r.data_br, r.size_br, G_ETAG_BR};
    if (b_gz) return {r.data_gz, r.size_gz, G_ETAG_GZ};
    return {r.data, r.size, G_ETAG_PLAIN};
}

bool has_copies(const g_resource& r) {
    return (r.data_br != nullptr && r.size_br != 0) || (r.data_gz != nullptr && r.size_gz != 0);
}

// The query is exactly "v=" and the resource's content tag: a new build
// of other bytes has another tag, hence another address.
bool names_these_bytes(const g_http_request& request, const g_resource& r) {
    const size_t n = strnlen(r.tag, sizeof r.tag);
    return n != 0 && n < sizeof r.tag && request.query != nullptr &&
           request.query_length == 2 + n && memcmp(request.query, "v=", 2) == 0 &&
           memcmp(request.query + 2, r.tag, n) == 0;
}

}  // namespace

int g_http_responce::send_resource(g_http_request& request, const g_resource& resource) {
    // Flags left by an earlier file of this connection must not reach this
    // header; only the copy chosen below sets one.
    b_br = b_gzip = 0;
    const resource_copy copy = choose_copy(request, resource);

    char etag[G_ETAG_ROOM];
    g_validators v;
    if (g_etag_of_resource(etag, sizeof etag, resource, copy.variant) != 0) v.etag = etag;
    v.last_modified = resource.date_lower;
    v.b_exact_date = true;
    g_date_gmt::parse(resource.date, &v.modified);

    // Resources ignore ranges, so If-Range has nothing to decide.
    HTTP_STATUS status = HTTP_STATUS_200;
    switch (g_evaluate_preconditions(request, v)) {
        case G_PRECONDITION_FAILED:
            send_responce(HTTP_STATUS_412, request, false);
            return 0;
        case G_PRECONDITION_NOT_MODIFIED:
            status = HTTP_STATUS_304;
            break;
        default:
            break;
    }
    const char* charset =
        resource.encoding < TXT_ENCODING_LENGTH ? TXT_ENCODING_ARR[resource.encoding] : nullptr;
    g_header_fields fields;
    fields.status = status;
    fields.content_type = resource.content_type;
    fields.length = copy.size;
    fields.keep_alive = request.keep_alive != 0;
    fields.resource = &resource;
    fields.etag = v.etag;
    fields.charset = charset;
    // A 304 and a HEAD say what the 200 would: the same Vary and lifetime.
    if (has_copies(resource)) fields.vary |= G_VARY_ACCEPT_ENCODING;
    fields.cache = names_these_bytes(request, resource) ? G_CACHE_IMMUTABLE : G_CACHE_NO_CACHE;
    b_br = copy.variant == G_ETAG_BR;
    b_gzip = copy.variant == G_ETAG_GZ;
    size_t header_length = build_header(fill, half_size, fields);
    // The marks belong to this header only.
    b_br = b_gzip = 0;
    if (header_length == 0) {
        // Nothing has left yet, so an error page can still take its place.
        send_responce(HTTP_STATUS_500, request, false);
        return 0;
    }
    if (status == HTTP_STATUS_304 || request.method == HTTP_METHOD_HEAD) {
        send_packet(fill, header_length, request);
        return 0;
    }

    // The bytes go right behind the header, so that the first send carries
    // both; what does not fit follows half by half.
    const uint8_t* data = copy.data;
    uint64_t remaining = copy.size;
    size_t used = header_length;
    for (;;) {
        uint64_t room = half_size - used;
        size_t n = (size_t) (remaining < room ? remaining : room);
        memcpy(fill + used, data, n);
        data += n;
        remaining -= n;
        if (!send_packet(fill, used + n, request) || remaining == 0) {
            return 0;
        }
        used = 0;
    }
}
