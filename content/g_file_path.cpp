#include "content/g_file_path.h"

#include <cerrno>
#include <cstring>

#include "content/g_content_type.h"
#include "platform/g_file.h"
#include "platform/g_text.h"

g_vdir_t g_file_path::vdir;
g_folder_lock_t g_file_path::locks;
g_ext_filter_t g_file_path::ext_filter;
g_media_types_t g_file_path::types;
std::atomic<bool> g_file_path::min_gz{false};

// The extension's '.' is looked for only this close to the end of the path,
// so an extension has at most 14 characters.
static const size_t EXT_WINDOW = 15;

g_file_path::g_file_path()
    : base_length(0),
      buffer(nullptr),
      url(nullptr),
      end(nullptr),
      url_length(0),
      buffer_size(0),
      content_type(0),
      own_type{},
      entry(nullptr) {}

void g_file_path::assign_address_buffer(char* data, size_t len) {
    buffer = data;
    buffer_size = len;
    url = data;
    end = nullptr;
    base_length = 0;
    url_length = 0;
}

static bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The number of bytes g_url_decode writes for `src`, its NUL not counted,
// found without writing anything: the room check must come before the
// decoder runs, because the decoder itself has no bound.
static size_t url_decoded_length(const char* src) {
    const unsigned char* p = (const unsigned char*) src;
    size_t n = 0;

    while (*p != '\0') {
        // p[2] is read only when p[1] is a digit, so never past the NUL.
        if (*p == '%' && is_hex(p[1]) && is_hex(p[2]) &&
            !((p[1] | 0x20) == 'f' && (p[2] | 0x20) == 'f')) {
            p += 3;
        } else {
            p++;
        }
        n++;
    }
    return n;
}

// Leaves the path empty, as a refused mapping must not name anything.
static int refuse(g_file_path& p) {
    p.base_length = 0;
    p.url = p.buffer;
    p.end = nullptr;
    p.url_length = 0;
    p.buffer[0] = '\0';
    return -1;
}

int g_file_path::set_url(const char* address, size_t length, bool decode) {
    base_length = 0;
    url = buffer;
    end = nullptr;
    url_length = 0;
    entry = nullptr;
    content_type = HTTP_CONTENT_TYPE_ACCESS_BLOCKED;
    if (buffer == nullptr || buffer_size == 0) {
        return -1;
    }
    buffer[0] = '\0';

    if (address == nullptr) {
        return -1;
    }
    // A raw NUL inside the target ends the address, as it ends every C string
    // the file system sees.
    size_t address_length = strnlen(address, length);
    const char* rest = address;  // raw URL part
    if (address_length >= 2 && address[0] == '/' && vdir.count != 0) {
        const char* segment = address + 1;
        const char* slash = (const char*) memchr(segment, '/', address_length - 1);
        const char* segment_end = slash != nullptr ? slash : address + address_length;
        size_t segment_length = (size_t) (segment_end - segment);

        if (segment_length < buffer_size) {
            memcpy(buffer, segment, segment_length);
            buffer[segment_length] = '\0';
            size_t n = decode ? g_url_decode(buffer, buffer) : segment_length;
            // The whole decoded segment must equal the name: "me%00x" is not "me".
            if (n != 0 && strlen(buffer) == n) {
                entry = vdir.find(buffer);
            }
            buffer[0] = '\0';
        }
        if (entry != nullptr) {
            if (slash != nullptr) {
                rest = slash;
            } else if (address_length == length) {
                return G_FILE_PATH_NEEDS_SLASH;
            } else {
                // /name followed by a raw NUL: not the directory itself.
                entry = nullptr;
            }
        }
    }

    uint64_t root_length = vdir.root_length;
    if (entry == nullptr || (entry->b_relative && root_length != 0)) {
        if (root_length == 0 || root_length >= buffer_size) {
            return refuse(*this);
        }
        memcpy(buffer, vdir.root, root_length);
        base_length = root_length;
    }
    if (entry != nullptr) {
        if (entry->b_relative) {
            if (base_length + 1 >= buffer_size) {
                return refuse(*this);
            }
            buffer[base_length++] = '/';
        }
        if (entry->path_length == 0 || entry->path_length >= buffer_size - base_length) {
            return refuse(*this);
        }
        memcpy(buffer + base_length, entry->path, entry->path_length);
        base_length += entry->path_length;
    }

    size_t raw_length = address_length - (size_t) (rest - address);
    size_t decoded = decode ? url_decoded_length(rest) : raw_length;
    if (decoded == 0 || decoded >= buffer_size - base_length) {
        return refuse(*this);
    }
    url = buffer + base_length;
    if (decode) {
        g_url_decode(url, rest);
    } else {
        memcpy(url, rest, raw_length);
        url[raw_length] = '\0';
    }
    url_length = decoded;
    end = url + decoded;

    // The guard keeps the path below the URL part's leading '/'; without that
    // '/' the base itself could be extended ("/var/www" + "..").
    if (url[0] != '/' && url[0] != '\\') {
        return refuse(*this);
    }

    validate_address();
    detect_content_type();
    return 0;
}

