/*
 * Exercises the request parser of g_http_request, mainly through one table of raw requests and the
 * fields each must yield. Every row is parsed whole, split in two at each byte, one byte at a time
 * and against an unreadable page; feed plays the connection's reads, snapshot turns the record
 * into text, and compare demands that arrival in pieces changes nothing that matters. Further
 * tests cover bodies that arrive late, the 8192-byte limit, several requests on one connection and
 * the order of the name tables. The parser writes into its input and keeps pointers to it, so
 * buffers must stay in place between reads and outlive the record.
 */
#include "http/g_http_request.h"

#include "platform/g_text.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// INCOMPLETE means the parser wants more bytes, INVALID that it has decided against the request;
// in both cases parse returns false, so the outcome is taken from the flags in the record.
enum Outcome { INCOMPLETE, INVALID, VALID };

const char* outcome_name(Outcome o) {
    return o == INCOMPLETE ? "incomplete" : o == INVALID ? "invalid" : "valid";
}

// Every field of the record; pointers as their text and, under "@name",
// their offset from the start of the data, so that two parses of the same
// bytes can be compared field by field.
using Snapshot = std::map<std::string, std::string>;

// Reads p as a C string, so a field may be put here only if the parser ends it with a NUL. Keeping
// the offset as well shows when two parses find equal text at different places.
void put_text(Snapshot& s, const char* name, const char* p, const char* data) {
    if (p == nullptr) {
        s[name] = "null";
        s[std::string("@") + name] = "null";
        return;
    }
    s[name] = p;
    s[std::string("@") + name] = std::to_string(p - data);
}

// Copies everything into strings, so the result stays usable after the buffer behind r has been
// unmapped or reused. A field added to the record has to be added here too, or no split test will
// notice when it differs.
Snapshot snapshot(const g_http_request& r, const char* data) {
    Snapshot s;
// The field name becomes the key by #f, so the names in the table's expectations are the member
// names themselves.
#define NUM(f) s[#f] = std::to_string(r.f)
#define TXT(f) put_text(s, #f, r.f, data)
    NUM(parse_state);
    NUM(b_ready);
    NUM(b_valid);
    NUM(address_length);
    NUM(query_length);
    NUM(target_length);
    NUM(b_accept_br);
    NUM(b_accept_gzip);
    NUM(b_accept_webp);
    NUM(connection_http2_settings);
    NUM(keep_alive);
    NUM(connection_upgrade);
    NUM(connection_close);
    NUM(debug);
    NUM(download);
    NUM(address_host_length);
    NUM(host_length);
    NUM(max_age);
    NUM(available);
    NUM(content_length);
    NUM(method);
    NUM(refusal);
    NUM(protocol);
    NUM(upgrade);
    NUM(upgrade_insecure_requests);
    NUM(sec_websocket_version);
    NUM(range_start);
    NUM(range_end);
    NUM(range_unit);
    NUM(range_suffix);
    TXT(accept);
    TXT(accept_encoding);
    TXT(accept_language);
    TXT(address);
    TXT(cookie);
    TXT(content_type);
    TXT(forwarded_for);
    TXT(from);
    TXT(host);
    TXT(http2_settings);
    TXT(if_match);
    TXT(if_modified_since);
    TXT(if_none_match);
    TXT(if_range);
    TXT(if_unmodified_since);
    TXT(origin);
    TXT(pragma);
    TXT(query);
    TXT(referer);
    TXT(scheme);
    TXT(sec_websocket_extensions);
    TXT(sec_websocket_key);
    TXT(sec_websocket_key1);
    TXT(sec_websocket_key2);
    TXT(sec_websocket_protocol);
    TXT(user_agent);
    TXT(via);
    TXT(x_playback_session_id);
    TXT(x_forwarded_for);
#undef NUM
#undef TXT
    // Not terminated: only its offset says something.
    s["@address_host"] = r.address_host ? std::to_string(r.address_host - data) : "null";
    // These positions are stored as offsets alone: they mark places in the data and are not texts
    // that end in a NUL.
    auto offset = [&](const char* p) { return p ? std::to_string(p - data) : std::string("null"); };
    s["@resume_scan"] = offset(r.resume_scan);
    s["@resume_end"] = offset(r.resume_end);
    s["@header_body"] = offset(r.header_body);
    s["@content_body"] = offset(r.content_body);
    // Where the next request starts, counted from data. With a header of 48 bytes and a
    // Content-Length of 5 this is 53. Without a body position the key is missing, which
    // check_expect tests before using it.
    if (r.content_body != nullptr) {
        s["consumed"] = std::to_string((size_t) (r.content_body - data) + r.content_length);
    }
    return s;
}

// Placement of the request bytes: in a roomy buffer, or so that the data
// and its NUL end exactly where a PROT_NONE page begins.
class Buffer {
public:
    explicit Buffer(bool guard) : guard_(guard) { page_ = (size_t) sysconf(_SC_PAGESIZE); }
    ~Buffer() {
        if (map_ != nullptr) {
            munmap(map_, map_size_);
        }
    }
    // Room for `length` bytes plus the NUL; returns the data start.
    char* place(size_t length) {
        // A second call drops the former mapping, so pointers into it, those of a record parsed
        // there included, are dead from here on.
        if (map_ != nullptr) {
            munmap(map_, map_size_);
        }
        // With pages of 4096 bytes and 47 bytes of data, the guarded form needs 48 bytes and one
        // page: data starts at 4048, its NUL is byte 4095 and the fence begins at 4096. The roomy
        // form needs 4144 bytes, so two pages, and starts at 0.
        size_t room = guard_ ? length + 1 : length + 1 + 4096;
        size_t pages = (room + page_ - 1) / page_;
        // One page more than the data needs, to become the fence; mprotect works on whole pages
        // only.
        map_size_ = (pages + 1) * page_;
        void* m =
            mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        map_ = (char*) m;
        end_ = map_ + pages * page_;
        EXPECT_EQ(mprotect(end_, page_, PROT_NONE), 0);
        return guard_ ? end_ - room : map_;
    }
    // Goes to parse as the end of the receive buffer. In the guarded form it lies one byte behind
    // the data, just past the NUL, so the parser sees a buffer that is full.
    char* end() const { return end_; }

private:
    bool guard_;
    size_t page_ = 0;
    char* map_ = nullptr;
    size_t map_size_ = 0;
    char* end_ = nullptr;
};

