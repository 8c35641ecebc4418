// Feeds arbitrary bytes to the request parser in arbitrary reads, the way
// the connection task does, with the receive buffer ending on an
// unreadable page, and checks that the record always points inside the
// data it was given.
//
// Input layout: byte 0 picks the number of reads (low 3 bits) and the room
// left behind the data (bits 3-4: 0, 16, 17 or 64 bytes, around the rule
// that sends a body on once the buffer is nearly full); then two bytes per
// read give the cut positions; the rest is the request stream.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/g_http_request.h"
#include "platform/g_text.h"

namespace {

constexpr size_t max_input = 1 << 16;

void require(bool condition) {
    if (!condition) {
        abort();
    }
}

bool inside(const char* p, const char* data, const char* end) {
    return p >= data && p <= end;
}

void check_text(const char* p, const char* data, const char* end) {
    require(p == nullptr || inside(p, data, end));
}

// What must hold after every call, whatever the bytes were.
void check(const g_http_request& r, bool complete, const char* data, size_t length,
           const char* buffer_end) {
    const char* end = data + length;

    require(complete == (r.b_ready && r.b_valid));
    if (!r.b_ready) {
        require(r.resume_end == end);
        require(!r.b_valid);
        return;
    }
    require(r.resume_end == nullptr);
    if (!r.b_valid) {
        return;
    }

    require(r.method < HTTP_METHOD_LENGTH);
    require(r.protocol >= HTTP_PROTOCOL_NONE && r.protocol <= HTTP_PROTOCOL_HTTP_1_1);
    require(r.protocol != HTTP_PROTOCOL_HTTP_1_1 || r.host != nullptr);
    require(r.header_body == data);

    require(inside(r.content_body, data, end));
    size_t present = (size_t) (end - r.content_body);
    if (r.content_length > present) {
        // Only a full buffer sends a request on without its whole body.
        require(r.available == present);
        require(buffer_end - end <= (ptrdiff_t) g_http_request::body_slack);
    } else {
        require(r.available == 0);
    }
    require(r.content_length <= 0x7FFFFFFFu);

    require(inside(r.address, data, end));
    require(r.address_length <= r.target_length);
    require(r.target_length <= (size_t) (end - r.address));
    if (r.method != HTTP_METHOD_TRACE) {
        require(r.address[r.address_length] == '\0');
        require(r.address < r.content_body);
        if (r.method != HTTP_METHOD_CONNECT) {
            require(*r.address == '/');
        }
        if (r.query == nullptr) {
            require(r.address_length == r.target_length);
            require(!g_has_control(r.address, r.address_length));
        } else {
            require(r.query == r.address + r.address_length + 1);
            require(r.address_length + 1 + r.query_length == r.target_length);
            require(r.query[r.query_length] == '\0');
            require(!g_has_control(r.address, r.address_length));
            require(!g_has_control(r.query, r.query_length));
        }
    } else {
        require(r.target_length == 0 && r.query == nullptr);
    }
    if (r.address_host != nullptr) {
        require(inside(r.address_host, data, end));
        require(r.address_host + r.address_host_length == r.address);
    }
    if (r.host != nullptr) {
        require(inside(r.host, data, end));
        require(r.host_length <= (size_t) (end - r.host));
        require(!g_has_control(r.host, r.host_length));
    }
    require(r.range_suffix == 0 || (r.range_unit == HTTP_RANGE_BYTES && r.range_start == 0));

    const char* texts[] = {
        r.accept,
        r.accept_encoding,
        r.accept_language,
        r.cookie,
        r.content_type,
        r.forwarded_for,
        r.from,
        r.http2_settings,
        r.if_match,
        r.if_modified_since,
        r.if_none_match,
        r.if_range,
        r.if_unmodified_since,
        r.origin,
        r.pragma,
        r.referer,
        r.scheme,
        r.sec_websocket_extensions,
        r.sec_websocket_key,
        r.sec_websocket_key1,
        r.sec_websocket_key2,
        r.sec_websocket_protocol,
        r.user_agent,
        r.via,
        r.x_playback_session_id,
        r.x_forwarded_for,
    };
    for (const char* p : texts) {
        check_text(p, data, end);
        // Header values lie in the header block, before the body.
        require(p == nullptr || p < r.content_body);
    }
}

class guard_buffer {
public:
    guard_buffer() {
        page = (size_t) sysconf(_SC_PAGESIZE);
        pages = (max_input + 64 + 1 + page - 1) / page;
        void* m = mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        require(m != MAP_FAILED);
        base = (char*) m;
        end = base + pages * page;
        require(mprotect(end, page, PROT_NONE) == 0);
    }
    size_t page, pages;
    char* base;
    char* end;  // first byte of the unreadable page
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static guard_buffer guard;

    if (size < 1 || size > max_input) {
        return 0;
    }
    static const size_t rooms[] = {0, 16, 17, 64};
    size_t reads = (input[0] & 7u) + 1;
    size_t room = rooms[(input[0] >> 3) & 3u];
    size_t header = 1 + 2 * (reads - 1);
    if (size < header) {
        return 0;
    }
    const char* stream = (const char*) input + header;
    size_t stream_size = size - header;

    std::vector<size_t> cuts;
    for (size_t i = 0; i + 1 < reads; i++) {
        size_t v = (size_t) input[1 + 2 * i] | ((size_t) input[2 + 2 * i] << 8);
        cuts.push_back(stream_size == 0 ? 0 : v % (stream_size + 1));
    }
    cuts.push_back(stream_size);
    std::sort(cuts.begin(), cuts.end());

    // The data and its NUL end `room` bytes before the unreadable page.
    char* buffer = guard.end - room - stream_size - 1;
    char* buffer_end = guard.end;
    memset(guard.end - room, 0x5A, room);

    g_http_request r;
    size_t received = 0;  // stream bytes handed to the buffer so far
    size_t total = 0;     // bytes at buffer
    size_t cut_index = 0;

    while (cut_index < cuts.size()) {
        // Receive: append at resume_end, or start a new request at buffer.
        size_t have = (r.resume_end != nullptr) ? (size_t) (r.resume_end - buffer) : 0;
        require(have == total || r.resume_end == nullptr);
        size_t n = cuts[cut_index++] - received;
        if (r.resume_end == nullptr) {
            total = 0;
        }
        memcpy(buffer + total, stream + received, n);
        received += n;
        total += n;
        buffer[total] = '\0';

        for (;;) {
            if (r.resume_end == nullptr) {
                r.reset();
            }
            bool complete = r.parse(buffer, total, buffer_end);
            check(r, complete, buffer, total, buffer_end);
            if (!r.b_ready) {
                break;
            }
            if (!r.b_valid || r.content_length > (size_t) (buffer + total - r.content_body)) {
                // 400, or a body larger than the buffer: the connection ends.
                cut_index = cuts.size();
                break;
            }
            // Pipelined bytes move to the buffer start and are parsed again.
            char* next = r.content_body + r.content_length;
            size_t rest = total - (size_t) (next - buffer);
            memmove(buffer, next, rest);
            buffer[rest] = '\0';
            total = rest;
            r.reset();
            if (rest == 0) {
                break;
            }
        }
    }

    for (size_t i = 0; i < room; i++) {
        require((unsigned char) guard.end[-1 - (ptrdiff_t) i] == 0x5A);
    }
    return 0;
}
