// Byte ranges at their edges, and request lines and headers that real
// clients get wrong, against the real binary over raw sockets and curl.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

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
        www->write("head.txt", "HTTP/1.1 200 OK\r\nX-Forged: yes\r\n\r\n");
        www->write("dir/index.html", "<p>index</p>");
        port = free_port();
        server = new server_process;
        server->start(port, "root=" + www->path() + " request_ms=3000");
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    // Sends raw bytes on a fresh connection and reads one response.
    http_response exchange(const std::string& raw, bool b_head = false) {
        client c;
        EXPECT_TRUE(c.connect_to(port));
        EXPECT_TRUE(c.send_all(raw));
        http_response r;
        EXPECT_TRUE(c.read_response(r, b_head)) << raw;
        return r;
    }
    http_response get_range(const std::string& range) {
        return exchange("GET /small.bin HTTP/1.1\r\nHost: t\r\nRange: " + range + "\r\n\r\n");
    }
    std::string url(const std::string& path) {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }
};

temp_folder* Edges::www;
server_process* Edges::server;
int Edges::port;
std::string Edges::small;

TEST_F(Edges, RangesAtTheirEdges) {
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
            EXPECT_LT(resp.body.size(), 2048u);
            EXPECT_NE(resp.body.find("416"), std::string::npos);
            EXPECT_FALSE(resp.closed);
        } else {
            EXPECT_TRUE(resp.body == small.substr(r.from, r.length)) << resp.body.size();
        }
    }
    // curl's size probe: one byte, and the size in Content-Range.
    std::string out = run_command("curl -s -D - -o /dev/null -r 0-0 " + url("/small.bin"));
    EXPECT_NE(out.find("Content-Range: bytes 0-0/1000\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: 1\r\n"), std::string::npos) << out;
    out = run_command("curl -s -D - -o /dev/null -r 0-1,5-6 " + url("/small.bin"));
    EXPECT_NE(out.find(" 200 "), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: 1000\r\n"), std::string::npos) << out;
}

}  // namespace