// Feeds `raw` in reads ending at the offsets in `cuts` (the last cut is the
// whole length), the way the connection task does: each read is appended at
// resume_end, a NUL is written after the total, and parse is called again
// with the same data pointer. Stops once the request is ready.
void feed(g_http_request& r, char* data, char* buffer_end, const std::string& raw,
          const std::vector<size_t>& cuts) {
    r.reset();
    size_t have = 0;
    for (size_t cut : cuts) {
        // Nothing has been parsed before the first read, so there is no position to check yet.
        // Cuts must therefore be above zero and rise, or `cut - have` would wrap.
        if (have != 0) {
            ASSERT_EQ(r.resume_end, data + have) << "the next bytes must be appended at resume_end";
        }
        memcpy(data + have, raw.data() + have, cut - have);
        // Ends the text received so far; the next read starts on this very byte and overwrites it.
        // The buffer needs one byte more than `raw` for the last NUL.
        data[cut] = '\0';
        have = cut;
        bool complete = r.parse(data, have, buffer_end);
        // parse returns true only for a complete and valid request. False alone does not tell a
        // refusal from a wait, which is why b_ready is looked at next.
        EXPECT_EQ(complete, r.b_ready && r.b_valid);
        if (r.b_ready) {
            // A decided request leaves no place to append to. Cuts that remain are not fed, so
            // bytes of a following request may never reach the buffer.
            EXPECT_EQ(r.resume_end, nullptr);
            return;
        }
        ASSERT_EQ(r.resume_end, data + have) << "an incomplete request must say where to append";
    }
}

// For a length of 3 this gives 1, 2, 3: each cut is the total received so far, not the size of a
// read.
std::vector<size_t> byte_cuts(size_t length) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i <= length; i++) {
        cuts.push_back(i);
    }
    return cuts;
}

struct Row {
    const char* what;
    // Held as std::string because some requests contain NUL bytes; those literals need the s
    // suffix, since conversion from a plain literal would stop at the first NUL.
    std::string raw;
    Outcome outcome;
    // '|'-separated name=value pairs that the snapshot must hold; "next" is
    // the text that follows the request (where the next one starts).
    const char* expect;
};

std::string big_line(size_t total) {
    // A request line of exactly `total` bytes including its CR LF.
    std::string head = "GET /";
    std::string tail = " HTTP/1.0\r\n";
    // The fixed parts take 5 + 11 = 16 bytes, so a total of 8190 gets 8174 times 'a', and with the
    // leading slash an address of 8175 bytes. A total below 16 would wrap the count.
    return head + std::string(total - head.size() - tail.size(), 'a') + tail;
}

std::string block_of(size_t total) {
    // HTTP/1.0 request of exactly `total` bytes ending in CR LF CR LF.
    std::string head = "GET / HTTP/1.0\r\nX-Pad: ";
    // 23 bytes of head and 4 of line ends are fixed, so 8192 takes 8165 bytes of padding; the
    // total must be at least 27.
    return head + std::string(total - head.size() - 4, 'p') + "\r\n\r\n";
}

