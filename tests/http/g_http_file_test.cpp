/*
 * Serves real files from a temporary root and checks complete responses: status, header fields,
 * body and the way the body is split into blocks. A request text is parsed, its path mapped into
 * responce.path, and send_file() builds the answer, which a fake writer collects. Over TLS the
 * body is read into the two halves of the send buffer; on a plain connection larger bodies leave
 * as one file job. The last tests call the range rules directly and check the page of a redirect.
 * Settings held in static members outlive a test, so the fixture resets those it names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "content/g_file_path.h"
#include "http/g_http_map.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_status.h"
#include "platform/g_file.h"
#include "platform/g_time.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"
#include "tests/http/served_root.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/pattern.h"
#include "tests/platform/temp_dir.h"

namespace {

// A fixed modification time for the test files, so that Last-Modified can be computed in advance.
const time_t T0 = 1700000000;
const size_t HALF = served_root::half;
// What the first block carries of the file when it shares a half with the header: 65536 bytes of
// that half are not used for file data.
const size_t FIRST_BLOCK = HALF - 65536;
const size_t BIG = 9 * 1048576 + 17;  // above the large-file threshold
const size_t MID = 300000;

// Formats with the server's own date class, so the tests check which time is sent and not how the
// date text is made up.
std::string http_date(time_t t) {
    timespec ts{t, 0};
    char text[G_DATE_HTTP_ROOM];
    size_t n = g_date_gmt(&ts).to_string(text, sizeof text);
    return std::string(text, n);
}

// Compares long bodies without printing megabytes on a mismatch.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    // When one string is the beginning of the other, the loop stops at the shorter size, and that
    // size is reported as the first difference.
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << ", first difference at " << i;
}

// Adds four small files, a request builder and the parse, map and send sequence to served_root.
// Files get the time T0 unless a test asks for another.
class HttpFile : public served_root {
protected:
    std::string small = pattern_bytes(1000, 1);
    std::string mid = pattern_bytes(MID, 2);
    const std::string& big = big_data();

    void SetUp() override {
        served_root::SetUp();
        // A failed ASSERT in the base class leaves only that function. Without this check the
        // files would be written into a root that was not set up.
        if (HasFatalFailure()) return;
        put("small.txt", small);
        put("mid.txt", mid);
        put("empty.txt", "");
        put("page.html", "<p>hi</p>");
    }

    void TearDown() override {
        // These are static members, so a filter or a listing switch set by one test would
        // otherwise change what the next test gets.
        g_file_path::ext_filter.close();
        g_file_path::ext_filter.b_block = false;
        g_http_responce::list_directories = false;
        served_root::TearDown();
    }

    // Made once: nine megabytes are slow to produce under the sanitizers.
    static const std::string& big_data() {
        // A local static is built on first use and shared by all tests of the process, which is
        // why it is handed out as a const reference.
        static const std::string data = pattern_bytes(BIG, 3);
        return data;
    }

    // Writes the file first and sets its time afterwards, because writing moves the modification
    // time. A failed ASSERT ends only this helper, not the test that called it.
    void put(const std::string& name, const std::string& data, time_t mtime = T0) {
        ASSERT_TRUE(root.write_file(name, data)) << name;
        timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, root.at(name).c_str(), times, 0)) << name;
    }

    // Parses `text`, maps its path and serves it; *result is send_file's.
    std::string serve(const std::string& text, bool* result = nullptr) {
        // The mapping has to return 0 even for a path that does not exist: the miss is found and
        // answered by send_file(), which then returns false.
        EXPECT_TRUE(rt.parse(text)) << text;
        EXPECT_EQ(0, g_http_map_path(responce.path, rt.request, true)) << text;
        bool b = responce.send_file(rt.request);
        if (result != nullptr) *result = b;
        // Returns what was sent since the last take(), so a test can serve several requests in a
        // row and look at each answer alone.
        return writer.take();
    }

    // Each line in extra has to bring its own CRLF, since the blank line that ends the header
    // follows directly.
    static std::string get(const std::string& address, const std::string& extra = "",
                           const char* method = "GET") {
        return std::string(method) + " " + address +
               " HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n" + extra + "\r\n";
    }
};

TEST_F(HttpFile, WholeFiles) {
    struct row {
        const char* description;
        size_t size;
    };
    // The sizes sit on the edges of the block arithmetic: a body that just fits beside the header,
    // one byte that needs a second block, a full half, and a tail of 123 bytes behind several
    // halves.
    const row rows[] = {
        {"small", 1000},
        {"exactly the first block", FIRST_BLOCK},
        {"one byte past the first block", FIRST_BLOCK + 1},
        {"exactly one half", HALF},
        {"several halves", 3 * HALF + 123},
        {"empty", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // The size also serves as the seed, so bytes left over from the file of an earlier row
        // would not match.
        std::string data = pattern_bytes(r.size, (unsigned) r.size);
        put("f.txt", data);
        bool ok = false;
        std::string out = serve(get("/f.txt"), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(rt.request.keep_alive, 1);
        response resp = parse_response(out);
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "200 OK");
        // The pattern is no UTF-8; an empty file is.
        EXPECT_EQ(resp.get("Content-Type"),
                  r.size == 0 ? "text/plain; charset=utf-8" : "text/plain");
        EXPECT_EQ(resp.get("Content-Length"), std::to_string(r.size));
        EXPECT_EQ(resp.get("Accept-Ranges"), "bytes");
        EXPECT_EQ(resp.get("Content-Range"), "<absent>");
        EXPECT_EQ(resp.get("Last-Modified"), http_date(T0));
        EXPECT_EQ(resp.get("Connection"), "keep-alive");
        EXPECT_EQ(resp.get("Content-Encoding"), "<absent>");
        EXPECT_TRUE(same_bytes(resp.body, data));
    }
}

// Over TLS the body is read into the halves: the header leaves with the
// first block, then whole halves follow.
TEST_F(HttpFile, HeaderSharesTheFirstSendAndBlocksFillHalves) {
    responce.b_https = 1;
    bool ok = false;
    rt.parse(get("/mid.txt"));
    ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true));
    ok = responce.send_file(rt.request);
    EXPECT_TRUE(ok);
    // Block sizes are read before take() hands out the bytes.
    std::vector<size_t> blocks = writer.drained_blocks();
    std::string out = writer.take();
    response resp = parse_response(out);
    ASSERT_TRUE(resp.b_ok);
    // The header's length varies with its fields, so it is derived from the output instead of
    // being written down.
    size_t header = out.size() - resp.body.size();
    // 300000 bytes need two blocks: FIRST_BLOCK beside the header and the rest, which fits into
    // one half.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], header + FIRST_BLOCK);
    EXPECT_EQ(blocks[1], MID - FIRST_BLOCK);
    EXPECT_TRUE(same_bytes(resp.body, mid));
}

TEST_F(HttpFile, LargeFileMode) {
    // Nine MiB plus 17 bytes lies above the large-file threshold and is not a multiple of any
    // block size, so the end of the body is a short piece.
    put("big.txt", big);
    bool ok = false;
    std::string out = serve(get("/big.txt"), &ok);
    EXPECT_TRUE(ok);
    response resp = parse_response(out);
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "200 OK");
    EXPECT_EQ(resp.get("Content-Length"), std::to_string(BIG));
    EXPECT_TRUE(same_bytes(resp.body, big));
}

TEST_F(HttpFile, HeadSendsTheFullHeaderAlone) {
    put("big.txt", big);
    for (const char* address : {"/small.txt", "/big.txt"}) {
        SCOPED_TRACE(address);
        bool ok = false;
        std::string out = serve(get(address, "", "HEAD"), &ok);
        EXPECT_TRUE(ok);
        response resp = parse_response(out);
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "200 OK");
        // Content-Length is the size of the file, although no byte of it follows.
        EXPECT_EQ(resp.get("Content-Length"),
                  std::to_string(strcmp(address, "/big.txt") == 0 ? BIG : 1000));
        EXPECT_EQ(resp.get("Accept-Ranges"), "bytes");
        EXPECT_EQ(resp.get("Last-Modified"), http_date(T0));
        EXPECT_NE(resp.get("Date"), "<absent>");
        EXPECT_EQ(resp.body, "");
    }
}

// A Range header and the answer it has to get. offset and length pick the expected body out of the
// file; the 416 rows leave them at 0, because that answer carries a page instead.
struct range_row {
    const char* description;
    const char* file;   // small, mid, big or empty
    const char* range;  // Range header value
    const char* status;
    std::string content_range;  // "<absent>" for none
    size_t offset, length;      // expected body within the file
};

std::vector<range_row> range_rows() {
    const std::string b = std::to_string(BIG);
    const std::string m = std::to_string(MID);
    // Two rows use numbers just above 64 bits. 18446744073709551621 would wrap to 5 and give a
    // valid range, and 18446744073709551620 would wrap to 4, in front of its start 5. Reads over
    // TLS start on a multiple of 65536: for 70000 that is 65536 with 4464 bytes to drop, for 65535
    // it is 0 with 65535 bytes to drop.
    return {
        {"100-199 of 1000", "small", "bytes=100-199", "206 Partial Content", "bytes 100-199/1000",
         100, 100},
        {"open end beyond 64 KiB drops the aligned lead", "big", "bytes=70000-",
         "206 Partial Content", "bytes 70000-" + std::to_string(BIG - 1) + "/" + b, 70000,
         BIG - 70000},
        {"start beyond the end: 416 names the size", "small", "bytes=5000-",
         "416 Requested Range Not Satisfiable", "bytes */1000", 0, 0},
        {"start at the size: 416", "small", "bytes=1000-1000",
         "416 Requested Range Not Satisfiable", "bytes */1000", 0, 0},
        {"start beyond 64 bits does not wrap: 416", "small", "bytes=18446744073709551621-",
         "416 Requested Range Not Satisfiable", "bytes */1000", 0, 0},
        {"end beyond 64 bits does not wrap: the end of the file", "small",
         "bytes=5-18446744073709551620", "206 Partial Content", "bytes 5-999/1000", 5, 995},
        {"end before start is no valid range: ignored", "small", "bytes=500-100", "200 OK",
         "<absent>", 0, 1000},
        {"0-0 is the first byte", "small", "bytes=0-0", "206 Partial Content", "bytes 0-0/1000", 0,
         1},
        {"several ranges: the whole file", "small", "bytes=0-1,5-6", "200 OK", "<absent>", 0, 1000},
        {"a list with one range and empty elements", "small", "bytes=, 3-4 ,",
         "206 Partial Content", "bytes 3-4/1000", 3, 2},
        {"no dash: ignored", "small", "bytes=5", "200 OK", "<absent>", 0, 1000},
        {"not numbers: ignored", "small", "bytes=abc-def", "200 OK", "<absent>", 0, 1000},
        {"trailing garbage: ignored", "small", "bytes=1-2x", "200 OK", "<absent>", 0, 1000},
        {"end past the end is cut", "small", "bytes=100-5000", "206 Partial Content",
         "bytes 100-999/1000", 100, 900},
        {"the last byte", "small", "bytes=999-999", "206 Partial Content", "bytes 999-999/1000",
         999, 1},
        {"aligned start needs no drop", "mid", "bytes=65536-65539", "206 Partial Content",
         "bytes 65536-65539/" + m, 65536, 4},
        {"one below alignment, over several halves", "big", "bytes=65535-1000000",
         "206 Partial Content", "bytes 65535-1000000/" + b, 65535, 1000000 - 65535 + 1},
        {"start in a later half of the file", "mid", "bytes=262145-", "206 Partial Content",
         "bytes 262145-" + std::to_string(MID - 1) + "/" + m, 262145, MID - 262145},
        {"suffix: the last 100 bytes", "small", "bytes=-100", "206 Partial Content",
         "bytes 900-999/1000", 900, 100},
        {"suffix as long as the file", "small", "bytes=-1000", "206 Partial Content",
         "bytes 0-999/1000", 0, 1000},
        {"suffix longer than the file", "small", "bytes=-5000", "206 Partial Content",
         "bytes 0-999/1000", 0, 1000},
        {"suffix of 0 is unsatisfiable", "small", "bytes=-0", "416 Requested Range Not Satisfiable",
         "bytes */1000", 0, 0},
        {"suffix beyond 64 bits: the whole file", "small", "bytes=-99999999999999999999999",
         "206 Partial Content", "bytes 0-999/1000", 0, 1000},
        {"suffix on a large file starts unaligned", "big", "bytes=-70000", "206 Partial Content",
         "bytes " + std::to_string(BIG - 70000) + "-" + std::to_string(BIG - 1) + "/" + b,
         BIG - 70000, 70000},
        {"other unit: whole file", "small", "items=0-10", "200 OK", "<absent>", 0, 1000},
        {"range on an empty file: 200, empty", "empty", "bytes=0-10", "200 OK", "<absent>", 0, 0},
        {"suffix on an empty file: 200, empty", "empty", "bytes=-5", "200 OK", "<absent>", 0, 0},
        {"open range on an empty file: 200, empty", "empty", "bytes=0-", "200 OK", "<absent>", 0,
         0},
    };
}

