// The response side of one connection slot: the path mapper, the two-half
// send buffer and the hand-off to the slot's sender (engine/g_sender.h).
//
// The read thread (producer) builds a response into the half at `fill` and
// hands it over with send_packet, or a header and a file range with
// send_file_range; the sender sends it, a large block on the write thread
// while the producer fills the other half. The producer never writes into
// a half it handed over before its next hand-off or wait has returned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "content/g_file_path.h"
#include "engine/g_sender.h"
#include "http/g_gzip_stream.h"
#include "http/g_http_header_fields.h"
#include "http/g_http_status.h"
#include "platform/g_event.h"

class g_file_reader;
class g_http_request;
class g_tls_t;
struct g_resource;

class g_http_responce {
public:
    uint8_t b_br, b_gzip;         // content-encoding of the response being built
    uint32_t error;               // 0, or ENOBUFS after a build step that did not fit
    std::atomic<bool> b_mapping;  // inside a section that reads the path tables
    g_file_path path;
    uint8_t b_second_half;  // the half being filled is the second one
    uint8_t b_https;        // the request arrived over TLS
    // The request's path lies in a locked folder: what it gets is for its
    // user only (Cache-Control: private). Set by the folder door per request.
    uint8_t b_private;
    char* send_buffer;
    char* fill;  // start of the half being filled
    uint64_t half_size;
    g_sender sender;          // carries the hand-offs out
    g_event e_file;           // this slot's place in the large-file queue
    g_gzip_stream page_gzip;  // codes listings for clients that take gzip
    // For the access log (engine/g_access_slot.h): the status and length of
    // the header built last, and the bytes handed off on this connection
    // in all and before its last block (which may have failed to send).
    HTTP_STATUS log_status;
    uint64_t log_header_length;
    uint64_t handed;
    uint64_t handed_prior;

    // Process-wide settings and the configuration gate.
    // Written by a reload while connections read them.
    static std::atomic<bool> list_directories;
    static std::atomic<bool> upgrade_hsts;
    // Seconds of "Cache-Control: public, max-age=N" on files; 0: no-cache.
    static std::atomic<uint32_t> max_age;
    // The Strict-Transport-Security policy sent while upgrade_hsts is on:
    // max-age in the low 32 bits, then the hsts_* flags; one word, so that
    // a reload changes it whole under a header being built.
    static std::atomic<uint64_t> hsts;
    static constexpr uint64_t hsts_subdomains = 1ull << 32;  // includeSubDomains
    static constexpr uint64_t hsts_preload = 1ull << 33;     // preload
    // max-age=63072000; includeSubDomains; preload
    static constexpr uint64_t hsts_default = 63072000ull | hsts_subdomains | hsts_preload;
    static std::atomic<bool> b_config_update;  // a configuration load is running
    static g_event e_config;                   // manual reset; set when no load runs

    // The configuration gate around a section that reads the path tables:
    // a reload never changes them under a running section. enter waits
    // while a load runs; b_mapping and b_config_update are sequentially
    // consistent, so this slot and the loader cannot both pass.
    void enter_mapping();
    void leave_mapping() { b_mapping = false; }

    // File reads start at multiples of min_read (range start & ~read_align_mask).
    static constexpr uint64_t min_read = 65536;
    static constexpr uint64_t read_align_mask = 0xFFFF;
    // Front of a half kept free when the body is produced before its header:
    // the body starts at fill + header_area, the header goes right before it.
    static constexpr size_t header_area = 65536;
    // build_header's length for a body sent with chunked transfer coding.
    static constexpr uint64_t length_chunked = UINT64_MAX;

    // Wire texts.
    static const char http11[];                 // "HTTP/1.1", whatever the request's version
    static const char content_encoding_br[];    // "Content-Encoding: br\r\n"
    static const char content_encoding_gzip[];  // "Content-Encoding: gzip\r\n"
    // The page shared by error pages and the about page: about_html_a ends
    // inside the message cell, about_html_b closes the document. about_txt is
    // the plain-text counterpart, written before the message. Lengths are the
    // exact byte counts, without a terminator.
    static const char about_html_a[];
    static const size_t about_html_length_a;
    static const char about_html_b[];
    static const size_t about_html_length_b;
    static const char about_txt[];
    static const size_t about_txt_length;

    g_http_responce();
    ~g_http_responce();
    g_http_responce(const g_http_responce&) = delete;
    g_http_responce& operator=(const g_http_responce&) = delete;

