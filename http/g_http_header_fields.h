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

// What a cache may do with the answer (RFC 9111, 5.2.2): the Cache-Control
// line, and the Expires line beside it for caches that only read that one.
enum G_CACHE_E : uint8_t {
    G_CACHE_NO_CACHE = 0,  // "no-cache": kept, but revalidated before each use; Expires = Date
    G_CACHE_PUBLIC = 1,    // "public, max-age=N" with N = max_age; Expires = Date + N
    // A locked folder's: "private, max-age=N", or "private, no-cache" for
    // N = 0; Expires = Date, so that a cache that reads only Expires keeps
    // nothing fresh.
    G_CACHE_PRIVATE = 2,
    // Addresses whose bytes never change (they name the bytes' tag):
    // "public, max-age=31536000, immutable"; Expires a year on.
    G_CACHE_IMMUTABLE = 3,
    G_CACHE_NO_STORE = 4  // "no-store": errors, redirects, the about page, the echo
};

// The lifetime of G_CACHE_IMMUTABLE: a year, the most RFC 9111 asks a
// cache to honour in Expires terms.
constexpr uint32_t G_CACHE_YEAR = 31536000;

struct g_header_fields {
    HTTP_STATUS status = HTTP_STATUS_200;
    uint32_t content_type = 0;       // HTTP_CONTENT_TYPE, or HTTP_CONTENT_TYPE_OWN with own_type
    const char* own_type = nullptr;  // the media type of an HTTP_CONTENT_TYPE_OWN
    // Body bytes, or g_http_responce::length_chunked. With a 206 range it is
    // the whole body's size; Content-Length is then the range's length.
    uint64_t length = 0;
    bool keep_alive = false;
    // No Expires or Last-Modified: the body is not a dated copy of
    // anything (errors, redirects). Date is written on every answer.
    bool b_no_body_dates = false;
    uint8_t cache = G_CACHE_NO_CACHE;  // G_CACHE_E
    uint32_t max_age = 0;              // seconds of G_CACHE_PUBLIC and G_CACHE_PRIVATE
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
