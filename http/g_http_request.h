// One HTTP request, parsed in place in a connection's receive buffer.
//
// The parser never copies: it writes NUL bytes over separators and line
// ends and keeps pointers into the buffer, which stay valid until the
// connection reads its next request. It is incremental: when the request is
// not complete it records where to resume (resume_end); the caller appends
// the next bytes there, writes a NUL after them and calls parse again with
// the same data pointer and the new total length.
//
// Header names and values are matched and kept in lower case, but for the
// Referer and User-Agent values, kept as sent for the access log. A header
// that occurs twice keeps its later value, except Host, which is refused
// then; unknown header names are skipped. The Authorization value is kept
// as sent too. A NUL in a header line is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "http/g_http_tables.h"

class g_http_request {
public:
    int32_t parse_state;  // 0 request line done / nothing parsed, 1 method, 2 request line
    uint8_t b_ready;      // parsing has finished (valid or not); 0: more bytes needed
    uint8_t b_valid;      // the request can be dispatched
    // The status code an invalid request is answered with: 0 for 400, 405
    // for a method this server does not serve (whatever its target), 505
    // for an HTTP major version other than 1.
    uint16_t refusal;
    uint64_t address_length;  // path at `address`, without '?' and query
    uint64_t query_length;    // text at `query`
    uint64_t target_length;   // path, '?' and query from `address` on
    // Accept-Encoding, read by its weights (http/g_http_accept.h): br and
    // gzip may be sent, and gzip is rated above br.
    uint8_t b_accept_br;
    uint8_t b_accept_gzip;
    uint8_t b_gzip_first;
    uint8_t b_accept_webp;  // Accept contains "webp"
    uint8_t connection_http2_settings;
    uint8_t keep_alive;  // Connection lists keep-alive; the response side may clear it
    uint8_t connection_upgrade;
    // Connection lists "close". HTTP/1.1 connections persist unless the
    // client says so (RFC 9112, 9.3): then keep_alive is set without the
    // keep-alive token, which HTTP/1.0 clients still need.
    uint8_t connection_close;
    uint8_t debug;                 // the query is "dbg" or "debug"
    uint8_t download;              // the query is "down" or "download", alone or before '&'
    uint64_t address_host_length;  // absolute-form target: bytes at `address_host`
    uint64_t host_length;          // bytes at `host`
    uint32_t max_age;              // Cache-Control max-age
    uint64_t available;            // body bytes present when the body outgrew the buffer, else 0
    uint64_t content_length;       // Content-Length (0..2^31-1; anything else is refused)
    uint32_t method;               // HTTP_METHOD; HTTP_METHOD_UNKNOWN for a word not in the table
    int32_t protocol;              // HTTP_PROTOCOL; -1 without a version; HTTP/1.x above 1 is 1.1
    uint32_t upgrade;              // HTTP_UPGRADE of the Upgrade header
    uint8_t upgrade_insecure_requests;  // Upgrade-Insecure-Requests begins with '1'
    uint32_t sec_websocket_version;
    // The one range of "bytes=S-E" (RFC 9110, 14.1.2): range_start S,
    // range_end E, UINT64_MAX when E is absent. A value that is not valid
    // syntax, or holds several ranges, leaves range_unit 0: ignored.
    uint64_t range_start;
    uint64_t range_end;
    uint32_t range_unit;  // HTTP_RANGE: 1 for "bytes", else 0
    // Suffix range "bytes=-N": the last N bytes of the body. Then
    // range_start is 0 and range_end holds N; N of 0 cannot be satisfied.
    uint8_t range_suffix;
    char* accept;
    char* accept_encoding;
    char* accept_language;
    char* authorization;            // as sent: credentials are case-sensitive
    uint64_t authorization_length;  // bytes at `authorization`
    char* address;                  // path of the target, NUL-terminated (the '?' is cut off)
    char* address_host;  // absolute form: first byte after "http://" / "https://", not terminated
    char* cookie;
    char* content_type;
    char* forwarded_for;  // for= item of Forwarded
    char* from;
    char* host;  // Host value, trailing blanks cut off
    char* http2_settings;
    char* if_match;
    char* if_modified_since;
    char* if_none_match;
    char* if_range;
    char* if_unmodified_since;
    char* origin;
    char* pragma;
    char* query;  // text after the first '?' of the target, or null
    char* referer;
    char* scheme;
    char* sec_websocket_extensions;
    char* sec_websocket_key;
    char* sec_websocket_key1;
    char* sec_websocket_key2;
    char* sec_websocket_protocol;
    char* user_agent;
    char* via;
    char* x_playback_session_id;
    char* x_forwarded_for;
    char* resume_scan;   // where scanning resumes on the next call
    char* resume_end;    // set exactly while the request is incomplete: append here
    char* header_body;   // first byte of the request
    char* content_body;  // first byte after the header block; set once the block is complete
    uint8_t limit_byte;  // byte saved while header_limit is fenced with a NUL
    char* header_limit;  // header_body + 8192: bound of the request line and header block

    // Request line plus header block must end within this many bytes.
    static constexpr size_t header_max = 8192;
    // A body is waited for only while more than this many bytes of the
    // receive buffer are free; beyond that the request goes on with
    // `available` set.
    static constexpr size_t body_slack = 16;

    g_http_request();
    ~g_http_request();

    // Clears the whole record; protocol becomes -1. Call before the first
    // parse of every new request, that is whenever resume_end is null.
    void reset();

    // Parses the request held in data[0..length), which must be followed by
    // a NUL (data[length] == 0); buffer_end is the end of the receive buffer
    // (data + length < buffer_end). Returns true when the request is
    // complete and valid (b_ready 1, b_valid 1). False with b_ready 1: the
    // request is invalid (answer 400). False with b_ready 0: incomplete;
    // append the next bytes at resume_end and call again with the same
    // data and the new total length. Never reads data[length + 1] or beyond.
    bool parse(char* data, size_t length, char* buffer_end);

    // Extends the parsed address /name to /name/, or /name/?query, in place
    // for the trailing-slash redirect; address_length and target_length
    // grow by one. The query follows the NUL the parser wrote over its '?',
    // and the request's line end gives the byte the move needs behind it.
    void append_address_slash();
};
