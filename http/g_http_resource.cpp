// Delivery of an embedded resource: header and bytes from its constant
// record, with no disk access.
#include <cstring>

#include "content/g_content_type.h"
#include "content/g_resource.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_validators.h"
#include "platform/g_time.h"

int g_http_responce::send_resource(g_http_request& request, const g_resource& resource) {
    // A resource is never a compressed variant; flags left by an earlier
    // file of this connection must not reach its header.
    b_br = b_gzip = 0;

    char etag[G_ETAG_ROOM];
    g_validators v;
    if (g_etag_of_resource(etag, sizeof etag, resource) != 0) v.etag = etag;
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
    fields.length = resource.size;
    fields.keep_alive = request.keep_alive != 0;
    fields.resource = &resource;
    fields.etag = v.etag;
    fields.charset = charset;
    size_t header_length = build_header(fill, half_size, fields);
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
    const uint8_t* data = resource.data;
    uint64_t remaining = resource.size;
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