// Both ways of sending a body: moved by the kernel (plain), read into the
// halves from an aligned start (TLS).
TEST_F(HttpFile, Ranges) {
    put("big.txt", big);
    for (const range_row& r : range_rows())
        for (uint8_t b_https : {0, 1}) {
            SCOPED_TRACE(std::string(r.description) + (b_https ? ", TLS" : ", plain"));
            responce.b_https = b_https;
            // The last arm is a temporary, which makes the whole expression one: data refers to a
            // copy, and the reference keeps that copy alive until the end of the pass.
            const std::string& data = strcmp(r.file, "small") == 0 ? small
                                      : strcmp(r.file, "mid") == 0 ? mid
                                      : strcmp(r.file, "big") == 0 ? big
                                                                   : std::string();
            bool ok = false;
            std::string out = serve(
                get(std::string("/") + r.file + ".txt", std::string("Range: ") + r.range + "\r\n"),
                &ok);
            EXPECT_TRUE(ok);
            // Neither an ignored range nor an unsatisfiable one costs the client its connection.
            EXPECT_EQ(rt.request.keep_alive, 1);
            response resp = parse_response(out);
            ASSERT_TRUE(resp.b_ok);
            EXPECT_EQ(resp.status, r.status);
            EXPECT_EQ(resp.get("Content-Range"), r.content_range);
            // The 416 body is an error page, so the checks against the file below do not apply to
            // it.
            if (strncmp(r.status, "416", 3) == 0) {
                // A short page, never bytes of the file.
                EXPECT_NE(resp.body.find("416 Requested Range Not Satisfiable"), std::string::npos);
                EXPECT_LT(resp.body.size(), 4096u);
                EXPECT_EQ(resp.get("Content-Length"), std::to_string(resp.body.size()));
                continue;
            }
            EXPECT_EQ(resp.get("Accept-Ranges"), "bytes");
            EXPECT_EQ(resp.get("Content-Length"), std::to_string(r.length));
            EXPECT_TRUE(same_bytes(resp.body, data.substr(r.offset, r.length)));
        }
}

