/*
 * Checks, in process, the built-in answers of the HTTP server: the about page, embedded resources,
 * the POST echo and the fallback icon. Request text is parsed from a receive buffer, the response
 * object writes through a send buffer used in halves, and a fake write thread collects the blocks
 * that would have gone out. The tests parse those blocks back and compare status, headers and
 * body. In the first fixture a socket pair supplies the part of a body that did not fit the
 * receive buffer. The second fixture maps addresses onto a temporary folder and changes
 * process-wide settings, which it puts back after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "content/g_file_path.h"
#include "content/g_res.h"
#include "http/g_http_map.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_file.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"
#include "tests/platform/pattern.h"
#include "tests/platform/temp_dir.h"
#include "tls/g_tls.h"

namespace {

// Buffers are made as 2 * HALF, and a block may not be larger than one half.
const size_t HALF = 262144;  // half of the default send buffer
const size_t RECV = 65536;   // the default receive buffer

// Puts the blocks together in the order they were taken, so an answer split over several can be
// parsed as one. No blocks give an empty string.
std::string joined(const std::vector<std::string>& blocks) {
    std::string s;
    for (const std::string& b : blocks)
        s += b;
    return s;
}

// Takes the length from the resource's size, so zero bytes inside an image do not cut it short.
std::string bytes_of(const g_resource& r) {
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

// The page as it must leave: the template with a 16-character line inside.
bool is_about_page(const std::string& body) {
    // Both parts are built with explicit lengths, so nothing here depends on a terminating NUL.
    const std::string a(g_http_responce::about_html_a, g_http_responce::about_html_length_a);
    const std::string b(g_http_responce::about_html_b, g_http_responce::about_html_length_b);
    // The size is compared first, because compare() and substr() throw when their start lies past
    // the end of the string, as it could with a short body.
    if (body.size() != a.size() + 16 + b.size()) return false;
    if (body.compare(0, a.size(), a) != 0 || body.compare(a.size() + 16, b.size(), b) != 0)
        return false;
    // The line is text of the page, not markup.
    return body.substr(a.size(), 16).find_first_of("<>&") == std::string::npos;
}

// The length a HEAD answer has to announce, where there is no body to measure: both parts of the
// template and the 16 characters between them.
const size_t page_length =
    g_http_responce::about_html_length_a + 16 + g_http_responce::about_html_length_b;

// One slot in miniature: a receive buffer the request is parsed in, the
// session on one end of a socket pair (the test is the client on the other
// end) and the send buffer with a stand-in write thread.
class HttpAbout : public ::testing::Test {
protected:
    std::vector<char> recv_buffer;
    std::vector<char> send_buffer;
    g_http_responce responce;
    // Must stay declared after the response it is bound to: members are constructed in the order
    // of declaration and destroyed in reverse.
    fake_write_thread writer{responce};
    g_http_request request;
    g_tls_t tls;
    // Stays -1 until the socket pair exists. GoogleTest runs TearDown even when SetUp failed, and
    // the value tells it that there is nothing to close.
    int peer = -1;

    void SetUp() override {
        use_buffers(RECV, 2 * HALF);
        int sv[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        // A fault must not leave the test waiting for bytes that never come.
        timeval tv = {2, 0};
        // The timeout is set on both ends, so a read by the server's code or by the test gives up
        // after 2 seconds instead of hanging.
        setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(sv[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        tls.so_conn = sv[0];
        peer = sv[1];
    }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
    }

    // Call this before receive(), not between receive() and answer(). Refilling the vectors may
    // move them and overwrites their contents, so the addresses kept by the response and the
    // session are set again here, while a request parsed earlier would still point into the old
    // bytes.
    void use_buffers(size_t recv_size, size_t send_size) {
        recv_buffer.assign(recv_size, 'S');  // stale bytes of an earlier request
        send_buffer.assign(send_size, '\0');
        responce.assign_send_buffer(send_buffer.data(), send_buffer.size());
        tls.p_recv = recv_buffer.data();
        tls.p_recv_size = recv_buffer.size();
    }

    // Receives `text` as the connection's read loop does: at most the
    // buffer's size less one byte, with a NUL behind it. The parse result.
    bool receive(const std::string& text) {
        // Text that does not fit is cut here without notice. A test with a larger body sends the
        // remainder itself through the socket.
        size_t n = std::min(text.size(), recv_buffer.size() - 1);
        memcpy(recv_buffer.data(), text.data(), n);
        recv_buffer[n] = '\0';
        // One request object serves every row of a table, so it is reset before each parse.
        request.reset();
        // The last argument is the end of the whole buffer, not the end of the received bytes.
        return request.parse(recv_buffer.data(), n, recv_buffer.data() + recv_buffer.size());
    }

    // Runs the answer to its end on the calling thread and then collects what was written.
    // Whatever it needs from the client must already be sent or come from another thread. The
    // check is EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::vector<std::string> answer() {
        EXPECT_EQ(0, responce.send_about_quorvalen(tls, request));
        return writer.take_blocks();
    }

    // Loops because send() may take part of the data. MSG_NOSIGNAL turns a closed other end into
    // an error instead of a SIGPIPE that would end the test program; on an error it just stops,
    // and the comparison of the bodies shows the loss.
    void peer_send(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(peer, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += (size_t) n;
        }
    }

    // What is left unread on the server's end of the pair.
    std::string left_on_socket() {
        std::string s;
        char buf[4096];
        for (;;) {
            // MSG_DONTWAIT makes an empty socket return at once with an error, so the loop ends
            // there as it does at end of stream. The bytes are consumed by looking at them.
            ssize_t n = ::recv(tls.so_conn, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return s;
            s.append(buf, (size_t) n);
        }
    }

    // Content-Length is that of the full body, even if the test later delivers less of it. Each
    // line in `extra` must bring its own line end, since it is put in front of Content-Length
    // unchanged.
    static std::string post(const std::string& address, const std::string& body,
                            const std::string& extra = "") {
        return "POST " + address + " HTTP/1.1\r\nHost: t\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

// The table fixes how method and address together choose the answer: a GET that names no resource
// gets the page, a POST that names none gets its own body back, and a known resource wins for both
// methods.
TEST_F(HttpAbout, EachAddressGetsPageResourceOrEcho) {
    const g_resource& video = g_res::quorvalen::icon_32::video_png;
    const std::string video_bytes = bytes_of(video);
    // Sends back the resource's own date, which is what makes the 304 row count as not modified.
    const std::string if_modified = std::string("If-Modified-Since: ") + video.date + "\r\n";
    // What the body is, and where Content-Length and the dates come from.
    enum kind { PAGE, ECHO_ABC, VIDEO, PAGE_HEAD, VIDEO_HEAD, ERROR };
    struct row {
        const char* description;
        std::string text;
        const char* status;
        const char* type;
        kind body;
    };
    // "/quorvalen" is 10 characters long, so a resource name starts behind a '/' at offset 10.
    // "/quorvalenX/..." has 'X' there and "/quorvalen.ico" has '.', so both give the page, while
    // "/123456789/..." has the '/' and reaches the resource. "/a" ends before that offset.
    const row rows[] = {
        {"the prefix alone", "GET /quorvalen HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK", "text/html",
         PAGE},
        {"the prefix and '/'", "GET /quorvalen/ HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK", "text/html",
         PAGE},
        {"an unknown name", "GET /quorvalen/nothing HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK",
         "text/html", PAGE},
        {"a longer first segment", "GET /quorvalenX/icon.32/video.png HTTP/1.1\r\nHost: t\r\n\r\n",
         "200 OK", "text/html", PAGE},
        {"the icon's own path", "GET /quorvalen.ico HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK",
         "text/html", PAGE},
        {"another case", "GET /quorvalen/ICON.32/VIDEO.PNG HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK",
         "text/html", PAGE},
        {"a dot segment", "GET /quorvalen/./icon.32/video.png HTTP/1.1\r\nHost: t\r\n\r\n",
         "200 OK", "text/html", PAGE},
        {"percent-encoded", "GET /quorvalen/icon.32/video%2Epng HTTP/1.1\r\nHost: t\r\n\r\n",
         "200 OK", "text/html", PAGE},
        {"a folder of resources", "GET /quorvalen/icon.32 HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK",
         "text/html", PAGE},
        {"HEAD of the page", "HEAD /quorvalen/nothing HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK",
         "text/html", PAGE_HEAD},
        {"a resource", "GET /quorvalen/icon.32/video.png HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK",
         "image/png", VIDEO},
        {"a resource with a query",
         "GET /quorvalen/icon.32/video.png?v=2 HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK", "image/png",
         VIDEO},
        {"HEAD of a resource", "HEAD /quorvalen/icon.32/video.png HTTP/1.1\r\nHost: t\r\n\r\n",
         "200 OK", "image/png", VIDEO_HEAD},
        {"a resource not modified",
         "GET /quorvalen/icon.32/video.png HTTP/1.1\r\nHost: t\r\n" + if_modified + "\r\n",
         "304 Not Modified", "image/png", VIDEO_HEAD},
        {"POST is echoed", post("/anything", "abc"), "200 OK", "text/plain", ECHO_ABC},
        {"POST to a short address", post("/a", "abc"), "200 OK", "text/plain", ECHO_ABC},
        {"POST to an unknown name", post("/quorvalen/nothing", "abc"), "200 OK", "text/plain",
         ECHO_ABC},
        {"POST to the prefix and '/'", post("/quorvalen/", "abc"), "200 OK", "text/plain",
         ECHO_ABC},
        {"POST to a resource", post("/quorvalen/icon.32/video.png", "abc"), "200 OK", "image/png",
         VIDEO},
        // Only the byte at offset 10 is looked at, whatever precedes it.
        {"POST with '/' at offset 10", post("/123456789/icon.32/video.png", "abc"), "200 OK",
         "image/png", VIDEO},
        {"POST without a length", "POST /x HTTP/1.1\r\nHost: t\r\n\r\n", "411 Length Required",
         "text/plain", ERROR},
        {"POST with length 0", post("/x", ""), "411 Length Required", "text/plain", ERROR},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        ASSERT_TRUE(receive(r.text));
        std::vector<std::string> blocks = answer();
        // Header and body leave together.
        ASSERT_EQ(blocks.size(), 1u);
        response resp = parse_response(blocks[0]);
        ASSERT_TRUE(resp.b_ok) << blocks[0];
        EXPECT_EQ(resp.status, r.status);
        EXPECT_EQ(resp.get("Content-Type"), r.type);
        // By default the header must agree with the body that came. The two HEAD kinds replace
        // this below, as their body is empty but the length announced is that of the full answer.
        std::string length = std::to_string(resp.body.size());
        switch (r.body) {
            case PAGE:
                EXPECT_TRUE(is_about_page(resp.body)) << resp.body;
                break;
            case ECHO_ABC:
                EXPECT_EQ(resp.body, "abc");
                break;
            case VIDEO:
                EXPECT_TRUE(resp.body == video_bytes);
                break;
            case PAGE_HEAD:
                length = std::to_string(page_length);
                break;
            // Used for the 304 as well: it carries no body but still names the size of the
            // resource.
            case VIDEO_HEAD:
                length = std::to_string(video.size);
                break;
            // The wording of the error is left open; its length is still checked below.
            case ERROR:
                break;
        }
        if (r.body == PAGE_HEAD || r.body == VIDEO_HEAD) {
            EXPECT_EQ(resp.body, "");
        }
        EXPECT_EQ(resp.get("Content-Length"), length);
        if (r.body == PAGE || r.body == PAGE_HEAD || r.body == ECHO_ABC) {
            // The page and the echo are made now.
            EXPECT_NE(resp.get("Date"), "<absent>");
            EXPECT_EQ(resp.get("Last-Modified"), resp.get("Date"));
            EXPECT_EQ(resp.get("Expires"), resp.get("Date"));
        } else if (r.body != ERROR) {
            // A resource carries its own fixed date, which a browser can return in
            // If-Modified-Since.
            EXPECT_EQ(resp.get("Last-Modified"), video.date);
        }
        // The flag on the request and the header sent to the client are checked together, since
        // one without the other would leave the two sides disagreeing on whether the connection
        // goes on.
        if (r.body == ERROR) {
            EXPECT_EQ(request.keep_alive, 0);
            EXPECT_EQ(resp.get("Connection"), "close");
        } else {
            EXPECT_EQ(request.keep_alive, 1);
            EXPECT_EQ(resp.get("Connection"), "keep-alive");
        }
    }
}

// HTTP/1.1 stays open unless the request says close, and HTTP/1.0 closes unless it asks for
// keep-alive. Both the header and the request's flag must show the outcome.
TEST_F(HttpAbout, ConnectionFollowsTheRequest) {
    struct row {
        const char* description;
        const char* text;
        const char* connection;
        int keep_alive;
    } rows[] = {
        {"HTTP/1.1", "GET /quorvalen HTTP/1.1\r\nHost: t\r\n\r\n", "keep-alive", 1},
        {"HTTP/1.1 close", "GET /quorvalen HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
         "close", 0},
        {"HTTP/1.0", "GET /quorvalen HTTP/1.0\r\n\r\n", "close", 0},
        {"HTTP/1.0 keep-alive", "GET /quorvalen HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "keep-alive", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        ASSERT_TRUE(receive(r.text));
        response resp = parse_response(joined(answer()));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.get("Connection"), r.connection);
        EXPECT_EQ(request.keep_alive, r.keep_alive);
    }
}

// A request line without a version gets no status line and no headers, so the blocks are compared
// with the page directly instead of being parsed. For HEAD that leaves nothing to send at all.
TEST_F(HttpAbout, RequestWithoutVersionGetsTheBarePage) {
    ASSERT_TRUE(receive("GET /quorvalen\r\n"));
    EXPECT_TRUE(is_about_page(joined(answer())));
    ASSERT_TRUE(receive("HEAD /quorvalen\r\n"));
    EXPECT_EQ(joined(answer()), "");
}

// The body begins with a zero byte, so an echo that treated it as a C string would come back
// empty. The markup behind it must return unescaped, which goes with the type text/plain.
TEST_F(HttpAbout, EchoCarriesEveryByteValue) {
    std::string body;
    for (int i = 0; i < 256; i++)
        body += (char) i;
    body += "<script>alert(1)</script>";
    ASSERT_TRUE(receive(post("/form", body)));
    response resp = parse_response(joined(answer()));
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.get("Content-Type"), "text/plain");
    // Compared inside EXPECT_TRUE so that a failure does not print the binary body.
    EXPECT_TRUE(resp.body == body);
}

// The receive buffer holds the header and the first part of the body; the
// rest arrives while the echo runs and leaves in blocks no larger than a
// half, and a request pipelined behind the body is left for the read loop.
TEST_F(HttpAbout, BodyLargerThanTheReceiveBufferIsEchoedWhole) {
    // At most recv_size - 1 bytes of header and body are in the buffer at the start. In the second
    // row that is 4095, so some 96000 bytes pass through halves of 8192 and need at least 12 more
    // blocks. In the third the rest is larger than both halves together, 524288 bytes, so a half
    // has to be used again.
    struct row {
        const char* description;
        size_t recv_size;
        size_t send_size;
        size_t body_size;
    } rows[] = {
        {"default buffers, 200 KiB", RECV, 2 * HALF, 200 * 1024},
        {"halves smaller than the rest", 4096, 2 * 8192, 100000},
        {"twice the half", RECV, 2 * HALF, RECV + 2 * HALF},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        use_buffers(r.recv_size, r.send_size);
        const std::string body = pattern_bytes(r.body_size, (unsigned) r.body_size);
        const std::string text = post("/upload", body);
        ASSERT_TRUE(receive(text));
        // Makes sure the row tests what it should: part of the body is already in the buffer.
        ASSERT_NE(request.available, 0u);
        // How much of the text the server already holds, counted from the start of the header to
        // the end of the body bytes in the buffer. The client carries on from exactly this offset,
        // so no byte is doubled or skipped.
        const size_t taken =
            (size_t) (request.content_body - recv_buffer.data()) + (size_t) request.available;

        const std::string next = "GET /next HTTP/1.1\r\nHost: t\r\n\r\n";
        // Sent from a second thread because the body can exceed what the socket pair holds. On the
        // test's own thread send() could block before answer() starts to read.
        std::thread client([&] { peer_send(text.substr(taken) + next); });
        std::vector<std::string> blocks = answer();
        // Joined before anything is checked: the following request is then completely written when
        // the socket is inspected, and a failing ASSERT cannot leave the function with a running
        // thread.
        client.join();

        response resp = parse_response(joined(blocks));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "200 OK");
        EXPECT_EQ(resp.get("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(resp.body.size(), body.size());
        EXPECT_TRUE(resp.body == body);
        EXPECT_EQ(request.keep_alive, 1);
        ASSERT_GE(blocks.size(), 2u);
        // The first block is the header plus the body bytes that were already there, without
        // waiting for more from the session.
        EXPECT_EQ(blocks[0].size(), blocks[0].find("\r\n\r\n") + 4 + request.available);
        for (const std::string& b : blocks)
            EXPECT_LE(b.size(), r.send_size / 2);
        // The echo must stop reading at Content-Length; one byte more would be missing from the
        // start of the next request.
        EXPECT_EQ(left_on_socket(), next);
    }
}

TEST_F(HttpAbout, ClientStoppingMidBodyCutsTheEchoAndCloses) {
    const std::string body = pattern_bytes(150000, 7);
    const std::string text = post("/upload", body);
    receive(text);
    ASSERT_NE(request.available, 0u);
    const size_t taken =
        (size_t) (request.content_body - recv_buffer.data()) + (size_t) request.available;
    // Sends 10000 more bytes and then ends the stream, so the server sees an end instead of
    // running into the timeout. This little fits the socket's buffer, so no second thread is
    // needed.
    peer_send(text.substr(taken, 10000));
    ::shutdown(peer, SHUT_WR);

    response resp = parse_response(joined(answer()));
    ASSERT_TRUE(resp.b_ok);
    // The header left before the client stopped, so it still promises 150000 bytes. Closing is the
    // one way left to tell the client that the body is short; on an open connection it would take
    // the next answer for the remainder.
    EXPECT_EQ(resp.get("Content-Length"), "150000");
    EXPECT_TRUE(resp.body == body.substr(0, request.available + 10000));
    EXPECT_EQ(request.keep_alive, 0);
}

// A header block that ends right at the end of the receive buffer leaves
// no byte of the body in it: the body, all of it, comes from the session,
// and nothing behind the received bytes is echoed.
TEST_F(HttpAbout, BodyWithNoByteInTheBufferComesFromTheSession) {
    use_buffers(4096, 2 * HALF);
    const std::string body = pattern_bytes(50, 9);
    std::string head = "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 50\r\nX-Pad: ";
    // With a buffer of 4096 this is 4087 bytes of header.
    const size_t received = recv_buffer.size() - 1 - 8;  // within the parser's slack
    // The padding fills the header to that length; the 4 taken off are the two line ends that
    // close it.
    head += std::string(received - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), received);
    ASSERT_TRUE(receive(head));
    ASSERT_EQ(request.content_length, 50u);
    // The 50 bytes are sent ahead of the answer and wait in the socket, which holds them easily.
    peer_send(body);

    response resp = parse_response(joined(answer()));
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.get("Content-Length"), "50");
    // Behind the header the buffer has the NUL and then the 'S' filler, so an echo taken from
    // there instead of the session would show up here.
    EXPECT_TRUE(resp.body == body) << resp.body;
    EXPECT_EQ(request.keep_alive, 1);
    EXPECT_EQ(left_on_socket(), "");
}

// Any answer but the echo leaves the rest of a large body unread: it must
// not be read as the next request, so the connection closes after it.
TEST_F(HttpAbout, UnreadBodyClosesTheConnection) {
    // Larger than the 65536-byte receive buffer, so part of the body is still outstanding when the
    // answer is made.
    const std::string body(100000, 'b');
    struct row {
        const char* description;
        std::string text;
        const char* type;
    } rows[] = {
        {"POST to a resource", post("/quorvalen/icon.32/video.png", body), "image/png"},
        {"GET of the page with a body",
         "GET /quorvalen HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body,
         "text/html"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        receive(r.text);
        ASSERT_TRUE(request.b_valid);
        ASSERT_NE(request.available, 0u);
        response resp = parse_response(joined(answer()));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "200 OK");
        EXPECT_EQ(resp.get("Content-Type"), r.type);
        EXPECT_EQ(resp.get("Connection"), "close");
        EXPECT_EQ(request.keep_alive, 0);
    }
}

// The header and what follows it in the first block must fit one half together. If they do not, an
// error is sent in their place and the connection closes, also for an echo whose 3000 bytes had
// all arrived.
TEST_F(HttpAbout, FirstBlockTooLargeForAHalfAnswers500) {
    struct row {
        const char* description;
        std::string text;
    } rows[] = {
        {"the page", "GET /quorvalen HTTP/1.1\r\nHost: t\r\n\r\n"},
        {"the echo", post("/x", std::string(3000, 'e'))},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // Room for the header and the error page, not for the page itself.
        use_buffers(RECV, 2 * 1536);
        // Guards the test itself: a page shortened below the half could fit, and the row would no
        // longer force the error.
        ASSERT_GT(page_length, 1536u);
        ASSERT_TRUE(receive(r.text));
        response resp = parse_response(joined(answer()));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "500 Internal Server Error");
        EXPECT_EQ(resp.get("Content-Type"), "text/plain");
        EXPECT_EQ(request.keep_alive, 0);
    }
}

// The page needs 2 bytes of the half left behind it. The header's dates
// may change their length between two runs, so a run whose header length
// changed is made again.
TEST_F(HttpAbout, PageLeavesTwoBytesOfTheHalfFree) {
    const std::string text = "GET /quorvalen HTTP/1.1\r\nHost: t\r\n\r\n";
    // Measures the header with roomy buffers, so the tight ones below can be cut to the exact
    // byte.
    auto header_length = [&] {
        use_buffers(RECV, 2 * HALF);
        EXPECT_TRUE(receive(text));
        std::string out = joined(answer());
        return out.find("\r\n\r\n") + 4;
    };
    for (int attempt = 0; attempt < 3; attempt++) {
        const size_t h = header_length();
        std::string status[2];
        for (size_t free_bytes = 1; free_bytes <= 2; free_bytes++) {
            // Sizes a half to hold header, page and 1 or 2 bytes more. With a header of 300 and a
            // page of 2000 the halves would be 2301, which must fail, and 2302, which must do.
            use_buffers(RECV, 2 * (h + page_length + free_bytes));
            EXPECT_TRUE(receive(text));
            status[free_bytes - 1] = parse_response(joined(answer())).status;
        }
        // Measured again after both runs. If the length differs, the sizes above were off by that
        // much and their results prove nothing, so the attempt is dropped.
        if (header_length() != h) continue;
        EXPECT_EQ(status[0], "500 Internal Server Error");
        EXPECT_EQ(status[1], "200 OK");
        return;
    }
    FAIL() << "the header kept changing its length";
}

// The marks sit on the response object, which outlives a single request. The page is sent as plain
// HTML, so a Content-Encoding header would make the browser try to unpack it.
TEST_F(HttpAbout, NoCompressionMarkReachesThePage) {
    ASSERT_TRUE(receive("GET /quorvalen HTTP/1.1\r\nHost: t\r\n\r\n"));
    responce.b_br = 1;
    responce.b_gzip = 1;
    response resp = parse_response(joined(answer()));
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.get("Content-Encoding"), "<absent>");
}

// send_file's fallback for the icon browsers ask every site for.
class HttpFavicon : public ::testing::Test {
protected:
    temp_dir root;
    std::vector<char> send_buffer = std::vector<char>(2 * HALF);
    std::vector<char> path_buffer = std::vector<char>(4096);
    std::vector<char> raw = std::vector<char>(16384);
    g_http_responce responce;
    fake_write_thread writer{responce};
    g_http_request request;
    bool saved_silent = false;

    // The root folder, the extension filter and the silent flag are static and shared by every
    // test in the program. The old flag is saved before it is changed, and the root length is
    // cleared before the new root is set.
    void SetUp() override {
        ASSERT_TRUE(root.ok());
        saved_silent = g_file::default_silent;
        g_file::default_silent = true;
        g_file_path::vdir.root_length = 0;
        ASSERT_EQ(0, g_file_path::vdir.set_root(root.path.c_str()));
        responce.assign_send_buffer(send_buffer.data(), send_buffer.size());
        responce.path.assign_address_buffer(path_buffer.data(), path_buffer.size());
        ASSERT_EQ(0, mkdir(root.at("sub").c_str(), 0755));
    }
    // Undoes the shared settings, so that a later test does not meet a root whose folder is gone
    // or a filter that still holds "ico".
    void TearDown() override {
        g_file_path::ext_filter.close();
        g_file_path::ext_filter.b_block = false;
        g_file_path::vdir.root_length = 0;
        g_file_path::vdir.root[0] = '\0';
        g_file::default_silent = saved_silent;
    }

    // Takes a request through the three steps in their needed order: parse, map the address to a
    // path under the root, send the file. The text has to be shorter than the 16384 bytes of
    // `raw`, as the NUL goes behind it. `result` receives what send_file returned.
    std::string serve(const std::string& text, bool* result) {
        memcpy(raw.data(), text.data(), text.size());
        raw[text.size()] = '\0';
        request.reset();
        EXPECT_TRUE(request.parse(raw.data(), text.size(), raw.data() + raw.size()));
        EXPECT_EQ(0, g_http_map_path(responce.path, request, true));
        *result = responce.send_file(request);
        return writer.take();
    }
};

// No favicon.ico exists in the temporary root here, so each row reaches the fallback.
TEST_F(HttpFavicon, MissingIconIsTheServersOwn) {
    const g_resource& icon = g_res::quorvalen_ico;
    const std::string icon_bytes = bytes_of(icon);
    // The filter does not stand between a browser and the built-in icon.
    ASSERT_EQ(0, g_file_path::ext_filter.set("ico", true));
    struct row {
        const char* description;
        std::string text;
        const char* status;
        bool b_body;
    } rows[] = {
        {"GET", "GET /favicon.ico HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK", true},
        {"HEAD", "HEAD /favicon.ico HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK", false},
        {"not modified",
         std::string("GET /favicon.ico HTTP/1.1\r\nHost: t\r\nIf-Modified-Since: ") + icon.date +
             "\r\n\r\n",
         "304 Not Modified", false},
        {"a query", "GET /favicon.ico?x=1 HTTP/1.1\r\nHost: t\r\n\r\n", "200 OK", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        bool result = false;
        response resp = parse_response(serve(r.text, &result));
        ASSERT_TRUE(resp.b_ok);
        // Serving the built-in icon counts as success for the caller, also when HEAD or a 304
        // sends no body.
        EXPECT_TRUE(result);
        EXPECT_EQ(resp.status, r.status);
        EXPECT_EQ(resp.get("Content-Type"), "image/x-icon");
        // The full size is announced in every row, with or without a body.
        EXPECT_EQ(resp.get("Content-Length"), std::to_string(icon.size));
        EXPECT_EQ(resp.get("Last-Modified"), icon.date);
        EXPECT_EQ(resp.get("Connection"), "keep-alive");
        EXPECT_TRUE(resp.body == (r.b_body ? icon_bytes : std::string()));
    }
}

// A file in the root comes before the built-in icon, and the fallback answers to the exact address
// /favicon.ico alone. The same name in another folder, another ending or a longer name stays a
// 404.
TEST_F(HttpFavicon, OnlyTheRootsIconFallsBack) {
    ASSERT_TRUE(root.write_file("favicon.ico", "SITE-ICON"));
    struct row {
        const char* description;
        const char* address;
        const char* status;
        const char* body;  // null: not checked
    } rows[] = {
        {"the site's own icon", "/favicon.ico", "200 OK", "SITE-ICON"},
        {"another folder's missing icon", "/sub/missing/favicon.ico", "404 Not Found", nullptr},
        {"another name", "/favicon.png", "404 Not Found", nullptr},
        {"a longer name", "/favicon.ico.gz", "404 Not Found", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        bool result = false;
        response resp = parse_response(
            serve(std::string("GET ") + r.address + " HTTP/1.1\r\nHost: t\r\n\r\n", &result));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, r.status);
        if (r.body != nullptr) {
            EXPECT_EQ(resp.body, r.body);
        }
    }
    // Without the site's icon the server's own answers.
    ASSERT_EQ(0, unlink(root.at("favicon.ico").c_str()));
    bool result = false;
    // The same address that gave SITE-ICON a moment ago now gives the built-in one, so the choice
    // is made anew for each request.
    response resp = parse_response(serve("GET /favicon.ico HTTP/1.1\r\nHost: t\r\n\r\n", &result));
    EXPECT_EQ(resp.get("Content-Type"), "image/x-icon");
    EXPECT_TRUE(resp.body == bytes_of(g_res::quorvalen_ico));
}

}  // namespace
