// The server's own answers: the resources it carries under /quorvalen/, its
// about page, and the echo of POST bodies.
#include <cstring>

#include "content/g_content_type.h"
#include "content/g_res.h"
#include "content/g_res_tables.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "tls/g_tls.h"

namespace {

// The byte after the reserved prefix decides whether a resource is asked for.
constexpr size_t resource_slash_at = g_http_responce::reserved_prefix_length;

// The about page's message: the page template around a 16-character line.
const char about_greeting[] = "Welcome, friend!";
constexpr size_t about_greeting_length = sizeof(about_greeting) - 1;
static_assert(about_greeting_length == 16, "the page length counts 16 characters");

}  // namespace

// Body bytes of a POST that are already in the receive buffer. The parser
// sets `available` only when some of the body arrived with the header; a
// body that outgrew the buffer before its first byte came looks like a
// complete one, and copying content_length bytes from content_body would
// then run past the buffer. Such a body reaches beyond the buffer's end.
static uint64_t body_present(const g_tls_t& tls, const g_http_request& request) {
    if (request.content_body == nullptr) return 0;
    if (request.available != 0) return request.available;
    if (tls.p_recv != nullptr && tls.p_recv_size != 0) {
        const char* buffer_end = tls.p_recv + tls.p_recv_size;
        if (request.content_body < tls.p_recv || request.content_body > buffer_end ||
            request.content_length > (uint64_t) (buffer_end - request.content_body))
            return 0;
    }
    return request.content_length;
}

int g_http_responce::send_about_quorvalen(g_tls_t& tls, g_http_request& request) {
    const bool b_post = request.method == HTTP_METHOD_POST;
    const uint64_t present = body_present(tls, request);
    // Only the echo reads a body to its end; after any other answer the
    // bytes still on their way would be taken for the next request.
    const bool b_body_unread = request.content_length > present;
    const uint64_t page_length = about_html_length_a + about_greeting_length + about_html_length_b;

    // A '/' at that position and at least one byte after it. strnlen keeps
    // the look within a short address (POST comes here for any path).
    const char* address = request.address;
    if (address != nullptr && strnlen(address, resource_slash_at + 2) == resource_slash_at + 2 &&
        address[resource_slash_at] == '/') {
        const g_resource* resource = g_res::g_bin_search_path_short_a(
            g_res::quorvalen::all, g_res::quorvalen::all_length, address + resource_slash_at + 1);
        if (resource != nullptr) {
            if (b_body_unread) request.keep_alive = 0;
            send_resource(request, *resource);
            return 0;
        }
    }

    if (b_post && request.content_length == 0) {
        request.keep_alive = 0;
        send_responce(HTTP_STATUS_411, request, true);
        return 0;
    }
    if (!b_post && b_body_unread) request.keep_alive = 0;

    // The page and the echo are never a compressed variant.
    b_br = b_gzip = 0;

    size_t header_length = 0;
    if (request.protocol != HTTP_PROTOCOL_NONE) {
        header_length =
            build_header(fill, (size_t) half_size, HTTP_STATUS_200,
                         b_post ? HTTP_CONTENT_TYPE_TEXT_PLAIN : HTTP_CONTENT_TYPE_TEXT_HTML,
                         b_post ? request.content_length : page_length, request.keep_alive != 0,
                         G_CACHE_NO_STORE);
        if (header_length == 0) {
            send_responce(HTTP_STATUS_500, request, true);
            return 0;
        }
    }

    if (request.method == HTTP_METHOD_HEAD) {
        // Without a version there is neither header nor body to send.
        if (header_length != 0) send_packet(fill, header_length, request);
        return 0;
    }

    // The bytes that leave in the first block. The 2 bytes kept free at
    // the end of the half are the room check every builder here makes.
    const uint64_t body_length = b_post ? present : page_length;
    if (body_length > half_size || half_size - body_length < header_length + 2) {
        send_responce(HTTP_STATUS_500, request, true);
        return 0;
    }

    char* p = fill + header_length;
    if (b_post) {
        memcpy(p, request.content_body, (size_t) present);
        p += present;
    } else {
        memcpy(p, about_html_a, about_html_length_a);
        p += about_html_length_a;
        memcpy(p, about_greeting, about_greeting_length);
        p += about_greeting_length;
        memcpy(p, about_html_b, about_html_length_b);
        p += about_html_length_b;
    }
    if (!send_packet(fill, (size_t) (p - fill), request) || !b_post) return 0;

    // The rest of a body that outgrew the receive buffer comes straight
    // from the session into the free half, one block per receive; a
    // pipelined request behind it is never read here.
    uint64_t rest = request.content_length - present;
    while (rest != 0) {
        size_t want = (size_t) (rest < half_size ? rest : half_size);
        ssize_t n = tls.recv(fill, want);
        if (n <= 0) {
            // The announced length cannot be met any more.
            request.keep_alive = 0;
            return 0;
        }
        if (!send_packet(fill, (size_t) n, request)) return 0;
        rest -= (uint64_t) n;
    }
    return 0;
}
