/*
 * Checks error pages and 302 redirects, both built directly into a caller's buffer and sent
 * through the halves of the send buffer to a fake_write_thread. Expected responses are assembled
 * from the page texts that g_http_responce exposes, with dates masked, and mostly compared byte
 * for byte. request.keep_alive goes in as what the client allows and comes out as the decision,
 * which has to agree with the Connection line. A failed send shows up at a later hand-off, so the
 * failure test sends several responses in a row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "content/g_content_type.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_status.h"
#include "platform/g_console.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"

namespace {

// Points the console at a file for the lifetime of the object.
class console_capture {
public:
    // Both console streams go to one temporary file, and the old pointers are kept so that the
    // destructor can put them back. Captures may nest as long as they end in reverse order.
    console_capture() : file_(tmpfile()), saved_out_(g_console_out), saved_err_(g_console_err) {
        g_console_out = g_console_err = file_;
    }
    ~console_capture() {
        // The globals are restored before the file is closed, so they do not point at a closed
        // stream.
        g_console_out = saved_out_;
        g_console_err = saved_err_;
        fclose(file_);
    }
    std::string text() {
        // Buffered output has to reach the descriptor first, because pread() bypasses the stream.
        // pread() also leaves the file position alone, so printing can go on after a call to
        // text().
        fflush(file_);
        std::string s;
        char buffer[512];
        ssize_t n;
        off_t at = 0;
        while ((n = pread(fileno(file_), buffer, sizeof buffer, at)) > 0) {
            s.append(buffer, (size_t) n);
            at += n;
        }
        return s;
    }

private:
    FILE* file_;
    FILE* saved_out_;
    FILE* saved_err_;
};

// The message is inserted as it is, between the two fixed parts of the page. Using the exported
// lengths rather than strlen() means a wrong length constant shows up in the comparison.
std::string html_page(const char* message) {
    return std::string(g_http_responce::about_html_a, g_http_responce::about_html_length_a) +
           message +
           std::string(g_http_responce::about_html_b, g_http_responce::about_html_length_b);
}

// Adds the message and a CRLF, so the body is about_txt_length plus the length of the message plus
// 2.
std::string text_page(const char* message) {
    return std::string(g_http_responce::about_txt, g_http_responce::about_txt_length) + message +
           "\r\n";
}

// Checks that the Content-Length of a response matches the bytes behind
// its header (or none, for HEAD) and returns the header.
std::string split_checked(const std::string& response, bool b_head, std::string* body) {
    // Uses EXPECT with an early return, because the ASSERT macros of GoogleTest work only in
    // functions that return void.
    size_t end = response.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) return response;
    std::string header = response.substr(0, end + 4);
    *body = response.substr(end + 4);
    // The leading CRLF makes the match start at a line of its own. The search text is 18
    // characters long, so cl + 18 is the first digit, and stoull() stops at the CR behind the
    // number.
    size_t cl = header.find("\r\nContent-Length: ");
    EXPECT_NE(cl, std::string::npos);
    // For HEAD the length describes the page that GET would send, so there is no body to compare
    // it with.
    if (cl != std::string::npos && !b_head) {
        EXPECT_EQ(std::stoull(header.substr(cl + 18)), body->size());
    }
    return header;
}

TEST(HttpPage, TextsAndLengthsAgree) {
    // The lengths are stored apart from the texts. An edit to a text without its length would cut
    // the page or read past it, and make Content-Length wrong.
    EXPECT_EQ(strlen(g_http_responce::about_html_a), g_http_responce::about_html_length_a);
    EXPECT_EQ(strlen(g_http_responce::about_html_b), g_http_responce::about_html_length_b);
    EXPECT_EQ(strlen(g_http_responce::about_txt), g_http_responce::about_txt_length);

    std::string a = g_http_responce::about_html_a, b = g_http_responce::about_html_b;
    EXPECT_EQ(a.rfind("<!DOCTYPE html><html><head><title>quorvalen</title>", 0), 0u);
    // The message lands in the st_err cell.
    const std::string cell = "class=\"st_err\">";
    // Keeps the subtraction in the next line from wrapping around when the text is shorter than
    // the cell.
    ASSERT_GE(a.size(), cell.size());
    EXPECT_EQ(a.substr(a.size() - cell.size()), cell);
    EXPECT_NE(a.find("id=\"quorvalen\""), std::string::npos);
    EXPECT_NE(a.find("MOBILE"), std::string::npos);
    EXPECT_NE(a.find("the g_quorvalen authors"), std::string::npos);
    EXPECT_NE(a.find("href=\"/quorvalen\""), std::string::npos);
    // The second part starts by closing the cell that the first part left open, so the message
    // between them is the cell's whole content.
    EXPECT_EQ(b.rfind("</td></tr>", 0), 0u);
    for (const char* label : {">Back<", ">Refresh<", ">Up<", ">Home<", "DarkViolet"}) {
        EXPECT_NE(b.find(label), std::string::npos) << label;
    }
    const std::string tail = "</body></html>";
    EXPECT_EQ(b.substr(b.size() - tail.size()), tail);

    EXPECT_STREQ(g_http_responce::about_txt,
                 "quorvalen web server\r\n"
                 "Copyright (c) the g_quorvalen authors\r\n"
                 "/quorvalen\r\n"
                 "\r\n");
}

// One call of build_error() and the exact response it has to give, dates masked. For HEAD,
// expected ends with the blank line while its Content-Length still counts the page.
struct error_case {
    const char* description;
    HTTP_STATUS status;
    bool keep_alive;
    bool b_head;
    bool b_text;
    std::string expected;
};

std::string error_header(const char* status, const char* type, bool keep_alive, size_t length) {
    // Every 405 names the methods this server serves.
    const bool b_405 = strncmp(status, "405", 3) == 0;
    // The order of the lines matters, since the result is compared as one string. Allow stands
    // between Cache-Control and Connection.
    return std::string("HTTP/1.1 ") + status + "\r\nServer: quorvalen\r\nContent-Type: " + type +
           "\r\nDate: <now>\r\nCache-Control: no-store" +
           (b_405 ? "\r\nAllow: GET, HEAD, POST" : "") +
           "\r\nConnection: " + (keep_alive ? "keep-alive" : "close") +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The plain text 405 body is about_txt_length + 24 bytes: 22 for "405 Method Not Allowed" and 2
// for its CRLF.
TEST(HttpError, BuildsPagesByteForByte) {
    const std::string html_404 = html_page("404 Not Found");
    const std::string text_405 = text_page("405 Method Not Allowed");
    const std::string html_500 = html_page("500 Internal Server Error");
    const error_case cases[] = {
        {"404 page kept alive", HTTP_STATUS_404, true, false, false,
         error_header("404 Not Found", "text/html", true, html_404.size()) + html_404},
        {"404 for HEAD: full length, no body", HTTP_STATUS_404, true, true, false,
         error_header("404 Not Found", "text/html", true, html_404.size())},
        {"405 as plain text", HTTP_STATUS_405, false, false, true,
         error_header("405 Method Not Allowed", "text/plain", false,
                      g_http_responce::about_txt_length + 24) +
             text_405},
        {"405 plain text for HEAD", HTTP_STATUS_405, false, true, true,
         error_header("405 Method Not Allowed", "text/plain", false,
                      g_http_responce::about_txt_length + 24)},
        {"500 closing", HTTP_STATUS_500, false, false, false,
         error_header("500 Internal Server Error", "text/html", false, html_500.size()) + html_500},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.description);
        g_http_responce responce;
        // A file response before may have left its encoding marks set.
        responce.b_br = 1;
        // With both marks set, a Content-Encoding line in the output would break the comparison
        // with the expected header.
        responce.b_gzip = 1;
        char buffer[8192];
        size_t n =
            responce.build_error(buffer, sizeof buffer, c.status, c.keep_alive, c.b_head, c.b_text);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(responce.error, 0u);
        std::string out(buffer, n);
        EXPECT_EQ(mark_dates(out), c.expected);
        std::string body;
        split_checked(out, c.b_head, &body);
        if (c.b_head) {
            EXPECT_TRUE(body.empty());
        }
    }
}

// The page needs one spare byte behind it; a room that is short fails and
// writes nothing behind it.
TEST(HttpError, RoomRule) {
    g_http_responce responce;
    char probe[8192];
    // The first call finds the exact size of the response; the loop then offers one byte less,
    // exactly that size and one byte more. Only the last is enough.
    size_t full = responce.build_error(probe, sizeof probe, HTTP_STATUS_404, true, false, false);
    ASSERT_NE(full, 0u);
    for (size_t room : {full - 1, full, full + 1}) {
        SCOPED_TRACE(room);
        // The buffer is 64 bytes larger than the response, whatever room is announced, so an
        // overrun lands in memory the test owns and can inspect.
        std::vector<char> buffer(full + 64, '#');
        size_t n = responce.build_error(buffer.data(), room, HTTP_STATUS_404, true, false, false);
        if (room <= full) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(responce.error, (uint32_t) ENOBUFS);
        } else {
            EXPECT_EQ(n, full);
            EXPECT_EQ(std::string(buffer.data(), n), std::string(probe, full));
        }
        // Starts at room, not at n: bytes within the announced room may be written even by a call
        // that fails, bytes behind it may not.
        for (size_t i = room; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << i;
    }
}

// Gives responce two halves of 16384 bytes and a GET over HTTP/1.1 that allows keep-alive. Tests
// that need other sizes assign their own buffer over it.
class HttpSend : public ::testing::Test {
protected:
    std::vector<char> send_buffer = std::vector<char>(2 * 16384);
    g_http_responce responce;
    g_http_request request;

    void SetUp() override {
        responce.assign_send_buffer(send_buffer.data(), send_buffer.size());
        request.reset();
        request.method = HTTP_METHOD_GET;
        request.protocol = HTTP_PROTOCOL_HTTP_1_1;
        request.keep_alive = 1;
    }
};

// A status can only take keep-alive away. 404, 304 and 307 leave the value as it came in, while
// the other statuses in the table set it to 0, and the Connection line has to name the same
// outcome.
TEST_F(HttpSend, KeepAliveRule) {
    struct row {
        const char* description;
        HTTP_STATUS status;
        uint8_t keep_alive_before;
        uint8_t keep_alive_after;
    };
    const row rows[] = {
        {"404 keeps", HTTP_STATUS_404, 1, 1},
        {"404 does not invent keep-alive", HTTP_STATUS_404, 0, 0},
        {"400 closes", HTTP_STATUS_400, 1, 0},
        {"403 closes", HTTP_STATUS_403, 1, 0},
        {"405 closes", HTTP_STATUS_405, 1, 0},
        {"411 closes", HTTP_STATUS_411, 1, 0},
        {"500 closes", HTTP_STATUS_500, 1, 0},
        {"304 keeps", HTTP_STATUS_304, 1, 1},
        {"307 keeps", HTTP_STATUS_307, 1, 1},
    };
    fake_write_thread writer(responce);
    size_t sent = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // send_responce() writes its decision back into the request, so each row has to set the
        // value again.
        request.keep_alive = r.keep_alive_before;
        size_t n = responce.send_responce(r.status, request, false);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(request.keep_alive, r.keep_alive_after);
        writer.drain();
        // Each call adds exactly one block: header and page leave together.
        ASSERT_EQ(writer.blocks.size(), ++sent);
        const std::string& block = writer.blocks.back();
        EXPECT_EQ(block.size(), n);
        EXPECT_EQ(block.rfind(std::string("HTTP/1.1 ") + HTTP_STATUS_ARR[r.status] + "\r\n", 0),
                  0u);
        EXPECT_NE(block.find(r.keep_alive_after ? "\r\nConnection: keep-alive\r\n"
                                                : "\r\nConnection: close\r\n"),
                  std::string::npos);
        std::string body;
        split_checked(block, false, &body);
        EXPECT_EQ(body, html_page(HTTP_STATUS_ARR[r.status]));
    }
}

TEST_F(HttpSend, HeadGetsHeaderWithFullLengthAndHalvesAlternate) {
    fake_write_thread writer(responce);
    char* first = responce.fill;
    request.method = HTTP_METHOD_HEAD;
    size_t n = responce.send_responce(HTTP_STATUS_404, request, false);
    ASSERT_NE(n, 0u);
    // A header without a body uses up a half like a full page does, so the next response is built
    // in the other one while this one may still be sending.
    EXPECT_EQ(responce.fill, first + responce.half_size);
    request.method = HTTP_METHOD_GET;
    ASSERT_NE(responce.send_responce(HTTP_STATUS_405, request, true), 0u);
    EXPECT_EQ(responce.fill, first);
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 2u);
    EXPECT_EQ(mark_dates(writer.blocks[0]),
              error_header("404 Not Found", "text/html", true, html_page("404 Not Found").size()));
    EXPECT_EQ(mark_dates(writer.blocks[1]),
              error_header("405 Method Not Allowed", "text/plain", false,
                           g_http_responce::about_txt_length + 24) +
                  text_page("405 Method Not Allowed"));
}

TEST_F(HttpSend, PageTooLargeForTheHalfSendsNothing) {
    // Halves of 1024 bytes cannot hold the HTML page. The call returns 0 and fill stays where it
    // was, so the half remains free for another response.
    std::vector<char> small(2 * 1024);
    responce.assign_send_buffer(small.data(), small.size());
    fake_write_thread writer(responce);
    EXPECT_EQ(responce.send_responce(HTTP_STATUS_404, request, false), 0u);
    EXPECT_EQ(responce.error, (uint32_t) ENOBUFS);
    EXPECT_EQ(responce.fill, small.data());
    writer.drain();
    EXPECT_TRUE(writer.blocks.empty());
}

// A reset by the client is noticed at the next hand-off: it fails without a
// console line and the connection is to be closed; later hand-offs fail too.
TEST_F(HttpSend, FailedSendIsReportedOnceQuietErrorsSilently) {
    struct row {
        const char* description;
        int error;
        bool printed;
    };
    const row rows[] = {
        {"connection reset", ECONNRESET, false},
        {"broken pipe", EPIPE, false},
        {"aborted", ECONNABORTED, false},
        {"closed socket", EBADF, false},
        {"other failure", EIO, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // Clears the failure left by the row before. Without it the first send below would already
        // be refused.
        responce.reset();  // a new connection
        request.keep_alive = 1;
        // Declared before the writer and so destroyed after it, which keeps the capture in place
        // until the writer is gone.
        console_capture console;
        fake_write_thread writer(responce);
        writer.fail_errno = r.error;
        // The return value is the size handed over, not proof of delivery, so it is not 0 although
        // the send fails.
        ASSERT_NE(responce.send_responce(HTTP_STATUS_404, request, false), 0u);  // leaves, fails
        // Set again before each call, to show that every refused hand-off clears it and not just
        // the first one.
        request.keep_alive = 1;
        EXPECT_EQ(responce.send_responce(HTTP_STATUS_404, request, false), 0u);
        EXPECT_EQ(request.keep_alive, 0);
        request.keep_alive = 1;
        // The failure sticks to the connection: it is not used up by the call that first noticed
        // it.
        EXPECT_EQ(responce.send_responce(HTTP_STATUS_404, request, false), 0u);
        EXPECT_EQ(request.keep_alive, 0);
        writer.drain();
        std::string printed = console.text();
        // Errors that mean the client has gone stay off the console; EIO stands for the rest and
        // has to be printed.
        if (r.printed) {
            const char* line = "!! send_packet() !! work_w() !! send(so, p_send, size_send, 0)";
            EXPECT_NE(printed.find(line), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, "");
        }
        EXPECT_TRUE(writer.blocks.empty());
    }
}

// A 20-byte location: 97 bytes of page around it.
TEST_F(HttpSend, RedirectAnnouncesAndSendsItsPage) {
    const char* location = "/music/rock/?x=1;y=2";
    ASSERT_EQ(strlen(location), 20u);
    const std::string page = std::string("<html><head><title>302 Found</title></head><body>") +
                             "<a href=\"" + location + "\"><h1>Moved here</h1></a></body></html>";
    // 49 bytes up to the body tag, 9 for the start of the link, 20 for the location and 39 for the
    // rest make 117, the number written into the header below.
    ASSERT_EQ(page.size(), 117u);
    const std::string header =
        std::string("HTTP/1.1 302 Found\r\nServer: quorvalen\r\nContent-Type: text/html\r\n") +
        "Date: <now>\r\nLocation: " + location +
        "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\nContent-Length: 117\r\n\r\n";

    fake_write_thread writer(responce);
    // A leftover brotli mark must not add a Content-Encoding line to the redirect.
    responce.b_br = 1;
    EXPECT_EQ(responce.send_302_found(request, location), 0);
    EXPECT_EQ(request.keep_alive, 1);
    // HEAD announces the page's length and sends no page (RFC 9110, 9.3.2).
    request.method = HTTP_METHOD_HEAD;
    EXPECT_EQ(responce.send_302_found(request, location), 0);
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 2u);
    EXPECT_EQ(mark_dates(writer.blocks[0]), header + page);
    EXPECT_EQ(mark_dates(writer.blocks[1]), header);
}

TEST_F(HttpSend, RedirectClosingConnectionSaysSo) {
    request.keep_alive = 0;
    fake_write_thread writer(responce);
    responce.send_302_found(request, "/a/");
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 1u);
    // 97 bytes of page around the 3 bytes of "/a/" make 100.
    EXPECT_NE(writer.blocks[0].find("\r\nConnection: close\r\nContent-Length: 100\r\n\r\n"),
              std::string::npos);
    std::string body;
    split_checked(writer.blocks[0], false, &body);
}

// A page that cannot follow the header in the half is left out and not
// announced; the Location line still redirects.
TEST_F(HttpSend, RedirectWithoutRoomForThePageSendsTheHeaderAlone) {
    std::string location(200, 'a');
    location[0] = '/';
    // With this location the header takes 383 bytes and fits a half of 400. The page would need
    // another 297, so it has to go.
    std::vector<char> small(2 * 400);
    responce.assign_send_buffer(small.data(), small.size());
    fake_write_thread writer(responce);
    // Leaving out the page still counts as success, so the return value does not tell the two
    // forms of the redirect apart.
    EXPECT_EQ(responce.send_302_found(request, location.c_str()), 0);
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 1u);
    EXPECT_EQ(mark_dates(writer.blocks[0]),
              "HTTP/1.1 302 Found\r\nServer: quorvalen\r\nContent-Type: text/html\r\n"
              "Date: <now>\r\nLocation: " +
                  location +
                  "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\nContent-Length: "
                  "0\r\n\r\n");
}

// A location too long for the header area cannot redirect: the client gets
// an error page and the connection closes.
TEST_F(HttpSend, RedirectTooLongForTheHeaderArea) {
    // Halves of 300000 bytes have room for a location of 70000, so it is the header area that sets
    // the limit here and not the size of the half.
    std::vector<char> big(2 * 300000);
    responce.assign_send_buffer(big.data(), big.size());
    std::string location(70000, 'a');
    location[0] = '/';
    fake_write_thread writer(responce);
    // Returns 0 even though no redirect was sent, because the client did get an answer. The status
    // line and the cleared keep_alive show the difference.
    EXPECT_EQ(responce.send_302_found(request, location.c_str()), 0);
    EXPECT_EQ(request.keep_alive, 0);
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 1u);
    EXPECT_EQ(writer.blocks[0].rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u);
    EXPECT_EQ(writer.blocks[0].find("Location"), std::string::npos);
}

}  // namespace
