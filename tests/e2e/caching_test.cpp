// What the real binary tells caches: the Date of every answer, the
// Cache-Control and Expires of each kind of answer with and without
// max_age, listings coded with gzip that decode to the plain page, and the
// virtual directories the root listing shows.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/server/hashes.h"

using namespace e2e;

namespace {

// Seconds since the epoch of an IMF-fixdate (RFC 9110, 5.6.7), or -1 when
// the text is anything else: it must be exactly what formatting its own
// time gives back, weekday and zero padding included, so that the obsolete
// forms a client must still read never pass for the one a server sends.
long long imf_seconds(const std::string& text) {
    struct tm t {};
    char month[4] = {};
    // The length is tested first, so skipping the five characters of "Sun, " stays inside the
    // text. sscanf counts conversions, not the literal " GMT" after the last one, so a wrong zone
    // still gives 6 here and is caught by the comparison at the end.
    if (text.size() != 29 || sscanf(text.c_str() + 5, "%2d %3s %4d %2d:%2d:%2d GMT", &t.tm_mday,
                                    month, &t.tm_year, &t.tm_hour, &t.tm_min, &t.tm_sec) != 6) {
        return -1;
    }
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* m = strstr(months, month);
    // The offset must be a multiple of three, or letters that straddle two months would pass:
    // "anF" is found at 1 and refused, while "Nov" is found at 30 and gives month 10, counted from
    // 0 as struct tm wants.
    if (m == nullptr || (m - months) % 3 != 0) return -1;
    t.tm_mon = (int) (m - months) / 3;
    t.tm_year -= 1900;
    // timegm reads the fields as UTC and carries those out of range instead of failing: 31 Feb
    // 2023 becomes 3 Mar 2023. It also pays no heed to the weekday. Formatting the result again
    // exposes both, since the text then differs from the one given.
    const time_t seconds = timegm(&t);
    struct tm back {};
    gmtime_r(&seconds, &back);
    static const char days[] = "SunMonTueWedThuFriSat";
    char again[64];
    snprintf(again, sizeof again, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT",
             days + 3 * back.tm_wday, back.tm_mday, months + 3 * back.tm_mon, back.tm_year + 1900,
             back.tm_hour, back.tm_min, back.tm_sec);
    return text == again ? (long long) seconds : -1;
}

// Seconds from the answer's Date to its Expires; -1000000 when either is
// missing or malformed.
long long expires_after_date(const http_response& r) {
    const long long date = imf_seconds(r.header("date")),
                    expires = imf_seconds(r.header("expires"));
    // The failure value is far from every lifetime the tables expect (0, 600 and 31536000), so a
    // missing or malformed header can't pass for an answer that expires at its own Date.
    return date < 0 || expires < 0 ? -1000000 : expires - date;
}

std::string get(const std::string& target, const std::string& headers = "") {
    // Each line in `headers` must bring its own CRLF, because the blank line that ends the head
    // follows directly. Nothing asks for the connection to be closed; raw_get adds that line
    // itself.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// The tag of a built-in as the listing page links it ("NAME?v=TAG").
std::string linked_tag(const std::string& page, const std::string& name) {
    const std::string link = name + "?v=";
    const size_t at = page.find(link);
    // An empty tag means the page has no such link. The callers assert on the length, so that a
    // missing link fails there and not in the later requests built from it.
    if (at == std::string::npos) return "";
    const size_t from = at + link.size();
    return page.substr(from, page.find('"', from) - from);
}

// An open root with a folder, and a folder locked to alice, over plain
// HTTP (no certificate): every kind of answer the server gives.
class Caching : public ::testing::Test {
protected:
    // Declared before the server, so destroyed after it: the process never outlives the folder it
    // serves in this fixture.
    temp_folder files;
    server_process server;
    std::string base_config;
    // How many "configuration loaded" lines the output should hold so far. load() raises it by one
    // for each reload and waits for that count.
    size_t loads = 0;
    int port = 0;

    void SetUp() override {
        files.write("www/file.txt", pattern_bytes(1000, 3));
        files.write("www/dir/a.txt", "a\n");
        files.write("private/secret.txt", "secret\n");
        files.write("users.txt", "alice:" + make_hash("$2b$", 5, "alice-pw") + "\n");
        const std::string f = files.path();
        // A vdir line is name|folder|users, and the third field is what locks the folder. The text
        // ends with a line break, so load() can append whole lines to it.
        base_config = "root=" + f + "/www\r\nlist_directories=1\r\nusers=" + f +
                      "/users.txt\r\nvdir=\r\n{\r\nprivate|" + f + "/private|alice\r\n}\r\n";
        port = free_port();
        // A fatal failure here keeps the test body from running, so no test talks to a server that
        // did not start. The wait for the output line comes before any request for the same
        // reason.
        ASSERT_TRUE(server.start(port, "quiet=1", {}, base_config));
        ASSERT_TRUE(server.wait_for_output(":: waiting for client connection"));
        // Counted from the output instead of assumed, so the tests hold whether or not the start
        // itself prints such a line.
        loads = count_loaded();
    }
    void TearDown() override { EXPECT_EQ(server.stop(SIGTERM), 0); }

    size_t count_loaded() const {
        const std::string out = server.out();
        size_t n = 0;
        // One snapshot of the output is searched, and each search begins one character past the
        // last match, so no line is counted twice.
        for (size_t at = out.find(":: configuration loaded from"); at != std::string::npos;
             at = out.find(":: configuration loaded from", at + 1))
            ++n;
        return n;
    }
    // The base configuration with `extra` lines, loaded by a reload; what
    // the load printed.
    std::string load(const std::string& extra) {
        const size_t before = server.out().size();
        // The file is rebuilt from the base each time, so the lines of an earlier load() do not
        // pile up: after max_age=600, a load of max_age=abc leaves no trace of the 600.
        EXPECT_TRUE(server.replace_config(base_config + extra));
        EXPECT_TRUE(server.reload());
        // Waiting for the text alone would succeed at once on the line of an earlier load, and the
        // next request could then meet the old configuration. Waiting for the raised count ties
        // the wait to this reload.
        EXPECT_TRUE(server.wait_for_count(":: configuration loaded from", ++loads)) << server.out();
        return server.out().substr(before);
    }
};

TEST_F(Caching, EveryAnswerIsDatedAndOnlyCopiesOfContentAreKept) {
    const std::string tag = ask(port, get("/file.txt")).header("etag");
    // Without a tag the If-None-Match row would send an empty value, and its 304 would test
    // nothing.
    ASSERT_FALSE(tag.empty());
    const struct {
        const char* description;
        std::string request;
        int status;
        const char* location;  // of a redirect
    } rows[] = {
        {"a file", get("/file.txt"), 200, ""},
        {"a range of it", get("/file.txt", "Range: bytes=0-9\r\n"), 206, ""},
        {"its tag again", get("/file.txt", "If-None-Match: " + tag + "\r\n"), 304, ""},
        {"a folder without its slash", get("/dir"), 302, "/dir/"},
        {"a header line without a colon", get("/file.txt", "no colon here\r\n"), 400, ""},
        {"no Host", "GET /file.txt HTTP/1.1\r\n\r\n", 400, ""},
        {"a missing file", get("/missing.txt"), 404, ""},
        {"DELETE", "DELETE /file.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, ""},
        {"POST without a length", "POST /file.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 411, ""},
        {"If-Match of another tag", get("/file.txt", "If-Match: \"nope\"\r\n"), 412, ""},
        {"a range past the end", get("/file.txt", "Range: bytes=5000-\r\n"), 416, ""},
        {"HTTP/2.0", "GET /file.txt HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 505, ""},
        {"a locked folder", get("/private/secret.txt"), 401, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // The clock is read on both sides of the request, and the Date must fall between the
        // readings with two seconds of slack at each end. A missing or malformed Date reads as -1
        // and fails the lower bound.
        const long long before = (long long) time(nullptr);
        http_response r = ask(port, row.request);
        const long long after = (long long) time(nullptr);
        EXPECT_EQ(r.status, row.status) << r.head;
        const long long date = imf_seconds(r.header("date"));
        EXPECT_GE(date, before - 2) << r.head;
        EXPECT_LE(date, after + 2) << r.head;
        // The 304 belongs with the 200 and the 206, since it renews a copy the client already
        // holds. The 302 falls in the other branch with the errors. Only the presence of the
        // caching headers matters here; the next test compares their exact values.
        if (row.status < 300 || row.status == 304) {
            EXPECT_NE(r.header("cache-control"), "no-store") << r.head;
            EXPECT_NE(r.header("expires"), "") << r.head;
            EXPECT_NE(r.header("last-modified"), "") << r.head;
        } else {
            // Nothing in these pages is a copy of anything worth keeping.
            EXPECT_EQ(r.header("cache-control"), "no-store") << r.head;
            EXPECT_EQ(r.header("expires"), "") << r.head;
            EXPECT_EQ(r.header("last-modified"), "") << r.head;
            EXPECT_EQ(r.header("etag"), "") << r.head;
        }
        // Compared on every row, so that the redirect must name "/dir/" and the other answers must
        // carry no Location.
        EXPECT_EQ(r.header("location"), row.location) << r.head;
    }
}

TEST_F(Caching, LifetimeFollowsTheKindOfAnswerAndMaxAge) {
    const std::string alice = basic("alice", "alice-pw");
    const std::string page = ask(port, get("/dir/")).body;
    const std::string media_tag = linked_tag(page, "/quorvalen/media.js");
    // The tag is eight characters long, so the "00000000" row below has the right form and differs
    // in value alone.
    ASSERT_EQ(media_tag.size(), 8u) << page.substr(0, 600);
    // The tags are taken once, before max_age is set. The second pass sends them again and still
    // expects 304, so a reload must leave the tags of unchanged content as they were.
    const std::string file_tag = ask(port, get("/file.txt")).header("etag");
    const std::string secret_tag = ask(port, get("/private/secret.txt", alice)).header("etag");
    const std::string media_etag =
        ask(port, get("/quorvalen/media.js?v=" + media_tag)).header("etag");
    ASSERT_FALSE(file_tag.empty());
    ASSERT_FALSE(secret_tag.empty());
    ASSERT_FALSE(media_etag.empty());

    // 365 days of 86400 seconds, the same number as in the max-age text of the built-in rows.
    const long long year = 31536000;
    const std::string echo =
        "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello";
    // Under max_age=600 only files change: listings, the about page, the echo and the built-ins
    // keep their values. A file of a locked folder gets "private, max-age=600" but an Expires
    // equal to its Date. A cache that knows max-age lets it override Expires, while one that knows
    // Expires alone sees the answer as already stale and does not reuse it for others.
    const struct {
        const char* description;
        std::string request;
        int status;
        // Cache-Control and the seconds from Date to Expires, without and
        // with max_age=600.
        const char* cache_without;
        long long expires_without;
        const char* cache_with;
        long long expires_with;
    } rows[] = {
        {"a file", get("/file.txt"), 200, "no-cache", 0, "public, max-age=600", 600},
        {"a range of it", get("/file.txt", "Range: bytes=1-2\r\n"), 206, "no-cache", 0,
         "public, max-age=600", 600},
        {"its 304", get("/file.txt", "If-None-Match: " + file_tag + "\r\n"), 304, "no-cache", 0,
         "public, max-age=600", 600},
        {"a listing", get("/dir/"), 200, "no-cache", 0, "no-cache", 0},
        {"the about page", get("/quorvalen/"), 200, "no-store", 0, "no-store", 0},
        {"the echo", echo, 200, "no-store", 0, "no-store", 0},
        {"a built-in at the address the listing links", get("/quorvalen/media.js?v=" + media_tag),
         200, "public, max-age=31536000, immutable", year, "public, max-age=31536000, immutable",
         year},
        {"its 304",
         get("/quorvalen/media.js?v=" + media_tag, "If-None-Match: " + media_etag + "\r\n"), 304,
         "public, max-age=31536000, immutable", year, "public, max-age=31536000, immutable", year},
        {"the built-in without its tag", get("/quorvalen/media.js"), 200, "no-cache", 0, "no-cache",
         0},
        {"the built-in with another tag", get("/quorvalen/media.js?v=00000000"), 200, "no-cache", 0,
         "no-cache", 0},
        {"a locked folder's file", get("/private/secret.txt", alice), 200, "private, no-cache", 0,
         "private, max-age=600", 0},
        {"its 304", get("/private/secret.txt", alice + "If-None-Match: " + secret_tag + "\r\n"),
         304, "private, no-cache", 0, "private, max-age=600", 0},
        {"a locked folder's listing", get("/private/", alice), 200, "private, no-cache", 0,
         "private, no-cache", 0},
    };
    // The order matters: the first pass needs the configuration of SetUp, which has no max_age,
    // and load() changes the running server for the rest of the test.
    for (bool b_max_age : {false, true}) {
        if (b_max_age) load("max_age=600\r\n");
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.description) + (b_max_age ? ", max_age=600" : ""));
            http_response r = ask(port, row.request);
            EXPECT_EQ(r.status, row.status) << r.head;
            EXPECT_EQ(r.header("cache-control"), b_max_age ? row.cache_with : row.cache_without)
                << r.head;
            EXPECT_EQ(expires_after_date(r), b_max_age ? row.expires_with : row.expires_without)
                << r.head;
        }
    }
    // The table looks only at the status and caching headers of the echo, so its body is checked
    // once here.
    EXPECT_EQ(ask(port, echo).body, "hello");
}

TEST_F(Caching, MaxAgeTakesWholeSecondsUpToAYear) {
    // The limit is inclusive: 31536000 is taken silently, and 31536001 is lowered to it with a
    // warning. The long run of nines is beyond any 64-bit integer and must still read as too
    // large, not wrap or count as malformed. Zero is valid and gives "no-cache", not "max-age=0".
    const struct {
        const char* value;
        const char* warning;  // "" when the value is taken as it is
        const char* cache;
        long long expires;
    } rows[] = {
        {"600", "", "public, max-age=600", 600},
        // An ignored value is as if the line were absent, not the last one.
        {"abc", "max_age \"abc\" is not a whole number of seconds: ignored", "no-cache", 0},
        {"60s", "max_age \"60s\" is not a whole number of seconds: ignored", "no-cache", 0},
        {"-5", "max_age \"-5\" is not a whole number of seconds: ignored", "no-cache", 0},
        {"31536000", "", "public, max-age=31536000", 31536000},
        {"31536001", "max_age \"31536001\" is more than a year: it reads as 31536000",
         "public, max-age=31536000", 31536000},
        {"99999999999999999999999",
         "max_age \"99999999999999999999999\" is more than a year: it reads as 31536000",
         "public, max-age=31536000", 31536000},
        {"0", "", "no-cache", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("max_age=") + row.value);
        // Only what this load printed, so a warning from the row before can't satisfy or spoil the
        // checks below.
        const std::string printed = load(std::string("max_age=") + row.value + "\r\n");
        if (row.warning[0] != '\0') {
            EXPECT_NE(printed.find(row.warning), std::string::npos) << printed;
            // The count closes the load line and is in the singular, so the bad value must be the
            // only complaint about the whole file.
            EXPECT_NE(printed.find(", 1 warning\n"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed.find("max_age"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("warning"), std::string::npos) << printed;
        }
        // Asked after load() has seen the reload finish, so the answer comes from the value of
        // this row.
        http_response r = ask(port, get("/file.txt"));
        EXPECT_EQ(r.header("cache-control"), row.cache) << r.head;
        EXPECT_EQ(expires_after_date(r), row.expires) << r.head;
    }
}

// A name of `length` hex digits from a hash of n: names that share no
// runs, so that a coded page stays about half their size.
std::string scattered_name(unsigned n, size_t length) {
    std::string name;
    uint64_t x = n;
    // Each round gives 16 digits, zero padded, so a name of 200 takes 13 rounds, 208 digits, and
    // is cut at the end. The arithmetic wraps at 64 bits by definition. Every step can be undone,
    // so different n differ in the first 16 digits already, and no two files of the suite share a
    // name.
    while (name.size() < length) {
        x += 0x9e3779b97f4a7c15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        char hex[17];
        snprintf(hex, sizeof hex, "%016llx", (unsigned long long) z);
        name += hex;
    }
    return name.substr(0, length);
}

// The bytes a gzip stream decodes to, by Python's gzip module: a decoder
// that shares nothing with the server's coder.
std::string python_gunzip(const std::string& coded, const std::string& scratch, int* status) {
    {
        // The inner block closes the file, which flushes it, before the shell opens it for
        // reading.
        std::ofstream f(scratch, std::ios::binary);
        f << coded;
    }
    // Input and output go through the binary buffers, so no byte is translated. gzip.decompress
    // raises on a cut stream or a wrong checksum, and Python then exits with an error, so callers
    // must look at the status as well as the text. The path stands in single quotes and must not
    // contain one.
    std::string plain = run_command(
        "python3 -c 'import gzip,sys; "
        "sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))' < '" +
            scratch + "'",
        status);
    remove(scratch.c_str());
    return plain;
}

struct raw_answer {
    // Stays 0 when the answer has no end of head or no readable status line, which no expected
    // status equals.
    int status = 0;
    std::string head;  // header lines lower-cased
    std::string body;  // as it came, chunk framing included
};

// One GET with Connection: close, read to the server's close.
raw_answer raw_get(int port, const std::string& target, const std::string& headers) {
    client c;
    raw_answer a;
    // These are EXPECTs because the fatal assertions of the test library work only in functions
    // that return void. A failure is recorded and the caller goes on with what came.
    EXPECT_TRUE(c.connect_to(port));
    EXPECT_TRUE(c.send_all(get(target, headers + "Connection: close\r\n")));
    const std::string all = c.read_all(20000);
    const size_t end = all.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos) << all.substr(0, 300);
    if (end == std::string::npos) return a;
    // The CRLF of the last header line is kept, because has_line looks for a line break on both
    // sides of its text.
    a.head = all.substr(0, end + 2);
    // Values are lowered along with names, so expected lines must be written in lower case
    // throughout. The cast matters, since tolower is undefined for a negative char. The body is
    // cut from the untouched text.
    for (char& ch : a.head)
        ch = (char) tolower((unsigned char) ch);
    a.body = all.substr(end + 4);
    sscanf(a.head.c_str(), "http/1.1 %d", &a.status);
    return a;
}

bool has_line(const raw_answer& a, const std::string& lower_line) {
    // The breaks on both sides force a whole-line match: "content-length: 12" is not found in
    // "content-length: 123".
    return a.head.find("\r\n" + lower_line + "\r\n") != std::string::npos;
}

// 196608 bytes. A plain page that is longer goes out in chunks, and one that just fits does not.
// The file counts of the suite below are chosen around this number, so it has to follow the
// server's buffer.
const size_t body_room = 192 * 1024;  // of a send buffer's half, past its header area

class CachingCompressedListing : public ::testing::Test {
protected:
    // Shared by the tests of the suite: the folders and the server are made once, and the tests
    // only read them, so their order does not matter.
    static temp_folder* www;
    static server_process* server;
    static int port;

    static void SetUpTestSuite() {
        www = new temp_folder;
        unsigned serial = 0;
        // A name takes 200 digits and ".dat", and hex digits carry half a byte each. So 1000 files
        // put at least 204000 bytes of names in the plain page, past body_room, but about 100000
        // in the coded one, which fits. With 6000 files the coded names alone take about 600000,
        // so both forms are chunked.
        for (int count : {0, 1, 30, 1000, 6000}) {
            const std::string folder = www->path() + "/f" + std::to_string(count);
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            for (int i = 0; i < count; ++i) {
                std::ofstream f(folder + "/" + scattered_name(++serial, 200) + ".dat",
                                std::ios::binary);
                f << i;
            }
        }
        // Gives one listing a folder row next to its 30 files.
        www->write("f30/sub/inner.txt", "inner");
        server = new server_process;
        port = free_port();
        ASSERT_TRUE(
            server->start(port, "quiet=1 root=" + www->path(), {}, "list_directories=1\r\n"));
        ASSERT_TRUE(server->wait_for_output(":: waiting for client connection"));
    }
    static void TearDownTestSuite() {
        // The process is stopped before its root is deleted.
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    // The name is put after the folder's own path, as in "<folder>.gz", so scratch files lie
    // beside the served root and never show up in a listing. Whoever makes one removes it.
    std::string scratch(const char* what) const { return www->path() + "." + what; }
    std::string url(const std::string& target) const {
        return "'http://127.0.0.1:" + std::to_string(port) + target + "'";
    }
    // The gzip-coded page as the server framed it, decoded by Python.
    std::string decoded(const raw_answer& coded, size_t* chunks) {
        std::string stream = coded.body;
        *chunks = 0;
        if (has_line(coded, "transfer-encoding: chunked")) {
            // dechunk replaces `stream` with the joined pieces and counts them. A chunked answer
            // must not carry a Content-Length too, as HTTP forbids the pair. Otherwise the length
            // must be that of the coded bytes, not of the page, and the count stays 0.
            EXPECT_TRUE(dechunk(coded.body, &stream, chunks)) << coded.head;
            EXPECT_EQ(coded.head.find("content-length"), std::string::npos) << coded.head;
        } else {
            EXPECT_TRUE(has_line(coded, "content-length: " + std::to_string(coded.body.size())))
                << coded.head;
        }
        int status = -1;
        std::string plain = python_gunzip(stream, scratch("gz"), &status);
        EXPECT_EQ(status, 0) << coded.head;
        return plain;
    }
};

temp_folder* CachingCompressedListing::www;
server_process* CachingCompressedListing::server;
int CachingCompressedListing::port;

TEST_F(CachingCompressedListing, EveryDecoderGetsThePlainPageBack) {
    const struct {
        int files;
        bool b_coded_chunked;  // the coded page outgrows one half
    } rows[] = {{0, false}, {1, false}, {30, false}, {1000, false}, {6000, true}};
    for (const auto& row : rows) {
        const std::string target = "/f" + std::to_string(row.files) + "/";
        SCOPED_TRACE(target);
        http_response plain = fetch(port, target);
        ASSERT_EQ(plain.status, 200);
        EXPECT_EQ(plain.header("content-encoding"), "");
        // Vary is needed on the plain answer too: a shared cache that stored it without this line
        // could hand it to clients with other wishes, or do the same with the coded one.
        EXPECT_EQ(plain.header("vary"), "Accept-Encoding");
        // The plain page is the measure for every decoder below, so it must first be shown to have
        // arrived to its end.
        ASSERT_NE(plain.body.find("</table></body></html>"), std::string::npos);
        const bool b_plain_chunked = plain.header("transfer-encoding") == "chunked";
        EXPECT_EQ(b_plain_chunked, plain.body.size() > body_room) << plain.body.size();

        raw_answer coded = raw_get(port, target, "Accept-Encoding: gzip\r\n");
        EXPECT_EQ(coded.status, 200);
        EXPECT_TRUE(has_line(coded, "content-encoding: gzip")) << coded.head;
        EXPECT_TRUE(has_line(coded, "vary: accept-encoding")) << coded.head;
        EXPECT_TRUE(has_line(coded, "cache-control: no-cache")) << coded.head;
        EXPECT_EQ(has_line(coded, "transfer-encoding: chunked"), row.b_coded_chunked) << coded.head;
        size_t chunks = 0;
        // Compared inside EXPECT_TRUE so that a failure does not print two pages of possibly more
        // than a megabyte.
        EXPECT_TRUE(decoded(coded, &chunks) == plain.body) << "Python's gzip";
        if (row.b_coded_chunked) {
            // About 600000 coded bytes, in pieces of at most 196608, need more than three.
            EXPECT_GE(chunks, 3u);
        } else {
            // The fixed 1000 leaves room for small pages, where gzip gains little: one of 4000
            // bytes may take up to 1999.
            EXPECT_LT(coded.body.size(), plain.body.size() / 4 + 1000) << "the page shrinks";
        }

        const std::string head_file = scratch("curl.head"), body_file = scratch("curl.body");
        int st = -1;
        run_command(
            "curl -s --compressed -D '" + head_file + "' -o '" + body_file + "' " + url(target),
            &st);
        EXPECT_EQ(st, 0);
        const std::string curl_head = read_file(head_file);
        // Unlike raw_answer's head, the one curl saves keeps the server's letter case, so this
        // text is matched as sent.
        EXPECT_NE(curl_head.find("Content-Encoding: gzip\r\n"), std::string::npos) << curl_head;
        EXPECT_TRUE(read_file(body_file) == plain.body) << "curl --compressed";
        remove(head_file.c_str());
        remove(body_file.c_str());

        // A range counts bytes of the plain page; one too long for a single
        // piece goes out whole, and plain too.
        raw_answer part = raw_get(port, target, "Accept-Encoding: gzip\r\nRange: bytes=5-104\r\n");
        // The client accepts gzip here, but offsets into the plain page would mean nothing in a
        // coded body, so the coding must be absent whether the range is honoured or not.
        EXPECT_EQ(part.head.find("content-encoding"), std::string::npos) << part.head;
        if (!b_plain_chunked) {
            EXPECT_EQ(part.status, 206) << part.head;
            EXPECT_TRUE(
                has_line(part, "content-range: bytes 5-104/" + std::to_string(plain.body.size())))
                << part.head;
            // Both ends of a range are included, so 5-104 is 100 bytes from offset 5.
            EXPECT_TRUE(part.body == plain.body.substr(5, 100));
        } else {
            EXPECT_EQ(part.status, 200) << part.head;
            std::string whole;
            size_t n = 0;
            EXPECT_TRUE(dechunk(part.body, &whole, &n));
            EXPECT_TRUE(whole == plain.body);
        }

        raw_answer refused = raw_get(port, target, "Accept-Encoding: gzip;q=0\r\n");
        EXPECT_EQ(refused.status, 200);
        EXPECT_EQ(refused.head.find("content-encoding"), std::string::npos) << refused.head;
        std::string body = refused.body;
        size_t n = 0;
        if (b_plain_chunked) {
            EXPECT_TRUE(dechunk(refused.body, &body, &n));
        }
        EXPECT_TRUE(body == plain.body) << "gzip;q=0";
    }
}

TEST_F(CachingCompressedListing, TheWeightsOfAcceptEncodingDecide) {
    const std::string plain = fetch(port, "/f30/").body;
    ASSERT_FALSE(plain.empty());
    // Gzip is used when its weight is above zero and not below that of a named identity. Names are
    // matched in any case, and "*" stands for codings that are not named. In "br, gzip;q=0, *" the
    // named gzip therefore stays refused, and in "identity, gzip;q=0.5" identity wins with its
    // default weight of 1. Weights of codings the server lacks change nothing.
    const struct {
        const char* accept;
        bool b_coded;
    } rows[] = {
        {"gzip", true},
        {"x-gzip", true},
        {"GZip", true},
        {"*", true},
        {"deflate, br;q=1, gzip;q=0.2", true},
        {"gzip;q=0.5, identity;q=0.1", true},
        {"gzip;q=0", false},
        {"*;q=0", false},
        {"br", false},  // listings are coded with gzip alone
        {"identity, gzip;q=0.5", false},
        {"gzip;q=2", false},  // not a weight: the member is dropped
        {"br, gzip;q=0, *", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.accept);
        raw_answer a =
            raw_get(port, "/f30/", std::string("Accept-Encoding: ") + row.accept + "\r\n");
        EXPECT_EQ(a.status, 200);
        // Required on the refused rows as well, because the header decided those answers too.
        EXPECT_TRUE(has_line(a, "vary: accept-encoding")) << a.head;
        EXPECT_EQ(has_line(a, "content-encoding: gzip"), row.b_coded) << a.head;
        if (row.b_coded) {
            size_t chunks = 0;
            EXPECT_TRUE(decoded(a, &chunks) == plain);
        } else {
            EXPECT_EQ(a.head.find("content-encoding"), std::string::npos) << a.head;
            // Compared without dechunking: this listing is far below body_room, so it comes in one
            // piece.
            EXPECT_TRUE(a.body == plain);
        }
    }
}

TEST(CachingRootListing, OpenVirtualDirectoriesAreFoldersAndLockedOnesAreHidden) {
    temp_folder files;
    files.write("www/b_real/x.txt", "x");
    files.write("www/m_real/y.txt", "y");
    // A real folder with the name of a virtual one, each holding a different file, so that the
    // listing of /kilo/ tells which was served.
    files.write("www/kilo/shadowed.txt", "the virtual one wins");
    files.write("www/root.txt", "r");
    files.write("alpha/a.txt", "a");
    files.write("kilo/k.txt", "k");
    files.write("zulu/z.txt", "z");
    files.write("secret/s.txt", "s");
    files.write("users.txt", "alice:" + make_hash("$2b$", 5, "pw") + "\n");
    const std::string f = files.path();
    server_process server;
    // The virtual folders are configured out of name order, so the order on the page can't come
    // from the file.
    ASSERT_TRUE(server.start(free_port(), "quiet=1", {},
                             "root=" + f + "/www\r\nlist_directories=1\r\nusers=" + f +
                                 "/users.txt\r\nvdir=\r\n{\r\nzulu|" + f + "/zulu\r\nalpha|" + f +
                                 "/alpha\r\nsecret|" + f + "/secret|alice\r\nkilo|" + f +
                                 "/kilo\r\n}\r\n"));
    ASSERT_TRUE(server.wait_for_output(":: waiting for client connection"));
    const int port = server.port();

    http_response root = fetch(port, "/");
    ASSERT_EQ(root.status, 200);
    const std::string& page = root.body;
    // Folders in name order, the virtual ones among the real, then files.
    const char* const order[] = {"href=\"alpha/\"",  "href=\"b_real/\"", "href=\"kilo/\"",
                                 "href=\"m_real/\"", "href=\"zulu/\"",   "href=\"root.txt\""};
    size_t last = 0;
    for (const char* link : order) {
        SCOPED_TRACE(link);
        const size_t at = page.find(link);
        // Fatal, because a link that was not found would otherwise become the position the next
        // one is measured against.
        ASSERT_NE(at, std::string::npos) << page;
        EXPECT_GT(at, last);
        // For "kilo" this shows that the real and the virtual folder make one row, not two.
        EXPECT_EQ(page.find(link, at + 1), std::string::npos) << "shown once";
        last = at;
    }
    EXPECT_EQ(page.find("secret"), std::string::npos) << page;
    EXPECT_EQ(fetch(port, "/secret/").status, 401) << "hidden, and still locked";
    EXPECT_EQ(fetch(port, "/secret/", basic("alice", "pw")).status, 200);

    // The links lead where the rows say, the shadowed real folder included.
    http_response kilo = fetch(port, "/kilo/");
    EXPECT_EQ(kilo.status, 200);
    EXPECT_NE(kilo.body.find("href=\"k.txt\""), std::string::npos);
    EXPECT_EQ(kilo.body.find("shadowed.txt"), std::string::npos);
    EXPECT_NE(fetch(port, "/alpha/").body.find("href=\"a.txt\""), std::string::npos);
    // Only the root shows them.
    EXPECT_EQ(fetch(port, "/b_real/").body.find("alpha/"), std::string::npos);

    // The coded root listing holds the same rows.
    raw_answer coded = raw_get(port, "/", "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(has_line(coded, "content-encoding: gzip")) << coded.head;
    int status = -1;
    // The body goes to the decoder as it came, which relies on this short page being sent
    // unchunked.
    EXPECT_TRUE(python_gunzip(coded.body, f + ".gz", &status) == page);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