// On a plain connection a body of 16 KiB or more leaves as one job, the
// header in front of the file range; smaller bodies, HEAD and 304 are
// bytes in the half.
TEST_F(HttpFile, PlainBodiesLeaveByTheKernelInOneJob) {
    put("big.txt", big);
    // The two files sit on both sides of the limit: 16384 bytes go as a file job, 16383 are copied
    // into the half.
    put("edge.txt", pattern_bytes(16384, 6));
    put("below.txt", pattern_bytes(16383, 7));
    struct row {
        std::string request;
        bool b_file_job;
        size_t body;
    };
    // What counts is the length of the body sent, not the size of the file: bytes 5 to 20000 are
    // 19996 and make a file job, bytes 5 to 2000 are 1996 and do not, though both come from the
    // same file.
    const row rows[] = {
        {get("/mid.txt"), true, MID},
        {get("/big.txt"), true, BIG},
        {get("/edge.txt"), true, 16384},
        {get("/below.txt"), false, 16383},
        {get("/small.txt"), false, 1000},
        {get("/big.txt", "Range: bytes=8388600-\r\n"), true, BIG - 8388600},
        {get("/mid.txt", "Range: bytes=5-20000\r\n"), true, 19996},
        {get("/mid.txt", "Range: bytes=5-2000\r\n"), false, 1996},
        {get("/mid.txt", "", "HEAD"), false, 0},
        {"GET /mid.txt\r\n", true, MID},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        // The list keeps growing from row to row, so it is emptied before each request.
        writer.file_jobs.clear();
        bool ok = false;
        std::vector<size_t> sizes;
        EXPECT_TRUE(rt.parse(r.request));
        ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true));
        ok = responce.send_file(rt.request);
        std::string out = writer.take(&sizes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(sizes.size(), 1u);
        // The expected list holds the single entry 0, not zero entries: the braces give the
        // elements of the vector, not its size.
        EXPECT_EQ(writer.file_jobs, r.b_file_job ? std::vector<size_t>{0} : std::vector<size_t>{});
        // A request without a version gets no header, so there is nothing to parse and the output
        // itself has to be the file.
        if (rt.request.protocol == HTTP_PROTOCOL_NONE) {
            EXPECT_TRUE(same_bytes(out, mid));
            continue;
        }
        response resp = parse_response(out);
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.body.size(), r.body);
    }
}