    // Lends the slot's send buffer; each half is size / 2 bytes.
    void assign_send_buffer(char* buffer, size_t size);
    // Clears the per-connection marks and the sender's outcome.
    void reset();
    // Hands data[0..length) to the sender and switches halves. False when
    // an earlier hand-off failed to send; the request's keep_alive is then
    // cleared so that the connection closes. A failure of this block itself
    // is reported by the next hand-off, wherever it was sent.
    bool send_packet(const char* data, size_t length, g_http_request& request);
    // As send_packet, for head[0..head_length) (in the half at fill, or
    // empty) followed by `length` bytes of `file` from `offset`, which the
    // kernel moves to the socket (plain connections only). Takes `file`
    // over. A file that shrinks meanwhile ends the connection short.
    bool send_file_range(const char* head, size_t head_length, g_file& file, uint64_t offset,
                         uint64_t length, g_http_request& request);

    // Writes the status line and header block that `fields` describe into
    // buffer[0..size), ending in the empty line (plus a NUL when a byte is
    // left). Returns the bytes up to the end of the empty line; 0 with
    // error = ENOBUFS when a piece does not fit (nothing is written past
    // size), 0 with error = EINVAL for a status or content type outside its
    // table. Every header carries Date and Cache-Control. Reads b_https,
    // b_br, b_gzip and upgrade_hsts; b_br and b_gzip must be clear unless
    // the body is coded that way (a file's variant, a built-in's copy, a
    // listing coded on the fly).
    size_t build_header(char* buffer, size_t size, const g_header_fields& fields);
    // The common short form: no range, validators, charset or location;
    // Last-Modified is now; `cache` is a G_CACHE_E.
    size_t build_header(char* buffer, size_t size, HTTP_STATUS status, uint32_t content_type,
                        uint64_t length, bool keep_alive, uint8_t cache);

    // Writes a complete error page (a header with Date as its only date and
    // "Cache-Control: no-store", then the page with `message`, by default
    // the status text; plain text when b_text; a 405 carries "Allow: GET,
    // HEAD, POST"; `lines`, whole header lines ended by CR LF, are added to
    // the header) into buffer[0..size). b_head: the header alone, announcing the full body.
    // Returns the bytes written, 0 when it does not fit (error = ENOBUFS).
    // Error pages never carry a Content-Encoding: b_br and b_gzip are cleared.
    size_t build_error(char* buffer, size_t size, HTTP_STATUS status, bool keep_alive, bool b_head,
                       bool b_text, const char* message = nullptr, const char* lines = nullptr);

    // Hands off the answer to a request for a locked folder that it may not
    // read yet: 401 with the Basic challenge of `realm` (realm_length
    // bytes, as a quoted string with control bytes left out), 403 saying
    // that the folder's password travels over https:// only, or 503 with
    // "Retry-After: 1" while every verifier is busy. The connection stays
    // open, unless a request body would be left unread. Returns the bytes
    // handed off; 0 when nothing was sent.
    size_t send_locked(g_http_request& request, HTTP_STATUS status, const char* realm,
                       size_t realm_length);

    // Hands off "416 Requested Range Not Satisfiable" for a body of `size` bytes:
    // "Content-Range: bytes */size" (RFC 9110, 15.5.17) and the short error
    // page (for HEAD the header alone). The request was read whole, so
    // keep_alive is kept. Returns the bytes handed off; 0 when nothing was sent.
    size_t send_range_not_satisfiable(g_http_request& request, uint64_t size);

    // Builds the error page of `status` at fill and hands it off. Statuses
    // below 400 and 404 keep the request's keep_alive, all others clear it.
    // Returns the bytes handed off; 0 when nothing was sent.
    size_t send_responce(HTTP_STATUS status, g_http_request& request, bool b_text);

    // Hands off "302 Found" to `location` (copied as it is into the Location
    // line, HTML-escaped in the page's link) with a small HTML page, whose
    // length a HEAD answer announces without sending it; keep_alive is
    // kept. A page that does not fit goes without a
    // body (Content-Length 0); a location too long for the header area gets
    // a 500 page instead. Clears b_br, b_gzip. Returns 0.
    int send_302_found(g_http_request& request, const char* location);

    // Chunked body production in the half at fill: data is written from
    // fill + header_area up to p, which must leave 2 bytes before the end
    // of the half. Sends those bytes as one chunk, preceded by the header
    // the first time (b_header_sent false), and continues in the other half:
    // true with p = fill + header_area, p_end = fill + half_size and b_abort
    // clear. False, or b_abort left set, when the producer must stop: a HEAD
    // request (header sent alone; the hand-off result is returned), a failed
    // hand-off, or a position outside the half (error = ENOBUFS). An empty
    // half is never sent as a chunk: size 0 would end the body. The header
    // (length_chunked, dates of now) clears b_br and b_gzip.
    bool switch_to_chunked_encoding(g_http_request& request, char*& p, char*& p_end,
                                    HTTP_STATUS status, bool& b_header_sent, bool& b_abort,
                                    const char* charset);

