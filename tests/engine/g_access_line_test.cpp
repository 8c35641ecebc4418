// The pieces of an access-log line: escaping of client bytes, the request
// line read back from what the parser left of it, the time and numbers.
#include "engine/g_access_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/g_http_request.h"

using namespace std::string_literals;

namespace {

// The buffer is one byte longer than the room and filled with '#', so a write just past the room
// changes the last byte and fails the check. With room 0 the vector still holds that one byte. The
// result is built from the returned length, so no terminator is needed.
std::string escape(const std::string& in, size_t room = 4096) {
    std::vector<char> out(room + 1, '#');
    size_t n = g_access_escape(out.data(), room, in.data(), in.size());
    EXPECT_EQ(out[room], '#') << "wrote past the room";
    return std::string(out.data(), n);
}

TEST(AccessEscape, ClientBytesNeverRaw) {
    struct row {
        const char* what;
        // Input is a std::string because its length goes to the escaper: the NUL row uses an s
        // literal to keep all three bytes, where a plain literal would end at the NUL.
        std::string in;
        std::string out;
    };
    const row rows[] = {
        {"plain text", "Mozilla/5.0 (X11)", "Mozilla/5.0 (X11)"},
        {"a quote ends no field", "a\"b", "a\\\"b"},
        {"a backslash cannot start a fake escape", "a\\x41", "a\\\\x41"},
        {"CR LF cannot start a line", "x\r\nfake", "x\\x0D\\x0Afake"},
        {"ESC reaches no terminal", "\x1b[31mred", "\\x1B[31mred"},
        {"NUL", "a\0b"s, "a\\x00b"},
        {"DEL", "\x7f", "\\x7F"},
        {"UTF-8 bytes one by one", "\xc3\xa9", "\\xC3\\xA9"},
        {"tab is a control byte", "\t", "\\x09"},
        {"printable edges", " ~", " ~"},
    };
    for (const row& r : rows)
        EXPECT_EQ(escape(r.in), r.out) << r.what;
}

TEST(AccessEscape, CutsBeforeAnEscapeThatDoesNotFit) {
    struct row {
        std::string in;
        size_t room;
        std::string out;
    };
    // A quote becomes two bytes, so a and a quote need 3: room 2 keeps only the a, and room 3
    // takes both. Space too small for the next escape stays unused.
    const row rows[] = {
        {"abc", 2, "ab"},       {"a\x01", 4, "a"},  // the escape needs 4 bytes, 3 are left
        {"a\x01", 5, "a\\x01"}, {"a\"", 2, "a"},   {"a\"", 3, "a\\\""}, {"", 0, ""}, {"x", 0, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(escape(r.in, r.room), r.out) << r.in << " in " << r.room;
}

// The request line as the log shows it after the real parser has cut the
// request up in place.
std::string logged_line(const std::string& raw, size_t room = G_ACCESS_REQUEST_MAX) {
    // The parser changes its input, so it gets a writable copy with 64 zero bytes spare behind the
    // request. It is told the end of the whole buffer, while the log call gets only the end of the
    // request bytes, which keeps the padding out of its range.
    std::vector<char> buffer(raw.size() + 64, '\0');
    memcpy(buffer.data(), raw.data(), raw.size());
    g_http_request r;
    // The result of the parse is ignored on purpose: refused requests must give a log line too.
    r.parse(buffer.data(), raw.size(), buffer.data() + buffer.size());
    std::vector<char> out(room);
    size_t n =
        g_access_request_line(out.data(), room, r, buffer.data(), buffer.data() + raw.size());
    return std::string(out.data(), n);
}

TEST(AccessRequestLine, ReadBackAsSent) {
    struct row {
        const char* what;
        std::string raw;
        std::string line;
    };
    // Rows marked 400 expect their line just like accepted ones. The garbage row has no line end,
    // so all four bytes are logged, each as four characters.
    const row rows[] = {
        {"simple", "GET /a.css HTTP/1.1\r\nHost: h\r\n\r\n", "GET /a.css HTTP/1.1"},
        {"query", "GET /a?b=1&c HTTP/1.1\r\nHost: h\r\n\r\n", "GET /a?b=1&c HTTP/1.1"},
        {"LF line ends", "HEAD /x HTTP/1.0\nUser-Agent: u\n\n", "HEAD /x HTTP/1.0"},
        {"absolute form", "GET http://h:8/p?q HTTP/1.1\r\nHost: h\r\n\r\n",
         "GET http://h:8/p?q HTTP/1.1"},
        {"no version", "GET /old\r\n", "GET /old"},
        {"unknown version", "GET /v HTTP/2.0\r\nHost: h\r\n\r\n", "GET /v HTTP/2.0"},
        {"HTTP/1.1 without Host (400)", "GET /n HTTP/1.1\r\n\r\n", "GET /n HTTP/1.1"},
        {"unknown method (400)", "BREW /pot HTTP/1.1\r\nHost: h\r\n\r\n", "BREW /pot HTTP/1.1"},
        {"lower-case method (400)", "get / HTTP/1.1\r\n\r\n", "get / HTTP/1.1"},
        {"ESC in the target (400)", "GET /\x1b[2J HTTP/1.1\r\n\r\n", "GET /\\x1B[2J HTTP/1.1"},
        {"quote in the target", "GET /a\"b HTTP/1.1\r\nHost: h\r\n\r\n", "GET /a\\\"b HTTP/1.1"},
        {"TRACE keeps its line", "TRACE / HTTP/1.1\r\nHost: h\r\n\r\n", "TRACE / HTTP/1.1"},
        {"POST with a body", "POST /e HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab",
         "POST /e HTTP/1.1"},
        {"binary garbage (400)", "\x16\x03\x01\x02", "\\x16\\x03\\x01\\x02"},
    };
    for (const row& r : rows)
        EXPECT_EQ(logged_line(r.raw), r.line) << r.what;
}

TEST(AccessRequestLine, LongLinesAreCutAtTheRoom) {
    // A line without its end, longer than the parser waits for: refused,
    // and logged up to the room.
    std::string raw = "GET /" + std::string(9000, 'a');
    // The 5 bytes of "GET /" leave 95 of the 100 for the target.
    std::string line = logged_line(raw, 100);
    EXPECT_EQ(line, "GET /" + std::string(95, 'a'));
    // Escapes are never split at the end of the room.
    std::string hostile = "GET /" + std::string(200, '\x01') + " HTTP/1.1\r\n\r\n";
    // After "GET /" 98 bytes remain, which hold 24 escapes of 4 bytes: 5 + 96 = 101. A 25th would
    // need 105, so two bytes stay unused.
    line = logged_line(hostile, 103);
    EXPECT_EQ(line.size(), 101u);
    EXPECT_EQ(line.substr(line.size() - 4), "\\x01");
}

TEST(AccessTime, CombinedFormInUtc) {
    char out[G_ACCESS_TIME_LENGTH + 1] = {};
    struct row {
        time_t t;
        const char* text;
    };
    // The rows include the epoch itself, the leap day of a century year and the last second of a
    // year, where a wrong day count would show.
    const row rows[] = {
        {971186136, "[10/Oct/2000:13:55:36 +0000]"},
        {0, "[01/Jan/1970:00:00:00 +0000]"},
        {951782400, "[29/Feb/2000:00:00:00 +0000]"},
        {1798761599, "[31/Dec/2026:23:59:59 +0000]"},
    };
    for (const row& r : rows) {
        // The buffer is shared by the rows, so a wrong length stops the test before text left from
        // an earlier row can be compared.
        ASSERT_EQ(g_access_time(out, r.t), G_ACCESS_TIME_LENGTH);
        EXPECT_EQ(std::string(out, G_ACCESS_TIME_LENGTH), r.text);
    }
}

TEST(AccessDecimal, Digits) {
    char out[21] = {};
    // Zero must still give one digit, and UINT64_MAX gives the longest text, 20 digits, which fits
    // the 21 bytes.
    const uint64_t values[] = {0, 7, 10, 1024, UINT64_MAX};
    for (uint64_t v : values) {
        size_t n = g_access_decimal(out, v);
        EXPECT_EQ(std::string(out, n), std::to_string(v));
    }
}

}  // namespace
