/*
 * Pins down, byte for byte, the header blocks that build_header writes, and the order and form of
 * the status table behind the status line. Table rows are turned into header fields, built into a
 * char buffer, passed through mark_now so that current times become a fixed marker, and compared
 * with literal text. Other tests cover what a single comparison cannot: every buffer size, refused
 * values, equal date lines and cache lifetimes. The HSTS switch is static and so outlives a test;
 * the fixture saves it and puts it back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "content/g_content_type.h"
#include "content/g_resource.h"
#include "http/g_http_responce.h"
#include "http/g_http_status.h"

namespace {

// 2019-06-23 05:01:18 UTC.
const timespec k_mtime{1561266078, 123456789};

// True when `text` is an IMF-fixdate within a few seconds of now.
bool is_now(const std::string& text) {
    // A date such as "Sun, 23 Jun 2019 05:01:18 GMT" is always 29 characters. strptime alone would
    // also take a one-digit day or altered spacing, so the length is checked first.
    if (text.size() != 29) return false;
    // Zeroed because strptime sets only the fields its format names, and timegm reads others too.
    struct tm tm {};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // strptime returns the place where it stopped, so text left over after GMT has to be refused
    // separately.
    if (end == nullptr || *end != '\0') return false;
    // timegm reads the fields as UTC; mktime would shift them by the local zone. The signed type
    // lets the difference fall below zero.
    long long diff = (long long) timegm(&tm) - (long long) time(nullptr);
    // The slack covers clock seconds that pass between building the header and this check.
    return diff >= -5 && diff <= 5;
}

// Replaces the value of the Date and Expires lines, and of a Last-Modified
// line that repeats the Date, by "<now>" when it is the current time; a line
// that is not is left as it is, so the comparison shows it.
std::string mark_now(const std::string& header) {
    // The value of an accepted Date line is kept in date for the Last-Modified test below, so that
    // line must come after Date to be replaced. While date is empty no Last-Modified can match,
    // since is_now refuses an empty text.
    std::string out, date;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t eol = header.find("\r\n", pos);
        // A last line without CRLF runs to the end of the text. It gets no CRLF added below, and
        // pos then passes the size and ends the loop.
        if (eol == std::string::npos) eol = header.size();
        std::string line = header.substr(pos, eol - pos);
        for (const char* name : {"Date: ", "Expires: ", "Last-Modified: "}) {
            size_t n = strlen(name);
            if (line.compare(0, n, name) != 0) continue;
            std::string value = line.substr(n);
            bool last_modified = name[0] == 'L';
            // Last-Modified must equal the Date exactly; a file time that is merely recent stays
            // visible. Expires is held against the clock alone, so one a second off the Date still
            // becomes the marker here; DateLinesAreOneInstant makes the exact comparison.
            if (last_modified ? value == date && is_now(value) : is_now(value)) {
                if (name[0] == 'D') date = value;
                line = std::string(name) + "<now>";
            }
        }
        out += line;
        if (eol < header.size()) out += "\r\n";
        pos = eol + 2;
    }
    return out;
}

// One call of build_header and the text it must give. Rows are filled by position, so adding or
// moving a field means changing every row, and neighbouring bools that are swapped still compile.
struct header_case {
    const char* description;
    HTTP_STATUS status;
    uint32_t content_type;
    // Size of the whole body, not of the part sent: the 206 row gives 1000 with range 100-199 and
    // expects Content-Length 199 - 100 + 1 = 100. The value length_chunked yields a
    // Transfer-Encoding line in place of Content-Length.
    uint64_t length;
    bool keep_alive;
    bool b_no_body_dates;  // an error or redirect: no-store, Date alone
    bool b_https;
    // Matters only together with b_https: over TLS, true gives the long policy and false gives
    // max-age=0, while a plain connection gets no such line.
    bool hsts;
    bool b_br;
    bool b_gzip;
    // Kept apart from the numbers because 0-0 is itself a range of one byte. With status 200 a
    // range only adds Accept-Ranges; Content-Range appears in the 206 row.
    bool b_range;
    uint64_t range_start, range_end;
    // Passes k_mtime, whose nanoseconds leave no trace in the text: 1561266078 is written as Sun,
    // 23 Jun 2019 05:01:18 GMT. It takes precedence over the date of a resource.
    bool b_mtime;
    bool b_resource;
    // Null and the empty text both leave the charset out of Content-Type.
    const char* charset;
    const char* location;
    // Compared after mark_now, so a current time is written here as the marker and a stored date
    // in full.
    const char* expected;
};

// Columns: status, type, length, keep-alive, no dates, TLS, HSTS, br, gzip,
// range given, range start, end, file time, resource, charset, location.
const header_case k_header_cases[] = {
    {"404 error page, kept alive: Date alone, no-store", HTTP_STATUS_404,
     HTTP_CONTENT_TYPE_TEXT_HTML, 1234, true, true, false, false, false, false, false, 0, 0, false,
     false, nullptr, nullptr,
     "HTTP/1.1 404 Not Found\r\nServer: quorvalen\r\nContent-Type: text/html\r\nDate: "
     "<now>\r\nCache-Control: no-store\r\n"
     "Connection: keep-alive\r\nContent-Length: 1234\r\n\r\n"},
    {"same over TLS with HSTS off clears the policy", HTTP_STATUS_404, HTTP_CONTENT_TYPE_TEXT_HTML,
     1234, true, true, true, false, false, false, false, 0, 0, false, false, nullptr, nullptr,
     "HTTP/1.1 404 Not Found\r\nServer: quorvalen\r\nContent-Type: text/html\r\nDate: "
     "<now>\r\nCache-Control: no-store\r\n"
     "Strict-Transport-Security: max-age=0\r\n"
     "Connection: keep-alive\r\nContent-Length: 1234\r\n\r\n"},
    {"TLS with HSTS on", HTTP_STATUS_400, HTTP_CONTENT_TYPE_TEXT_PLAIN, 0, false, true, true, true,
     false, false, false, 0, 0, false, false, nullptr, nullptr,
     "HTTP/1.1 400 Bad Request\r\nServer: quorvalen\r\nContent-Type: text/plain\r\nDate: "
     "<now>\r\nCache-Control: no-store\r\n"
     "Strict-Transport-Security: max-age=63072000; includeSubDomains; preload\r\n"
     "Connection: close\r\nContent-Length: 0\r\n\r\n"},
    {"plain connection never carries HSTS", HTTP_STATUS_500, HTTP_CONTENT_TYPE_TEXT_HTML, 7, false,
     true, false, true, false, false, false, 0, 0, false, false, nullptr, nullptr,
     "HTTP/1.1 500 Internal Server Error\r\nServer: quorvalen\r\nContent-Type: text/html\r\nDate: "
     "<now>\r\nCache-Control: no-store\r\n"
     "Connection: close\r\nContent-Length: 7\r\n\r\n"},
    {"redirect writes Location", HTTP_STATUS_302, HTTP_CONTENT_TYPE_TEXT_HTML, 103, true, true,
     false, false, false, false, false, 0, 0, false, false, nullptr, "/docs/",
     "HTTP/1.1 302 Found\r\nServer: quorvalen\r\nContent-Type: text/html\r\nDate: <now>\r\n"
     "Location: /docs/\r\nCache-Control: no-store\r\nConnection: keep-alive\r\nContent-Length: "
     "103\r\n\r\n"},
    {"a dated response keeps its Location", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_HTML, 5, true,
     false, false, false, false, false, false, 0, 0, false, false, nullptr, "/x/",
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/html\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: <now>\r\nLocation: /x/\r\n"
     "Cache-Control: no-cache\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n"},
    {"file: Last-Modified is the file time, Accept-Ranges", HTTP_STATUS_200,
     HTTP_CONTENT_TYPE_TEXT_CSS, 1000, false, false, false, false, false, false, true, 0, 0, true,
     false, nullptr, nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: close\r\nAccept-Ranges: bytes\r\nContent-Length: 1000\r\n\r\n"},
    {"206 for bytes 100-199 of 1000", HTTP_STATUS_206, HTTP_CONTENT_TYPE_TEXT_PLAIN, 1000, true,
     false, false, false, false, false, true, 100, 199, true, false, nullptr, nullptr,
     "HTTP/1.1 206 Partial Content\r\nServer: quorvalen\r\nContent-Type: text/plain\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nAccept-Ranges: bytes\r\n"
     "Content-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n"},
    {"304 with a range keeps the full length", HTTP_STATUS_304, HTTP_CONTENT_TYPE_TEXT_PLAIN, 1000,
     true, false, false, false, false, false, true, 100, 199, true, false, nullptr, nullptr,
     "HTTP/1.1 304 Not Modified\r\nServer: quorvalen\r\nContent-Type: text/plain\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nAccept-Ranges: bytes\r\nContent-Length: 1000\r\n\r\n"},
    {"br variant", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_CSS, 42, true, false, false, false, true,
     false, true, 0, 0, true, false, nullptr, nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nContent-Encoding: br\r\nAccept-Ranges: bytes\r\n"
     "Content-Length: 42\r\n\r\n"},
    {"gzip variant", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_CSS, 42, true, false, false, false,
     false, true, true, 0, 0, true, false, nullptr, nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nContent-Encoding: gzip\r\nAccept-Ranges: bytes\r\n"
     "Content-Length: 42\r\n\r\n"},
    {"br wins over gzip", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_CSS, 42, true, false, false,
     false, true, true, true, 0, 0, true, false, nullptr, nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nContent-Encoding: br\r\nAccept-Ranges: bytes\r\n"
     "Content-Length: 42\r\n\r\n"},
    {"resource: stored date and charset, no ranges", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_CSS,
     2048, true, false, false, false, false, false, false, 0, 0, false, true, "utf-8", nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css; charset=utf-8\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Mon, 07 Feb 2022 15:59:01 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nContent-Length: 2048\r\n\r\n"},
    {"binary resource: encoding 0 has no charset", HTTP_STATUS_200, HTTP_CONTENT_TYPE_IMAGE_X_ICON,
     1150, true, false, false, false, false, false, false, 0, 0, false, true,
     TXT_ENCODING_ARR[TXT_ENCODING_ANSI], nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: image/x-icon\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Mon, 07 Feb 2022 15:59:01 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nContent-Length: 1150\r\n\r\n"},
    {"empty charset text writes none", HTTP_STATUS_404, HTTP_CONTENT_TYPE_TEXT_HTML, 3, false, true,
     false, false, false, false, false, 0, 0, false, false, "", nullptr,
     "HTTP/1.1 404 Not Found\r\nServer: quorvalen\r\nContent-Type: text/html\r\nDate: "
     "<now>\r\nCache-Control: no-store\r\n"
     "Connection: close\r\nContent-Length: 3\r\n\r\n"},
    {"file time wins over a resource date", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_CSS, 1, true,
     false, false, false, false, false, false, 0, 0, true, true, nullptr, nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nContent-Length: 1\r\n\r\n"},
    {"chunked listing header", HTTP_STATUS_200, HTTP_CONTENT_TYPE_TEXT_HTML,
     g_http_responce::length_chunked, true, false, false, false, false, false, false, 0, 0, false,
     false, "utf-8", nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/html; charset=utf-8\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: <now>\r\nCache-Control: no-cache\r\n"
     "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"},
    {"download as octet stream over TLS", HTTP_STATUS_200,
     HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM, 18446744073709551614ull, false, false, true, true,
     false, false, false, 0, 0, true, false, nullptr, nullptr,
     "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: application/octet-stream\r\n"
     "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 "
     "GMT\r\nCache-Control: no-cache\r\n"
     "Strict-Transport-Security: max-age=63072000; includeSubDomains; preload\r\n"
     "Connection: close\r\nContent-Length: 18446744073709551614\r\n\r\n"},
};

// Holds the response object that the tests reuse from row to row, and a resource with a known
// date. GoogleTest makes a new fixture object for each test, so per-object flags do not carry
// over, but the static HSTS switch would.
class HttpHeader : public ::testing::Test {
protected:
    g_http_responce responce;
    g_resource resource{};
    // Read while the fixture is constructed, before build can overwrite the switch.
    bool saved_hsts = g_http_responce::upgrade_hsts;

    void SetUp() override {
        // The copy takes 30 bytes, 29 characters and the NUL, so both date arrays must have at
        // least that room.
        strcpy(resource.date, "Mon, 07 Feb 2022 15:59:01 GMT");
        // The same instant in lower case. The expected headers carry the mixed-case form, so a
        // header that picked this one would fail the comparison.
        strcpy(resource.date_lower, "mon, 07 feb 2022 15:59:01 gmt");
    }
    // Runs even when an ASSERT has ended the test early, so later tests find the switch as it was.
    void TearDown() override { g_http_responce::upgrade_hsts = saved_hsts; }

    // Turns a row into flags on the response and a set of header fields, then passes on what
    // build_header returns: the number of bytes written, or 0 on failure with the reason in
    // responce.error. Every flag is set on each call, so nothing is left from the row before.
    size_t build(const header_case& c, char* buffer, size_t size) {
        responce.b_https = c.b_https;
        responce.b_br = c.b_br;
        responce.b_gzip = c.b_gzip;
        g_http_responce::upgrade_hsts = c.hsts;
        // Both ends are inclusive. The fields only point at this array, so it has to live until
        // build_header has returned.
        uint64_t range[2] = {c.range_start, c.range_end};
        // Tag, Vary, Allow and unsatisfied size are not set here and keep their defaults; the
        // expected texts of these rows have none of those lines.
        g_header_fields f;
        f.status = c.status;
        f.content_type = c.content_type;
        f.length = c.length;
        f.keep_alive = c.keep_alive;
        f.b_no_body_dates = c.b_no_body_dates;
        // Other rows keep the default cache kind, which their expected text shows as no-cache.
        if (c.b_no_body_dates) f.cache = G_CACHE_NO_STORE;
        // A null pointer means no range at all, and then no Accept-Ranges line is expected, even
        // for a row with a file time.
        f.range = c.b_range ? range : nullptr;
        f.mtime = c.b_mtime ? &k_mtime : nullptr;
        f.resource = c.b_resource ? &resource : nullptr;
        f.charset = c.charset;
        f.location = c.location;
        return responce.build_header(buffer, size, f);
    }
};

TEST_F(HttpHeader, WritesEveryCaseByteForByte) {
    for (const header_case& c : k_header_cases) {
        SCOPED_TRACE(c.description);
        char buffer[1024];
        // Filled with a byte other than NUL, so the terminator checked below can only come from
        // build_header.
        memset(buffer, 'x', sizeof buffer);
        // A leftover error value shows that success resets the field to 0 instead of leaving it
        // alone.
        responce.error = 12345;
        size_t n = build(c, buffer, sizeof buffer);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(responce.error, 0u);
        EXPECT_EQ(buffer[n], '\0');  // terminated behind the block, not counted
        // The string is made from the returned length, not up to the NUL, so a wrong count shows
        // up as missing or extra text.
        EXPECT_EQ(mark_now(std::string(buffer, n)), c.expected);
    }
}

// Every room short of the header fails without a byte past the room; the
// exact room succeeds and leaves the byte behind it alone (no NUL).
TEST_F(HttpHeader, RoomRuleAtEverySize) {
    for (const header_case& c : k_header_cases) {
        SCOPED_TRACE(c.description);
        char probe[1024];
        // The length measured here stays valid for the later builds even if the clock moves on,
        // because an HTTP date has a fixed width.
        size_t full = build(c, probe, sizeof probe);
        ASSERT_NE(full, 0u);
        // The upper bound is included on purpose: room == full is the one size that must succeed.
        for (size_t room = 0; room <= full; ++room) {
            SCOPED_TRACE("room " + std::to_string(room));
            // A fresh buffer for each size, with 16 marked bytes behind the full length, so that
            // writes past the room are seen and not hidden by an earlier round.
            std::vector<char> buffer(full + 16, '#');
            // Cleared so that ENOBUFS below has to come from this call and not from the previous
            // size.
            responce.error = 0;
            size_t n = build(c, buffer.data(), room);
            if (room < full) {
                ASSERT_EQ(n, 0u);
                EXPECT_EQ(responce.error, (uint32_t) ENOBUFS);
            } else {
                ASSERT_EQ(n, full);
                EXPECT_EQ(responce.error, 0u);
            }
            // Starts at room, not at the returned length: a failed call may leave part of a header
            // inside its room, but nothing from buffer[room] on may change. At the exact size this
            // also proves that no NUL was added.
            for (size_t i = room; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], '#') << i;
        }
    }
}

// Uses the two LENGTH values as status and content type, with ample room in the buffer, so the
// refusal is about the value. It returns 0 like a lack of room does, but with EINVAL in place of
// ENOBUFS.
TEST_F(HttpHeader, RefusesValuesOutsideItsTables) {
    char buffer[512];
    EXPECT_EQ(responce.build_header(buffer, sizeof buffer, HTTP_STATUS_LENGTH,
                                    HTTP_CONTENT_TYPE_TEXT_HTML, 0, true, G_CACHE_NO_STORE),
              0u);
    EXPECT_EQ(responce.error, (uint32_t) EINVAL);
    EXPECT_EQ(responce.build_header(buffer, sizeof buffer, HTTP_STATUS_200,
                                    HTTP_CONTENT_TYPE_LENGTH, 0, true, G_CACHE_NO_STORE),
              0u);
    EXPECT_EQ(responce.error, (uint32_t) EINVAL);
}

// Compares the raw lines, since mark_now accepts Date and Expires independently within its slack.
// No file time or resource is given, so Last-Modified has to repeat the Date as well.
TEST_F(HttpHeader, DateLinesAreOneInstant) {
    char buffer[1024];
    size_t n = responce.build_header(buffer, sizeof buffer, HTTP_STATUS_200,
                                     HTTP_CONTENT_TYPE_TEXT_HTML, 0, true, G_CACHE_NO_CACHE);
    ASSERT_NE(n, 0u);
    std::string h(buffer, n);
    // The leading CRLF ties each name to the start of a line. It counts in the offsets below: 2 +
    // 6 = 8 for Date, 2 + 9 = 11 for Expires and 2 + 15 = 17 for Last-Modified.
    size_t d = h.find("\r\nDate: "), e = h.find("\r\nExpires: "), l = h.find("\r\nLast-Modified: ");
    // These must stop the test: npos + 8 wraps round to 7, and substr would then quietly read
    // unrelated text.
    ASSERT_NE(d, std::string::npos);
    ASSERT_NE(e, std::string::npos);
    ASSERT_NE(l, std::string::npos);
    std::string date = h.substr(d + 8, 29);
    EXPECT_TRUE(is_now(date)) << date;
    EXPECT_EQ(h.substr(e + 11, 29), date);
    EXPECT_EQ(h.substr(l + 17, 29), date);
}

// Status values are indexes into the table, not codes. The bare numbers 16, 20 and 39 tie
// positions to codes, so an entry inserted or removed before them fails here even if the order
// stays ascending.
TEST(HttpStatus, TableFollowsTheCodes) {
    EXPECT_STREQ(HTTP_STATUS_ARR[HTTP_STATUS_200], "200 OK");
    EXPECT_STREQ(HTTP_STATUS_ARR[HTTP_STATUS_302], "302 Found");
    EXPECT_STREQ(HTTP_STATUS_ARR[16], "400 Bad Request");
    EXPECT_STREQ(HTTP_STATUS_ARR[20], "404 Not Found");
    EXPECT_STREQ(HTTP_STATUS_ARR[39], "500 Internal Server Error");
    EXPECT_STREQ(HTTP_STATUS_ARR[HTTP_STATUS_505], "505 HTTP Version Not Supported");
    // The entry behind the last status is a null pointer, so the array has one element more than
    // HTTP_STATUS_LENGTH.
    EXPECT_EQ(HTTP_STATUS_ARR[HTTP_STATUS_LENGTH], nullptr);
    // Three digits, a blank and a phrase; the codes strictly ascending.
    int previous = 0;
    for (size_t i = 0; i < HTTP_STATUS_LENGTH; ++i) {
        SCOPED_TRACE(i);
        const char* s = HTTP_STATUS_ARR[i];
        ASSERT_NE(s, nullptr);
        // More than four characters means that s[0] to s[3] can be read and that at least one
        // character of phrase follows.
        ASSERT_GT(strlen(s), 4u);
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // may hold.
        ASSERT_TRUE(isdigit((unsigned char) s[0]) && isdigit((unsigned char) s[1]) &&
                    isdigit((unsigned char) s[2]) && s[3] == ' ');
        // For "404 Not Found" this gives 4 * 100 + 0 * 10 + 4 = 404.
        int code = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
        // Strictly greater, so a code listed twice fails as well as one out of order.
        EXPECT_GT(code, previous);
        previous = code;
    }
}

// The validator, Vary, Allow and unsatisfied-range lines, each in its
// place among the others.
TEST_F(HttpHeader, ValidatorVaryAllowAndUnsatisfiedLines) {
    const uint64_t size = 1000;
    // Used by the 304 row alone, which expects Accept-Ranges but no Content-Range and the full
    // length of 1000.
    const uint64_t range[2] = {0, 0};
    // Only what differs between the rows; type, length, keep-alive and file time are the same for
    // all and set in the loop. The flags of the response are left untouched, so no encoding or
    // HSTS line is expected.
    struct row {
        const char* description;
        HTTP_STATUS status;
        const char* etag;
        // Bits that can be joined with |. With both set, one Vary line names Accept-Encoding first
        // and then Accept; 0 writes no line.
        uint8_t vary;
        const char* allow;
        bool b_range;
        bool b_unsatisfied;
        const char* expected;
    } rows[] = {
        {"304 with tag and both Vary headers", HTTP_STATUS_304, "\"3e8-1\"",
         G_VARY_ACCEPT_ENCODING | G_VARY_ACCEPT, nullptr, true, false,
         "HTTP/1.1 304 Not Modified\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
         "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 GMT\r\n"
         "Cache-Control: no-cache\r\n"
         "ETag: \"3e8-1\"\r\nConnection: keep-alive\r\nVary: Accept-Encoding, Accept\r\n"
         "Accept-Ranges: bytes\r\nContent-Length: 1000\r\n\r\n"},
        {"Vary on Accept-Encoding alone", HTTP_STATUS_200, nullptr, G_VARY_ACCEPT_ENCODING, nullptr,
         false, false,
         "HTTP/1.1 200 OK\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
         "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 GMT\r\n"
         "Cache-Control: no-cache\r\n"
         "Connection: keep-alive\r\nVary: Accept-Encoding\r\nContent-Length: 1000\r\n\r\n"},
        {"416 names the size, not a range", HTTP_STATUS_416, nullptr, 0, nullptr, false, true,
         "HTTP/1.1 416 Requested Range Not Satisfiable\r\nServer: quorvalen\r\n"
         "Content-Type: text/css\r\n"
         "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 GMT\r\n"
         "Cache-Control: no-cache\r\n"
         "Connection: keep-alive\r\nContent-Range: bytes */1000\r\n"
         "Content-Length: 1000\r\n\r\n"},
        {"405 lists the methods", HTTP_STATUS_405, nullptr, 0, "GET, HEAD, POST", false, false,
         "HTTP/1.1 405 Method Not Allowed\r\nServer: quorvalen\r\nContent-Type: text/css\r\n"
         "Date: <now>\r\nExpires: <now>\r\nLast-Modified: Sun, 23 Jun 2019 05:01:18 GMT\r\n"
         "Cache-Control: no-cache\r\n"
         "Allow: GET, HEAD, POST\r\nConnection: keep-alive\r\nContent-Length: 1000\r\n\r\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.description);
        g_header_fields f;
        f.status = c.status;
        f.content_type = HTTP_CONTENT_TYPE_TEXT_CSS;
        f.length = size;
        f.keep_alive = true;
        f.mtime = &k_mtime;
        f.etag = c.etag;
        f.vary = c.vary;
        f.allow = c.allow;
        f.range = c.b_range ? range : nullptr;
        f.unsatisfied_size = c.b_unsatisfied ? &size : nullptr;
        char buffer[1024];
        size_t n = responce.build_header(buffer, sizeof buffer, f);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(mark_now(std::string(buffer, n)), c.expected);
        // Each new line obeys the room rule as the others do.
        for (size_t room = 0; room < n; ++room) {
            // The same fields with less room have to give 0 at every size from 0 to n - 1, so a
            // line that skipped its own room check would show up here.
            ASSERT_EQ(responce.build_header(buffer, room, f), 0u) << room;
        }
    }
}

