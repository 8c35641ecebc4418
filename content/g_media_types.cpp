/*
 * Keeps extensions and their media types in one heap array sorted by extension, so that a lookup
 * is a binary search. Adding checks both texts, lower-cases them into a row and finds its place
 * with the same search that lookups use; the row then replaces its equal or is inserted there.
 * Lookups therefore depend on the order that adding keeps. Closing leaves an empty table that can
 * be filled again.
 */
#include "content/g_media_types.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "content/g_content_type.h"

g_media_types_t::~g_media_types_t() {
    close();
}

void g_media_types_t::close() {
    free(items);
    items = nullptr;
    count = 0;
    room = 0;
}

static char lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

static bool ext_byte(unsigned char c) {
    return c > ' ' && c != 0x7F && c != '.' && c != '/' && c != '\\' && c != '|';
}

static bool alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 6838, 4.2: restricted-name = restricted-name-first *126restricted-name-chars.
static bool restricted_name(const char* p, size_t n) {
    if (n == 0 || n > 127 || !alnum((unsigned char) p[0])) return false;
    for (size_t i = 1; i < n; i++) {
        const unsigned char c = (unsigned char) p[i];
        if (!alnum(c) && strchr("!#$&-^_.+", c) == nullptr) return false;
    }
    return true;
}

// The index of the first row whose extension is not below `ext`.
static uint32_t lower_bound(const g_media_types_t& t, const char* ext) {
    // The answer lies in low..high throughout; it equals count when every row is below ext, so
    // callers must check it before reading the row.
    uint32_t low = 0, high = t.count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (strcmp(t.items[mid].ext, ext) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int g_media_types_t::add(const char* ext, size_t ext_length, const char* type, size_t type_length) {
    if (ext_length > 0 && ext[0] == '.') {
        ext++;
        ext_length--;
    }
    // The length must stay below ext_size to leave room for the NUL: 14 bytes fit, 15 do not.
    if (ext_length == 0 || ext_length >= ext_size) return EINVAL;
    for (size_t i = 0; i < ext_length; i++) {
        if (!ext_byte((unsigned char) ext[i])) return EINVAL;
    }
    // This finds the first '/'; a second one fails in restricted_name, which does not take '/'.
    const char* slash = static_cast<const char*>(memchr(type, '/', type_length));
    if (type_length >= text_size || slash == nullptr ||
        !restricted_name(type, (size_t) (slash - type)) ||
        !restricted_name(slash + 1, type_length - (size_t) (slash + 1 - type))) {
        return EILSEQ;
    }

    item row;
    for (size_t i = 0; i < ext_length; i++)
        row.ext[i] = lower(ext[i]);
    row.ext[ext_length] = '\0';
    for (size_t i = 0; i < type_length; i++)
        row.text[i] = lower(type[i]);
    row.text[type_length] = '\0';
    // One of the enumeration's own types keeps everything that goes with
    // its value: its range, its icon, its variants. The blocked pseudo-type
    // is no type to send.
    row.type = HTTP_CONTENT_TYPE_OWN;
    for (uint32_t t = 1; t < HTTP_CONTENT_TYPE_LENGTH; t++) {
        if (strcmp(HTTP_CONTENT_TYPE_ARR[t], row.text) == 0) {
            row.type = t;
            break;
        }
    }

    const uint32_t at = lower_bound(*this, row.ext);
    if (at < count && strcmp(items[at].ext, row.ext) == 0) {
        items[at] = row;
        return EEXIST;
    }
    if (count == room) {
        const uint32_t grown = room == 0 ? 16 : room * 2;
        item* more = static_cast<item*>(realloc(items, grown * sizeof(item)));
        // A failed realloc leaves the old block in place, so items and room still hold.
        if (more == nullptr) return ENOMEM;
        items = more;
        room = grown;
    }
    // The ranges overlap, hence memmove: with count 3 and at 1, rows 1 and 2 move to 2 and 3.
    memmove(items + at + 1, items + at, (count - at) * sizeof(item));
    items[at] = row;
    count++;
    return 0;
}

const g_media_types_t::item* g_media_types_t::find(const char* ext) const {
    if (count == 0 || ext == nullptr) return nullptr;
    const uint32_t at = lower_bound(*this, ext);
    // The pointer goes into the array, so a later add or close can make it stale.
    return at < count && strcmp(items[at].ext, ext) == 0 ? &items[at] : nullptr;
}