void g_file_path::validate_address() {
    char* limit = url + url_length;  // a %00 may have put a NUL before it
    char* w = url + 1;
    char* r = url + 1;

    url[0] = '/';
    while (r < limit && *r != '\0') {
        char* s = r;
        while (r < limit && *r != '\0' && *r != '/' && *r != '\\') {
            ++r;
        }
        size_t n = (size_t) (r - s);
        bool last = r >= limit || *r == '\0';

        if (n == 2 && s[0] == '.' && s[1] == '.') {
            // Every segment written so far ends with '/': step back over the
            // last one. At the top there is nothing to remove.
            if (w > url + 1) {
                --w;
                while (w > url + 1 && w[-1] != '/') {
                    --w;
                }
            }
        } else if (n != 0 && !(n == 1 && s[0] == '.')) {
            memmove(w, s, n);
            w += n;
            if (!last) {
                *w++ = '/';
            }
        }
        if (!last) {
            ++r;
        }
    }
    *w = '\0';
    end = w;
    url_length = (uint64_t) (w - url);
}

void g_file_path::detect_content_type() {
    content_type = HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM;
    if (url == nullptr || end == nullptr) {
        return;
    }

    size_t n = (size_t) (end - url);
    if (n != 0 && end[-1] == '/') {
        content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
        return;
    }

    const char* from = n > EXT_WINDOW ? end - EXT_WINDOW : url;
    const char* dot = nullptr;
    for (const char* p = end; p > from;) {
        if (*--p == '.') {
            dot = p;
            break;
        }
    }
    if (dot == nullptr) {
        if (ext_filter.b_block_no_ext) {
            content_type = HTTP_CONTENT_TYPE_ACCESS_BLOCKED;
        }
        return;
    }

    char ext[EXT_WINDOW];
    size_t ext_length = (size_t) (end - dot - 1);
    memcpy(ext, dot + 1, ext_length);
    ext[ext_length] = '\0';
    str_to_lower(ext, ext_length);

    if (!ext_filter.filter(ext)) {
        content_type = HTTP_CONTENT_TYPE_ACCESS_BLOCKED;
        return;
    }
    const g_media_types_t::item* own = types.find(ext);
    if (own == nullptr) {
        content_type = get_http_content_type(ext);
        return;
    }
    content_type = own->type;
    if (content_type == HTTP_CONTENT_TYPE_OWN) memcpy(own_type, own->text, strlen(own->text) + 1);
}

void g_file_path::detect_content_type_quick(char* name) {
    url = name;
    end = name + strlen(name);
    url_length = (uint64_t) (end - url);
    detect_content_type();
}

int g_file_path::append_bytes(const char* src, size_t len) {
    if (end == nullptr) {
        return -1;
    }
    if (len == 0) {
        return ENOBUFS;
    }
    uint64_t room = buffer_size - base_length - url_length;
    if (room < len - 1) {
        return -1;
    }
    if (room < len || src == nullptr) {
        return ENOBUFS;
    }
    memcpy(end, src, len - 1);
    end += len - 1;
    *end = '\0';
    url_length += len - 1;
    return 0;
}

bool g_file_path::truncate(size_t pos) {
    if (pos >= url_length) {
        return false;
    }
    url[pos] = '\0';
    end = url + pos;
    url_length = pos;
    return true;
}

int g_file_path::get_file_info(const char* name, unsigned long long* size, timespec* modified) {
    if (end == nullptr || name == nullptr) {
        return -1;
    }
    uint64_t room = buffer_size - base_length - url_length;
    size_t n = strlen(name);
    if (n + 1 > room) {
        return -1;
    }

    memcpy(end, name, n + 1);
    g_file f;
    int rc = f.open(buffer, 0, 0, 0, G_FILE_MODE_DEFAULT);
    *end = '\0';
    if (rc != 0) {
        return rc;
    }
    if (size != nullptr) {
        *size = f.get_size_file();
    }
    if (modified != nullptr) {
        *modified = f.get_time_modified();
    }
    f.close();
    return 0;
}