// Halves of at most 128 KiB send the header alone; the aligned lead of a
// range may then span whole blocks (bodies read into the halves: TLS).
TEST_F(HttpFile, SmallHalvesSendTheHeaderFirst) {
    // Only bodies read into the halves are cut into blocks, so the half size would hardly show on
    // a plain connection.
    responce.b_https = 1;
    struct row {
        const char* description;
        size_t half;
        const char* address;
        const char* range;  // null: none
        size_t offset, length;
    };
    // With halves of 4096 bytes the start 70000 is read from 65536 on, which leaves 4464 bytes to
    // drop: one whole block and 368 bytes of the next. The suffix starts at 295000, 32856 bytes
    // behind its aligned start, which is eight blocks and 88 bytes.
    const row rows[] = {
        {"64 KiB halves, whole file", 65536, "/mid.txt", nullptr, 0, MID},
        {"64 KiB halves, range past alignment", 65536, "/mid.txt", "bytes=70000-", 70000,
         MID - 70000},
        {"4 KiB halves, lead longer than a block", 4096, "/mid.txt", "bytes=70000-70009", 70000,
         10},
        {"4 KiB halves, suffix", 4096, "/mid.txt", "bytes=-5000", MID - 5000, 5000},
        {"4 KiB halves, small file", 4096, "/small.txt", nullptr, 0, 1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // The buffer lives for one pass, so everything sent from it has to be collected by take()
        // before the pass ends.
        std::vector<char> buffer(2 * r.half);
        responce.assign_send_buffer(buffer.data(), buffer.size());
        const std::string& data = strcmp(r.address, "/mid.txt") == 0 ? mid : small;
        rt.parse(get(r.address, r.range ? std::string("Range: ") + r.range + "\r\n" : ""));
        ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true));
        EXPECT_TRUE(responce.send_file(rt.request));
        std::vector<size_t> blocks = writer.drained_blocks();
        std::string out = writer.take();
        response resp = parse_response(out);
        ASSERT_TRUE(resp.b_ok);
        ASSERT_FALSE(blocks.empty());
        // The first block ends with the header, unlike with larger halves, where it also carries
        // file data.
        EXPECT_EQ(blocks[0], out.size() - resp.body.size());
        for (size_t i = 1; i < blocks.size(); ++i) {
            // A block that belongs entirely to the dropped lead must be skipped, not sent as an
            // empty one.
            EXPECT_GT(blocks[i], 0u) << i;
            EXPECT_LE(blocks[i], r.half) << i;
        }
        EXPECT_EQ(resp.get("Content-Length"), std::to_string(r.length));
        EXPECT_TRUE(same_bytes(resp.body, data.substr(r.offset, r.length)));
    }
}

