/*
 * Builds the media type, extension and charset tables from shared row files, and answers lookups
 * on them. An extension is found by binary search, and its index picks the type number from a
 * parallel array. That number, with the configuration's own text where it has one, is turned into
 * media type text, from which the icon kind and the charset decision are both read. The tables are
 * constant and their sizes, like the extension order, are checked at compile time.
 */
#include "content/g_content_type.h"

#include <cstring>

#define G_TYPE(name, text) text,
const char* const HTTP_CONTENT_TYPE_ARR[] = {
#include "content/g_content_types.inc"
    "",
};
#undef G_TYPE

// The same rows expanded a second time, with the name turned into a string, so texts and labels
// share one index.
#define G_TYPE(name, text) "HTTP_CONTENT_TYPE_" #name,
const char* const HTTP_CONTENT_TYPE_LABELS[] = {
#include "content/g_content_types.inc"
    "",
};
#undef G_TYPE

static_assert(sizeof(HTTP_CONTENT_TYPE_ARR) / sizeof(*HTTP_CONTENT_TYPE_ARR) ==
                  HTTP_CONTENT_TYPE_LENGTH + 1,
              "one media type per enumerator");
static_assert(sizeof(HTTP_CONTENT_TYPE_LABELS) / sizeof(*HTTP_CONTENT_TYPE_LABELS) ==
                  HTTP_CONTENT_TYPE_LENGTH + 1,
              "one label per enumerator");

// The rows live in their own file, which the resource generator reads too.
#define G_EXT(ext, type) ext,
constexpr const char* const FILE_EXT_ARR[] = {
#include "content/g_file_ext.inc"
};
#undef G_EXT

#define G_EXT(ext, type) type,
constexpr const uint32_t FILE_EXT_MAP_ARR[] = {
#include "content/g_file_ext.inc"
};
#undef G_EXT

// A row added to or removed from g_file_ext.inc needs both lengths in the header changed with it.
static_assert(sizeof(FILE_EXT_ARR) / sizeof(*FILE_EXT_ARR) == FILE_EXT_LENGTH, "extension count");
static_assert(sizeof(FILE_EXT_MAP_ARR) / sizeof(*FILE_EXT_MAP_ARR) == FILE_EXT_MAP_LENGTH,
              "one type per extension");

static constexpr int const_strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    // Compared as unsigned bytes, as strcmp does, so bytes above 127 sort last. A prefix comes
    // first: "ab" against "abc" gives 0 - 99 = -99.
    return (int) (unsigned char) *a - (int) (unsigned char) *b;
}

static constexpr bool file_ext_sorted() {
    for (size_t i = 1; i < FILE_EXT_LENGTH; ++i) {
        // Equal neighbours fail too, so no extension can be listed twice.
        if (const_strcmp(FILE_EXT_ARR[i - 1], FILE_EXT_ARR[i]) >= 0) {
            return false;
        }
    }
    return true;
}

// The binary search misses entries silently when the order breaks.
static_assert(file_ext_sorted(), "FILE_EXT_ARR must be in strict strcmp order");

const char* const TXT_ENCODING_ARR[] = {
    nullptr,
    "utf-8",
    "utf-16",
    "utf-16be",
};

const char* const TXT_ENCODING_LABELS[] = {
    "TXT_ENCODING_ANSI",
    "TXT_ENCODING_UTF8",
    "TXT_ENCODING_UTF16LE",
    "TXT_ENCODING_UTF16BE",
};

// Only the count is checked: two swapped rows would still compile.
static_assert(sizeof(TXT_ENCODING_ARR) / sizeof(*TXT_ENCODING_ARR) == TXT_ENCODING_LENGTH,
              "one charset per encoding");
static_assert(sizeof(TXT_ENCODING_LABELS) / sizeof(*TXT_ENCODING_LABELS) == TXT_ENCODING_LENGTH,
              "one label per encoding");

uint32_t get_http_content_type(const char* extension) {
    if (extension == nullptr) {
        return HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM;
    }
    size_t i = g_bin_search_string(FILE_EXT_ARR, FILE_EXT_LENGTH, extension);
    // The not-found value must be caught before it is used as an index.
    if (i == (size_t) -1) {
        return HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM;
    }
    return FILE_EXT_MAP_ARR[i];
}

const char* g_media_type_text(uint32_t type, const char* own_text) {
    if (type < HTTP_CONTENT_TYPE_LENGTH) return HTTP_CONTENT_TYPE_ARR[type];
    // Returns the caller's pointer, not a copy, so the result lives only as long as own_text.
    if (type == HTTP_CONTENT_TYPE_OWN && own_text != nullptr) return own_text;
    return "";
}

static bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

G_MEDIA_KIND g_media_kind(uint32_t type, const char* own_text) {
    // By name rather than by range, so that a type of one's own is judged
    // the same way; the ranges hold exactly these names (a test checks).
    const char* text = g_media_type_text(type, own_text);
    if (starts_with(text, "audio/")) return G_MEDIA_KIND_AUDIO;
    if (starts_with(text, "image/") || starts_with(text, "font/")) return G_MEDIA_KIND_IMAGE;
    if (starts_with(text, "text/") || starts_with(text, "message/")) return G_MEDIA_KIND_TEXT;
    if (starts_with(text, "video/")) return G_MEDIA_KIND_VIDEO;
    return G_MEDIA_KIND_OTHER;
}

static bool ends_with(const char* text, size_t length, const char* suffix) {
    const size_t n = strlen(suffix);
    // The length test comes first, so that the subtraction can't point before the text. For
    // "application/ld+json", 19 - 5 compares from offset 14.
    return length >= n && memcmp(text + length - n, suffix, n) == 0;
}

bool g_media_is_text(uint32_t type, const char* own_text) {
    const char* text = g_media_type_text(type, own_text);
    if (starts_with(text, "text/")) return true;
    const size_t length = strlen(text);
    // Exact, case-sensitive matches: an own type written with capitals or a parameter after "json"
    // is not taken as text.
    return strcmp(text, "application/javascript") == 0 || strcmp(text, "application/json") == 0 ||
           strcmp(text, "application/xml") == 0 || ends_with(text, length, "+json") ||
           ends_with(text, length, "+xml");
}
