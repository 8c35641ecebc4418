// The pieces of one access-log line in the combined format that log
// analysers and ban tools read by default:
//
//   127.0.0.1 - - [10/Oct/2000:13:55:36 +0000] "GET /a.png HTTP/1.1" 200 2326 "ref" "agent"
//
// Bytes that come from the client (request line, Referer, User-Agent) are
// never copied raw: a quote is written \", a backslash \\, and a control
// byte or any byte outside printable ASCII \xHH, so that no client can end
// a line early, forge a field or reach a terminal that shows the log.
//
// All functions write into a caller's buffer, check the room before every
// piece and never split an escape: a field that does not fit is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

class g_http_request;

// Room of a whole line, and of the escaped fields within it: a request
// line of 8 KiB cannot make a line longer than the ring takes at once.
constexpr size_t G_ACCESS_LINE_MAX = 4096;
constexpr size_t G_ACCESS_REQUEST_MAX = 2048;
constexpr size_t G_ACCESS_HEADER_MAX = 768;
// Room of the user field, escaped.
constexpr size_t G_ACCESS_USER_MAX = 256;
// "[10/Oct/2000:13:55:36 +0000]"
constexpr size_t G_ACCESS_TIME_LENGTH = 28;

// in[0..length) escaped into out[0..room). Stops before the first byte
// whose escape would not fit. Returns the bytes written.
size_t g_access_escape(char* out, size_t room, const char* in, size_t length);

// The request line as the client sent it, as far as the parser read it,
// escaped into out[0..room); `begin` is the request's first byte and `end`
// the end of the bytes received. The parser has cut the line up with NUL
// bytes (after the method, over the '?' of the query, before the version,
// over the line end); they are read back as what they stood for. An
// incomplete or refused line ends at its first CR or LF, or at `end`.
// Returns the bytes written.
size_t g_access_request_line(char* out, size_t room, const g_http_request& request,
                             const char* begin, const char* end);

// "[dd/Mon/yyyy:hh:mm:ss +0000]" of `seconds` (UTC) into out, which holds
// at least G_ACCESS_TIME_LENGTH bytes. Returns G_ACCESS_TIME_LENGTH, or 0
// when the time cannot be converted.
size_t g_access_time(char* out, time_t seconds);

// Decimal digits of `value` into out (room for 20). Returns their count.
size_t g_access_decimal(char* out, uint64_t value);
