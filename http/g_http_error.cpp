// Status-only responses: error pages and the redirect.
#include <cerrno>
#include <cstring>

#include "content/g_content_type.h"
#include "http/g_html_escape.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"

// Builds and sends the answers that carry no file content: error pages, the 416 for a range
// outside the file, the redirect, and the answers for a folder that asks for a password. The
// methods fill a g_header_fields, let build_header write the block at the start of the buffer, put
// a small page behind it unless the method is HEAD, and pass both to send_packet as one block.
// build_error only fills a buffer and returns the length, or 0 on failure; send_responce and
// send_locked send its result. Where keep_alive is cleared, that comes first, since the Connection
// line is built from it.
size_t g_http_responce::build_error(char* buffer, size_t size, HTTP_STATUS status, bool keep_alive,
                                    bool b_head, bool b_text, const char* message,
                                    const char* lines) {
    // Must come before status serves as an index into HTTP_STATUS_ARR below.
    if (status >= HTTP_STATUS_LENGTH) {
        error = EINVAL;
        return 0;
    }
    // The marks may still describe the file that failed to be sent.
    b_br = b_gzip = 0;

    if (message == nullptr) message = HTTP_STATUS_ARR[status];
    size_t message_length = strlen(message);
    // Measured before the header is built, because Content-Length precedes the body. The 2 is the
    // line end after a text message. The copies below must add up to exactly this number, or the
    // client would wait for missing bytes or take surplus ones for the next response.
    size_t body_length = b_text ? about_txt_length + message_length + 2
                                : about_html_length_a + message_length + about_html_length_b;

    g_header_fields fields;
    fields.status = status;
    fields.content_type = b_text ? HTTP_CONTENT_TYPE_TEXT_PLAIN : HTTP_CONTENT_TYPE_TEXT_HTML;
    fields.length = body_length;
    fields.keep_alive = keep_alive;
    // With this set, build_header writes Date but neither Expires nor Last-Modified.
    fields.b_no_body_dates = true;
    fields.cache = G_CACHE_NO_STORE;
    // Every 405 of this server refuses the same methods (RFC 9110, 15.5.6).
    if (status == HTTP_STATUS_405) fields.allow = "GET, HEAD, POST";
    fields.lines = lines;
    size_t header_length = build_header(buffer, size, fields);
    if (header_length == 0) return 0;
    // A body that would fill the room to its last byte is refused too: with 500 bytes left behind
    // the header, 499 fit and 500 give ENOBUFS. header_length is at most size, so the subtraction
    // cannot wrap.
    if (body_length >= size - header_length) {
        error = ENOBUFS;
        return 0;
    }
    // HEAD gets the Content-Length of the page without the page. The room was checked first, so
    // HEAD fails wherever a GET would.
    if (b_head) return header_length;

    char* p = buffer + header_length;
    if (b_text) {
        memcpy(p, about_txt, about_txt_length);
        p += about_txt_length;
        memcpy(p, message, message_length);
        p += message_length;
        *p++ = '\r';
        *p++ = '\n';
    } else {
        memcpy(p, about_html_a, about_html_length_a);
        p += about_html_length_a;
        memcpy(p, message, message_length);
        p += message_length;
        memcpy(p, about_html_b, about_html_length_b);
        p += about_html_length_b;
    }
    return (size_t) (p - buffer);
}

size_t g_http_responce::send_responce(HTTP_STATUS status, g_http_request& request, bool b_text) {
    // After any error but 404 the request may not have been read to its
    // end, so nothing that follows it on the connection can be trusted.
    if (status >= HTTP_STATUS_400 && status != HTTP_STATUS_404) request.keep_alive = 0;

    // The answer is written from the start of fill, so the half must hold nothing that is still to
    // be sent.
    size_t length = build_error(fill, half_size, status, request.keep_alive != 0,
                                request.method == HTTP_METHOD_HEAD, b_text);
    if (length == 0) return 0;
    return send_packet(fill, length, request) ? length : 0;
}

size_t g_http_responce::send_range_not_satisfiable(g_http_request& request, uint64_t size) {
    b_br = b_gzip = 0;
    const char* message = HTTP_STATUS_ARR[HTTP_STATUS_416];
    const size_t message_length = strlen(message);
    g_header_fields fields;
    fields.status = HTTP_STATUS_416;
    fields.content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
    fields.length = about_html_length_a + message_length + about_html_length_b;
    fields.keep_alive = request.keep_alive != 0;
    fields.b_no_body_dates = true;
    fields.cache = G_CACHE_NO_STORE;
    fields.unsatisfied_size = &size;
    size_t header_length = build_header(fill, (size_t) half_size, fields);
    if (header_length == 0) return 0;
    if (fields.length >= half_size - header_length) {
        error = ENOBUFS;
        return 0;
    }
    // For HEAD p stays here, so the length sent is that of the header alone, while Content-Length
    // still gives that of the page.
    char* p = fill + header_length;
    if (request.method != HTTP_METHOD_HEAD) {
        memcpy(p, about_html_a, about_html_length_a);
        p += about_html_length_a;
        memcpy(p, message, message_length);
        p += message_length;
        memcpy(p, about_html_b, about_html_length_b);
        p += about_html_length_b;
    }
    size_t length = (size_t) (p - fill);
    return send_packet(fill, length, request) ? length : 0;
}

