#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "content/g_res.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_tables.h"
#include "tests/http/fake_write_thread.h"

namespace {

std::string bytes_of(const g_resource& r) {
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

// The header lines that do not change from one second to the next.
std::string without_clock(const std::string& header) {
    std::string out;
    size_t at = 0;
    while (at < header.size()) {
        size_t lf = header.find('\n', at);
        size_t end = lf == std::string::npos ? header.size() : lf + 1;
        std::string line = header.substr(at, end - at);
        if (line.rfind("Date: ", 0) != 0 && line.rfind("Expires: ", 0) != 0) out += line;
        at = end;
    }
    return out;
}

class HttpResource : public ::testing::Test {
protected:
    std::vector<char> memory;
    g_http_responce responce;
    g_http_request request;
    char if_modified_since[64] = {};

    void SetUp() override { use_buffer(2 * 262144); }

    void use_buffer(size_t size) {
        memory.assign(size, '\0');
        responce.assign_send_buffer(memory.data(), memory.size());
        request.reset();
        request.method = HTTP_METHOD_GET;
        request.protocol = HTTP_PROTOCOL_HTTP_1_1;
        request.keep_alive = 1;
        request.if_modified_since = nullptr;
    }

    void set_if_modified_since(const std::string& value) {
        ASSERT_LT(value.size(), sizeof if_modified_since);
        strcpy(if_modified_since, value.c_str());
        request.if_modified_since = if_modified_since;
    }

    // Runs send_resource against a fresh write thread; the bytes sent.
    std::string send(const g_resource& r, std::vector<std::string>* blocks = nullptr) {
        fake_write_thread writer(responce);
        EXPECT_EQ(responce.send_resource(request, r), 0);
        writer.drain();
        if (blocks != nullptr) *blocks = writer.blocks;
        return writer.all();
    }

    static std::string header_of(const std::string& response) {
        size_t end = response.find("\r\n\r\n");
        EXPECT_NE(end, std::string::npos);
        return end == std::string::npos ? response : response.substr(0, end + 4);
    }
};

TEST_F(HttpResource, PngWithItsTypeSizeAndDateInOneBlock) {
    const g_resource& r = g_res::quorvalen::icon_32::video_png;
    std::vector<std::string> blocks;
    std::string response = send(r, &blocks);
    ASSERT_EQ(blocks.size(), 1u);
    std::string header = header_of(response);
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(header.find("\r\nContent-Type: image/png\r\n"), std::string::npos);
    EXPECT_NE(header.find("\r\nContent-Length: " + std::to_string(r.size) + "\r\n"),
              std::string::npos);
    EXPECT_NE(header.find(std::string("\r\nLast-Modified: ") + r.date + "\r\n"), std::string::npos);
    EXPECT_NE(header.find("\r\nConnection: keep-alive\r\n"), std::string::npos);
    EXPECT_EQ(header.find("Accept-Ranges"), std::string::npos);
    EXPECT_EQ(header.find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(response.substr(header.size()), bytes_of(r));
    EXPECT_EQ(request.keep_alive, 1);
}

TEST_F(HttpResource, IfModifiedSinceDecidesBetween304And200) {
    const g_resource& r = g_res::quorvalen::icon_32::video_png;
    std::string lower = r.date_lower;
    struct row {
        const char* label;
        std::string value;
        bool b_304;
    };
    const row rows[] = {
        {"the stored lower-case date", lower, true},
        {"the date as sent, not lower-cased", r.date, false},
        {"one character short", lower.substr(0, lower.size() - 1), false},
        {"with a parameter behind it", lower + "; length=231", false},
        {"a trailing blank", lower + " ", false},
        {"empty", "", false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.label);
        set_if_modified_since(c.value);
        std::string response = send(r);
        std::string header = header_of(response);
        if (c.b_304) {
            EXPECT_EQ(header.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u);
            EXPECT_EQ(response.size(), header.size()) << "a 304 carries no body";
        } else {
            EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
            EXPECT_EQ(response.substr(header.size()), bytes_of(r));
        }
        EXPECT_NE(header.find(std::string("\r\nLast-Modified: ") + r.date + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(HttpResource, HeadGetsTheHeaderOfGetAndNoBody) {
    const g_resource& r = g_res::quorvalen_ico;
    std::string get = send(r);
    request.method = HTTP_METHOD_HEAD;
    std::string head = send(r);
    std::string get_header = header_of(get);
    EXPECT_EQ(head.size(), header_of(head).size());
    EXPECT_EQ(without_clock(head), without_clock(get_header));
    EXPECT_NE(head.find("\r\nContent-Type: image/x-icon\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(r.size) + "\r\n"),
              std::string::npos);
}

TEST_F(HttpResource, CharsetFollowsTheEncodingAndTheMarkIsSent) {
    struct row {
        const g_resource* record;
        const char* content_type_line;
    };
    const row rows[] = {
        {&g_res::Program_Files::g_quorvalen::g_quorvalen_ini,
         "\r\nContent-Type: text/plain; charset=utf-16\r\n"},
        {&g_res::etc::g_quorvalen::g_quorvalen_ini, "\r\nContent-Type: text/plain\r\n"},
        {&g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist,
         "\r\nContent-Type: application/octet-stream\r\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.record->path);
        std::string response = send(*c.record);
        std::string header = header_of(response);
        EXPECT_NE(header.find(c.content_type_line), std::string::npos) << header;
        // The body is the stored bytes, byte-order mark included.
        EXPECT_EQ(response.substr(header.size()), bytes_of(*c.record));
    }
}

TEST_F(HttpResource, NoContentEncodingLeftFromAnEarlierFile) {
    responce.b_br = 1;
    responce.b_gzip = 1;
    std::string response = send(g_res::quorvalen::icon_16::img_png);
    EXPECT_EQ(response.find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(responce.b_br, 0);
    EXPECT_EQ(responce.b_gzip, 0);
}

TEST_F(HttpResource, ConnectionCloseWhenNotKeptAlive) {
    request.keep_alive = 0;
    std::string response = send(g_res::quorvalen::icon_16::img_png);
    EXPECT_NE(header_of(response).find("\r\nConnection: close\r\n"), std::string::npos);
}

TEST_F(HttpResource, LargerThanAHalfLeavesInSeveralBlocks) {
    const g_resource& r = g_res::quorvalen_ico;  // far above the half below
    const size_t half = 1024;
    use_buffer(2 * half);
    std::vector<std::string> blocks;
    std::string response = send(r, &blocks);
    std::string header = header_of(response);
    ASSERT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(response.substr(header.size()), bytes_of(r));
    ASSERT_GT(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size(), half) << "the first block fills the half behind the header";
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(blocks[i].size(), half);
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(blocks[i].size(), half);
        }
        EXPECT_FALSE(blocks[i].empty());
    }
    EXPECT_EQ(blocks.size(), (header.size() + r.size + half - 1) / half);
}

TEST_F(HttpResource, BodyEndingExactlyAtTheHalfNeedsNoEmptyBlock) {
    const g_resource& r = g_res::quorvalen::icon_32::video_png;
    // Find the header length first, then make the half just large enough.
    std::string header = header_of(send(r));
    use_buffer(2 * (header.size() + r.size));
    std::vector<std::string> blocks;
    std::string response = send(r, &blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(response.substr(header_of(response).size()), bytes_of(r));
}

TEST_F(HttpResource, FailedHandOffStopsAndClosesTheConnection) {
    const g_resource& r = g_res::quorvalen_ico;
    use_buffer(2 * 1024);
    fake_write_thread writer(responce);
    writer.fail_errno = ECONNRESET;
    EXPECT_EQ(responce.send_resource(request, r), 0);
    writer.drain();
    EXPECT_EQ(request.keep_alive, 0);
    EXPECT_TRUE(writer.blocks.empty());
}

TEST_F(HttpResource, HalfTooSmallForTheHeaderSendsNothingBroken) {
    use_buffer(2 * 64);
    std::string response = send(g_res::quorvalen::icon_32::video_png);
    // Neither the header nor an error page fits: nothing may leave half-built.
    EXPECT_TRUE(response.empty()) << response;
    EXPECT_EQ(request.keep_alive, 0);
}

}  // namespace