TEST_F(HttpFile, NotModified) {
    // The date is taken from a real answer, as a client would do it, and then sent back unchanged.
    std::string first = serve(get("/small.txt"));
    std::string last_modified = parse_response(first).get("Last-Modified");
    ASSERT_EQ(last_modified, http_date(T0));

    struct row {
        const char* description;
        std::string extra;
        const char* method;
        const char* status;
        size_t body;
    };
    // The comparison is for equality. The last row sends a date one second later than the file's,
    // and the file is sent all the same.
    const row rows[] = {
        {"Last-Modified echoed", "If-Modified-Since: " + last_modified + "\r\n", "GET",
         "304 Not Modified", 0},
        {"a range does not change a 304",
         "If-Modified-Since: " + last_modified + "\r\nRange: bytes=100-199\r\n", "GET",
         "304 Not Modified", 0},
        {"HEAD with the echoed date", "If-Modified-Since: " + last_modified + "\r\n", "HEAD",
         "304 Not Modified", 0},
        {"another date sends the file", "If-Modified-Since: " + http_date(T0 + 1) + "\r\n", "GET",
         "200 OK", 1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        bool ok = false;
        response resp = parse_response(serve(get("/small.txt", r.extra, r.method), &ok));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(resp.status, r.status);
        // Also holds for 304, which names the length of the file although its body is empty.
        EXPECT_EQ(resp.get("Content-Length"), "1000");
        EXPECT_EQ(resp.get("Content-Range"), "<absent>");
        EXPECT_EQ(resp.get("Last-Modified"), last_modified);
        EXPECT_EQ(resp.body, small.substr(0, r.body));
    }
}

// The charset is read from the first 4 KiB of the file itself, so every
// answer for it names the same one, whatever part or copy it carries.
TEST_F(HttpFile, CharsetComesFromTheFilesOwnBeginning) {
    // The two-byte sequence starts at offset 4095, so only its first byte lies within the 4096
    // that are read. A sequence cut off there must not count as a fault.
    const std::string cut_at_4k = std::string(4095, 'a') + "\xC3\xBC tail";
    // Some literals are split behind a hex escape, because a following e or a would be read as
    // another hex digit. The UTF-16 rows pass a length of 6, since a plain C string would end at
    // the first zero byte.
    struct row {
        const char* description;
        const char* name;
        std::string data;
        const char* content_type;
    } const rows[] = {
        {"ASCII", "ascii.txt", "plain\n", "text/plain; charset=utf-8"},
        {"UTF-8", "utf8.txt",
         "Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "text/plain; charset=utf-8"},
        {"a sequence cut by the 4 KiB", "cut.txt", cut_at_4k, "text/plain; charset=utf-8"},
        {"Latin-1 past the first 4 KiB is not read", "late.txt", std::string(4096, 'a') + "\xFC",
         "text/plain; charset=utf-8"},
        {"Latin-1", "latin1.txt",
         "Gr\xFC\xDF"
         "e\n",
         "text/plain"},
        {"UTF-8 mark", "bom8.css",
         "\xEF\xBB\xBF"
         "a{}",
         "text/css; charset=utf-8"},
        {"UTF-16 little-endian mark", "bom16le.txt", std::string("\xFF\xFEh\0i\0", 6),
         "text/plain; charset=utf-16"},
        {"UTF-16 big-endian mark", "bom16be.txt", std::string("\xFE\xFF\0h\0i", 6),
         "text/plain; charset=utf-16be"},
        {"a script", "m.mjs", "export const a = 1;\n", "text/javascript; charset=utf-8"},
        {"JSON", "d.json", "{\"a\": \"\xC3\xBC\"}", "application/json; charset=utf-8"},
        {"SVG", "i.svg", "<svg/>", "image/svg+xml; charset=utf-8"},
        {"subtitles", "s.vtt", "WEBVTT\n", "text/vtt; charset=utf-8"},
        {"no charset on what is not text", "a.bin", "plain\n", "application/octet-stream"},
        {"nor on a picture", "p.png", "plain\n", "image/png"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        put(r.name, r.data);
        const std::string address = std::string("/") + r.name;
        response whole = parse_response(serve(get(address)));
        ASSERT_TRUE(whole.b_ok);
        EXPECT_EQ(whole.status, "200 OK");
        EXPECT_EQ(whole.get("Content-Type"), r.content_type);

        // Bytes 1 and 2 leave out the start of the file and cut through a byte order mark, so a
        // charset guessed from the bytes sent would differ from the one expected.
        response part = parse_response(serve(get(address, "Range: bytes=1-2\r\n")));
        ASSERT_TRUE(part.b_ok);
        EXPECT_EQ(part.status, "206 Partial Content");
        EXPECT_EQ(part.get("Content-Type"), r.content_type);

        response head = parse_response(serve(get(address, "", "HEAD")));
        ASSERT_TRUE(head.b_ok);
        EXPECT_EQ(head.get("Content-Type"), r.content_type);

        // A 304 sends no file bytes, yet it has to name the same type as the full answer whose
        // ETag it confirms.
        response same =
            parse_response(serve(get(address, "If-None-Match: " + whole.get("ETag") + "\r\n")));
        ASSERT_TRUE(same.b_ok);
        EXPECT_EQ(same.status, "304 Not Modified");
        EXPECT_EQ(same.get("Content-Type"), r.content_type);
    }
}

// A compressed copy's bytes are never read for the charset: it is the
// plain file's, and a copy that stands in for no file names none.
TEST_F(HttpFile, CharsetOfAVariantIsThePlainFiles) {
    // Turns on the search for compressed and minified copies, which the rows below depend on.
    g_file_path::min_gz = true;
    const std::string packed = pattern_bytes(300, 7);  // no UTF-8
    put("u.txt",
        "Gr\xC3\xBC\xC3\x9F"
        "e\n");
    put("u.txt.gz", packed);
    put("l.txt",
        "Gr\xFC\xDF"
        "e\n");
    // Each copy here would lead to another charset than its file: this one is ASCII and would say
    // utf-8, while the Latin-1 file names none.
    put("l.txt.gz", "plain ascii", T0);
    put("alone.txt.gz", "plain ascii");
    // Five seconds newer than the file it stands in for. The plain file holds nothing but a UTF-16
    // mark, so utf-16 in the answer can only come from there.
    put("u.min.js", "", T0 + 5);  // newer, empty: read for the charset it would say utf-8
    put("u.js", "\xFF\xFE", T0);
    struct row {
        const char* description;
        const char* address;
        const char* encoding;
        const char* content_type;
    } const rows[] = {
        {"UTF-8 file, binary copy", "/u.txt", "gzip", "text/plain; charset=utf-8"},
        {"Latin-1 file, ASCII copy", "/l.txt", "gzip", "text/plain"},
        {"a copy without its file", "/alone.txt", "gzip", "text/plain"},
        {"a minified copy", "/u.js", "<absent>", "text/javascript; charset=utf-16"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // Each row offers gzip, including the last one, where no compressed copy exists and
        // Content-Encoding therefore has to be absent.
        response resp = parse_response(serve(get(r.address, "Accept-Encoding: gzip\r\n")));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "200 OK");
        EXPECT_EQ(resp.get("Content-Encoding"), r.encoding);
        EXPECT_EQ(resp.get("Content-Type"), r.content_type);
    }
}

TEST_F(HttpFile, DownloadQueryAsksForOctetStream) {
    struct row {
        const char* address;
        const char* type;
    };
    // The name of the query parameter has to match as a whole: "download" and "down" ask for a
    // download, also with more parameters behind them, while "downloads" is an ordinary query.
    const row rows[] = {
        {"/page.html", "text/html; charset=utf-8"},
        {"/page.html?download", "application/octet-stream"},
        {"/page.html?down&x=1", "application/octet-stream"},
        {"/page.html?downloads", "text/html; charset=utf-8"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.address);
        response resp = parse_response(serve(get(r.address)));
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.get("Content-Type"), r.type);
        // The query changes the announced type, not the bytes.
        EXPECT_EQ(resp.body, "<p>hi</p>");
    }
}

// Method and path only: the file's bytes, nothing else.
TEST_F(HttpFile, RequestWithoutVersionGetsBareBytes) {
    // Without a version there is no status line and no header, so HEAD has nothing at all to send,
    // and an empty file looks the same as that on the wire.
    struct row {
        const char* request;
        const std::string* expected;
    };
    const std::string nothing;
    const row rows[] = {
        {"GET /small.txt\r\n", &small},
        {"GET /mid.txt\r\n", &mid},
        {"GET /empty.txt\r\n", &nothing},
        {"HEAD /small.txt\r\n", &nothing},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        bool ok = false;
        std::string out = serve(r.request, &ok);
        EXPECT_EQ(rt.request.protocol, HTTP_PROTOCOL_NONE);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(same_bytes(out, *r.expected));
    }
}

TEST_F(HttpFile, BrotliVariantAndTheNextResponseWithoutIt) {
    g_file_path::min_gz = true;
    const std::string plain = "body { color: red; }";
    const std::string packed = pattern_bytes(700, 9);
    put("a.css", plain);
    put("a.css.br", packed);

    // The client takes both codings, but only the .br copy exists, so brotli is the one to expect.
    response resp = parse_response(serve(get("/a.css", "Accept-Encoding: gzip, br\r\n")));
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "200 OK");
    EXPECT_EQ(resp.get("Content-Encoding"), "br");
    // The charset is the plain file's, not the compressed bytes'.
    EXPECT_EQ(resp.get("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(resp.get("Content-Length"), "700");
    EXPECT_TRUE(same_bytes(resp.body, packed));
    // The mark describes one response. Left set, it would label the following answers on the
    // connection as brotli.
    EXPECT_EQ(responce.b_br, 0);

    // The same connection's next answers carry no encoding of their own.
    response miss = parse_response(serve(get("/missing.css", "Accept-Encoding: br\r\n")));
    ASSERT_TRUE(miss.b_ok);
    EXPECT_EQ(miss.status, "404 Not Found");
    EXPECT_EQ(miss.count("Content-Encoding"), 0u);

    // Sends the compressed copy once more, so that the error below directly follows a brotli
    // answer.
    EXPECT_EQ(
        parse_response(serve(get("/a.css", "Accept-Encoding: br\r\n"))).get("Content-Encoding"),
        "br");
    ASSERT_NE(responce.send_responce(HTTP_STATUS_500, rt.request, false), 0u);
    response error = parse_response(writer.take());
    ASSERT_TRUE(error.b_ok);
    EXPECT_EQ(error.count("Content-Encoding"), 0u);

    // The same address without Accept-Encoding has to give the plain file, even though the
    // compressed copy was just served.
    response plain_resp = parse_response(serve(get("/a.css")));
    EXPECT_EQ(plain_resp.count("Content-Encoding"), 0u);
    EXPECT_EQ(plain_resp.body, plain);
}

TEST_F(HttpFile, MissesAnswer404AndKeepTheConnection) {
    ASSERT_EQ(0, mkdir(root.at("sub").c_str(), 0755));
    // A directory whose name ends in the blocked extension gets the same 404 as the other misses.
    ASSERT_EQ(0, mkdir(root.at("dir.exe").c_str(), 0755));
    put("tool.exe", "MZ");
    put("sub/note.txt", "x");
    ASSERT_EQ(0, g_file_path::ext_filter.set("exe", true));
    // With listings off, a directory is a miss like any other.
    g_http_responce::list_directories = false;

    struct row {
        const char* description;
        const char* address;
        const char* method;
    };
    const row rows[] = {
        {"missing file", "/nope.txt", "GET"},
        {"missing file, HEAD", "/nope.txt", "HEAD"},
        {"blocked extension", "/tool.exe", "GET"},
        {"directory with a slash", "/sub/", "GET"},
        {"directory without its slash", "/sub", "GET"},
        {"directory with a blocked extension", "/dir.exe/", "GET"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // Starts as true, so the check below shows that serve() really delivered false.
        bool ok = true;
        std::string out = serve(get(r.address, "", r.method), &ok);
        EXPECT_FALSE(ok);
        // A miss is an ordinary answer: send_file() returns false, but the connection stays
        // usable, unlike after a failed read.
        EXPECT_EQ(rt.request.keep_alive, 1);
        response resp = parse_response(out);
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "404 Not Found");
        EXPECT_EQ(resp.get("Connection"), "keep-alive");
        EXPECT_EQ(resp.get("Content-Type"), "text/html");
        EXPECT_EQ(resp.get("Last-Modified"), "<absent>");
        // HEAD gets the header of the error page alone, so its Content-Length is not compared with
        // the empty body.
        if (strcmp(r.method, "HEAD") == 0) {
            EXPECT_EQ(resp.body, "");
        } else {
            EXPECT_EQ(resp.get("Content-Length"), std::to_string(resp.body.size()));
        }
    }
}

TEST_F(HttpFile, DirectoryWithIndexServesTheIndex) {
    ASSERT_EQ(0, mkdir(root.at("site").c_str(), 0755));
    // The index is served even though listings are a separate switch: it is looked for before a
    // directory counts as a miss.
    put("site/index.html", "<h1>index</h1>");
    response resp = parse_response(serve(get("/site/")));
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "200 OK");
    EXPECT_EQ(resp.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(resp.body, "<h1>index</h1>");
}

// /proc/self/mem opens and reports size 0, but reading offset 0 fails.
TEST_F(HttpFile, FirstReadFailureAnswers500AndCloses) {
    g_file_path::vdir.root_length = 0;
    // With this root the address /mem leads to /proc/self/mem.
    ASSERT_EQ(0, g_file_path::vdir.set_root("/proc/self"));
    console_capture console;
    bool ok = true;
    std::string out = serve(get("/mem"), &ok);
    EXPECT_FALSE(ok);
    // The failed first read comes before any header has left, so a clean 500 is still possible;
    // the connection closes behind it.
    EXPECT_EQ(rt.request.keep_alive, 0);
    response resp = parse_response(out);
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "500 Internal Server Error");
    EXPECT_EQ(resp.get("Connection"), "close");
    EXPECT_NE(console.out_text().find("!!!! ReadFile("), std::string::npos);
}

// A block that fails stops the body at the next hand-off. A body the
// kernel moves is one hand-off: its failure is the sender's outcome, which
// ends the connection once the answer is built.
TEST_F(HttpFile, FailedSendStopsTheFileAndCloses) {
    for (uint8_t b_https : {1, 0}) {
        SCOPED_TRACE(b_https ? "read into the halves" : "moved by the kernel");
        console_capture console;
        // Each pass needs a connection without the failure of the one before. b_https is set after
        // the reset, so that the reset cannot undo it.
        responce.reset();
        responce.b_https = b_https;
        writer.fail_errno = ECONNRESET;
        rt.parse(get("/mid.txt"));
        ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true));
        const bool ok = responce.send_file(rt.request);
        // Waits for the sender and returns its error, so the outcome is known in both passes
        // whichever way the body went.
        EXPECT_EQ(responce.sender.wait(), (uint32_t) ECONNRESET);
        // The plain pass has no later hand-off that could notice the error, so the result of
        // send_file() is not fixed there and is left unchecked.
        if (b_https) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(rt.request.keep_alive, 0);
        }
        EXPECT_EQ(writer.take(), "");
        EXPECT_EQ(console.out_text(), "");
    }
}

