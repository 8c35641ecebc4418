// The named inputs of one response header: g_http_responce::build_header
// writes the lines these fields ask for, in a fixed order.
#pragma once

#include <cstdint>
#include <ctime>

#include "http/g_http_status.h"

struct g_resource;

// Request headers a response varies on (RFC 9110, 12.5.5): the bits of
// g_header_fields::vary.
enum G_VARY_E : uint8_t {
    G_VARY_ACCEPT_ENCODING = 1,  // a .br or .gz variant could stand in
    G_VARY_ACCEPT = 2            // a .webp variant could stand in
};

struct g_header_fields {
    HTTP_STATUS status = HTTP_STATUS_200;
    uint32_t content_type = 0;       // HTTP_CONTENT_TYPE, or HTTP_CONTENT_TYPE_OWN with own_type
    const char* own_type = nullptr;  // the media type of an HTTP_CONTENT_TYPE_OWN
    // Body bytes, or g_http_responce::length_chunked. With a 206 range it is
    // the whole body's size; Content-Length is then the range's length.
    uint64_t length = 0;
    bool keep_alive = false;
    // No Date, Expires, Last-Modified (errors, redirects); only then is
    // `location` written.
    bool b_no_dates = false;
    // Null, or {first byte, last byte} of a corrected range: adds
    // "Accept-Ranges: bytes", and for 206 the Content-Range.
    const uint64_t* range = nullptr;
    // 416: "Content-Range: bytes */N" with N the size of the whole body
    // (RFC 9110, 14.4); Content-Length stays `length`, the short page's.
    const uint64_t* unsatisfied_size = nullptr;
    // Source of Last-Modified: the file time first, then the resource's
    // date text, else now.
    const timespec* mtime = nullptr;
    const g_resource* resource = nullptr;
    const char* charset = nullptr;   // the "; charset=" text; null or empty writes none
    const char* location = nullptr;  // Location of a redirect
    const char* etag = nullptr;      // quoted entity tag for the ETag line
    uint8_t vary = 0;                // G_VARY_E bits
    const char* allow = nullptr;     // methods for the Allow line of a 405
    // Whole header lines, each ended by CR LF, written after Allow: the
    // challenge of a 401, the Retry-After of a 503.
    const char* lines = nullptr;
};
