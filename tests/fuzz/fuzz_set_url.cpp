// Feeds arbitrary addresses to the path mapper, through the request side
// that extends the address of a virtual directory named without its '/', and
// checks the traversal guard: whatever the bytes, the mapped path begins
// with its base, holds no empty, "." or ".." segment, and lies inside the
// path buffer. The path buffer and the address both end on an unreadable
// page, so that a read or write past either crashes. Paths mapped below the
// root are also compared with a plain reference normaliser.
//
// Input layout: byte 0 picks decoding (bit 0) and a query (bit 1); byte 1
// the path buffer size (1..256); the rest is the address after its leading
// '/' (NUL bytes included: the address length counts them).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/g_file_path.h"
#include "http/g_http_map.h"
#include "http/g_http_request.h"

namespace {

constexpr size_t max_address = 1 << 14;
constexpr size_t max_path = 256;

const char ROOT[] = "/srv/www";
const char MEDIA_BASE[] = "/vol/media";
const char REL_BASE[] = "/srv/www/share/rel";
const char QUERY[] = "a=1";

void require(bool condition) {
    if (!condition) {
        abort();
    }
}

// `size` bytes that end where an inaccessible page begins.
char* guarded(size_t size) {
    size_t page = (size_t) sysconf(_SC_PAGESIZE);
    size_t span = (size + page - 1) / page * page;
    char* m = (char*) mmap(nullptr, span + page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    require(m != MAP_FAILED);
    require(mprotect(m + span, page, PROT_NONE) == 0);
    return m + span - size;
}

bool set_up() {
    require(g_file_path::vdir.set_root(ROOT) == 0);
    require(g_file_path::vdir.set("media|/vol/media\nshare|share/rel\n") == 0);
    return true;
}

int hex(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decoding, written out plainly: %XX except %FF; up to the first NUL.
std::string ref_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0 &&
            !(hex(s[i + 1]) == 15 && hex(s[i + 2]) == 15)) {
            out += (char) (hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The URL part as a stack of segments: '/' and '\' separate, empty and "."
// segments go, ".." pops, the first NUL ends the text.
std::string ref_normalise(std::string d) {
    d = d.substr(0, d.find('\0'));
    std::vector<std::string> stack;
    std::string last;
    std::string seg;
    for (size_t i = 1; i <= d.size(); ++i) {
        if (i == d.size() || d[i] == '/' || d[i] == '\\') {
            if (seg == "..") {
                if (!stack.empty()) {
                    stack.pop_back();
                }
            } else if (!seg.empty() && seg != ".") {
                stack.push_back(seg);
            }
            last = seg;
            seg.clear();
        } else {
            seg += d[i];
        }
    }
    std::string out = "/";
    for (size_t i = 0; i < stack.size(); ++i) {
        out += stack[i];
        if (i + 1 < stack.size()) {
            out += "/";
        }
    }
    bool ends_with_name = !last.empty() && last != "." && last != "..";
    if (!stack.empty() && !ends_with_name) {
        out += "/";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = set_up();
    static char* path_area = guarded(max_path);
    // Address, NUL, query, NUL and the line end; the line end is the last
    // byte before the unreadable page.
    static char* address_area = guarded(max_address + sizeof(QUERY) + 2);
    (void) ready;

    if (size < 2 || size - 2 + 1 > max_address) {
        return 0;
    }
    bool decode = (data[0] & 1) != 0;
    bool with_query = (data[0] & 2) != 0;
    size_t buffer_size = 1 + data[1] % max_path;
    size_t length = 1 + (size - 2);

    size_t tail = with_query ? sizeof(QUERY) + 1 : 1;
    char* address = address_area + max_address + sizeof(QUERY) + 2 - (length + 1 + tail);
    address[0] = '/';
    memcpy(address + 1, data + 2, size - 2);
    address[length] = '\0';
    char* line_end = address + length + 1;
    if (with_query) {
        memcpy(address + length + 1, QUERY, sizeof(QUERY));
        line_end += sizeof(QUERY);
    }
    *line_end = '\n';
    std::string before(address, length);

    g_http_request request;
    request.reset();
    request.address = address;
    request.address_length = length;
    if (with_query) {
        request.query = address + length + 1;
        request.query_length = sizeof(QUERY) - 1;
    }

    char* buffer = path_area + max_path - buffer_size;
    g_file_path p;
    p.assign_address_buffer(buffer, buffer_size);
    int rc = g_http_map_path(p, request, decode);

    if (rc != 0) {
        require(rc == -1 || rc == G_FILE_PATH_NEEDS_SLASH);
        require(p.end == nullptr && p.url_length == 0);
        if (rc == G_FILE_PATH_NEEDS_SLASH) {
            require(request.address_length == length + 1);
            require(address[length] == '/');
        } else {
            require(request.address_length == length);
            require(std::string(address, length) == before);
        }
        return 0;
    }

    require(std::string(address, length) == before);
    require(p.url == p.buffer + p.base_length);
    require(p.end == p.url + p.url_length);
    require(p.base_length + p.url_length < p.buffer_size);
    require(*p.end == '\0');
    require(strlen(p.buffer) == p.base_length + p.url_length);

    std::string base(p.buffer, p.base_length);
    require(base == ROOT || base == MEDIA_BASE || base == REL_BASE);
    std::string part(p.url, p.url_length);
    require(part[0] == '/');
    require(part.find('\\') == std::string::npos);
    require(part.find("//") == std::string::npos);
    std::string closed = part + "/";
    require(closed.find("/./") == std::string::npos);
    require(closed.find("/../") == std::string::npos);

    // The URL part is the whole address below the root, and the address from
    // the '/' after its first segment below a virtual directory; a raw NUL
    // ends the address.
    std::string raw = before.substr(0, before.find('\0'));
    if (base != ROOT) {
        size_t slash = raw.find('/', 1);
        require(slash != std::string::npos);
        raw = raw.substr(slash);
    }
    require(part == ref_normalise(decode ? ref_decode(raw) : raw));
    return 0;
}