// Returns 0 on every path, so the result does not tell whether the redirect went out.
int g_http_responce::send_302_found(g_http_request& request, const char* location) {
    static const char page_a[] = "<html><head><title>";
    static const char page_b[] = "302 Found";
    static const char page_c[] = "</title></head><body><a href=\"";
    static const char page_d[] = "\"><h1>Moved here</h1></a></body></html>";
    static const size_t page_fixed =
        (sizeof page_a - 1) + (sizeof page_b - 1) + (sizeof page_c - 1) + (sizeof page_d - 1);

    b_br = b_gzip = 0;
    // The page holds the location escaped, which can be longer than the text itself; the Location
    // line carries it as it is.
    size_t body_length = g_html_escaped_length(location) + page_fixed;
    // The header gets at most header_area bytes, or the whole half when that is smaller. A
    // location too long for this room ends in the 500 below.
    size_t room = half_size < header_area ? (size_t) half_size : header_area;

    g_header_fields fields;
    fields.status = HTTP_STATUS_302;
    fields.content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
    fields.length = body_length;
    fields.keep_alive = request.keep_alive != 0;
    fields.b_no_body_dates = true;
    fields.cache = G_CACHE_NO_STORE;
    fields.location = location;
    size_t header_length = build_header(fill, room, fields);
    if (header_length == 0) {
        // Without a header there is no redirect to send.
        send_responce(HTTP_STATUS_500, request, false);
        return 0;
    }
    if (body_length > half_size - header_length) {
        // The Location line alone redirects; a page that cannot follow in
        // full is left out rather than announced and cut short.
        fields.length = 0;
        header_length = build_header(fill, room, fields);
        send_packet(fill, header_length, request);
        return 0;
    }

    if (request.method == HTTP_METHOD_HEAD) {
        // The length of the page a GET gets, and no page (RFC 9110, 9.3.2).
        send_packet(fill, header_length, request);
        return 0;
    }

    char* p = fill + header_length;
    memcpy(p, page_a, sizeof page_a - 1);
    p += sizeof page_a - 1;
    memcpy(p, page_b, sizeof page_b - 1);
    p += sizeof page_b - 1;
    memcpy(p, page_c, sizeof page_c - 1);
    p += sizeof page_c - 1;
    p = g_html_escape(p, location);
    memcpy(p, page_d, sizeof page_d - 1);
    p += sizeof page_d - 1;
    send_packet(fill, (size_t) (p - fill), request);
    return 0;
}

size_t g_http_responce::send_locked(g_http_request& request, HTTP_STATUS status, const char* realm,
                                    size_t realm_length) {
    // The request line and header were read whole; a body was not.
    if (request.content_length != 0) request.keep_alive = 0;

    static const char challenge_a[] = "WWW-Authenticate: Basic realm=\"";
    static const char challenge_b[] = "\", charset=\"UTF-8\"\r\n";
    // Room for the worst case: 255 realm bytes that each need a backslash make 510, between the
    // two fixed parts.
    char lines[sizeof challenge_a + 2 * 255 + sizeof challenge_b];
    const char* message = nullptr;
    if (status == HTTP_STATUS_401) {
        // A quoted string (RFC 9110, 5.6.4): '"' and '\' escaped, control
        // bytes, which no header may carry, left out.
        char* p = lines;
        memcpy(p, challenge_a, sizeof challenge_a - 1);
        p += sizeof challenge_a - 1;
        // Counts realm bytes before escaping; this limit is what keeps the loop below inside
        // lines.
        if (realm_length > 255) realm_length = 255;
        for (size_t i = 0; i < realm_length; i++) {
            unsigned char c = (unsigned char) realm[i];
            if (c < 0x20 || c == 0x7F) continue;
            // A realm of a"b leaves as a\"b, so the quote does not end the string early.
            if (c == '"' || c == '\\') *p++ = '\\';
            *p++ = (char) c;
        }
        // Copies the closing NUL as well, since build_header takes lines as a string.
        memcpy(p, challenge_b, sizeof challenge_b);
    } else if (status == HTTP_STATUS_503) {
        memcpy(lines, "Retry-After: 1\r\n", sizeof "Retry-After: 1\r\n");
    } else {
        // No extra header line here. The message replaces the status text in the page only; the
        // status line still comes from HTTP_STATUS_ARR. For 401 and 503 message stays null, and
        // build_error puts the status text into the page.
        lines[0] = '\0';
        message =
            "403 Forbidden: this folder asks for a password, which is only sent over "
            "https://";
    }
    size_t length = build_error(fill, half_size, status, request.keep_alive != 0,
                                request.method == HTTP_METHOD_HEAD, false, message, lines);
    if (length == 0) return 0;
    return send_packet(fill, length, request) ? length : 0;
}
