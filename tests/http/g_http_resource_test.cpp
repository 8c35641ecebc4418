/*
 * Checks how a stored resource is answered over HTTP: status and header lines, the choice among
 * plain, br and gzip bytes, conditional requests, caching, and the cutting of a response into
 * blocks. A test shapes the fixture's request, passes a record to send_resource, and compares the
 * bytes collected by a fake write thread with the record's own fields. The raw text is either
 * split by header_of or read by field through parse_response. The request and the responce object
 * are shared by the sends within a test, so what one send or setter leaves behind reaches the next
 * until use_buffer prepares the request anew.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/g_res.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_tables.h"
#include "http/g_http_validators.h"
#include "platform/g_time.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"

namespace {

std::string bytes_of(const g_resource& r) {
    // The size is passed explicitly because the data is binary: a zero byte, common in an image,
    // would otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

// The header lines that do not change from one second to the next.
std::string without_clock(const std::string& header) {
    std::string out;
    size_t at = 0;
    while (at < header.size()) {
        // Each piece runs through its line feed, so kept lines stay byte for byte as they were. In
        // "Date: x\r\nVary: y\r\n" the feed is at 8, the piece is the first 9 bytes and is
        // dropped, and the next starts at 9. Without a final line feed the rest of the text is the
        // last piece.
        size_t lf = header.find('\n', at);
        size_t end = lf == std::string::npos ? header.size() : lf + 1;
        std::string line = header.substr(at, end - at);
        // Searching backwards from position 0 can match only at the start of the line, so
        // Last-Modified stays in the comparison.
        if (line.rfind("Date: ", 0) != 0 && line.rfind("Expires: ", 0) != 0) out += line;
        at = end;
    }
    return out;
}

// The copies of a record by G_ETAG_VARIANT_E, and what names them.
std::string copy_of(const g_resource& r, G_ETAG_VARIANT_E variant) {
    if (variant == G_ETAG_BR)
        return std::string(reinterpret_cast<const char*>(r.data_br), r.size_br);
    if (variant == G_ETAG_GZ)
        return std::string(reinterpret_cast<const char*>(r.data_gz), r.size_gz);
    return bytes_of(r);
}
std::string etag_of(const g_resource& r, G_ETAG_VARIANT_E variant) {
    char tag[G_ETAG_ROOM];
    EXPECT_NE(g_etag_of_resource(tag, sizeof tag, r, variant), 0u);
    return tag;
}
// The plain copy maps to "<absent>", the text the tests expect from the parsed response when a
// header is not there, so one comparison covers both the coded and the uncoded case.
std::string coding_of(G_ETAG_VARIANT_E variant) {
    return variant == G_ETAG_BR ? "br" : variant == G_ETAG_GZ ? "gzip" : "<absent>";
}

class HttpResource : public ::testing::Test {
protected:
    // Storage behind the responce's send buffer. It is declared before responce and is therefore
    // destroyed after it.
    std::vector<char> memory;
    g_http_responce responce;
    g_http_request request;
    // Text handed to the request by the setters below. As fixture members these arrays outlast the
    // setter call and the send after it, which a temporary string would not. Each holds at most 63
    // characters and the terminator.
    char if_modified_since[64] = {};
    char if_none_match[64] = {};
    char query[64] = {};

    void SetUp() override { use_buffer(2 * 262144); }

    // Gives the responce a buffer of this size and puts the request back to a plain keep-alive GET
    // over HTTP/1.1. A block holds at most half the buffer, so tests pass twice the block size
    // they want. Call it before the setters, accept or a change of method, since the reset
    // discards what they stored. The vector is resized first because that can move its memory.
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
        // A failed ASSERT leaves only this helper, not the calling test, so the request would then
        // keep its former value. The strict comparison reserves the byte for the terminator.
        ASSERT_LT(value.size(), sizeof if_modified_since);
        strcpy(if_modified_since, value.c_str());
        request.if_modified_since = if_modified_since;
    }

    void set_if_none_match(const std::string& value) {
        ASSERT_LT(value.size(), sizeof if_none_match);
        strcpy(if_none_match, value.c_str());
        request.if_none_match = if_none_match;
    }

    void set_query(const std::string& value) {
        ASSERT_LT(value.size(), sizeof query);
        strcpy(query, value.c_str());
        // Pointer and length are set together. An empty value still gives the request a query, of
        // length 0, which differs from never calling this.
        request.query = query;
        request.query_length = value.size();
    }

    // The Accept-Encoding flags as the parser leaves them.
    void accept(bool b_br, bool b_gzip, bool b_gzip_first) {
        request.b_accept_br = b_br;
        request.b_accept_gzip = b_gzip;
        request.b_gzip_first = b_gzip_first;
    }

    // Runs send_resource against a fresh write thread; the bytes sent.
    std::string send(const g_resource& r, std::vector<std::string>* blocks = nullptr) {
        // The writer exists before send_resource runs, since it receives the blocks, and drain
        // comes before its results are read. The return value is expected to be 0 for a 304 and
        // for a header that does not fit as well; those outcomes show in the bytes and in
        // keep_alive.
        fake_write_thread writer(responce);
        EXPECT_EQ(responce.send_resource(request, r), 0);
        writer.drain();
        if (blocks != nullptr) *blocks = writer.blocks;
        return writer.all();
    }

    static std::string header_of(const std::string& response) {
        size_t end = response.find("\r\n\r\n");
        // EXPECT is used because ASSERT needs a function returning void. The result includes the
        // blank line, so its size is the offset of the body. Without a blank line the whole
        // response is returned and the body appears empty.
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
    // The line breaks on both sides tie the match to a whole header line; a length of 231 could
    // not be satisfied by 2310.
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

// The request value has to equal the stored lower-case date as text. It is not parsed as a date,
// so the same moment in its original capitals, or with anything added or missing, gets the full
// 200.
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
    // The buffer and request are not renewed between rows, so the 200 rows also show that an
    // earlier 304 leaves nothing behind that suppresses a body.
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
    // The two sends may fall in different seconds, so the clock lines are left out before the
    // headers are compared. Content-Length stays in and must name the size of the body that HEAD
    // omits.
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
    // Each expected line ends in a line break directly after its value, so the second and third
    // rows also prove that no charset parameter follows.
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
    // Sets both marks as if a compressed answer had gone before. The send has to clear them, or
    // plain bytes would be labelled as compressed.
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
    // Header and body share the first block, so it is full only if body bytes were placed behind
    // the header up to the half.
    EXPECT_EQ(blocks[0].size(), half) << "the first block fills the half behind the header";
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(blocks[i].size(), half);
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(blocks[i].size(), half);
        }
        EXPECT_FALSE(blocks[i].empty());
    }
    // Rounds up the division of header plus body by the half. With a header of 300 and a body of
    // 3000 bytes, (3300 + 1023) / 1024 gives 4 blocks: three of 1024 and one of 228.
    EXPECT_EQ(blocks.size(), (header.size() + r.size + half - 1) / half);
}

TEST_F(HttpResource, BodyEndingExactlyAtTheHalfNeedsNoEmptyBlock) {
    const g_resource& r = g_res::quorvalen::icon_32::video_png;
    // Find the header length first, then make the half just large enough.
    std::string header = header_of(send(r));
    // The half now equals header plus body to the byte. This counts on the second header being as
    // long as the first, so the request must be the same for both sends.
    use_buffer(2 * (header.size() + r.size));
    std::vector<std::string> blocks;
    std::string response = send(r, &blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(response.substr(header_of(response).size()), bytes_of(r));
}

TEST_F(HttpResource, FailedHandOffStopsAndClosesTheConnection) {
    const g_resource& r = g_res::quorvalen_ico;
    use_buffer(2 * 1024);
    // The writer is built here rather than through send, because its failure has to be set before
    // send_resource starts. The failure is not visible in the return value, which stays 0, but in
    // keep_alive dropping to 0.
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

TEST_F(HttpResource, AcceptEncodingPicksTheCopyAndItsTag) {
    const g_resource& js = g_res::quorvalen::media_js;
    const g_resource& png = g_res::quorvalen::icon_32::video_png;
    // Both compressed copies must exist, or the rows that expect br or gzip would have nothing to
    // compare with.
    ASSERT_NE(js.data_br, nullptr);
    ASSERT_NE(js.data_gz, nullptr);
    struct row {
        const char* label;
        const g_resource* record;
        bool b_br, b_gzip, b_gzip_first;
        bool b_head;
        G_ETAG_VARIANT_E expected;
    };
    const row rows[] = {
        {"none", &js, false, false, false, false, G_ETAG_PLAIN},
        {"br only", &js, true, false, false, false, G_ETAG_BR},
        {"gzip only", &js, false, true, false, false, G_ETAG_GZ},
        {"both", &js, true, true, false, false, G_ETAG_BR},
        {"both, gzip rated higher", &js, true, true, true, false, G_ETAG_GZ},
        {"gzip rated higher, br not taken", &js, false, true, true, false, G_ETAG_GZ},
        {"HEAD, both", &js, true, true, false, true, G_ETAG_BR},
        {"HEAD, gzip only", &js, false, true, false, true, G_ETAG_GZ},
        {"an image has no copies", &png, true, true, false, false, G_ETAG_PLAIN},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.label);
        // Restores GET after a HEAD row and clears the request before accept fills in the flags of
        // this row.
        use_buffer(2 * 262144);
        accept(c.b_br, c.b_gzip, c.b_gzip_first);
        if (c.b_head) request.method = HTTP_METHOD_HEAD;
        response r = parse_response(send(*c.record));
        ASSERT_TRUE(r.b_ok);
        EXPECT_EQ(r.status, "200 OK");
        const std::string copy = copy_of(*c.record, c.expected);
        EXPECT_EQ(r.get("Content-Encoding"), coding_of(c.expected));
        // The count also catches a header sent twice, which looking up its value might not reveal.
        EXPECT_EQ(r.count("Content-Encoding"), c.expected == G_ETAG_PLAIN ? 0u : 1u);
        // Vary depends on the record having copies, not on the copy chosen: the "none" row gets
        // plain script bytes and still carries it, while the image does not.
        EXPECT_EQ(r.get("Vary"), c.record == &js ? "Accept-Encoding" : "<absent>");
        EXPECT_EQ(r.get("ETag"), etag_of(*c.record, c.expected));
        EXPECT_EQ(r.get("Content-Length"), std::to_string(copy.size()));
        EXPECT_EQ(r.get("Content-Type"),
                  c.record == &js ? "text/javascript; charset=utf-8" : "image/png");
        EXPECT_TRUE(r.body == (c.b_head ? std::string() : copy)) << r.body.size();
        // The marks are this answer's only.
        EXPECT_EQ(responce.b_br, 0);
        EXPECT_EQ(responce.b_gzip, 0);
    }
    // Three copies, three tags.
    std::set<std::string> tags = {etag_of(js, G_ETAG_PLAIN), etag_of(js, G_ETAG_BR),
                                  etag_of(js, G_ETAG_GZ)};
    EXPECT_EQ(tags.size(), 3u);
}

// The copy is chosen from the accept flags first, and only its tag is compared. In the "gzip, the
// br tag" row the client names a valid tag of the same file, but gzip is what would be sent, so
// the answer is a 200 with the gzip bytes.
TEST_F(HttpResource, IfNoneMatchComparesTheTagOfTheCopySent) {
    const g_resource& css = g_res::quorvalen::theme_css;
    const std::string plain = etag_of(css, G_ETAG_PLAIN);
    const std::string br = etag_of(css, G_ETAG_BR);
    const std::string gz = etag_of(css, G_ETAG_GZ);
    struct row {
        const char* label;
        bool b_br, b_gzip;
        std::string if_none_match;
        G_ETAG_VARIANT_E sent;
        bool b_304;
    };
    const row rows[] = {
        {"br, its own tag", true, false, br, G_ETAG_BR, true},
        {"gzip, its own tag", false, true, gz, G_ETAG_GZ, true},
        {"plain, its own tag", false, false, plain, G_ETAG_PLAIN, true},
        {"br, the plain tag", true, true, plain, G_ETAG_BR, false},
        {"gzip, the br tag", false, true, br, G_ETAG_GZ, false},
        {"plain, the gzip tag", false, false, gz, G_ETAG_PLAIN, false},
        {"br, a list that holds it", true, false, plain + ", " + br, G_ETAG_BR, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.label);
        use_buffer(2 * 262144);
        accept(c.b_br, c.b_gzip, false);
        set_if_none_match(c.if_none_match);
        response r = parse_response(send(css));
        ASSERT_TRUE(r.b_ok);
        EXPECT_EQ(r.status, c.b_304 ? "304 Not Modified" : "200 OK");
        EXPECT_TRUE(r.body == (c.b_304 ? std::string() : copy_of(css, c.sent)));
        // A 304 says what its 200 would have said.
        EXPECT_EQ(r.get("ETag"), etag_of(css, c.sent));
        EXPECT_EQ(r.get("Vary"), "Accept-Encoding");
        EXPECT_EQ(r.get("Content-Encoding"), coding_of(c.sent));
        // Content-Length gives the size of the copy even on a 304, whose body is empty.
        EXPECT_EQ(r.get("Content-Length"), std::to_string(copy_of(css, c.sent).size()));
    }
}

// The long lifetime needs a query that is exactly "v=" and the record's tag. Anything else still
// gets the resource, but with no-cache, so a stale or altered address is not kept for a year.
TEST_F(HttpResource, OnlyTheAddressWithItsTagIsCachedForAYear) {
    const g_resource& js = g_res::quorvalen::media_js;
    const std::string immutable = "public, max-age=31536000, immutable";
    const std::string js_v = std::string("v=") + js.tag;
    const std::string png_v = std::string("v=") + g_res::quorvalen::icon_16::img_png.tag;
    struct row {
        const char* label;
        const g_resource* record;
        bool b_query;
        std::string query;
        bool b_304;
        std::string cache_control;
    };
    const row rows[] = {
        {"v= and its tag", &js, true, js_v, false, immutable},
        {"the same on its 304", &js, true, js_v, true, immutable},
        {"an image's tag", &g_res::quorvalen::icon_16::img_png, true, png_v, false, immutable},
        {"another build's tag", &js, true, "v=00000000", false, "no-cache"},
        {"no query", &js, false, "", false, "no-cache"},
        {"its 304 without a query", &js, false, "", true, "no-cache"},
        {"an empty query", &js, true, "", false, "no-cache"},
        {"more behind the tag", &js, true, js_v + "&x", false, "no-cache"},
        {"the tag cut short", &js, true, js_v.substr(0, 9), false, "no-cache"},
        {"another name", &js, true, std::string("w=") + js.tag, false, "no-cache"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.label);
        use_buffer(2 * 262144);
        accept(true, true, false);
        // A row without a query relies on use_buffer having dropped the one from the row before.
        if (c.b_query) set_query(c.query);
        // The br tag fits because accept above lets br win for the script, and the 304 rows all
        // use the script. A 304 row for the image would need the plain tag.
        if (c.b_304) set_if_none_match(etag_of(*c.record, G_ETAG_BR));
        response r = parse_response(send(*c.record));
        ASSERT_TRUE(r.b_ok);
        EXPECT_EQ(r.status, c.b_304 ? "304 Not Modified" : "200 OK");
        EXPECT_EQ(r.get("Cache-Control"), c.cache_control);
        EXPECT_EQ(r.count("Cache-Control"), 1u);
        int64_t date = 0, expires = 0;
        ASSERT_TRUE(g_date_gmt::parse(r.get("Date").c_str(), &date)) << r.get("Date");
        ASSERT_TRUE(g_date_gmt::parse(r.get("Expires").c_str(), &expires)) << r.get("Expires");
        // Both dates come from the same response, so the difference does not depend on when the
        // test runs. It must agree with max-age: 31536000 seconds for the tagged address, and 0
        // otherwise, where Expires equals Date.
        EXPECT_EQ(expires - date, c.cache_control == immutable ? 31536000 : 0);
    }
}

}  // namespace