    // Answers GET or HEAD with the file the mapped `path` names (or a variant
    // of it): 200 or 206 with the body behind the header (on a plain
    // connection a body of 16 KiB or more as one file range the kernel
    // moves, otherwise read half by half), 304 or HEAD with the header
    // alone, 412 for a failed precondition, 416 with a short page, the bare
    // bytes for a request without a version; a missing file, a directory
    // while list_directories is off or a blocked type get "404 Not Found",
    // a file that cannot be opened for another reason 503 or 500
    // (g_http_send_open_error) (with listings on, a directory is answered
    // by send_directory behind the configuration gate). Files carry their
    // entity tag, and Vary while variants are on. True when the whole
    // response was handed over; false after an error page or a failed or
    // cut-short send (keep_alive then cleared, except for 404 and 416).
    // Rewrites range_start and range_end to the range actually sent. Leaves
    // b_br and b_gzip clear.
    bool send_file(g_http_request& request);

    // Answers GET or HEAD on the directory the mapped `path` names with its
    // listing page: sub-directories (".." included), then files, in
    // alphasort order; names beginning "._" or ".DS_", "." and files the
    // extension filter blocks are left out. A page that fits a half leaves
    // in one piece (200, or 206 for a range, with Content-Length; 416 as
    // send_range_not_satisfiable); a
    // larger one in chunks of one half each (HEAD: the chunked header
    // alone). A path without its trailing '/' is answered "302 Found" to the
    // address with '/' appended (query kept), the address being extended in
    // place; a directory that cannot be enumerated gets "403 Forbidden".
    // Must run inside the configuration gate (b_mapping raised), as it reads
    // the extension filter. `reader` holds the directory open and is not
    // read. A client that takes gzip (and asks for no range) gets the page
    // coded on the fly, in one piece when the coded bytes fit a half, else
    // in chunks; every listing carries Vary: Accept-Encoding. True when
    // the page went out; false after a redirect, an error page or a failed
    // send. Clears b_br and b_gzip.
    bool send_directory(g_http_request& request, g_file_reader& reader);

    // Answers GET or HEAD from an embedded resource: its brotli or gzip
    // copy when the request's Accept-Encoding takes one (br unless gzip is
    // rated higher), else its bytes as stored, byte-order mark included;
    // each copy with an entity tag of its own, and Vary: Accept-Encoding on
    // a resource that has copies. "304 Not Modified" with the header alone
    // when the copy's tag or the date matches the request's validators; else
    // 200 with its content type, the charset of its encoding and the copy's
    // Content-Length. A query of exactly "v=" and the resource's content
    // tag gets "Cache-Control: public, max-age=31536000, immutable"; any
    // other, no-cache. Header and body leave as one block when they fit a
    // half; a larger body follows in further blocks. Ranges are ignored. A
    // header that does not fit a half gets a 500 page instead. Leaves b_br
    // and b_gzip clear. Returns 0; a failed hand-off clears keep_alive.
    int send_resource(g_http_request& request, const g_resource& resource);

    // Corrects range = {first byte, last byte} of a request (a last byte
    // beyond the end means the end) against a body of `size` bytes, storing
    // the result back. b_suffix: range[1] holds N of "bytes=-N", the last N
    // bytes (RFC 9110, 14.1.2). Returns HTTP_STATUS_206, or HTTP_STATUS_416
    // when no byte is selected (a first byte at or beyond the end, N of 0;
    // the range is then left as it was), and HTTP_STATUS_200 for an empty
    // body, which has no byte to select: the range is ignored (RFC 9110,
    // 14.2) and left as {0, 0}.
    static HTTP_STATUS correct_range(uint64_t* range, uint64_t size, bool b_suffix);

    // Requests for this prefix are the server's own: its about page and the
    // resources it carries inside itself. The comparison covers exactly these
    // bytes, so /quorvalenX belongs to it too.
    static constexpr char reserved_prefix[] = "/quorvalen";
    static constexpr size_t reserved_prefix_length = sizeof(reserved_prefix) - 1;

    // The server's own answers: GET and HEAD under the reserved prefix, and
    // POST to any address. An address with '/' right after the prefix and a
    // name after it that is a resource's short path (exact bytes) gets that
    // resource (send_resource). Otherwise GET and HEAD get the about page
    // (text/html, 200, dates of now), and POST gets its body echoed as
    // text/plain with its Content-Length: the bytes in the receive buffer
    // first, then the rest of a body that outgrew it, received from `tls`
    // block by block.
    // POST without a body: "411 Length Required". A first block that does
    // not fit a half: "500 Internal Server Error". A body cut short by the
    // client ends the echo and clears keep_alive; so does any answer that
    // leaves body bytes unread on the connection. Returns 0.
    int send_about_quorvalen(g_tls_t& tls, g_http_request& request);

private:
    // After a hand-off of `length` bytes: counts them for the access log
    // and moves production to the other half.
    void switch_halves(uint64_t length);
};
