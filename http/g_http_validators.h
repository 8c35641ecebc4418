// Validators of a representation (RFC 9110, 8.8) and the preconditions of
// a GET or HEAD that compare them (RFC 9110, 13).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

class g_http_request;
struct g_resource;

// Room for a quoted entity tag and its NUL.
constexpr size_t G_ETAG_ROOM = 64;

// Which copy of a file is sent: each has a tag of its own, so that a cache
// never takes a compressed copy for the plain one.
enum G_ETAG_VARIANT_E : uint8_t { G_ETAG_PLAIN = 0, G_ETAG_BR = 1, G_ETAG_GZ = 2, G_ETAG_WEBP = 3 };

// What a request's preconditions decide.
enum G_PRECONDITION_E : uint32_t {
    G_PRECONDITION_PASS = 0,          // serve; a requested range applies
    G_PRECONDITION_WHOLE = 1,         // If-Range did not match: the whole body, 200
    G_PRECONDITION_NOT_MODIFIED = 2,  // 304
    G_PRECONDITION_FAILED = 3         // 412
};

// The validators of the representation about to be sent.
struct g_validators {
    const char* etag = nullptr;           // strong tag, quoted, lower case; null: none
    const char* last_modified = nullptr;  // the Last-Modified text in lower case; null: none
    int64_t modified = 0;                 // the same in seconds since the epoch
    // If-Modified-Since must equal last_modified to its end; otherwise
    // a value may go on after the date (old clients add "; length=N").
    bool b_exact_date = false;
};

// Writes the strong tag of a file (its size, modification time to the
// nanosecond and the copy sent, in lower-case hexadecimal) with its quotes
// and a NUL into out[0..room). Returns its length, 0 when room is short.
size_t g_etag_of_file(char* out, size_t room, uint64_t size, const timespec* mtime,
                      G_ETAG_VARIANT_E variant);

// The same for an embedded resource, from its size, its content tag and
// the copy sent (G_ETAG_PLAIN, G_ETAG_BR or G_ETAG_GZ): the tag follows the
// bytes, not the file time, so that a rebuild of the same bytes keeps it.
// Returns 0 too for a record without a content tag or another variant.
size_t g_etag_of_resource(char* out, size_t room, const g_resource& resource,
                          G_ETAG_VARIANT_E variant);

// Evaluates If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since
// and If-Range of a GET or HEAD in the order of RFC 9110, 13.2.2: a failed
// If-Match (or, without it, If-Unmodified-Since) gives FAILED; a match of
// If-None-Match (or, without it, an If-Modified-Since equal to
// last_modified) gives NOT_MODIFIED; with a Range, an If-Range that does not
// match gives WHOLE. Tags compare strongly in If-Match and If-Range, weakly
// in If-None-Match (RFC 9110, 8.8.3.2); a date that cannot be read makes
// its header count as absent. Header values are the parser's, lower-cased.
G_PRECONDITION_E g_evaluate_preconditions(const g_http_request& request, const g_validators& v);
