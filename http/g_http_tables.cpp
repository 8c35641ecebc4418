/*
 * Defines the string tables that turn names in a request into small numbers: a name's position is
 * the number the rest of the code works with. Sort order and numbering are therefore tied
 * together, and inserting a name moves each later one, so the matching enumerators and the length
 * constant have to change in the same edit. An initializer too many does not compile, but one too
 * few does, and leaves a null pointer in the last slot instead of the empty string.
 */
#include "http/g_http_tables.h"

// Methods are upper case, unlike the header names below. HTTP_METHOD_UNKNOWN has no entry here and
// must not be used as an index.
const char* const HTTP_METHOD_ARR[HTTP_METHOD_LENGTH + 1] = {
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE", ""};

// The two names differ only in their last byte, '0' before '1'. HTTP_PROTOCOL_NONE is -1, so a
// caller has to test for it before indexing.
const char* const HTTP_PROTOCOL_ARR[HTTP_PROTOCOL_LENGTH + 1] = {"HTTP/1.0", "HTTP/1.1", ""};

// Positions are one less than the enumerators: "websocket" is at 1 while HTTP_UPGRADE_WEBSOCKET is
// 2.
const char* const HTTP_UPGRADE_ARR[HTTP_UPGRADE_LENGTH + 1] = {"h2c", "websocket", ""};

// No enumeration names these positions, so code that acts on 0, 1 or 2 depends directly on this
// order.
const char* const HTTP_CONNECTION_ARR[HTTP_CONNECTION_LENGTH + 1] = {"http2-settings", "keep-alive",
                                                                     "upgrade", ""};

const char* const HTTP_CACHE_CONTROL_ARR[HTTP_CACHE_CONTROL_LENGTH + 1] = {"max-age", ""};

const char* const HTTP_FORWARDED_ARR[HTTP_FORWARDED_LENGTH + 1] = {"for", ""};

// Order follows HTTP_RANGE here: sorting the pair would put "bytes" at 0, the value of
// HTTP_RANGE_NONE.
const char* const HTTP_RANGE_ARR[HTTP_RANGE_LENGTH + 1] = {"none", "bytes", ""};

// A name sorts before its own extensions, as "accept" does before "accept-encoding". Adding
// "expect", for example, would place it after "cookie" at 9 and move "forwarded" to 10, with each
// later enumerator following.
const char* const HTTP_PAR_ARR[HTTP_PAR_LENGTH + 1] = {"accept",
                                                       "accept-encoding",
                                                       "accept-language",
                                                       "authorization",
                                                       "cache-control",
                                                       "connection",
                                                       "content-length",
                                                       "content-type",
                                                       "cookie",
                                                       "forwarded",
                                                       "from",
                                                       "host",
                                                       "http2-settings",
                                                       "if-match",
                                                       "if-modified-since",
                                                       "if-none-match",
                                                       "if-range",
                                                       "if-unmodified-since",
                                                       "origin",
                                                       "pragma",
                                                       "range",
                                                       "referer",
                                                       "scheme",
                                                       "sec-websocket-extensions",
                                                       "sec-websocket-key",
                                                       "sec-websocket-key1",
                                                       "sec-websocket-key2",
                                                       "sec-websocket-protocol",
                                                       "sec-websocket-version",
                                                       "upgrade",
                                                       "upgrade-insecure-requests",
                                                       "user-agent",
                                                       "via",
                                                       "x-forwarded-for",
                                                       "x-playback-session-id",
                                                       ""};
