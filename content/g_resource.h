// The constant record of one file embedded in the program. The records and
// the tables that list them are generated from the asset files.
#pragma once

#include <cstddef>
#include <cstdint>

// Room of the date texts: an HTTP date, its NUL and padding.
constexpr size_t G_RESOURCE_DATE_ROOM = 30;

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
};
