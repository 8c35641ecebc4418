// The constant record of one file embedded in the program. The records and
// the tables that list them are generated from the asset files.
#pragma once

#include <cstddef>
#include <cstdint>

// Room of the date texts: an HTTP date, its NUL and padding.
constexpr size_t G_RESOURCE_DATE_ROOM = 30;
// Room of the content tag: 8 hex digits and a NUL.
constexpr size_t G_RESOURCE_TAG_ROOM = 9;

struct g_resource {
    const wchar_t* wname;                   // file name, wide
    const char* path;                       // full path, "/quorvalen/icon.16/audio.png"
    const char* path_rel;                   // path + 1: without the leading '/'
    const char* path_short;                 // after the first component, "icon.16/audio.png"
    const char* name;                       // after the last '/', "audio.png"
    uint32_t content_type;                  // HTTP_CONTENT_TYPE, from the extension
    uint32_t encoding;                      // TXT_ENCODING, from the byte-order mark
    uint32_t size;                          // bytes of data, byte-order mark included
    uint32_t size_text;                     // bytes after the byte-order mark
    uint64_t length16;                      // size_text / 2: the text in 16-bit units
    const uint8_t* data;                    // the bytes, byte-order mark included; no terminator
    const uint8_t* text;                    // data past the byte-order mark
    char date[G_RESOURCE_DATE_ROOM];        // HTTP date of the file, NUL-padded
    char date_lower[G_RESOURCE_DATE_ROOM];  // date lower-cased, for If-Modified-Since
    // Compressed copies of data (byte-order mark included), made at build
    // time for text types only and kept only when they save enough (at
    // least 5% and 64 bytes): null and 0 otherwise. The gzip copy has no
    // file name and time 0, so that a build of the same bytes gives the
    // same copy; the brotli copy is quality 11.
    const uint8_t* data_gz;  // gzip member, deflate level 9
    uint32_t size_gz;
    const uint8_t* data_br;  // brotli stream
    uint32_t size_br;
    // Content tag: the first 8 lower-case hex digits of the SHA-256 of
    // data, NUL-terminated. It changes exactly when the bytes change, so an
    // address with "?v=<tag>" names one version and may be cached for good.
    char tag[G_RESOURCE_TAG_ROOM];
};
