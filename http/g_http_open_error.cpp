#include "http/g_http_open_error.h"

#include "content/g_open_error.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_console.h"
#include "platform/g_time.h"

g_line_limiter g_open_error_lines;

g_open_answer g_http_open_answer(uint32_t error) {
    switch (g_open_error_kind(error)) {
        case G_OPEN_ABSENT:
            return {HTTP_STATUS_404, false};
        case G_OPEN_SHORTAGE:
            return {HTTP_STATUS_503, true};
        default:
            return {HTTP_STATUS_500, true};
    }
}

namespace {

// Room of the path as the console line shows it.
constexpr size_t shown_room = 512;

// Copies `path` for the console: control bytes, which a client can put
// into a name (%0A and the like), become '?', so that a request cannot
// write lines of its own; a path longer than the room ends in "...".
void printable(const char* path, char (&out)[shown_room]) {
    size_t n = 0;
    for (; path[n] != '\0' && n < shown_room - 1; ++n) {
        const unsigned char c = (unsigned char) path[n];
        out[n] = c < 0x20 || c == 0x7F ? '?' : (char) c;
    }
    out[n] = '\0';
    if (path[n] != '\0') {
        for (size_t k = n - 3; k < n; ++k) {
            out[k] = '.';
        }
    }
}

}  // namespace

size_t g_http_send_open_error(g_http_responce& r, g_http_request& request, uint32_t error) {
    const g_open_answer answer = g_http_open_answer(error);
    // Printed before the answer leaves: the client never holds an answer
    // whose line is not on the console yet.
    if (answer.b_report && g_open_error_lines.allow(error, G_TIME::monotonic_ms())) {
        char shown[shown_room];
        printable(r.path.buffer != nullptr ? r.path.buffer : "", shown);
        g_print(L"!! cannot open %s, answered %s (this error is shown once a minute)\n", shown,
                HTTP_STATUS_ARR[answer.status]);
        print_format_inline((int) error, nullptr);
    }
    if (answer.status != HTTP_STATUS_503) {
        return r.send_responce(answer.status, request, false);
    }
    // A shortage closes the connection: with EMFILE or ENFILE that gives a
    // descriptor back at once, and the client's retry after Retry-After
    // comes on a new connection, when the server may have one to spare.
    request.keep_alive = 0;
    const size_t length =
        r.build_error(r.fill, (size_t) r.half_size, HTTP_STATUS_503, false,
                      request.method == HTTP_METHOD_HEAD, false, nullptr, "Retry-After: 1\r\n");
    if (length == 0) return 0;
    return r.send_packet(r.fill, length, request) ? length : 0;
}
