// The mapped path of one request: base (document root or virtual directory)
// plus the decoded, normalised URL part, in a buffer lent at start-up.
//
// After a successful set_url the buffer holds base + URL part + NUL, the URL
// part begins with '/', holds no empty, "." or ".." segment, and
// base_length + url_length < buffer_size. The file reader and the directory
// listing may append to the path; each of them puts it back afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "content/g_ext_filter.h"
#include "content/g_folder_lock.h"
#include "content/g_media_types.h"
#include "content/g_vdir.h"

// set_url's answer for /name when name is a virtual directory: the client
// is to be sent to /name/, which only the request side can write.
constexpr int G_FILE_PATH_NEEDS_SLASH = 1;

class g_file_path {
public:
    uint64_t base_length;  // characters of the base at the front of buffer
    char* buffer;          // lent, never freed here
    char* url;             // buffer + base_length
    char* end;             // the NUL that ends the whole path
    uint64_t url_length;
    uint64_t buffer_size;
    uint32_t content_type;  // HTTP_CONTENT_TYPE of the mapped path, or HTTP_CONTENT_TYPE_OWN
    // The media type of an HTTP_CONTENT_TYPE_OWN, copied out of the types
    // table so that it outlives a reload; stale for any other content_type.
    char own_type[g_media_types_t::text_size];
    // The virtual directory the last set_url went through (also for
    // G_FILE_PATH_NEEDS_SLASH), or null for the root. Valid only inside
    // the mapping section, like the tables it points into.
    const g_vdir_item_t* entry;

    // Process-wide tables, written only by the configuration loader while no
    // connection is inside the mapping section.
    static g_vdir_t vdir;              // virtual directories and the document root
    static g_ext_filter_t ext_filter;  // extension allow / block list
    static g_folder_lock_t locks;      // who may read which folder
    static g_media_types_t types;      // media types of the configuration's own
    // Look for .br/.gz/.min/.webp variants. Atomic, like every setting a
    // reload writes while connections read it.
    static std::atomic<bool> min_gz;

    // All fields zero; no buffer yet.
    g_file_path();

    // Lends the path buffer; called once per slot at start-up.
    void assign_address_buffer(char* data, size_t len);

    // Maps the `length` bytes at `address` (the path of a request target:
    // begins with '/', query cut off, address[length] is a NUL) to base +
    // normalised URL part and classifies it; `decode` selects
    // percent-decoding. A raw NUL inside the bytes ends the address. 0 =
    // mapped. G_FILE_PATH_NEEDS_SLASH: the address named a virtual directory
    // without its '/'. -1 = refused: no base, no room, or an empty path. The
    // address is only read; unless the result is 0 the path is left empty.
    int set_url(const char* address, size_t length, bool decode);

    // Normalises the URL part in place: '\' separates like '/', empty and "."
    // segments go, ".." removes the segment before it and never climbs above
    // the URL part's leading '/'; the first NUL ends the path. Sets end and
    // url_length. Needs a URL part that begins with '/'.
    void validate_address();

    // Sets content_type from the URL part: text/html for a trailing '/',
    // HTTP_CONTENT_TYPE_ACCESS_BLOCKED when the extension filter refuses the
    // path, otherwise the type of its extension: from the types table when
    // it has a row for it, else the built-in one (octet-stream when unknown).
    void detect_content_type();

    // Points url at `name` (NUL-terminated) and end at its NUL, then runs
    // detect_content_type. For a separate instance that classifies names.
    void detect_content_type_quick(char* name);

    // Appends `len` bytes at end, the last of which is the NUL that ends the
    // path again. 0 on success (url_length grows by len - 1); -1 when fewer
    // than len - 1 bytes are free; ENOBUFS when exactly len - 1 are free, or
    // `src` is null or `len` 0. Nothing is written unless the result is 0.
    int append_bytes(const char* src, size_t len);

    // Cuts the URL part to `pos` characters. True when pos < url_length;
    // false, and nothing changes, otherwise.
    bool truncate(size_t pos);

    // Size and modification time of the entry `name` of the directory the
    // path names (the URL part ends with '/'); either pointer may be null.
    // 0; -1 when the name does not fit behind the path; otherwise the open
    // error number. The path is unchanged afterwards.
    int get_file_info(const char* name, unsigned long long* size, timespec* modified);
};