// Built once on the first call and shared by the tests that walk it. In the expectations method
// and upgrade are indexes into their name tables, so GET is 2 and an unknown upgrade 0; protocol
// is 1 for HTTP/1.1, 0 for HTTP/1.0 and -1 when the line has no version or the method is TRACE.
// refusal is 405 or 505 where the parser names a status, and 0 where it refuses without one.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // Request line forms.
        {"HTTP/1.1 with Host", "GET /index.html HTTP/1.1\r\nHost: example.org\r\n\r\n", VALID,
         "method=2|protocol=1|address=/"
         "index.html|address_length=11|target_length=11|host=example.org|host_length=11|keep_alive="
         "1|query=null|consumed=47"},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", INVALID, ""},
        {"HTTP/1.1 with an empty Host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", VALID,
         "host=|host_length=0"},
        {"HTTP/1.0 without headers", "GET / HTTP/1.0\r\n\r\n", VALID,
         "protocol=0|address=/|address_length=1|consumed=18"},
        {"no version, CR LF", "GET /a/b.txt\r\n", VALID,
         "protocol=-1|address=/a/"
         "b.txt|address_length=8|target_length=8|@content_body=14|consumed=14"},
        {"no version, LF", "GET /x\n", VALID, "protocol=-1|address=/x|address_length=2|consumed=7"},
        {"no version, next request follows", "GET /x\r\nGET /y\r\n", VALID,
         "address=/x|next=GET /y\r\n"},
        {"HTTP/2.0: another major version", "GET / HTTP/2.0\r\n\r\n", INVALID, "refusal=505"},
        {"HTTP/0.9: another major version", "GET / HTTP/0.9\r\n\r\n", INVALID, "refusal=505"},
        {"HTTP/1.2 reads as 1.1", "GET / HTTP/1.2\r\nHost: h\r\n\r\n", VALID,
         "protocol=1|keep_alive=1|address=/"},
        {"HTTP/1.9 needs a Host as 1.1 does", "GET / HTTP/1.9\r\n\r\n", INVALID, "refusal=0"},
        {"lower-case version", "GET / http/1.1\r\n\r\n", INVALID, "refusal=0"},
        {"two-digit minor version", "GET / HTTP/1.10\r\n\r\n", INVALID, "refusal=0"},
        {"version of another name", "GET / HTTX/1.1\r\n\r\n", INVALID, "refusal=0"},
        {"a blank after the version", "GET / HTTP/1.1 \r\nHost: h\r\n\r\n", INVALID, "refusal=0"},
        {"one empty line before the request line", "\r\nGET /x HTTP/1.0\r\n\r\n", VALID,
         "address=/x|consumed=21"},
        {"one bare LF before the request line", "\nGET /x HTTP/1.0\r\n\r\n", VALID, "address=/x"},
        {"two empty lines before the request line", "\r\n\r\nGET / HTTP/1.0\r\n\r\n", INVALID,
         "refusal=0"},
        {"CR alone before the method", "\rGET / HTTP/1.0\r\n\r\n", INVALID, ""},
        {"an empty line alone", "\r\n", INCOMPLETE, ""},
        {"other method in the table", "DELETE /f HTTP/1.0\r\n\r\n", VALID, "method=1|address=/f"},
        {"POST", "POST /form HTTP/1.0\r\nContent-Length: 0\r\n\r\n", VALID,
         "method=6|content_length=0"},
        {"lower-case method", "get / HTTP/1.0\r\n\r\n", INVALID, ""},
        {"eight-letter method", "ABCDEFGH / HTTP/1.0\r\n\r\n", INVALID, ""},
        {"seven-letter method not in the table", "ABCDEFG / HTTP/1.0\r\n\r\n", INVALID,
         "refusal=405"},
        {"unknown short method", "FOO / HTTP/1.0\r\n\r\n", INVALID, "refusal=405"},
        {"OPTIONS *", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", INVALID, "refusal=405"},
        {"DELETE of a bare name", "DELETE example.com HTTP/1.1\r\nHost: h\r\n\r\n", INVALID,
         "refusal=405"},
        {"GET of a bare name", "GET example.com HTTP/1.1\r\nHost: h\r\n\r\n", INVALID, "refusal=0"},
        {"method byte outside A to Z", "G3T / HTTP/1.0\r\n\r\n", INVALID, ""},
        {"empty method", " / HTTP/1.0\r\n\r\n", INVALID, ""},
        {"method word alone", "GET", INCOMPLETE, ""},
        {"method and blank alone", "GET ", INCOMPLETE, ""},
        {"request line without its end", "GET /index.html HTTP/1.1", INCOMPLETE, ""},
        {"header block without its end", "GET / HTTP/1.1\r\nHost: a\r\n", INCOMPLETE, ""},
        {"target not starting with /", "GET example.com/ HTTP/1.0\r\n\r\n", INVALID, ""},
        {"target of another scheme", "GET ftp://x/y HTTP/1.0\r\n\r\n", INVALID, ""},
        {"two blanks after the method", "GET  / HTTP/1.0\r\n\r\n", INVALID, ""},
        {"no version and an empty target", "GET \r\n", INVALID, ""},

        // Absolute and authority forms.
        {"absolute form http",
         "GET http://example.com/a/b?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n", VALID,
         "address=/a/"
         "b|address_length=4|address_host_length=11|@address_host=11|query=x=1|query_length=3|"
         "target_length=8"},
        {"absolute form https with port", "GET https://h:8443/ HTTP/1.0\r\n\r\n", VALID,
         "address=/|address_host_length=6|@address_host=12|target_length=1"},
        {"absolute form without version", "GET http://h/p\r\n", VALID,
         "protocol=-1|address=/p|address_length=2|address_host_length=1"},
        {"absolute form without a path", "GET http://example.com HTTP/1.0\r\n\r\n", INVALID, ""},
        {"absolute form with nothing after the scheme", "GET http:// HTTP/1.0\r\n\r\n", INVALID,
         ""},
        {"CONNECT authority form", "CONNECT example.com:443 HTTP/1.1\r\n\r\n", INVALID,
         "method=0|refusal=405"},
        {"CONNECT with an empty target", "CONNECT \r\n", INVALID, "refusal=405"},

        // TRACE keeps its raw request line and does not read its headers.
        {"TRACE", "TRACE / HTTP/1.1\r\nHost: h\r\n\r\n", VALID,
         "method=8|protocol=-1|host=null|address_length=0|target_length=0|address=/ "
         "HTTP/1.1\r\nHost: h\r\n|consumed=29"},
        {"TRACE absolute form", "TRACE http://h/x HTTP/1.1\r\n\r\n", VALID,
         "method=8|address_host_length=1|@address=14|consumed=29"},
        {"TRACE absolute form without a path", "TRACE http://h HTTP/1.1\r\n\r\n", INVALID, ""},

        // Header block ends.
        {"bare LF lines", "GET / HTTP/1.1\nHost: h\n\n", VALID, "host=h|consumed=24"},
        {"CR LF line and bare LF end", "GET / HTTP/1.1\r\nHost: h\r\n\n", VALID,
         "host=h|consumed=26"},
        {"bare LF line and CR LF end", "GET / HTTP/1.1\nHost: h\n\r\n", VALID,
         "host=h|consumed=25"},
        {"HTTP/1.0 bare LF without headers", "GET / HTTP/1.0\n\n", VALID, "consumed=16"},
        {"the first empty line ends the block", "GET / HTTP/1.0\n\nHost: x\r\n\r\n", VALID,
         "host=null|next=Host: x\r\n\r\n"},
        {"header block of exactly 8192 bytes", block_of(8192), VALID, "consumed=8192"},
        {"header block of 8193 bytes", block_of(8193), INVALID, ""},
        {"request line and empty line in 8192 bytes", big_line(8190) + "\r\n", VALID,
         "address_length=8175|consumed=8192"},
        {"empty line beyond 8192 bytes", big_line(8192) + "\r\n", INVALID, ""},
        {"request line of 8193 bytes", big_line(8193) + "\r\n", INVALID, ""},

        // Headers.
        {"Connection Keep-Alive in mixed case",
         "GET / HTTP/1.1\r\nHost: h\r\nConnection: Keep-Alive\r\n\r\n", VALID,
         "keep_alive=1|connection_upgrade=0"},
        {"Connection token list",
         "GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, Upgrade,HTTP2-Settings\r\n\r\n",
         VALID, "keep_alive=1|connection_upgrade=1|connection_http2_settings=1"},
        {"Connection token with a blank before the comma",
         "GET / HTTP/1.0\r\nConnection: keep-alive , upgrade\r\n\r\n", VALID,
         "keep_alive=0|connection_upgrade=1"},
        {"HTTP/1.1 persists unless the client says close",
         "GET / HTTP/1.1\r\nHost: h\r\nConnection: Close\r\n\r\n", VALID,
         "keep_alive=0|connection_close=1"},
        {"HTTP/1.1 close among other tokens",
         "GET / HTTP/1.1\r\nHost: h\r\nConnection: upgrade, close\r\n\r\n", VALID,
         "keep_alive=0|connection_close=1|connection_upgrade=1"},
        {"HTTP/1.0 persists only with keep-alive", "GET / HTTP/1.0\r\n\r\n", VALID,
         "keep_alive=0|connection_close=0"},
        {"Range from 100", "GET / HTTP/1.0\r\nRange: bytes=100-\r\n\r\n", VALID,
         "range_unit=1|range_start=100|range_end=18446744073709551615|range_suffix=0"},
        {"Range 100 to 199", "GET / HTTP/1.0\r\nRange: bytes=100-199\r\n\r\n", VALID,
         "range_unit=1|range_start=100|range_end=199|range_suffix=0"},
        {"Range 0-0 is one byte", "GET / HTTP/1.0\r\nRange: bytes=0-0\r\n\r\n", VALID,
         "range_unit=1|range_start=0|range_end=0|range_suffix=0"},
        {"Range suffix", "GET / HTTP/1.0\r\nRange: bytes=-500\r\n\r\n", VALID,
         "range_unit=1|range_start=0|range_end=500|range_suffix=1"},
        {"Range suffix of zero", "GET / HTTP/1.0\r\nRange: bytes=-0\r\n\r\n", VALID,
         "range_unit=1|range_end=0|range_suffix=1"},
        {"Range start beyond 64 bits saturates",
         "GET / HTTP/1.0\r\nRange: bytes=18446744073709551621-\r\n\r\n", VALID,
         "range_unit=1|range_start=18446744073709551615|range_end=18446744073709551615"},
        {"Range end beyond 64 bits saturates",
         "GET / HTTP/1.0\r\nRange: bytes=4-18446744073709551620\r\n\r\n", VALID,
         "range_unit=1|range_start=4|range_end=18446744073709551615"},
        {"Range with blanks around its one range", "GET / HTTP/1.0\r\nRange: bytes= 3-4 \r\n\r\n",
         VALID, "range_unit=1|range_start=3|range_end=4"},
        {"Range of another unit", "GET / HTTP/1.0\r\nRange: items=1-5\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0"},
        {"later Range replaces a suffix",
         "GET / HTTP/1.0\r\nRange: bytes=-5\r\nRange: bytes=7-\r\n\r\n", VALID,
         "range_start=7|range_suffix=0"},
        {"invalid later Range drops the earlier one",
         "GET / HTTP/1.0\r\nRange: bytes=1-2\r\nRange: bytes=x\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0"},
        {"Range ignored: dash alone", "GET / HTTP/1.0\r\nRange: bytes=-\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: no dash", "GET / HTTP/1.0\r\nRange: bytes=100\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: letters", "GET / HTTP/1.0\r\nRange: bytes=abc-def\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: two ranges", "GET / HTTP/1.0\r\nRange: bytes=10-20, 30-40\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: end before start", "GET / HTTP/1.0\r\nRange: bytes=500-100\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: trailing text", "GET / HTTP/1.0\r\nRange: bytes=1-2x\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: sign", "GET / HTTP/1.0\r\nRange: bytes=+1-2\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: only commas", "GET / HTTP/1.0\r\nRange: bytes=,,\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"Range ignored: empty", "GET / HTTP/1.0\r\nRange: bytes=\r\n\r\n", VALID,
         "range_unit=0|range_start=0|range_end=0|range_suffix=0"},
        {"If-Modified-Since lower-cased",
         "GET / HTTP/1.0\r\nIf-Modified-Since: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n", VALID,
         "if_modified_since=tue, 15 nov 1994 08:12:31 gmt"},
        {"encodings and webp",
         "GET / HTTP/1.0\r\nAccept: image/WebP,*/*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n",
         VALID,
         "b_accept_webp=1|b_accept_gzip=1|b_accept_br=1|accept=image/webp,*/"
         "*|accept_encoding=gzip, deflate, br"},
        {"no encodings", "GET / HTTP/1.0\r\nAccept-Encoding: identity\r\n\r\n", VALID,
         "b_accept_gzip=0|b_accept_br=0"},
        {"Cache-Control max-age", "GET / HTTP/1.0\r\nCache-Control: max-age=300\r\n\r\n", VALID,
         "max_age=300"},
        {"Forwarded for", "GET / HTTP/1.0\r\nForwarded: proto=http for=192.0.2.60\r\n\r\n", VALID,
         "forwarded_for=192.0.2.60"},
        {"Upgrade websocket",
         "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\n\r\n",
         VALID, "upgrade=2|sec_websocket_version=13"},
        {"Upgrade h2c", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: h2c\r\n\r\n", VALID, "upgrade=1"},
        {"Upgrade unknown", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: foo\r\n\r\n", VALID,
         "upgrade=0"},
        {"Upgrade-Insecure-Requests",
         "GET / HTTP/1.1\r\nHost: h\r\nUpgrade-Insecure-Requests: 1\r\n\r\n", VALID,
         "upgrade_insecure_requests=1"},
        {"plain text headers",
         "GET / HTTP/1.0\r\nUser-Agent: Tester/1.0\r\nCookie: a=1; b=2\r\nReferer: http://R/\r\n"
         "Content-Type: Text/Plain\r\nX-Playback-Session-Id: 5\r\nX-Forwarded-For: "
         "10.0.0.1\r\n\r\n",
         VALID,
         "user_agent=Tester/1.0|cookie=a=1; "
         "b=2|referer=http://R/|content_type=text/"
         "plain|x_playback_session_id=5|x_forwarded_for=10.0.0.1"},
        {"Referer and User-Agent as sent, whatever the name's case",
         "GET / HTTP/1.0\r\nUSER-AGENT: Mozilla/5.0 (X11)\r\nreferer: https://A.example/P?Q\r\n"
         "Connection: Keep-Alive\r\n\r\n",
         VALID, "user_agent=Mozilla/5.0 (X11)|referer=https://A.example/P?Q|keep_alive=1"},
        {"blanks before a value", "GET / HTTP/1.1\r\nHost: \t  h\r\n\r\n", VALID,
         "host=h|host_length=1"},
        {"a header twice keeps the later value",
         "GET / HTTP/1.1\r\nHost: h\r\nReferer: a\r\nReferer: bb\r\n\r\n", VALID, "referer=bb"},
        {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", INVALID, ""},
        {"Host with a blank inside", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", INVALID, ""},
        {"Host with a tab inside", "GET / HTTP/1.1\r\nHost: a\tb\r\n\r\n", INVALID, ""},
        {"Host with blanks behind it", "GET / HTTP/1.1\r\nHost: h \t \r\n\r\n", VALID,
         "host=h|host_length=1"},
        {"NUL in a header value", "GET / HTTP/1.1\r\nHost: h\r\nReferer: a\0b\r\n\r\n"s, INVALID,
         ""},
        {"NUL in an unknown header", "GET / HTTP/1.1\r\nHost: h\r\nX-A: \0\r\n\r\n"s, INVALID, ""},
        {"unknown header skipped", "GET / HTTP/1.1\r\nX-Thing: y\r\nHost: h\r\n\r\n", VALID,
         "host=h"},
        {"blank before the colon makes a name unknown", "GET / HTTP/1.1\r\nHost : h\r\n\r\n",
         INVALID, ""},
        {"NUL inside a header name", "GET / HTTP/1.1\r\nHo\0st: h\r\n\r\n"s, INVALID, ""},
        {"header line without a colon", "GET / HTTP/1.1\r\nHost: h\r\nBogus\r\n\r\n", INVALID, ""},
        {"folded header line", "GET / HTTP/1.1\r\nHost: h\r\n  more\r\n\r\n", INVALID, ""},

        // Query flags.
        {"query download&", "GET /f?download&x=1 HTTP/1.0\r\n\r\n", VALID,
         "download=1|debug=0|address=/"
         "f|address_length=2|query=download&x=1|query_length=12|target_length=15"},
        {"query down", "GET /f?down HTTP/1.0\r\n\r\n", VALID, "download=1"},
        {"query downloads", "GET /f?downloads HTTP/1.0\r\n\r\n", VALID, "download=0"},
        {"query dbg", "GET /f?dbg HTTP/1.0\r\n\r\n", VALID, "debug=1"},
        {"query debug", "GET /f?debug HTTP/1.0\r\n\r\n", VALID, "debug=1"},
        {"query debug=1", "GET /f?debug=1 HTTP/1.0\r\n\r\n", VALID, "debug=0"},
        {"empty query", "GET /f? HTTP/1.0\r\n\r\n", VALID,
         "query=|query_length=0|address_length=2"},
        {"second ? stays in the query", "GET /f?a?b HTTP/1.0\r\n\r\n", VALID,
         "query=a?b|query_length=3"},

        // Bodies and pipelining.
        {"POST body then the next request",
         "POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.0\r\n\r\n",
         VALID, "content_length=5|available=0|consumed=53|next=GET / HTTP/1.0\r\n\r\n"},
        {"two pipelined GETs",
         "GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n", VALID,
         "address=/a|next=GET /b HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"same Content-Length twice",
         "POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", VALID,
         "content_length=2"},
        {"Content-Length with a trailing blank", "POST / HTTP/1.0\r\nContent-Length: 0 \r\n\r\n",
         VALID, "content_length=0"},
        {"Content-Length of 0 with leading zeros", "POST / HTTP/1.0\r\nContent-Length: 000\r\n\r\n",
         VALID, "content_length=0"},

        // Refused framing.
        {"Transfer-Encoding",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", INVALID, ""},
        {"Transfer-Encoding before a blank",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding : chunked\r\n\r\n", INVALID, ""},
        {"Content-Length before a blank", "POST / HTTP/1.0\r\nContent-Length\t: 5\r\n\r\nhello",
         INVALID, ""},
        {"negative Content-Length", "POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", INVALID, ""},
        {"non-numeric Content-Length", "POST / HTTP/1.0\r\nContent-Length: 12abc\r\n\r\n", INVALID,
         ""},
        {"empty Content-Length", "POST / HTTP/1.0\r\nContent-Length:\r\n\r\n", INVALID, ""},
        {"signed Content-Length", "POST / HTTP/1.0\r\nContent-Length: +5\r\n\r\nhello", INVALID,
         ""},
        {"Content-Length above 2^31 - 1", "POST / HTTP/1.0\r\nContent-Length: 2147483648\r\n\r\n",
         INVALID, ""},
        {"Content-Length far above 2^64",
         "POST / HTTP/1.0\r\nContent-Length: 36893488147419103232\r\n\r\n", INVALID, ""},
        {"two different Content-Lengths",
         "POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", INVALID, ""},

        // Control bytes that would be echoed.
        {"control byte in the target",
         "GET /a\x01"
         "b HTTP/1.0\r\n\r\n",
         INVALID, ""},
        {"DEL in the target", "GET /a\x7f HTTP/1.0\r\n\r\n", INVALID, ""},
        {"CR inside the target", "GET /a\rb HTTP/1.0\r\n\r\n", INVALID, ""},
        {"tab in the target", "GET /a\tb HTTP/1.0\r\n\r\n", INVALID, ""},
        {"NUL in the target", "GET /a\0b HTTP/1.0\r\n\r\n"s, INVALID, ""},
        {"control byte in the query", "GET /a?x=\x1b HTTP/1.0\r\n\r\n", INVALID, ""},
        {"control byte in an absolute-form host",
         "GET http://ex\x02"
         "ample/ HTTP/1.0\r\n\r\n",
         INVALID, ""},
        {"control byte in a target without version", "GET /a\x01\r\n", INVALID, ""},
        {"control byte in Host",
         "GET / HTTP/1.1\r\nHost: a\x01"
         "b\r\n\r\n",
         INVALID, ""},
        {"tab inside Host", "GET / HTTP/1.1\r\nHost: a\tb\r\n\r\n", INVALID, ""},
        {"CR inside Host", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", INVALID, ""},
        {"DEL in Host of HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\x7f\r\n\r\n", INVALID, ""},
        {"control byte in another header is kept",
         "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: a\x01"
         "b\r\n\r\n",
         VALID,
         "user_agent=a\x01"
         "b"},
        {"bytes above 0x7F in the target", "GET /caf\xc3\xa9 HTTP/1.0\r\n\r\n", VALID,
         "address=/caf\xc3\xa9|address_length=6"},
    };
    // The large numbers above are chosen for what wrapping would make of them.
    // 18446744073709551620 is 2^64 + 4, so "bytes=4-" with that end would turn into the one byte
    // 4-4 instead of running to the largest value. 36893488147419103232 is 2^65 and would become a
    // Content-Length of 0, leaving the body to be read as the next request. For a suffix range,
    // range_end holds the count: "bytes=-500" gives start 0, end 500 and range_suffix 1.
    return table;
}

// b_ready comes first, since b_valid says nothing about a request that is still waiting for bytes.
Outcome outcome_of(const Snapshot& s) {
    if (s.at("b_ready") == "0") {
        return INCOMPLETE;
    }
    return s.at("b_valid") == "1" ? VALID : INVALID;
}

// Checks just the fields a row names; an empty expectation checks none and leaves the row to its
// outcome. A '|' cannot be part of an expected value, as it always ends the pair.
void check_expect(const Row& row, const Snapshot& s) {
    std::string expect = row.expect;
    size_t pos = 0;
    while (pos < expect.size()) {
        size_t bar = expect.find('|', pos);
        if (bar == std::string::npos) {
            bar = expect.size();
        }
        std::string pair = expect.substr(pos, bar - pos);
        pos = bar + 1;
        // Splits at the first '=', so a value may contain more of them: "query=x=1" is the field
        // query with the value "x=1".
        size_t eq = pair.find('=');
        ASSERT_NE(eq, std::string::npos) << pair;
        std::string name = pair.substr(0, eq);
        std::string value = pair.substr(eq + 1);
        // Not a field of the record but the rest of the input. For "GET /x\r\nGET /y\r\n" consumed
        // is 8 and the rest "GET /y\r\n". It is cut from row.raw, because the parser writes NULs
        // into its own copy and feed may not have copied the rest.
        if (name == "next") {
            ASSERT_TRUE(s.count("consumed")) << "no body position";
            size_t consumed = std::stoul(s.at("consumed"));
            // substr throws when the position lies beyond the end; the ASSERT turns that into an
            // ordinary failure of the row.
            ASSERT_LE(consumed, row.raw.size());
            EXPECT_EQ(row.raw.substr(consumed), value) << "next";
            continue;
        }
        ASSERT_TRUE(s.count(name)) << "no field " << name;
        EXPECT_EQ(s.at(name), value) << name;
    }
}

// The parts of the record that must agree however the bytes arrived.
void compare(const Snapshot& whole, const Snapshot& other, Outcome outcome) {
    // A valid request must agree in every field and every offset, so a value that was moved or
    // read twice shows even when its text is right.
    if (outcome == VALID) {
        EXPECT_EQ(whole, other);
        return;
    }
    // A refusal may come at different points depending on how much has arrived, so the fields
    // filled before it may differ. The decision and the status it asks for must not.
    EXPECT_EQ(whole.at("b_ready"), other.at("b_ready"));
    EXPECT_EQ(whole.at("b_valid"), other.at("b_valid"));
    EXPECT_EQ(whole.at("refusal"), other.at("refusal"));
    // Both runs hold the same bytes in the end, so both must ask for the next ones at the same
    // place.
    if (outcome == INCOMPLETE) {
        EXPECT_EQ(whole.at("@resume_end"), other.at("@resume_end"));
    }
}

class RequestTable : public ::testing::Test {
protected:
    // Parses row.raw in the given reads; returns the snapshot.
    Snapshot run(const Row& row, bool guard, const std::vector<size_t>& cuts) {
        Buffer buffer(guard);
        char* data = buffer.place(row.raw.size());
        g_http_request r;
        feed(r, data, buffer.end(), row.raw, cuts);
        Snapshot s = snapshot(r, data);
        if (r.b_ready && r.b_valid) {
            // Whatever the input, the record points into the data.
            EXPECT_GE(r.address, data);
            EXPECT_LE(r.address + r.address_length, data + row.raw.size());
            // The target also covers '?' and the query: "/f?download&x=1" has an address_length of
            // 2 and a target_length of 15.
            EXPECT_LE(r.address_length, r.target_length);
            EXPECT_GE(r.content_body, data);
            EXPECT_LE(r.content_body, data + row.raw.size());
            // TRACE reports an address_length of 0 while address points at the raw rest of its
            // request line, so there is no NUL at that index.
            if (r.method != HTTP_METHOD_TRACE) {
                EXPECT_EQ(r.address[r.address_length], '\0');
            }
            if (r.query != nullptr) {
                // The query follows directly after the NUL that took the place of '?'. In "GET
                // /f?down" the address is at 4, the NUL at 6 and the query at 7. Code that extends
                // the address in place relies on this layout.
                EXPECT_EQ(r.query, r.address + r.address_length + 1);
                EXPECT_EQ(r.query[r.query_length], '\0');
            }
        }
        return s;
    }
};

TEST_F(RequestTable, WholeInOneRead) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        Snapshot s = run(row, false, {row.raw.size()});
        // The outcomes are compared by name so that a failure prints words instead of enum
        // numbers.
        EXPECT_STREQ(outcome_name(outcome_of(s)), outcome_name(row.outcome));
        check_expect(row, s);
    }
}

// The whole parse serves as the reference, so only WholeInOneRead checks the expected values. The
// 47-byte first row alone gives 46 splits, among them cuts inside the method, between CR and LF
// and inside the empty line at the end.
TEST_F(RequestTable, SplitIntoTwoReadsAtEveryByte) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        Snapshot whole = run(row, false, {row.raw.size()});
        for (size_t cut = 1; cut < row.raw.size(); cut++) {
            SCOPED_TRACE("first read " + std::to_string(cut) + " bytes");
            compare(whole, run(row, false, {cut, row.raw.size()}), row.outcome);
            // One broken split tends to break many others, and the long rows have over 8000 of
            // them, so the test ends at the first failure.
            if (HasFailure()) {
                return;
            }
        }
    }
}

// Here the parser has to resume after every single byte, where the two-read test makes it resume
// once. This finds state that is lost or counted twice over many calls.
TEST_F(RequestTable, OneByteAtATime) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        Snapshot whole = run(row, false, {row.raw.size()});
        compare(whole, run(row, false, byte_cuts(row.raw.size())), row.outcome);
    }
}

