// Name tables of the request parser and the enumerations that index them.
// Every table is kept in strict byte (strcmp) order so that
// g_bin_search_string finds its entries, and ends with an empty string that
// no search reaches. HTTP_RANGE_ARR is the one exception: "none" sorts after
// "bytes", so only "bytes" can be found in it, which is all the parser asks.
#pragma once

#include <cstddef>
#include <cstdint>

enum HTTP_METHOD : uint32_t {
    HTTP_METHOD_CONNECT = 0,
    HTTP_METHOD_DELETE = 1,
    HTTP_METHOD_GET = 2,
    HTTP_METHOD_HEAD = 3,
    HTTP_METHOD_OPTIONS = 4,
    HTTP_METHOD_PATCH = 5,
    HTTP_METHOD_POST = 6,
    HTTP_METHOD_PUT = 7,
    HTTP_METHOD_TRACE = 8,
    HTTP_METHOD_UNKNOWN = 0xFFFFFFFFu
};
constexpr size_t HTTP_METHOD_LENGTH = 9;
extern const char* const HTTP_METHOD_ARR[HTTP_METHOD_LENGTH + 1];

enum HTTP_PROTOCOL : int32_t {
    HTTP_PROTOCOL_NONE = -1,  // request line without a version
    HTTP_PROTOCOL_HTTP_1_0 = 0,
    HTTP_PROTOCOL_HTTP_1_1 = 1
};
constexpr size_t HTTP_PROTOCOL_LENGTH = 2;
extern const char* const HTTP_PROTOCOL_ARR[HTTP_PROTOCOL_LENGTH + 1];

// Values of the Upgrade header: the table index plus one, 0 when unknown.
enum HTTP_UPGRADE : uint32_t {
    HTTP_UPGRADE_NONE = 0,
    HTTP_UPGRADE_H2C = 1,
    HTTP_UPGRADE_WEBSOCKET = 2
};
constexpr size_t HTTP_UPGRADE_LENGTH = 2;
extern const char* const HTTP_UPGRADE_ARR[HTTP_UPGRADE_LENGTH + 1];

// Tokens of the Connection header.
constexpr size_t HTTP_CONNECTION_LENGTH = 3;
extern const char* const HTTP_CONNECTION_ARR[HTTP_CONNECTION_LENGTH + 1];

// Item names of Cache-Control and Forwarded that the parser keeps.
constexpr size_t HTTP_CACHE_CONTROL_LENGTH = 1;
extern const char* const HTTP_CACHE_CONTROL_ARR[HTTP_CACHE_CONTROL_LENGTH + 1];
constexpr size_t HTTP_FORWARDED_LENGTH = 1;
extern const char* const HTTP_FORWARDED_ARR[HTTP_FORWARDED_LENGTH + 1];

enum HTTP_RANGE : uint32_t { HTTP_RANGE_NONE = 0, HTTP_RANGE_BYTES = 1 };
constexpr size_t HTTP_RANGE_LENGTH = 2;
extern const char* const HTTP_RANGE_ARR[HTTP_RANGE_LENGTH + 1];

// Recognised header names, lower case.
enum HTTP_PAR : uint32_t {
    HTTP_PAR_ACCEPT = 0,
    HTTP_PAR_ACCEPT_ENCODING = 1,
    HTTP_PAR_ACCEPT_LANGUAGE = 2,
    HTTP_PAR_AUTHORIZATION = 3,
    HTTP_PAR_CACHE_CONTROL = 4,
    HTTP_PAR_CONNECTION = 5,
    HTTP_PAR_CONTENT_LENGTH = 6,
    HTTP_PAR_CONTENT_TYPE = 7,
    HTTP_PAR_COOKIE = 8,
    HTTP_PAR_FORWARDED = 9,
    HTTP_PAR_FROM = 10,
    HTTP_PAR_HOST = 11,
    HTTP_PAR_HTTP2_SETTINGS = 12,
    HTTP_PAR_IF_MATCH = 13,
    HTTP_PAR_IF_MODIFIED_SINCE = 14,
    HTTP_PAR_IF_NONE_MATCH = 15,
    HTTP_PAR_IF_RANGE = 16,
    HTTP_PAR_IF_UNMODIFIED_SINCE = 17,
    HTTP_PAR_ORIGIN = 18,
    HTTP_PAR_PRAGMA = 19,
    HTTP_PAR_RANGE = 20,
    HTTP_PAR_REFERER = 21,
    HTTP_PAR_SCHEME = 22,
    HTTP_PAR_SEC_WEBSOCKET_EXTENSIONS = 23,
    HTTP_PAR_SEC_WEBSOCKET_KEY = 24,
    HTTP_PAR_SEC_WEBSOCKET_KEY1 = 25,
    HTTP_PAR_SEC_WEBSOCKET_KEY2 = 26,
    HTTP_PAR_SEC_WEBSOCKET_PROTOCOL = 27,
    HTTP_PAR_SEC_WEBSOCKET_VERSION = 28,
    HTTP_PAR_UPGRADE = 29,
    HTTP_PAR_UPGRADE_INSECURE_REQUESTS = 30,
    HTTP_PAR_USER_AGENT = 31,
    HTTP_PAR_VIA = 32,
    HTTP_PAR_X_FORWARDED_FOR = 33,
    HTTP_PAR_X_PLAYBACK_SESSION_ID = 34
};
constexpr size_t HTTP_PAR_LENGTH = 35;
extern const char* const HTTP_PAR_ARR[HTTP_PAR_LENGTH + 1];
