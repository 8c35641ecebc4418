// Byte ranges at their edges, and request lines and headers that real
// clients get wrong, against the real binary over raw sockets and curl.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/e2e/e2e_support.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

// Runs the real server once for the whole suite and checks its answers to odd ranges, versions,
// methods, headers and pipelined requests. SetUpTestSuite fills a folder and starts the server on
// a free port; the tests share that port and the 1000 bytes in small. exchange and get_range send
// one request on a fresh connection, while tests that watch for a close or pipeline requests hold
// their own client. The server is stopped before the folder it serves is deleted.
class Edges : public ::testing::Test {
protected:
    static temp_folder* www;
    static server_process* server;
    static int port;
    static std::string small;

    static void SetUpTestSuite() {
        www = new temp_folder;
        small = pattern_bytes(1000, 5);
        www->write("small.bin", small);
        // The content itself reads as a response head, so bare file bytes on the wire would pass
        // for an answer with an X-Forged header.
        www->write("head.txt", "HTTP/1.1 200 OK\r\nX-Forged: yes\r\n\r\n");
        www->write("dir/index.html", "<p>index</p>");
        port = free_port();
        server = new server_process;
        server->start(port, "root=" + www->path() + " request_ms=3000", {},
                      "list_directories=1\r\n");
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    // Sends raw bytes on a fresh connection and reads one response.
    http_response exchange(const std::string& raw, bool b_head = false) {
        return ask(port, raw, b_head);
    }
    http_response get_range(const std::string& range) {
        return exchange("GET /small.bin HTTP/1.1\r\nHost: t\r\nRange: " + range + "\r\n\r\n");
    }
    // The single quotes keep the shell from interpreting the path, so a path must not hold a
    // single quote itself.
    std::string url(const std::string& path) {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }
};

temp_folder* Edges::www;
server_process* Edges::server;
int Edges::port;
std::string Edges::small;

TEST_F(Edges, RangesAtTheirEdges) {
    // 2^64 is 18446744073709551616, so the long numbers are 2^64 + 5 and 2^64 + 4. Wrapped to 64
    // bits, the first would give a 206 from byte 5 and not 416, and 0-4 would give 5 bytes and not
    // 1000. A last position past the end is cut to 999, so a start at 4 leaves 1000 - 4 = 996
    // bytes. Malformed, reversed and multiple ranges are ignored: 200 and the whole file.
    const struct {
        const char* range;
        int status;
        const char* content_range;  // "" for none
        size_t from, length;        // body within the file; unused for 416
    } rows[] = {
        {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
        {"bytes=999-", 206, "bytes 999-999/1000", 999, 1},
        {"bytes=18446744073709551621-", 416, "bytes */1000", 0, 0},
        {"bytes=0-18446744073709551620", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=4-18446744073709551620", 206, "bytes 4-999/1000", 4, 996},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        {"bytes=5", 200, "", 0, 1000},
        {"bytes=abc-def", 200, "", 0, 1000},
        {"bytes=500-100", 200, "", 0, 1000},
        {"bytes=0-1,5-6", 200, "", 0, 1000},
        {"bytes=-18446744073709551620", 206, "bytes 0-999/1000", 0, 1000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range);
        http_response resp = get_range(r.range);
        EXPECT_EQ(resp.status, r.status);
        EXPECT_EQ(resp.header("content-range"), r.content_range);
        if (r.status == 416) {
            // A short page of its own, never the file's bytes.
            EXPECT_LT(resp.body.size(), 4096u);
            EXPECT_EQ(resp.body.find(small.substr(0, 64)), std::string::npos);
            EXPECT_NE(resp.body.find("416"), std::string::npos);
            EXPECT_FALSE(resp.closed);
        } else {
            // Compared as a bool so that a failure prints the size and not up to 1000 raw bytes.
            EXPECT_TRUE(resp.body == small.substr(r.from, r.length)) << resp.body.size();
        }
    }
    // curl's size probe: one byte, and the size in Content-Range.
    std::string out = run_command("curl -s -D - -o /dev/null -r 0-0 " + url("/small.bin"));
    // The -D - option writes the header to standard output and -o /dev/null drops the body, so out
    // holds header lines alone.
    EXPECT_NE(out.find("Content-Range: bytes 0-0/1000\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: 1\r\n"), std::string::npos) << out;
    out = run_command("curl -s -D - -o /dev/null -r 0-1,5-6 " + url("/small.bin"));
    EXPECT_NE(out.find(" 200 "), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: 1000\r\n"), std::string::npos) << out;
}

// The version decides the framing: never the file's bare bytes for a
// request line that named one.
TEST_F(Edges, VersionsAreAnsweredWithAStatusLine) {
    const std::string file = "HTTP/1.1 200 OK\r\nX-Forged: yes\r\n\r\n";
    // Major version 1 with a one-digit minor is served, another major in the same form gets 505,
    // and text outside that form, such as lower case or the two-digit minor of 1.10, gets 400.
    const struct {
        const char* version;
        int status;
    } rows[] = {
        {"HTTP/1.1", 200}, {"HTTP/1.2", 200},  {"HTTP/1.9", 200}, {"HTTP/2.0", 505},
        {"HTTP/3.0", 505}, {"HTTP/0.9", 505},  {"http/1.1", 400}, {"HTTP/1.10", 400},
        {"HTTP/1", 400},   {"HTTPS/1.1", 400},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        ASSERT_TRUE(c.send_all(std::string("GET /head.txt ") + r.version + "\r\nHost: t\r\n\r\n"));
        http_response resp;
        ASSERT_TRUE(c.read_response(resp));
        EXPECT_EQ(resp.status, r.status);
        // With position 0, rfind can match only at the start, so this is a prefix test. The answer
        // says HTTP/1.1 whatever version was asked for.
        EXPECT_EQ(resp.head.rfind("HTTP/1.1 ", 0), 0u);
        EXPECT_EQ(resp.header("server"), "quorvalen") << resp.head;
        EXPECT_EQ(resp.header("x-forged"), "");
        if (r.status == 200) {
            EXPECT_EQ(resp.body, file);
        } else {
            EXPECT_TRUE(c.wait_closed(5000));
        }
    }
    // Without any version the bytes still come bare, as before.
    client c;
    ASSERT_TRUE(c.connect_to(port));
    // This one line is the whole request: no header and no blank line follow it.
    ASSERT_TRUE(c.send_all("GET /head.txt\r\n"));
    EXPECT_EQ(c.read_all(), file);
}

TEST_F(Edges, MethodsNotServedGet405WithAllowWhateverTheTarget) {
    // The targets are a host with a port, an asterisk, an existing file, a missing one and a name
    // without a slash. Each must give 405, so the method has to be judged before the target can
    // lead to another status.
    const char* const requests[] = {
        "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n",
        "OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n",
        "DELETE /small.bin HTTP/1.1\r\nHost: t\r\n\r\n",
        "PUT /new.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n",
        "FOO /small.bin HTTP/1.1\r\nHost: t\r\n\r\n",
        "PATCH example.com HTTP/1.1\r\nHost: t\r\n\r\n",
    };
    for (const char* raw : requests) {
        SCOPED_TRACE(raw);
        http_response r = exchange(raw);
        EXPECT_EQ(r.status, 405);
        EXPECT_EQ(r.header("allow"), "GET, HEAD, POST");
    }
    int st = 0;
    std::string out = run_command("curl -s -i -X DELETE " + url("/small.bin"), &st);
    EXPECT_NE(out.find("HTTP/1.1 405 "), std::string::npos) << out;
    EXPECT_NE(out.find("Allow: GET, HEAD, POST\r\n"), std::string::npos) << out;
}

// A HEAD answer has no body, so a GET pipelined behind it reads its own.
TEST_F(Edges, HeadOfADirectoryRedirectsWithoutAPage) {
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(
        c.send_all("HEAD /dir HTTP/1.1\r\nHost: t\r\n\r\n"
                   "GET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response head, next;
    // The true argument says that this answers a HEAD, so no body is waited for. If the server
    // sent a page anyway, its bytes would be taken for the start of the next response.
    ASSERT_TRUE(c.read_response(head, true));
    EXPECT_EQ(head.status, 302);
    EXPECT_EQ(head.header("location"), "/dir/");
    EXPECT_NE(head.header("content-length"), "0");
    ASSERT_TRUE(c.read_response(next));
    EXPECT_EQ(next.status, 200);
    EXPECT_TRUE(next.body == small);
    // And nothing else arrives.
    c.close();
    std::string out = run_command("curl -s -I " + url("/dir"));
    EXPECT_NE(out.find("HTTP/1.1 302 "), std::string::npos) << out;
    EXPECT_EQ(out.find("<html"), std::string::npos) << out;
}

TEST_F(Edges, HeaderFaultsGet400AndTheConnectionCloses) {
    const struct {
        const char* description;
        // A std::string, since a const char* would end at the first NUL. The rows that hold a NUL
        // need the s suffix to keep their full length.
        std::string raw;
    } rows[] = {
        {"NUL in a header value", "GET /small.bin HTTP/1.1\r\nHost: t\r\nX-A: a\0b\r\n\r\n"s},
        {"NUL in a header name", "GET /small.bin HTTP/1.1\r\nHost: t\r\nX-\0A: ab\r\n\r\n"s},
        {"two Host headers", "GET /small.bin HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"},
        {"Host with a blank inside", "GET /small.bin HTTP/1.1\r\nHost: a b\r\n\r\n"},
        {"a stream of empty lines", "\r\n\r\n\r\n\r\nGET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.description);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        // Another request behind it must not be answered.
        ASSERT_TRUE(c.send_all(r.raw + "GET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
        http_response resp;
        ASSERT_TRUE(c.read_response(resp));
        EXPECT_EQ(resp.status, 400);
        std::string rest;
        // An answer to the second request would be collected in rest before the close.
        EXPECT_TRUE(c.wait_closed(5000, &rest));
        EXPECT_EQ(rest, "");
    }
    // Blanks around a single Host are fine.
    EXPECT_EQ(exchange("GET /small.bin HTTP/1.1\r\nHost:  t  \r\n\r\n").status, 200);
}

// Some clients end a POST body with an extra CR LF; the request behind it
// is still answered.
TEST_F(Edges, OneEmptyLineBeforeARequestIsPassedOver) {
    client c;
    ASSERT_TRUE(c.connect_to(port));
    // Content-Length 3 covers abc alone, so a CR LF stands before the first GET and a lone LF
    // before the second. Each is a single empty line, unlike the run of four that gets 400 in the
    // header fault test.
    ASSERT_TRUE(
        c.send_all("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc\r\n"
                   "GET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n"
                   "\nGET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response echo, first, second;
    ASSERT_TRUE(c.read_response(echo));
    EXPECT_EQ(echo.status, 200);
    EXPECT_EQ(echo.body, "abc");
    ASSERT_TRUE(c.read_response(first));
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body == small);
    ASSERT_TRUE(c.read_response(second));
    EXPECT_EQ(second.status, 200);
    EXPECT_TRUE(second.body == small);
}

}  // namespace