// A file cut short while it is sent cannot meet its Content-Length: the
// response ends and the connection closes, which tells the client. While
// the first block is being sent the producer can have read the second one
// at most, so the third read is the first to see the cut.
TEST_F(HttpFile, FileThatShrinksWhileSentClosesTheConnection) {
    responce.b_https = 1;
    // The first read takes FIRST_BLOCK bytes and the second a whole HALF, both in front of the
    // cut. The third finds 41248 bytes and then the end of the file, so it is the one that comes
    // up short.
    const size_t size = 3 * HALF + 123, cut = FIRST_BLOCK + HALF + 41248;
    std::string data = pattern_bytes(size, 5);
    put("f.txt", data);
    std::string name = root.at("f.txt");
    // Runs on the sending side for each block. Cutting the file at block 1 ties the moment to the
    // progress of the response instead of to a delay.
    writer.on_block = [name, cut](size_t block) {
        if (block == 1) {
            ASSERT_EQ(0, truncate(name.c_str(), (off_t) cut));
        }
    };
    bool ok = true;
    std::string out = serve(get("/f.txt"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rt.request.keep_alive, 0);
    response resp = parse_response(out);
    ASSERT_TRUE(resp.b_ok);
    // The header left with the first block, before the cut, so it still promises the full size.
    // The bytes that were read do arrive; closing the connection is what marks the answer as
    // incomplete.
    EXPECT_EQ(resp.get("Content-Length"), std::to_string(size));
    EXPECT_TRUE(same_bytes(resp.body, data.substr(0, cut)));
}

// The pair is input and output. A 206 leaves it as first and last byte within the body, a 416
// leaves it untouched, and an empty body gives 200 with both set to 0. UINT64_MAX as the end
// stands for an open range.
TEST(HttpCorrectRange, RulesAndTheirStoredResult) {
    struct row {
        const char* description;
        uint64_t start, end;
        bool b_suffix;
        uint64_t size;
        HTTP_STATUS status;
        // For a suffix the wanted count is passed in end and start is 0: a count of 100 with a
        // size of 1000 becomes 900 and 999, and a count above the size becomes the whole body.
        uint64_t start_after, end_after;
    };
    const row rows[] = {
        {"inside", 100, 199, false, 1000, HTTP_STATUS_206, 100, 199},
        {"open end", 100, UINT64_MAX, false, 1000, HTTP_STATUS_206, 100, 999},
        {"0-0 is the first byte", 0, 0, false, 1000, HTTP_STATUS_206, 0, 0},
        {"end cut to the body", 10, 5000, false, 1000, HTTP_STATUS_206, 10, 999},
        {"start at the size: left as it was", 1000, UINT64_MAX, false, 1000, HTTP_STATUS_416, 1000,
         UINT64_MAX},
        {"start far beyond", UINT64_MAX, UINT64_MAX, false, 1000, HTTP_STATUS_416, UINT64_MAX,
         UINT64_MAX},
        {"end before start", 500, 100, false, 1000, HTTP_STATUS_416, 500, 100},
        {"one-byte body", 0, 0, false, 1, HTTP_STATUS_206, 0, 0},
        {"suffix", 0, 100, true, 1000, HTTP_STATUS_206, 900, 999},
        {"suffix of the whole", 0, 1000, true, 1000, HTTP_STATUS_206, 0, 999},
        {"suffix beyond the body", 0, UINT64_MAX, true, 1000, HTTP_STATUS_206, 0, 999},
        {"suffix of 0", 0, 0, true, 1000, HTTP_STATUS_416, 0, 0},
        {"empty body", 5, 10, false, 0, HTTP_STATUS_200, 0, 0},
        {"empty body, suffix", 0, 5, true, 0, HTTP_STATUS_200, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        uint64_t range[2] = {r.start, r.end};
        EXPECT_EQ(g_http_responce::correct_range(range, r.size, r.b_suffix), r.status);
        EXPECT_EQ(range[0], r.start_after);
        EXPECT_EQ(range[1], r.end_after);
    }
}

class HttpRedirectPage : public ::testing::Test {
protected:
    std::vector<char> send_buffer = std::vector<char>(2 * 16384);
    g_http_responce responce;
    // Declared behind responce, so it is created after it and destroyed before it; the writer uses
    // responce for its whole life.
    fake_write_thread writer{responce};
    g_http_request request;

    void SetUp() override {
        responce.assign_send_buffer(send_buffer.data(), send_buffer.size());
        request.reset();
        request.method = HTTP_METHOD_GET;
        request.protocol = HTTP_PROTOCOL_HTTP_1_1;
        request.keep_alive = 1;
    }
};

// The location stands in a quoted attribute: it must not end it or open
// markup. The Location line carries it unchanged.
TEST_F(HttpRedirectPage, LocationIsEscapedInThePage) {
    struct row {
        const char* location;
        const char* in_page;
    };
    // Quotes and angle brackets could end the attribute or open a tag, and a bare ampersand could
    // begin a character reference, so all of them are replaced in the page.
    const row rows[] = {
        {"/a/", "/a/"},
        {"/x\"><script>alert(1)</script>/", "/x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;/"},
        {"/music/rock/?x=1&y=2", "/music/rock/?x=1&amp;y=2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.location);
        EXPECT_EQ(responce.send_302_found(request, r.location), 0);
        response resp = parse_response(writer.take());
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "302 Found");
        EXPECT_EQ(resp.get("Location"), r.location);
        EXPECT_EQ(resp.body, std::string("<html><head><title>302 Found</title></head><body>"
                                         "<a href=\"") +
                                 r.in_page + "\"><h1>Moved here</h1></a></body></html>");
        // The length counts the escaped text: each ampersand, for example, takes 5 bytes in the
        // page and 1 in the Location line.
        EXPECT_EQ(resp.get("Content-Length"), std::to_string(resp.body.size()));
    }
}

// The room check counts the escaped page, not the raw location.
TEST_F(HttpRedirectPage, EscapedPageThatDoesNotFitIsLeftOut) {
    // Unescaped, the page would be 97 + 201 = 298 bytes and would fit a half of 1024 together with
    // the header. Escaped, the 200 ampersands alone take 1000 bytes and the page 1098, which is
    // more than the half.
    std::vector<char> small(2 * 1024);
    responce.assign_send_buffer(small.data(), small.size());
    std::string location = "/" + std::string(200, '&');
    EXPECT_EQ(responce.send_302_found(request, location.c_str()), 0);
    response resp = parse_response(writer.take());
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.get("Location"), location);
    EXPECT_EQ(resp.get("Content-Length"), "0");
    EXPECT_EQ(resp.body, "");
}

}  // namespace