// The data and its NUL end where an unreadable page begins: any read past
// the NUL crashes the test.
TEST_F(RequestTable, EndingOnAGuardPage) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        Snapshot whole = run(row, false, {row.raw.size()});
        compare(whole, run(row, true, {row.raw.size()}), row.outcome);
        // The buffer is placed for the full length, so in this run only the last read ends at the
        // fence; the ends before it lie within readable memory.
        compare(whole, run(row, true, byte_cuts(row.raw.size())), row.outcome);
    }
}

// A body that has not fully arrived is waited for while the receive
// buffer has room; once the data reaches within 16 bytes of its end the
// request goes on with the bytes present counted in `available`.
class RequestBody : public ::testing::Test {
protected:
    // 42 bytes that announce 100 bytes of body; each test decides how many of them arrive.
    const std::string head = "POST /up HTTP/1.0\r\nContent-Length: 100\r\n\r\n";

    // Parses head + body in a buffer that leaves `room` bytes behind the data.
    g_http_request parse_with_room(const std::string& raw, size_t room) {
        buffer.assign(raw.size() + room, 'x');
        memcpy(buffer.data(), raw.data(), raw.size());
        buffer[raw.size()] = '\0';
        g_http_request r;
        r.parse(buffer.data(), raw.size(), buffer.data() + buffer.size());
        return r;
    }
    std::vector<char> buffer;
};

