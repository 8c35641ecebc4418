/*
 * Feeds page data to switch_to_chunked_encoding() as a page producer would and checks the blocks
 * that come out at the sending end. Data is written at p in the half being filled, flush() hands
 * that half over, and on success p and p_end point into the half to fill next. A fake_write_thread
 * on the same responce collects the blocks, so a test drains it before reading them. The header
 * has to leave once, in front of the first chunk, and b_abort tells the producer to stop. Guard
 * bytes on both sides of the buffer reveal stray writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "content/g_content_type.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_status.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"

namespace {

// Dates appear in the masked form that mark_dates() produces, so comparisons do not depend on the
// clock. There is no Content-Encoding line: a test that expects one inserts it in front of Vary.
const std::string k_header =
    "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/html; charset=utf-8\r\n"
    "Date: <now>\r\nExpires: <now>\r\nLast-Modified: <now>\r\nCache-Control: no-cache\r\n"
    "Connection: keep-alive\r\nVary: Accept-Encoding\r\nTransfer-Encoding: chunked\r\n\r\n";

// Decodes a chunked body (RFC 9112, 7.1) that ends with its zero chunk.
// Sizes must be lower-case hex without leading zeros. False on bad framing.
bool decode_chunked(const std::string& s, std::string* data) {
    // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3 and pos
    // moves to 10. The "0" line then leaves exactly "\r\n", which is success.
    size_t pos = 0;
    for (;;) {
        size_t eol = s.find("\r\n", pos);
        // An eol equal to pos is an empty size line, which would otherwise reach stoul() and
        // throw.
        if (eol == std::string::npos || eol == pos) return false;
        std::string size_text = s.substr(pos, eol - pos);
        if (size_text.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        // A lone "0" passes, because it is the end mark; "05" does not.
        if (size_text.size() > 1 && size_text[0] == '0') return false;
        size_t size = std::stoul(size_text, nullptr, 16);
        pos = eol + 2;
        // Comparing the whole rest also refuses anything behind the final blank line.
        if (size == 0) return s.substr(pos) == "\r\n";
        if (pos + size + 2 > s.size() || s.compare(pos + size, 2, "\r\n") != 0) return false;
        data->append(s, pos, size);
        pos += size + 2;
    }
}

// Holds a send buffer of two halves between guard bytes, together with the variables a producer
// keeps between flushes: the write position, its limit, and the two flags that flush() updates.
class HttpChunked : public ::testing::Test {
protected:
    static constexpr size_t k_data_room = 4096;  // data bytes a half can hold
    static constexpr size_t k_half = g_http_responce::header_area + k_data_room;
    static constexpr size_t k_guard = 64;

    std::vector<char> memory = std::vector<char>(2 * k_half + 2 * k_guard, '#');
    g_http_responce responce;
    g_http_request request;
    char* p = nullptr;
    char* p_end = nullptr;
    bool b_header_sent = false;
    bool b_abort = false;

    void SetUp() override {
        responce.assign_send_buffer(memory.data() + k_guard, 2 * k_half);
        request.reset();
        request.method = HTTP_METHOD_GET;
        request.protocol = HTTP_PROTOCOL_HTTP_1_1;
        request.keep_alive = 1;
        // The first header_area bytes of a half stay free for the header and the size line, so
        // that both can stand directly in front of data that is already in place.
        p = responce.fill + g_http_responce::header_area;
        p_end = responce.fill + responce.half_size;
    }

    void TearDown() override {
        // Runs after every test of the fixture, so a write of up to 64 bytes past either end of
        // the buffer fails whichever test caused it.
        for (size_t i = 0; i < k_guard; ++i) {
            ASSERT_EQ(memory[i], '#') << "before the buffer, " << i;
            ASSERT_EQ(memory[memory.size() - 1 - i], '#') << "behind the buffer, " << i;
        }
    }

    // Does no bounds check. The caller stays within k_data_room - 2 bytes, because the CRLF that
    // closes the chunk needs the last two of the half.
    void produce(const std::string& data) {
        memcpy(p, data.data(), data.size());
        p += data.size();
    }

    bool flush(const char* charset = "utf-8") {
        return responce.switch_to_chunked_encoding(request, p, p_end, HTTP_STATUS_200,
                                                   b_header_sent, b_abort, charset);
    }

    void expect_next_half() {
        EXPECT_EQ(p, responce.fill + g_http_responce::header_area);
        EXPECT_EQ(p_end, responce.fill + responce.half_size);
        EXPECT_FALSE(b_abort);
    }
};

TEST_F(HttpChunked, FirstChunkLeavesInOneBlockWithTheHeader) {
    fake_write_thread writer(responce);
    char* first_half = responce.fill;
    // The expected header below has no Content-Encoding line, so a stale brotli mark must not leak
    // into a generated page.
    responce.b_br = 1;  // left from a file sent before on the connection
    produce("hello");
    ASSERT_TRUE(flush());
    EXPECT_TRUE(b_header_sent);
    EXPECT_EQ(responce.fill, first_half + responce.half_size);
    expect_next_half();
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 1u);
    EXPECT_EQ(mark_dates(writer.blocks[0]), k_header + "5\r\nhello\r\n");
}

// A page coded on the fly says so in its header, once.
TEST_F(HttpChunked, ACodedPageNamesItsCodingInTheHeaderOnly) {
    fake_write_thread writer(responce);
    responce.b_gzip = 1;
    produce("hello");
    ASSERT_TRUE(flush());
    // The mark is used up by the header, so the second flush and later responses do not see it.
    EXPECT_EQ(responce.b_gzip, 0);
    produce("again");
    ASSERT_TRUE(flush());
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 2u);
    std::string coded = k_header;
    coded.insert(coded.find("Vary: "), "Content-Encoding: gzip\r\n");
    EXPECT_EQ(mark_dates(writer.blocks[0]), coded + "5\r\nhello\r\n");
    EXPECT_EQ(writer.blocks[1], "5\r\nagain\r\n");
}

TEST_F(HttpChunked, LaterChunksAlternateHalvesWithLowerCaseSizes) {
    fake_write_thread writer(responce);
    char* first_half = responce.fill;
    // The sizes cover one, two and three hex digits: 300 is 12c, 4094 is ffe, 1 is 1 and 0xab is
    // ab. The second part also fills its half up to the room for the closing CRLF.
    const std::string parts[] = {std::string(300, 'a'), std::string(k_data_room - 2, 'b'),
                                 std::string(1, 'c'), std::string(0xab, 'd')};
    std::string all;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        produce(parts[i]);
        all += parts[i];
        ASSERT_TRUE(flush());
        // The first flush moves to the second half, the next one back to the first, so even i ends
        // on the second half.
        EXPECT_EQ(responce.fill, i % 2 == 0 ? first_half + responce.half_size : first_half);
        expect_next_half();
    }
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 4u);
    EXPECT_EQ(writer.blocks[1].substr(0, 5), "ffe\r\n");
    EXPECT_EQ(writer.blocks[2], "1\r\nc\r\n");
    EXPECT_EQ(writer.blocks[3].substr(0, 4), "ab\r\n");

    std::string wire;
    for (const std::string& b : writer.blocks)
        wire += b;
    std::string marked = mark_dates(wire);
    ASSERT_EQ(marked.rfind(k_header, 0), 0u);
    // The producer ends the body itself with the zero chunk.
    std::string body = marked.substr(k_header.size()) + "0\r\n\r\n";
    std::string decoded;
    ASSERT_TRUE(decode_chunked(body, &decoded));
    EXPECT_EQ(decoded, all);
}

// HEAD is a success that still stops the producer: flush() returns true while b_abort is set, and
// the data already written is dropped.
TEST_F(HttpChunked, HeadSendsTheHeaderAlone) {
    request.method = HTTP_METHOD_HEAD;
    fake_write_thread writer(responce);
    produce("never sent");
    EXPECT_TRUE(flush());
    EXPECT_TRUE(b_abort);
    EXPECT_TRUE(b_header_sent);
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 1u);
    EXPECT_EQ(mark_dates(writer.blocks[0]), k_header);
}

// A chunk of size 0 ends a chunked body, so an empty half must not become one.
TEST_F(HttpChunked, EmptyHalvesSendNoZeroChunk) {
    fake_write_thread writer(responce);
    char* first_half = responce.fill;
    ASSERT_TRUE(flush());  // header only
    expect_next_half();
    EXPECT_EQ(responce.fill, first_half + responce.half_size);
    // With the header gone and no data there is nothing to hand over, so the same half stays
    // current instead of alternating.
    ASSERT_TRUE(flush());  // nothing at all; the half is kept
    expect_next_half();
    EXPECT_EQ(responce.fill, first_half + responce.half_size);
    produce("x");
    ASSERT_TRUE(flush());
    writer.drain();
    ASSERT_EQ(writer.blocks.size(), 2u);
    EXPECT_EQ(mark_dates(writer.blocks[0]), k_header);
    EXPECT_EQ(writer.blocks[1], "1\r\nx\r\n");
}

TEST_F(HttpChunked, RefusesAWritePositionOutsideTheHalf) {
    fake_write_thread writer(responce);
    char* data = responce.fill + g_http_responce::header_area;
    // One position lies in front of the data area. The other two leave one byte and no byte for
    // the closing CRLF, which needs two.
    for (char* bad :
         {data - 1, responce.fill + responce.half_size - 1, responce.fill + responce.half_size}) {
        SCOPED_TRACE(bad - data);
        p = bad;
        b_abort = false;
        EXPECT_FALSE(flush());
        EXPECT_TRUE(b_abort);
        EXPECT_EQ(responce.error, (uint32_t) ENOBUFS);
    }
    EXPECT_FALSE(b_header_sent);
    writer.drain();
    EXPECT_TRUE(writer.blocks.empty());
    EXPECT_EQ(memory[k_guard + 2 * k_half], '#');
}

TEST_F(HttpChunked, FailedSendStopsTheProducer) {
    fake_write_thread writer(responce);
    writer.fail_errno = ECONNRESET;
    produce("one");
    // True means only that the half was handed over. The error is seen by the next flush, which
    // therefore fails, sets b_abort and clears keep_alive.
    ASSERT_TRUE(flush());  // handed off; its send fails
    produce("two");
    EXPECT_FALSE(flush());
    EXPECT_TRUE(b_abort);
    EXPECT_EQ(request.keep_alive, 0);
    writer.drain();
    EXPECT_TRUE(writer.blocks.empty());
}

// The size line goes between the header and the data: a header at the
// largest size allowed still leaves it room, and one byte more is refused
// instead of running into the data or in front of the buffer.
TEST_F(HttpChunked, LargestHeaderStillLeavesRoomForTheSizeLine) {
    char probe[1024];
    g_header_fields fields;
    fields.content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
    fields.length = g_http_responce::length_chunked;
    fields.keep_alive = true;
    fields.charset = "u";
    fields.vary = G_VARY_ACCEPT_ENCODING;  // as the chunked header writes
    // Measures the header with a charset of one letter, so that base, after taking that letter
    // off, lets a test choose a charset that gives any wanted header length.
    size_t base = responce.build_header(probe, sizeof probe, fields);
    ASSERT_NE(base, 0u);
    base -= 1;  // the header without its charset text
    // Ten bytes of the header area stay free for the size line; the three-digit size used here
    // needs five of them.
    const size_t largest = g_http_responce::header_area - 2 - 8;
    std::string charset(largest - base, 'u');
    const std::string data(k_data_room - 2, 'z');  // three hex digits

    {
        // The inner block ends this writer before the loop below creates new ones on the same
        // responce.
        fake_write_thread writer(responce);
        produce(data);
        ASSERT_TRUE(flush(charset.c_str()));
        writer.drain();
        ASSERT_EQ(writer.blocks.size(), 1u);
        const std::string& block = writer.blocks[0];
        // Header, "ffe\r\n", data and CRLF follow each other without a gap, although the size line
        // is shorter than the room kept for it.
        ASSERT_EQ(block.size(), largest + 5 + data.size() + 2);
        EXPECT_EQ(block.substr(largest - 4, 4), "\r\n\r\n");
        EXPECT_EQ(block.substr(largest), "ffe\r\n" + data + "\r\n");
    }

    // Headers that would end on or behind the size line's place.
    for (size_t size :
         {largest + 1, g_http_responce::header_area - 2, g_http_responce::header_area}) {
        SCOPED_TRACE(size);
        SetUp();
        // SetUp() does not touch this flag. Left true by the send above, it would make flush()
        // skip the header that this loop wants refused.
        b_header_sent = false;
        fake_write_thread writer(responce);
        std::string too_long(size - base, 'u');
        produce(data);
        EXPECT_FALSE(flush(too_long.c_str()));
        EXPECT_TRUE(b_abort);
        EXPECT_EQ(responce.error, (uint32_t) ENOBUFS);
        EXPECT_EQ(request.keep_alive, 0);
        writer.drain();
        EXPECT_TRUE(writer.blocks.empty());
    }
}

}  // namespace