// Seconds between the Date and the Expires of a header; INT64_MIN when
// either is missing or unreadable.
long long expires_after_date(const std::string& h) {
    size_t d = h.find("\r\nDate: "), e = h.find("\r\nExpires: ");
    // INT64_MIN cannot be a real distance between two such dates, so a missing line stays distinct
    // from an Expires equal to the Date, which gives 0.
    if (d == std::string::npos || e == std::string::npos) return INT64_MIN;
    struct tm a {
    }, b{};
    // The 29 characters are cut out first, so that strptime sees the date alone and not the lines
    // after it.
    if (strptime(h.substr(d + 8, 29).c_str(), "%a, %d %b %Y %H:%M:%S GMT", &a) == nullptr ||
        strptime(h.substr(e + 11, 29).c_str(), "%a, %d %b %Y %H:%M:%S GMT", &b) == nullptr) {
        return INT64_MIN;
    }
    // Both times are read as UTC, so the local zone has no part in the result; an Expires before
    // the Date would give a negative number.
    return (long long) timegm(&b) - (long long) timegm(&a);
}

// What each kind of answer tells caches, and the Expires that HTTP/1.0
// caches read beside it: a lifetime only where the Cache-Control gives one.
TEST_F(HttpHeader, CacheControlAndExpiresTellTheSameLifetime) {
    // Pairs the cache settings with the exact line and the Expires distance they must produce. The
    // two can differ on purpose: private with 600 seconds expects max-age=600 but an Expires equal
    // to the Date.
    struct cache_case {
        uint8_t cache;
        uint32_t max_age;
        bool b_no_body_dates;
        const char* line;
        long long expires;  // seconds after Date; INT64_MIN: no Expires line
    };
    // G_CACHE_YEAR is 365 * 86400 = 31536000 seconds. The immutable row expects that lifetime
    // although its max_age is 0, so the kind alone decides it.
    const cache_case cases[] = {
        {G_CACHE_NO_CACHE, 0, false, "Cache-Control: no-cache", 0},
        // A max_age reaches only the kinds that carry it.
        {G_CACHE_NO_CACHE, 600, false, "Cache-Control: no-cache", 0},
        {G_CACHE_PUBLIC, 600, false, "Cache-Control: public, max-age=600", 600},
        {G_CACHE_PUBLIC, G_CACHE_YEAR, false, "Cache-Control: public, max-age=31536000",
         G_CACHE_YEAR},
        {G_CACHE_PRIVATE, 0, false, "Cache-Control: private, no-cache", 0},
        // A private lifetime is for the user's own cache; one that reads
        // only Expires must keep nothing fresh.
        {G_CACHE_PRIVATE, 600, false, "Cache-Control: private, max-age=600", 0},
        {G_CACHE_IMMUTABLE, 0, false, "Cache-Control: public, max-age=31536000, immutable",
         G_CACHE_YEAR},
        {G_CACHE_NO_STORE, 0, false, "Cache-Control: no-store", 0},
        {G_CACHE_NO_STORE, 0, true, "Cache-Control: no-store", INT64_MIN},
    };
    for (const cache_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cache) + " " + std::to_string(c.max_age));
        g_header_fields f;
        f.content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
        f.cache = c.cache;
        f.max_age = c.max_age;
        f.b_no_body_dates = c.b_no_body_dates;
        char buffer[1024];
        size_t n = responce.build_header(buffer, sizeof buffer, f);
        ASSERT_NE(n, 0u);
        std::string h(buffer, n);
        // The CRLF on both sides demands the whole line. Without the one at the end, "public,
        // max-age=31536000" would also be found in the immutable line, which starts the same way.
        EXPECT_NE(h.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << h;
        // The first and the last match are the same place, so the header has no second
        // Cache-Control line.
        EXPECT_EQ(h.find("Cache-Control:"), h.rfind("Cache-Control:"));
        // Checked on its own because expires_after_date also returns INT64_MIN when the Date is
        // missing, which would let the row without Expires pass for the wrong reason.
        EXPECT_NE(h.find("\r\nDate: "), std::string::npos);
        EXPECT_EQ(expires_after_date(h), c.expires) << h;
    }
}

}  // namespace