TEST_F(RequestBody, WaitsWhileTheBufferHasRoom) {
    struct {
        const char* what;
        size_t room;  // bytes from the end of the data to the buffer end
        Outcome outcome;
        uint64_t available;
    } cases[] = {
        {"17 bytes left: wait", 17, INCOMPLETE, 0},
        {"16 bytes left: go on", 16, VALID, 20},
        {"1 byte left: go on", 1, VALID, 20},
    };
    // 20 of the 100 announced bytes are there, which is the number `available` shows once the
    // request goes on without the rest.
    std::string raw = head + std::string(20, 'b');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_http_request r = parse_with_room(raw, c.room);
        EXPECT_STREQ(outcome_name(outcome_of(snapshot(r, buffer.data()))), outcome_name(c.outcome));
        // While the request waits, `available` stays 0, although 20 bytes of the body are already
        // present.
        EXPECT_EQ(r.available, c.available);
        // The header is fully read in both outcomes, so length and start of the body are known
        // even while the request still waits.
        EXPECT_EQ(r.content_length, 100u);
        EXPECT_EQ(r.content_body, buffer.data() + head.size());
        EXPECT_EQ(r.resume_end, c.outcome == INCOMPLETE ? buffer.data() + raw.size() : nullptr);
    }
}

TEST_F(RequestBody, ResumesUntilTheBodyIsComplete) {
    std::string raw = head + std::string(100, 'b') + "GET /next HTTP/1.0\r\n\r\n";
    std::vector<char> storage(raw.size() + 4096);
    char* data = storage.data();
    g_http_request r;
    // Header and part of the body first, then the rest in two reads.
    feed(r, data, data + storage.size(), raw, {head.size() + 30, head.size() + 99, raw.size()});
    EXPECT_TRUE(r.b_ready && r.b_valid);
    // Zero stands for a body that is complete; the count is used only when a request goes on with
    // a part of it.
    EXPECT_EQ(r.available, 0u);
    // Relies on the NUL that feed wrote behind the last read to end the string.
    EXPECT_EQ(std::string(r.content_body + r.content_length), "GET /next HTTP/1.0\r\n\r\n");
}

TEST_F(RequestBody, LargestContentLengthIsAccepted) {
    // 2147483647 is 2^31 - 1, one below the value the table expects to be refused. The room of 8
    // lies under the 16-byte margin, so the request goes on with "ab" instead of waiting for two
    // gigabytes.
    g_http_request r =
        parse_with_room("POST / HTTP/1.0\r\nContent-Length: 2147483647\r\n\r\nab", 8);
    EXPECT_TRUE(r.b_ready && r.b_valid);
    EXPECT_EQ(r.content_length, 2147483647u);
    EXPECT_EQ(r.available, 2u);
}

// guard.end() is one byte behind the data, so the parser must go on with the three bytes it has.
// Looking for the other 97 would touch the unreadable page.
TEST_F(RequestBody, GoesOnWhenTheDataEndsOnAGuardPage) {
    std::string raw = head + "abc";
    Buffer guard(true);
    char* data = guard.place(raw.size());
    g_http_request r;
    feed(r, data, guard.end(), raw, {raw.size()});
    EXPECT_TRUE(r.b_ready && r.b_valid);
    EXPECT_EQ(r.available, 3u);
}

// Only the "\n\n" end is sought past the first 8192 bytes, and only in
// the data at hand.
TEST(RequestLimit, BareLineFeedEndPastTheLimit) {
    // Pushes the end of the header block beyond byte 8192 in the first two cases; in the third
    // there is no end at all, and the parser must refuse instead of asking for more.
    std::string pad(9000, 'p');
    struct {
        const char* what;
        std::string raw;
        Outcome outcome;
    } cases[] = {
        {"LF LF past 8192 bytes", "GET / HTTP/1.0\nX-Pad: " + pad + "\nHost: h\n\n", VALID},
        {"CR LF CR LF past 8192 bytes", "GET / HTTP/1.0\r\nX-Pad: " + pad + "\r\nHost: h\r\n\r\n",
         INVALID},
        {"no end in 9000 bytes", "GET / HTTP/1.0\r\nX-Pad: " + pad, INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guarded, so a search for the end that runs past the data at hand crashes instead of
        // passing unnoticed.
        Buffer buffer(true);
        char* data = buffer.place(c.raw.size());
        g_http_request r;
        feed(r, data, buffer.end(), c.raw, {c.raw.size()});
        EXPECT_STREQ(outcome_name(outcome_of(snapshot(r, data))), outcome_name(c.outcome));
        if (c.outcome == VALID) {
            EXPECT_STREQ(r.host, "h");
            // The byte fenced during the bounded search is back in place.
            EXPECT_EQ(data[8192], c.raw[8192]);
        }
    }
}

// Drives the parser the way the connection task does over one connection:
// reads of a fixed size appended at resume_end, and after each complete
// request the bytes behind its body moved to the buffer start and parsed
// again without a read.
std::vector<std::string> serve_stream(const std::string& stream, size_t read_size,
                                      size_t capacity) {
    std::vector<char> storage(capacity);
    char* buffer = storage.data();
    char* buffer_end = buffer + capacity;
    g_http_request r;
    std::vector<std::string> served;
    size_t sent = 0;   // bytes of the stream received so far
    size_t total = 0;  // bytes at buffer

    r.reset();
    for (;;) {
        // A waiting request keeps its bytes and the read is appended behind them; without one the
        // buffer is filled from the start again.
        size_t have = (r.resume_end != nullptr) ? (size_t) (r.resume_end - buffer) : 0;
        if (have == 0) {
            total = 0;
        }
        size_t n = std::min(read_size, stream.size() - sent);
        // One byte stays free for the NUL. With a capacity of 4096 and 100 bytes held, at most
        // 3995 are taken.
        n = std::min(n, capacity - 1 - have);
        // Reached when the stream is used up or the buffer is full; without this exit the loop
        // would run on with nothing to parse.
        if (n == 0) {
            break;
        }
        memcpy(buffer + have, stream.data() + sent, n);
        sent += n;
        total = have + n;
        buffer[total] = '\0';
        for (;;) {
            // A request that is waiting must keep its state to resume, so the record is cleared
            // only when no position to resume at is set.
            if (r.resume_end == nullptr) {
                r.reset();
            }
            r.parse(buffer, total, buffer_end);
            if (!r.b_ready) {
                break;
            }
            // After a refusal it is unknown where the next request would start, so the bytes
            // behind it are dropped and the stream ends.
            if (!r.b_valid) {
                served.push_back("400");
                return served;
            }
            // The address is copied out before the move below, which overwrites the bytes it
            // points to.
            served.push_back(std::string(HTTP_METHOD_ARR[r.method]) + " " + r.address);
            char* next = r.content_body + r.content_length;
            // Needs a body that has arrived in full; one passed on early would place `next` behind
            // the data and wrap the count. The callers' buffer of 4096 bytes is far larger than
            // their streams, so the parser keeps waiting until the body is complete.
            size_t rest = total - (size_t) (next - buffer);
            if (rest == 0) {
                r.reset();
                break;
            }
            // memmove, as the two areas overlap whenever the rest is longer than the request just
            // served.
            memmove(buffer, next, rest);
            // The parser needs the NUL directly behind the data, and the one written after the
            // read now lies too far back.
            buffer[rest] = '\0';
            total = rest;
            // The record still points at places in the old layout; parsing the moved bytes with it
            // would resume in the wrong spot.
            r.reset();
        }
    }
    return served;
}

// The stream mixes the ways a request can end: CR LF lines, a counted body, bare LF lines and a
// line without version. The 7-byte body reads "GET /no", so a wrong body length would make it run
// into the following HEAD and show up as another request.
TEST(RequestStream, PipelinedRequestsInAnySplit) {
    std::string stream =
        "GET /one HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n"
        "POST /two HTTP/1.1\r\nHost: h\r\nContent-Length: 7\r\n\r\nGET /no"
        "HEAD /three HTTP/1.0\n\n"
        "GET /four?down\r\n"
        "GET /five HTTP/1.1\r\nHost: h\r\n\r\n";
    std::vector<std::string> expect = {"GET /one", "POST /two", "HEAD /three", "GET /four",
                                       "GET /five"};
    // The stream has 180 bytes: size 1 resumes at every byte, and size 180 delivers all five
    // requests at once, so that only the moves inside the buffer separate them.
    for (size_t read_size = 1; read_size <= stream.size(); read_size++) {
        SCOPED_TRACE("reads of " + std::to_string(read_size) + " bytes");
        EXPECT_EQ(serve_stream(stream, read_size, 4096), expect);
    }
}

TEST(RequestStream, InvalidRequestEndsTheStream) {
    std::string stream = "GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.1\r\n\r\nGET /c HTTP/1.0\r\n\r\n";
    // The second request is HTTP/1.1 without a Host and is refused. "GET /c" would be valid by
    // itself, yet it must not be served after that.
    std::vector<std::string> expect = {"GET /a", "400"};
    for (size_t read_size = 1; read_size <= stream.size(); read_size++) {
        SCOPED_TRACE("reads of " + std::to_string(read_size) + " bytes");
        EXPECT_EQ(serve_stream(stream, read_size, 4096), expect);
    }
}

// Binary search needs each table in byte order: every name must be found
// at its own index.
TEST(RequestTables, EveryNameIsFoundAtItsIndex) {
    struct {
        const char* what;
        const char* const* table;
        size_t length;
    } tables[] = {
        {"methods", HTTP_METHOD_ARR, HTTP_METHOD_LENGTH},
        {"protocols", HTTP_PROTOCOL_ARR, HTTP_PROTOCOL_LENGTH},
        {"upgrades", HTTP_UPGRADE_ARR, HTTP_UPGRADE_LENGTH},
        {"connection tokens", HTTP_CONNECTION_ARR, HTTP_CONNECTION_LENGTH},
        {"cache-control items", HTTP_CACHE_CONTROL_ARR, HTTP_CACHE_CONTROL_LENGTH},
        {"forwarded items", HTTP_FORWARDED_ARR, HTTP_FORWARDED_LENGTH},
        {"headers", HTTP_PAR_ARR, HTTP_PAR_LENGTH},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.what);
        for (size_t i = 0; i < t.length; i++) {
            // A name out of order would send the search into the wrong half and come back with
            // another index. A name listed twice fails here too, since both places cannot be
            // returned for the same text.
            EXPECT_EQ(g_bin_search_string(t.table, t.length, t.table[i]), i) << t.table[i];
        }
        // Each table has an empty string behind its last name which the length does not count; a
        // name added without raising the length fails here.
        EXPECT_STREQ(t.table[t.length], "");
    }
    // The enum values serve as indexes into the tables, so inserting a name means inserting its
    // constant at the same place. These three probes catch a shift that the loop cannot see, since
    // it compares the tables only with themselves.
    EXPECT_EQ(g_bin_search_string(HTTP_RANGE_ARR, HTTP_RANGE_LENGTH, "bytes"),
              (size_t) HTTP_RANGE_BYTES);
    EXPECT_EQ(g_bin_search_string(HTTP_PAR_ARR, HTTP_PAR_LENGTH, "x-playback-session-id"),
              (size_t) HTTP_PAR_X_PLAYBACK_SESSION_ID);
    EXPECT_EQ(g_bin_search_string(HTTP_METHOD_ARR, HTTP_METHOD_LENGTH, "TRACE"),
              (size_t) HTTP_METHOD_TRACE);
}

}  // namespace
