// The directory listing page over real temporary directories, with a fake
// write thread that collects every block the listing hands off.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "content/g_file_path.h"
#include "content/g_file_reader.h"
#include "content/g_folder_lock.h"
#include "content/g_res.h"
#include "http/g_http_map.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_file.h"
#include "platform/g_time.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"

namespace {

const time_t T0 = 1700000000;  // 2023-11-14 22:13:20 UTC
const size_t HALF = 262144;    // half of the default send buffer
// With the default half this is 196606. It is the largest chunk the chunked listing tests accept,
// and the coded-page test applies the same formula to smaller halves: 73728 leaves 8190.
const size_t CHUNK_MAX = HALF - 65536 - 2;
// File numbers run from 0 to 4999, so the four digits that many_name prints are enough to keep
// name order and number order the same.
const int MANY = 5000;

// Undoes chunked coding, checking its framing on the way: size lines in
// lower-case hex without leading zeros, each chunk followed by CR LF, the
// zero chunk and an empty trailer at the very end.
::testing::AssertionResult dechunk(const std::string& body, std::string* data,
                                   std::vector<size_t>* sizes) {
    // Both results are emptied first and grow chunk by chunk, so after a failure they hold just
    // the chunks that were cut before the fault.
    data->clear();
    sizes->clear();
    size_t at = 0;
    for (;;) {
        // A body that stops without its zero chunk ends here: once `at` stands at the end of the
        // body, find has nothing left and the loop returns a failure instead of running on.
        size_t eol = body.find("\r\n", at);
        if (eol == std::string::npos) return ::testing::AssertionFailure() << "no size line";
        std::string line = body.substr(at, eol - at);
        // The empty test comes first because line[0] is read later. A lone "0" passes as the zero
        // chunk, while "0a", "1A" and a size with an extension such as "5;x" are refused.
        if (line.empty() || line.find_first_not_of("0123456789abcdef") != std::string::npos ||
            (line.size() > 1 && line[0] == '0')) {
            return ::testing::AssertionFailure() << "size line \"" << line << "\"";
        }
        size_t n = strtoul(line.c_str(), nullptr, 16);
        at = eol + 2;
        if (n == 0) {
            // The comparison takes in the whole rest of the body, so exactly CR LF must remain; a
            // missing trailer fails just as surplus bytes do.
            if (body.compare(at, std::string::npos, "\r\n") != 0) {
                return ::testing::AssertionFailure() << "bytes after the zero chunk";
            }
            return ::testing::AssertionSuccess();
        }
        // The length is tested first, because compare throws when its start lies past the end of
        // the string. A chunk that claims more bytes than the body has is therefore reported as a
        // failure and not thrown.
        if (at + n + 2 > body.size() || body.compare(at + n, 2, "\r\n") != 0) {
            return ::testing::AssertionFailure() << "chunk of " << n << " not ended by CR LF";
        }
        data->append(body, at, n);
        sizes->push_back(n);
        // Steps over the data and its CR LF. For "5\r\nhello\r\n" the size line ends at 1, the
        // data starts at 3, and the next size line is looked for at 3 + 5 + 2 = 10.
        at += n + 2;
    }
}

// One table row of the page, cut at its fixed markup.
struct row_view {
    // The texts are kept as the page has them: name and type are still HTML-escaped and href is
    // still percent-encoded. The icons are the exception, as parse_rows cuts their content tags
    // off. type stays empty when the link has no such attribute.
    std::string parity, href, type, icon16, icon32, name, size, unit, date;
    size_t at = 0;  // offset of the row in the page
};

// Reads fixed markup from left to right. The first mismatch clears ok, after which lit and until
// do nothing, so parse_rows can run through a whole row and test ok once at its end.
class cursor {
public:
    cursor(const std::string& s, size_t at) : s_(s), at_(at) {}
    bool ok = true;
    size_t at() const { return at_; }
    // Steps over text that must stand at the current position. On a mismatch the position stays
    // where it was and ok turns false.
    void lit(const char* text) {
        if (!ok) return;
        size_t n = strlen(text);
        if (s_.compare(at_, n, text) != 0) {
            ok = false;
            return;
        }
        at_ += n;
    }
    // Returns what stands before the next `text` and moves past that mark. An empty result is also
    // the normal answer for an empty cell, so only ok tells a blank field from a missing mark.
    std::string until(const char* text) {
        if (!ok) return "";
        size_t end = s_.find(text, at_);
        if (end == std::string::npos) {
            ok = false;
            return "";
        }
        std::string out = s_.substr(at_, end - at_);
        at_ = end + strlen(text);
        return out;
    }
    // Looks ahead without moving and without touching ok, which makes it fit for markup that may
    // be absent or comes in two forms.
    bool next_is(const char* text) const { return s_.compare(at_, strlen(text), text) == 0; }

private:
    // A reference, not a copy: the page has to outlive the cursor. parse_rows makes a new cursor
    // for each row on the caller's page, so nothing is copied per row.
    const std::string& s_;
    size_t at_;
};

// The built-in resource at /quorvalen/`short_path`, or null.
const g_resource* resource_of(const std::string& short_path) {
    return g_res::g_bin_search_path_short_a(g_res::quorvalen::all, g_res::quorvalen::all_length,
                                            short_path.c_str());
}

// "?v=" and the content tag of /quorvalen/`short_path`.
std::string tag_query(const std::string& short_path) {
    const g_resource* r = resource_of(short_path);
    // The text for an unknown resource does not start with '?', so untag, which compares from the
    // '?' on, cannot match it by accident. In the head checks it makes the expected markup visibly
    // wrong.
    return r == nullptr ? "<no such resource>" : std::string("?v=") + r->tag;
}

// Cuts "?v=<tag>" off *name, a file of the folder `folder`, when the tag
// is that resource's own.
bool untag(const std::string& folder, std::string* name) {
    // *name changes only on success. The folder must end in its slash, since folder and file name
    // are joined as they are: "icon.16/" and "text.png" are looked up as "icon.16/text.png".
    size_t q = name->find('?');
    if (q == std::string::npos) return false;
    std::string plain = name->substr(0, q);
    if (name->substr(q) != tag_query(folder + plain)) return false;
    *name = plain;
    return true;
}

// Every row of the page in order; false when one does not have the
// markup the page's script and style sheet look for.
bool parse_rows(const std::string& page, std::vector<row_view>* rows) {
    rows->clear();
    const char start[] = "<tr class=\"st_item ";
    // Rows are found by their opening markup, so the separator and the footer, which lack the
    // st_item class, are passed over. Searching on from at + 1 makes sure the same row is not
    // found twice.
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
        row_view r;
        r.at = at;
        cursor c(page, at + strlen(start));
        // The start text ends inside the class attribute, after "st_item ", so what is left up to
        // the quote is the second class, st_even or st_odd.
        r.parity = c.until("\"");
        c.lit("><td><a class=\"st_u st_block\" name=\"links\" href=\"");
        // The value ends at the first quote. A name whose quote was not encoded would end it
        // early, and the next literal would then fail to match.
        r.href = c.until("\"");
        // Files name their media type; folders have none.
        if (c.next_is(" type=\"")) {
            c.lit(" type=\"");
            r.type = c.until("\"");
        }
        c.lit(
            "><table cellpadding=\"0\" cellspacing=\"0\" class=\"st_w100\"><tr>"
            "<td class=\"st_icon_box\"><img class=\"st_icon st_block\" "
            "src=\"/quorvalen/icon.16/");
        // Both icon names still carry "?v=" and a tag here. untag checks each against the resource
        // of its own size, so a 32-pixel icon with the tag of the 16-pixel one is refused.
        r.icon16 = c.until("\"");
        c.lit(" srcset=\"/quorvalen/icon.32/");
        r.icon32 = c.until(" 2x\"/>");
        // Each icon is named with its own content tag.
        if (c.ok && (!untag("icon.16/", &r.icon16) || !untag("icon.32/", &r.icon32))) {
            // Reached only while the cursor is still good. After a markup mismatch the icon names
            // may be empty, and the check at the end of the row reports the row instead.
            ADD_FAILURE() << "row at " << at << ": icons " << r.icon16 << ", " << r.icon32;
            return false;
        }
        c.lit("</td><td class=\"st_right_8\">");
        r.name = c.until("</td>");
        c.lit(
            "<td class=\"st_visit_td\"><div class=\"st_visit\"></div></td></tr></table></a>"
            "</td><td class=\"st_u st_right_4 st_size\">");
        r.size = c.until("</td>");
        // The unit cell comes with or without the right-hand padding class. Either is accepted,
        // and the row does not record which one it had.
        if (c.next_is("<td class=\"st_u\">")) {
            c.lit("<td class=\"st_u\">");
        } else {
            c.lit("<td class=\"st_u st_right_4\">");
        }
        r.unit = c.until("</td>");
        c.lit("<td class=\"st_u st_right_2 st_date\" name=\"dates\">");
        // A row without a date has an empty cell here; until then returns "" and ok stays true.
        r.date = c.until("</td></tr>");
        if (!c.ok) {
            // Shows the page from the start of the bad row, up to 300 bytes, rather than the whole
            // page.
            ADD_FAILURE() << "row at " << at << ": " << page.substr(at, 300);
            return false;
        }
        rows->push_back(r);
    }
    return true;
}

// cut_page divides the rows by the position of this text, so it must appear exactly once in a
// page, even when there are no files below it.
const char separator_row[] = "<tr><td class=\"st_separator\" colspan=\"4\"></td></tr>";

// The rows before the separator (directories) and after it (files).
struct listing {
    // Stays false when a row does not parse or the separator is missing or doubled. Tests assert
    // it before they index into dirs or files.
    bool b_ok = false;
    std::vector<row_view> dirs, files;
    // The whole page is kept for checks on markup outside the rows, such as the title, the footer
    // and the scripts.
    std::string page;
};

// Cuts with parse_rows, then sorts each row to one side of the separator by its offset. The rows
// arrive in page order, so both lists keep the order in which the page shows them.
listing cut_page(const std::string& page) {
    listing l;
    // Stored before anything can fail, so a caller may look at the raw page even when b_ok is
    // false.
    l.page = page;
    std::vector<row_view> rows;
    if (!parse_rows(page, &rows)) return l;
    size_t separator = page.find(separator_row);
    if (separator == std::string::npos ||
        page.find(separator_row, separator + 1) != std::string::npos) {
        ADD_FAILURE() << "not exactly one separator row";
        return l;
    }
    // Both offsets count from the start of the same page, which makes a plain comparison enough: a
    // row found before the separator is a directory, one found behind it is a file.
    for (const row_view& r : rows)
        (r.at < separator ? l.dirs : l.files).push_back(r);
    l.b_ok = true;
    return l;
}

// The names come out still escaped. Comparing them with plain file names works only where the
// names have no markup characters; other tests go through html_unescape.
std::vector<std::string> names_of(const std::vector<row_view>& rows) {
    std::vector<std::string> out;
    for (const row_view& r : rows)
        out.push_back(r.name);
    return out;
}

// Decodes in one pass from left to right and does not look at its own output again, so "&amp;lt;"
// becomes "&lt;" and not "<". An entity outside the table is copied as it stands.
std::string html_unescape(const std::string& s) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool b = false;
        for (const auto& e : entities) {
            size_t n = strlen(e.first);
            if (s.compare(i, n, e.first) == 0) {
                out += e.second;
                i += n;
                b = true;
                break;
            }
        }
        // No entity starts here, so one byte is copied. Together with the step of i += n above,
        // each round moves forward and the loop ends.
        if (!b) out += s[i++];
    }
    return out;
}

// Undoes percent coding only: '+' stays '+', and a '%' without two hex digits behind it is copied
// unchanged.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // i + 2 must still be an index into the string. "%41" has three bytes, and 0 + 2 < 3 lets
        // an escape at the very end be decoded, while "%4" is left alone.
        if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char) s[i + 1]) &&
            isxdigit((unsigned char) s[i + 2])) {
            out += (char) strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            // Skips the two digits; the loop's own ++i takes the '%' into account.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// File 7 becomes "track 0007 of a long listing.mp3". The leading zeros make byte order equal
// number order, so row i of the listing can be checked against many_name(i).
std::string many_name(int i) {
    char name[64];
    snprintf(name, sizeof name, "track %04d of a long listing.mp3", i);
    return name;
}

// Serves real requests through one g_http_responce without a socket. serve parses the text, maps
// its path, calls send_file and takes the bytes that the fake writer collected; page_of cuts them
// into rows. Much of the state behind this is static and shared by the process, so SetUp sets it
// for each test and TearDown puts it back.
class HttpListing : public ::testing::Test {
protected:
    temp_dir root;
    // Two halves of HALF bytes. responce works in this memory and in path_buffer through plain
    // pointers, so both are declared before it, outlive it, and must not be resized.
    std::vector<char> send_buffer = std::vector<char>(2 * HALF);
    std::vector<char> path_buffer = std::vector<char>(8192);
    g_http_responce responce;
    // Takes responce in its constructor, so it has to be declared after it.
    fake_write_thread writer{responce};
    // Still holds the request after serve returns, which lets tests read what sending did to it:
    // keep_alive, or the address that a redirect has changed.
    request_text rt;
    bool saved_silent = false;

    // 5,000 files, made once for the suite: the only listing that must be
    // sent in several chunks.
    static temp_dir* many;

    // Runs once before the first test, as writing thousands of files for each test would be slow.
    // The tests that use the folder only read it.
    static void SetUpTestSuite() {
        many = new temp_dir;
        ASSERT_TRUE(many->ok());
        ASSERT_EQ(0, mkdir(many->at("many").c_str(), 0755));
        for (int i = 0; i < MANY; ++i) {
            // Each file holds its own number as text, so sizes run from 1 to 4 bytes: file 7 has 1
            // byte and file 4999 has 4.
            ASSERT_TRUE(many->write_file("many/" + many_name(i), std::to_string(i)));
        }
    }
    static void TearDownTestSuite() {
        delete many;
        many = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(root.ok());
        // Remembered so that TearDown can restore whatever value was in force before the test.
        saved_silent = g_file::default_silent;
        g_file::default_silent = true;
        use_root(root.path);
        g_file_path::min_gz = false;
        g_http_responce::list_directories = true;
        responce.assign_send_buffer(send_buffer.data(), send_buffer.size());
        responce.path.assign_address_buffer(path_buffer.data(), path_buffer.size());
    }

    // The extension filter, the listing switch and the root are static. Left as a test set them,
    // they would change the listings of the next test in the same process.
    void TearDown() override {
        g_file_path::ext_filter.close();
        g_file_path::ext_filter.b_block = false;
        g_file_path::ext_filter.b_block_no_ext = false;
        g_http_responce::list_directories = false;
        g_file_path::vdir.root_length = 0;
        g_file_path::vdir.root[0] = '\0';
        g_file::default_silent = saved_silent;
    }

    // SetUp calls this with the test's own directory; tests on the large listing call it again to
    // swap in the suite's shared one. A failed assertion in here ends only this helper, not the
    // test that called it.
    static void use_root(const std::string& path) {
        g_file_path::vdir.root_length = 0;
        ASSERT_EQ(0, g_file_path::vdir.set_root(path.c_str()));
    }

    // Writes a file with a fixed modification time, so that the date column can be compared with a
    // constant. The name may contain a folder, which has to exist already.
    void put(const std::string& name, const std::string& data, time_t mtime = T0) {
        ASSERT_TRUE(root.write_file(name, data)) << name;
        // The first entry is the access time and the second the modification time. They are set
        // after the data is written, because writing would move the modification time to now.
        timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, root.at(name).c_str(), times, AT_SYMLINK_NOFOLLOW))
            << name;
    }
    void dir(const std::string& name) { ASSERT_EQ(0, mkdir(root.at(name).c_str(), 0755)) << name; }

    // Parses `text`, maps its path and serves it; *result is send_file's.
    std::string serve(const std::string& text, bool* result = nullptr,
                      std::vector<size_t>* blocks = nullptr) {
        // The order matters: the mapping needs the parsed request, and send_file needs the path
        // that the mapping left in responce.path. The checks are EXPECTs because a function that
        // returns a value cannot use ASSERT.
        EXPECT_TRUE(rt.parse(text)) << text;
        EXPECT_EQ(0, g_http_map_path(responce.path, rt.request, true)) << text;
        bool b = responce.send_file(rt.request);
        // Tests preset their flag to the opposite of what they expect, so that a value left
        // unwritten would be noticed. Redirects and refusals give false, a listing sent whole
        // gives true.
        if (result != nullptr) *result = b;
        return writer.take(blocks);
    }

    // `extra` holds whole header lines, each with its CR LF, such as "Range: bytes=10-29\r\n". The
    // blank line that ends the header is added directly behind it.
    static std::string get(const std::string& address, const std::string& extra = "",
                           const char* method = "GET") {
        return std::string(method) + " " + address +
               " HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n" + extra + "\r\n";
    }

    // The page of a listing that fits one half.
    listing page_of(const std::string& address) {
        // The Content-Length check below also keeps this helper to small pages: a listing sent in
        // chunks has no such header and fails there.
        bool ok = false;
        response resp = parse_response(serve(get(address), &ok));
        EXPECT_TRUE(ok) << address;
        EXPECT_EQ(resp.status, "200 OK") << address;
        EXPECT_EQ(resp.get("Content-Length"), std::to_string(resp.body.size())) << address;
        return cut_page(resp.body);
    }
};

temp_dir* HttpListing::many = nullptr;

TEST_F(HttpListing, DirectoriesFirstThenFilesInAlphasortOrder) {
    dir("x");
    dir(".git");
    dir("._forks");
    dir(".DS_folder");
    put("b.png", "png");
    put("a.txt", "a");
    put("B.txt", "B");
    put(".DS_Store", "ds");
    put("._a.txt", "fork");
    put(".hidden", "h");
    put("_under.txt", "u");

    listing l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    // alphasort compares with strcoll; in the C locale that is byte order.
    EXPECT_EQ(names_of(l.dirs), (std::vector<std::string>{"..", ".git", "x"}));
    // In byte order '.' (2E) comes before 'B' (42), '_' (5F) and 'a' (61). The entries that start
    // with "._" or ".DS_" are missing from both lists, while other dot names such as .git and
    // .hidden are shown.
    EXPECT_EQ(names_of(l.files),
              (std::vector<std::string>{".hidden", "B.txt", "_under.txt", "a.txt", "b.png"}));
    std::vector<std::string> parity;
    for (const row_view& r : l.dirs)
        parity.push_back(r.parity);
    EXPECT_EQ(parity, (std::vector<std::string>{"st_even", "st_odd", "st_even"}));
    parity.clear();
    for (const row_view& r : l.files)
        parity.push_back(r.parity);
    // The count starts again behind the separator. Three directory rows end on st_even, so a count
    // that ran on would give the first file st_odd.
    EXPECT_EQ(parity,
              (std::vector<std::string>{"st_even", "st_odd", "st_even", "st_odd", "st_even"}));
    // Links are relative to the listing's address; folders end in a slash, so following one does
    // not cost a redirect.
    EXPECT_EQ(l.dirs[0].href, "../");
    EXPECT_EQ(l.dirs[2].href, "x/");
    EXPECT_EQ(l.files[3].href, "a.txt");
}

TEST_F(HttpListing, EmptyDirectoryHasTheParentTheSeparatorAndTheFooter) {
    dir("empty");
    listing l = page_of("/empty/");
    ASSERT_TRUE(l.b_ok);
    EXPECT_EQ(names_of(l.dirs), (std::vector<std::string>{".."}));
    EXPECT_TRUE(l.files.empty());
    size_t separator = l.page.find(separator_row);
    size_t footer = l.page.find("<td class=\"st_about\" colspan=\"4\">");
    ASSERT_NE(footer, std::string::npos);
    EXPECT_LT(separator, footer);
    const std::string tail = "</table></body></html>";
    // Asserted first because the next line subtracts the sizes: with a page shorter than the tail
    // the unsigned result would wrap around and substr would throw.
    ASSERT_GE(l.page.size(), tail.size());
    EXPECT_EQ(l.page.substr(l.page.size() - tail.size()), tail);
}

TEST_F(HttpListing, ExtensionFilterHidesBlockedFilesButNotDirectories) {
    dir("tools.exe");
    put("setup.exe", "MZ");
    put("SETUP2.EXE", "MZ");
    put("readme.txt", "r");
    put("noext", "n");
    // The filter is given in lower case and still hides SETUP2.EXE. The directory tools.exe stays,
    // because the filter applies to files alone.
    ASSERT_EQ(0, g_file_path::ext_filter.set("exe", true));
    listing l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    EXPECT_EQ(names_of(l.dirs), (std::vector<std::string>{"..", "tools.exe"}));
    EXPECT_EQ(names_of(l.files), (std::vector<std::string>{"noext", "readme.txt"}));

    // Files without an extension can be blocked as well.
    g_file_path::ext_filter.b_block_no_ext = true;
    // The same folder is listed again with only the flag changed, so noext must disappear from the
    // next page without the filter being set anew.
    l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    EXPECT_EQ(names_of(l.files), (std::vector<std::string>{"readme.txt"}));
}

TEST_F(HttpListing, SizesAndUnitsAtTheirThresholds) {
    struct row {
        const char* description;
        uint64_t size;
        const char* number;
        const char* unit;
    };
    const uint64_t GiB = 1073741824ull;
    // A number moves to the next unit only once it would pass 8192, and it is rounded down: 8193 /
    // 1024 gives 8 K and 100000 / 1024 gives 97 K. The large rows also need 64-bit sizes, as 5 GiB
    // cut to 32 bits would be 1 GiB and show as 1024 M.
    const row rows[] = {
        {"empty", 0, "0", " "},
        {"8192 bytes stay bytes", 8192, "8192", " "},
        {"one byte more is kilobytes", 8193, "8", "K"},
        {"100000 bytes", 100000, "97", "K"},
        {"8 MiB stay kilobytes", 8388608, "8192", "K"},
        {"one byte more is megabytes", 8388609, "8", "M"},
        {"100 MB", 100000000, "95", "M"},
        {"5 GiB", 5 * GiB, "5120", "M"},
        {"8 GiB stay megabytes", 8 * GiB, "8192", "M"},
        {"one byte more is gigabytes", 8 * GiB + 1, "8", "G"},
        {"9 GiB", 9 * GiB, "9", "G"},
        {"10 GiB", 10 * GiB, "10", "G"},
    };
    dir("sizes");
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char name[32];
        // The two-digit index makes the listing's name order the order of the table, s00.bin to
        // s11.bin, so file i can be compared with row i.
        snprintf(name, sizeof name, "sizes/s%02zu.bin", i);
        put(name, "");
        // Sparse: no disk space is taken.
        ASSERT_EQ(0, truncate(root.at(name).c_str(), (off_t) rows[i].size)) << name;
    }
    listing l = page_of("/sizes/");
    ASSERT_TRUE(l.b_ok);
    ASSERT_EQ(l.files.size(), sizeof rows / sizeof rows[0]);
    for (size_t i = 0; i < l.files.size(); ++i) {
        SCOPED_TRACE(rows[i].description);
        EXPECT_EQ(l.files[i].size, rows[i].number);
        EXPECT_EQ(l.files[i].unit, rows[i].unit);
    }
}

TEST_F(HttpListing, ShortDatesAndRowsWithoutInformation) {
    put("new.txt", "n", T0);
    put("epoch.txt", "e", 0);
    dir("sub");
    ASSERT_EQ(0, symlink("/nonexistent/target", root.at("dangling.txt").c_str()));
    listing l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    // Fixes the order first, since the checks below go by index.
    ASSERT_EQ(names_of(l.files),
              (std::vector<std::string>{"dangling.txt", "epoch.txt", "new.txt"}));
    // T0 falls at 22:13:20, and the page leaves the seconds out.
    EXPECT_EQ(l.files[2].date, "2023-11-14 / 22:13");
    // A time of 0 is a real date and must be shown as one, unlike the missing time of the dangling
    // link, whose cell is empty.
    EXPECT_EQ(l.files[1].date, "1970-01-01 / 00:00");
    EXPECT_EQ(l.files[2].size, "1");
    // A link that leads nowhere has no size or time to show.
    EXPECT_EQ(l.files[0].size, "&nbsp;");
    EXPECT_EQ(l.files[0].unit, "&nbsp;");
    EXPECT_EQ(l.files[0].date, "");
    // Directories show neither.
    ASSERT_EQ(names_of(l.dirs), (std::vector<std::string>{"..", "sub"}));
    for (const row_view& r : l.dirs) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.size, "&nbsp;");
        EXPECT_EQ(r.unit, "&nbsp;");
        EXPECT_EQ(r.date, "");
    }
}

// Opening a FIFO for its size would wait for a writer for ever, also
// through a symbolic link; a link to a file shows the file's size.
TEST_F(HttpListing, FifoIsListedWithoutBeingOpened) {
    ASSERT_EQ(0, mkfifo(root.at("pipe.txt").c_str(), 0644));
    ASSERT_EQ(0, symlink("pipe.txt", root.at("link to pipe.txt").c_str()));
    put("z.txt", "zz");
    ASSERT_EQ(0, symlink("z.txt", root.at("link to z.txt").c_str()));
    listing l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    // With this order the indices 0 and 2 are the FIFO, once through its link and once by its own
    // name, and 1 and 3 are the regular file in the same two ways.
    ASSERT_EQ(names_of(l.files),
              (std::vector<std::string>{"link to pipe.txt", "link to z.txt", "pipe.txt", "z.txt"}));
    for (size_t i : {0u, 2u}) {
        SCOPED_TRACE(l.files[i].name);
        EXPECT_EQ(l.files[i].size, "&nbsp;");
        EXPECT_EQ(l.files[i].date, "");
        // The icon comes from the name alone, so the FIFO gets the text icon of its .txt extension
        // although nothing else about it is known.
        EXPECT_EQ(l.files[i].icon16, "text.png");
    }
    // Two bytes is the size of z.txt. The link itself holds the five bytes of its target's name,
    // which must not be shown instead.
    EXPECT_EQ(l.files[1].size, "2");
    EXPECT_EQ(l.files[3].size, "2");
}

TEST_F(HttpListing, IconsAndLinkTypesFollowTheMediaType) {
    struct row {
        const char* description;
        const char* name;
        const char* icon;
        const char* type;
    };
    // The names start with rising letters so that the listing's order is the table's order. The
    // letter p is left out here because p.mp3 is made as a directory further down. The first and
    // last types of a group are listed to catch a range that is off by one at its ends.
    const row rows[] = {
        {"octet-stream", "a.bin", "0-default.png", "application/octet-stream"},
        {"no extension", "b", "0-default.png", "application/octet-stream"},
        {"last application type", "c.xhtml", "0-default.png", "application/xhtml+xml"},
        {"first audio type", "d.aac", "audio.png", "audio/aac"},
        {"audio", "e.mp3", "audio.png", "audio/mpeg"},
        {"last audio type", "f.wma", "audio.png", "audio/x-ms-wma"},
        {"fonts count as images", "g.woff2", "img.png", "font/woff2"},
        {"picture", "h.jpg", "img.png", "image/jpeg"},
        {"last image type", "i.ico", "img.png", "image/x-icon"},
        {"message type", "j.eml", "text.png", "message/rfc822"},
        {"text", "k.txt", "text.png", "text/plain"},
        {"last text type", "l.xml", "text.png", "text/xml"},
        {"first video type", "m.avi", "video.png", "video/avi"},
        {"last video type", "n.movie", "video.png", "video/x-sgi-movie"},
        {"upper-case extension", "o.MKV", "video.png", "video/x-matroska"},
        {"opus is ogg audio", "q.opus", "audio.png", "audio/ogg"},
        {"subtitles", "r.vtt", "text.png", "text/vtt"},
        {"a type of one's own goes by its top-level name", "s.dsf", "audio.png", "audio/dsf"},
        {"one of no known kind", "t.xyz", "0-default.png", "chemical/x-xyz"},
        {"an override to a type the table has", "u.ts", "text.png", "text/plain"},
        {"an own type with a markup character", "v.qq", "0-default.png", "x-a&amp;b/c"},
    };
    // The table is process-wide: no later test may meet these rows.
    struct types_guard {
        // Being a destructor, this also runs when one of the assertions below ends the test early.
        ~types_guard() { g_file_path::types.close(); }
    } guard;
    // Each add takes the extension and the type with their lengths, without the dot. The four
    // cases are a new type in a known group, one in an unknown group, a replacement for a type
    // that exists, and a type that needs escaping.
    ASSERT_EQ(0, g_file_path::types.add("dsf", 3, "audio/dsf", 9));
    ASSERT_EQ(0, g_file_path::types.add("xyz", 3, "chemical/x-xyz", 14));
    ASSERT_EQ(0, g_file_path::types.add("ts", 2, "text/plain", 10));
    ASSERT_EQ(0, g_file_path::types.add("qq", 2, "x-a&b/c", 7));
    for (const row& r : rows)
        put(r.name, "x");
    // A folder whose name looks like a media file must still get the folder icon and no type on
    // its link.
    dir("p.mp3");
    listing l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    ASSERT_EQ(l.files.size(), sizeof rows / sizeof rows[0]);
    for (size_t i = 0; i < l.files.size(); ++i) {
        SCOPED_TRACE(rows[i].description);
        EXPECT_EQ(l.files[i].name, rows[i].name);
        EXPECT_EQ(l.files[i].icon16, rows[i].icon);
        EXPECT_EQ(l.files[i].icon32, rows[i].icon);
        EXPECT_EQ(l.files[i].type, rows[i].type);
    }
    ASSERT_EQ(names_of(l.dirs), (std::vector<std::string>{"..", "p.mp3"}));
    for (const row_view& r : l.dirs) {
        EXPECT_EQ(r.icon16, "g-folder-h.png");
        EXPECT_EQ(r.type, "");
    }
}

TEST_F(HttpListing, TitleHeadingAndFooter) {
    dir("music");
    dir("music/rock");
    struct row {
        const char* address;
        const char* title;
    };
    // The title is the last folder of the address with its slash. The last row shows that empty
    // and "." segments are resolved first: "/music//./rock/" has the same title as "/music/rock/".
    const row rows[] = {
        {"/", "/"}, {"/music/", "music/"}, {"/music/rock/", "rock/"}, {"/music//./rock/", "rock/"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.address);
        listing l = page_of(r.address);
        ASSERT_TRUE(l.b_ok);
        const std::string& page = l.page;
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // page begins with this text, and a mismatch does not search the whole page.
        EXPECT_EQ(
            page.rfind("<!DOCTYPE html><html><head><script type=\"text/javascript\" "
                       "src=\"/quorvalen/media.js" +
                           tag_query("media.js") + "\"></script><link href=\"/quorvalen/theme.css" +
                           tag_query("theme.css") + "\" rel=\"stylesheet\" type=\"text/css\" />",
                       0),
            0u);
        EXPECT_NE(
            page.find(std::string("<title>") + r.title + "</title></head><body><h1>" + r.title +
                      "</h1><table id=\"files\" cellpadding=\"0\" "
                      "cellspacing=\"0\">"),
            std::string::npos);
        EXPECT_NE(page.find("content=\"width=576, initial-scale=1.0, minimum-scale=1.0, "
                            "maximum-scale=1.0, user-scalable=0\""),
                  std::string::npos);
        EXPECT_NE(page.find("content=\"date=no\""), std::string::npos);
        EXPECT_NE(page.find("content=\"telephone=no\""), std::string::npos);
        EXPECT_EQ(page.find("lib-debug.js"), std::string::npos);

        size_t footer = page.find("<tr><td class=\"st_about\" colspan=\"4\"><h3>");
        ASSERT_NE(footer, std::string::npos);
        // The checks below look only from the footer on, so the same words elsewhere in the page
        // would not satisfy them.
        std::string tail = page.substr(footer);
        EXPECT_NE(tail.find("id=\"quorvalen\""), std::string::npos);
        EXPECT_NE(tail.find("class=\"st_quorvalen\""), std::string::npos);
        EXPECT_NE(tail.find(">quorvalen web server</a>"), std::string::npos);
        EXPECT_NE(tail.find("&copy;"), std::string::npos);
        const std::string end = "</h3></td></tr></table></body></html>";
        ASSERT_GE(tail.size(), end.size());
        EXPECT_EQ(tail.substr(tail.size() - end.size()), end);
    }
}

TEST_F(HttpListing, DebugQueryAddsTheDebuggingScriptFirst) {
    dir("d");
    // Ends in the opening of a second script tag, which shows that the usual script still follows
    // and that the debugging one stands before it.
    const std::string head =
        "<!DOCTYPE html><html><head><script type=\"text/javascript\" "
        "src=\"/quorvalen/lib-debug.js" +
        tag_query("lib-debug.js") + "\"></script><script";
    struct row {
        const char* address;
        bool b_debug;
    };
    // Only the whole query "debug" or "dbg" counts. "debugger" starts the same way and must not
    // switch the script on.
    const row rows[] = {
        {"/d/?debug", true}, {"/d/?dbg", true}, {"/d/?debugger", false}, {"/d/?x.mp3", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.address);
        listing l = page_of(r.address);
        EXPECT_EQ(l.page.rfind(head, 0) == 0, r.b_debug);
        EXPECT_EQ(l.page.find("lib-debug.js") != std::string::npos, r.b_debug);
    }
}

TEST_F(HttpListing, DirectoryWithoutItsSlashIsRedirected) {
    dir("sub");
    struct row {
        const char* description;
        const char* address;
        const char* method;
        const char* location;
    };
    const row rows[] = {
        {"plain", "/sub", "GET", "/sub/"},
        {"with a query", "/sub?x=1", "GET", "/sub/?x=1"},
        {"with an empty query", "/sub?", "GET", "/sub/?"},
        {"media link", "/sub?song.mp3&t=1", "GET", "/sub/?song.mp3&t=1"},
        {"HEAD", "/sub", "HEAD", "/sub/"},
        {"encoded name keeps its encoding", "/s%75b?q", "GET", "/s%75b/?q"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // Preset to true, so that the expected false has to come from send_file.
        bool ok = true;
        response resp = parse_response(serve(get(r.address, "", r.method), &ok));
        EXPECT_FALSE(ok);
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, "302 Found");
        EXPECT_EQ(resp.get("Location"), r.location);
        EXPECT_EQ(rt.request.keep_alive, 1);
        // The Location header carries the address as it is, but in the body it stands inside an
        // HTML attribute, where '&' has to be written "&amp;".
        std::string href;
        for (const char* c = r.location; *c != '\0'; ++c) {
            href += *c == '&' ? std::string("&amp;") : std::string(1, *c);
        }
        if (strcmp(r.method, "HEAD") == 0) {
            EXPECT_EQ(resp.body, "");  // no body for HEAD, whatever the status
        } else {
            EXPECT_NE(resp.body.find("href=\"" + href + "\""), std::string::npos) << resp.body;
        }
        // The request's address has grown by its slash and runs on into the
        // query, which has moved behind the new '?'.
        std::string location = r.location;
        size_t mark = location.find('?');
        EXPECT_EQ(std::string(rt.request.address), location);
        // For "/sub?x=1" the text is now "/sub/?x=1", 9 bytes with the '?' at 5. address_length is
        // 5 and leaves the query out, although the string itself runs on; query_length is 9 - 5 -
        // 1 = 3.
        EXPECT_EQ(rt.request.address_length, mark == std::string::npos ? location.size() : mark);
        if (mark != std::string::npos) {
            // Also holds for "/sub?", where the query is empty but present: the pointer is set and
            // the length is 0.
            ASSERT_NE(rt.request.query, nullptr);
            EXPECT_EQ(std::string(rt.request.query), location.substr(mark + 1));
            EXPECT_EQ(rt.request.query_length, location.size() - mark - 1);
        }
    }
}

// Running as root, a directory cannot be made unreadable by its mode: one
// removed between mapping and listing cannot be enumerated either.
TEST_F(HttpListing, DirectoryThatCannotBeEnumeratedIsForbidden) {
    dir("gone");
    ASSERT_TRUE(rt.parse(get("/gone/")));
    ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true));
    // The reader is opened by hand instead of through serve, because the directory has to vanish
    // after the open has succeeded and before send_directory reads its entries.
    g_file_reader reader(&responce.e_file, responce.path, g_http_accept_of(rt.request), false,
                         false);
    ASSERT_TRUE(reader.b_open);
    ASSERT_TRUE(reader.b_directory);
    ASSERT_EQ(0, rmdir(root.at("gone").c_str()));
    EXPECT_FALSE(responce.send_directory(rt.request, reader));
    response resp = parse_response(writer.take());
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "403 Forbidden");
    EXPECT_EQ(resp.get("Connection"), "close");
    // Unlike the redirect and the 404, which keep the connection, this refusal closes it; header
    // and request must agree on that.
    EXPECT_EQ(rt.request.keep_alive, 0);
}

TEST_F(HttpListing, HostileNamesAreEscapedAndLinkToThemselves) {
    struct row {
        const char* name;
        const char* href;
        const char* text;
    };
    const row rows[] = {
        {"a#b?.mp3", "a%23b%3F.mp3", "a#b?.mp3"},
        {"<img src=x onerror=alert(1)>.png", "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.png",
         "&lt;img src=x onerror=alert(1)&gt;.png"},
        {"q\"u'o&te.txt", "q%22u%27o%26te.txt", "q&quot;u&#39;o&amp;te.txt"},
        {"c:d.txt", "c%3Ad.txt", "c:d.txt"},
        {"100%.txt", "100%25.txt", "100%.txt"},
        {"\xC3\xA9t\xC3\xA9.txt", "%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt"},
        {"plus+semi;.txt", "plus%2Bsemi%3B.txt", "plus+semi;.txt"},
    };
    // The folder's own name carries markup too, because it appears in the title and the heading
    // and not only in links.
    const std::string folder = "<b>&'\"x";
    dir(folder);
    for (const row& r : rows)
        put(folder + "/" + r.name, std::string("content of ") + r.name);

    const std::string folder_href = "%3Cb%3E%26%27%22x";
    listing l = page_of("/" + folder_href + "/");
    ASSERT_TRUE(l.b_ok);
    // The raw forms must not appear anywhere in the page; the escaped title below shows that the
    // name was written in its harmless form and not just dropped.
    EXPECT_EQ(l.page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(l.page.find("<b>"), std::string::npos);
    const std::string title = "&lt;b&gt;&amp;&#39;&quot;x/";
    EXPECT_NE(l.page.find("<title>" + title + "</title>"), std::string::npos);
    EXPECT_NE(l.page.find("<h1>" + title + "</h1>"), std::string::npos);

    ASSERT_EQ(l.files.size(), sizeof rows / sizeof rows[0]);
    // Goes by the page's rows and finds each one's table entry through its unescaped name, so the
    // table need not be in listing order. A name that decodes to none of the entries leaves want
    // null and stops the test.
    for (const row_view& got : l.files) {
        const row* want = nullptr;
        for (const row& r : rows) {
            if (html_unescape(got.name) == r.name) want = &r;
        }
        ASSERT_NE(want, nullptr) << got.name;
        SCOPED_TRACE(want->name);
        EXPECT_EQ(got.href, want->href);
        EXPECT_EQ(got.name, want->text);
        // Outside the unreserved characters only '%' may occur. This covers ':' as well: "c:d.txt"
        // left as it is would be read as a link with the scheme "c".
        EXPECT_EQ(got.href.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789-._~%"),
                  std::string::npos);
        // The link, resolved against the listing's address, serves the file.
        response file = parse_response(serve(get("/" + folder_href + "/" + got.href)));
        // Each file's content includes its own name, so a link that leads to a different file
        // shows up in the body.
        EXPECT_EQ(file.status, "200 OK");
        EXPECT_EQ(file.body, std::string("content of ") + want->name);
    }
}

TEST_F(HttpListing, SmallListingHonoursRangesAndHead) {
    dir("r");
    put("r/one.txt", "1");
    put("r/two.txt", "22");
    // The full page is fetched first and serves as the reference: every range below must be a cut
    // of exactly these bytes.
    response whole = parse_response(serve(get("/r/")));
    ASSERT_TRUE(whole.b_ok);
    const std::string& page = whole.body;
    const size_t L = page.size();
    // Makes sure that the fixed offsets used below, up to 100 from the front and 50 from the back,
    // lie well inside the page.
    ASSERT_GT(L, 1000u);
    EXPECT_EQ(whole.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(whole.get("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.get("Transfer-Encoding"), "<absent>");
    EXPECT_NE(whole.get("Last-Modified"), "<absent>");
    EXPECT_NE(whole.get("Date"), "<absent>");

    struct row {
        const char* description;
        const char* method;
        std::string range;  // Range header value, "" for none
        const char* status;
        std::string content_range;
        // The part of the page that the body must equal. The HEAD rows leave both at 0, as their
        // body is empty and their Content-Length is worked out separately.
        size_t from, length;
    };
    const std::string total = "/" + std::to_string(L);
    const row rows[] = {
        {"bytes in the middle", "GET", "bytes=10-29", "206 Partial Content", "bytes 10-29" + total,
         10, 20},
        {"from an offset to the end", "GET", "bytes=100-", "206 Partial Content",
         "bytes 100-" + std::to_string(L - 1) + total, 100, L - 100},
        {"the last 50 bytes", "GET", "bytes=-50", "206 Partial Content",
         "bytes " + std::to_string(L - 50) + "-" + std::to_string(L - 1) + total, L - 50, 50},
        {"HEAD", "HEAD", "", "200 OK", "<absent>", 0, 0},
        {"HEAD with a range", "HEAD", "bytes=10-29", "206 Partial Content", "bytes 10-29" + total,
         0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        std::string extra = r.range.empty() ? "" : "Range: " + r.range + "\r\n";
        bool ok = false;
        response resp = parse_response(serve(get("/r/", extra, r.method), &ok));
        EXPECT_TRUE(ok);
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(resp.status, r.status);
        EXPECT_EQ(resp.get("Content-Range"), r.content_range);
        EXPECT_EQ(resp.get("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(rt.request.keep_alive, 1);
        if (strcmp(r.method, "HEAD") == 0) {
            EXPECT_EQ(resp.body, "");
            // HEAD gives the length that GET would send: the whole page without a range, and 29 -
            // 10 + 1 = 20 bytes for 10-29.
            EXPECT_EQ(resp.get("Content-Length"), std::to_string(r.range.empty() ? L : 20));
        } else {
            EXPECT_EQ(resp.get("Content-Length"), std::to_string(r.length));
            EXPECT_EQ(resp.body, page.substr(r.from, r.length));
        }
    }

    // A start beyond the page: 416 naming its size, with the short page.
    bool ok = false;
    response resp = parse_response(serve(get("/r/", "Range: bytes=99999999-\r\n", "GET"), &ok));
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "416 Requested Range Not Satisfiable");
    EXPECT_EQ(resp.get("Content-Range"), "bytes *" + total);
    EXPECT_EQ(resp.body.find("<"), 0u);
    EXPECT_EQ(resp.get("Content-Length"), std::to_string(resp.body.size()));
    EXPECT_EQ(rt.request.keep_alive, 1);
}

TEST_F(HttpListing, ListingOffIsNotFound) {
    dir("sub");
    g_http_responce::list_directories = false;
    // "/sub" is in the list because it would be redirected if listings were on; switched off, it
    // gets the same 404 as the address with the slash.
    for (const char* address : {"/sub/", "/sub", "/"}) {
        SCOPED_TRACE(address);
        bool ok = true;
        response resp = parse_response(serve(get(address), &ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ(resp.status, "404 Not Found");
        EXPECT_EQ(rt.request.keep_alive, 1);
    }
}

TEST_F(HttpListing, LargeListingGoesOutInChunks) {
    use_root(many->path);
    std::vector<size_t> blocks;
    // Atomic because the writer's callback sets it while the test's own thread is serving. The
    // start value -1 sets a callback that did not run apart from one that saw the flag off.
    std::atomic<int> mapping_seen{-1};
    writer.on_block = [&](size_t block) {
        if (block == 1) mapping_seen = responce.b_mapping ? 1 : 0;
    };
    bool ok = false;
    response resp = parse_response(serve(get("/many/"), &ok, &blocks));
    // The callback holds a reference to a local of this test, while the writer belongs to the
    // fixture and lives longer, so it is taken out here.
    writer.on_block = nullptr;
    EXPECT_TRUE(ok);
    EXPECT_EQ(rt.request.keep_alive, 1);
    EXPECT_EQ(mapping_seen, 1) << "the listing runs behind the configuration gate";
    EXPECT_FALSE(responce.b_mapping);
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "200 OK");
    EXPECT_EQ(resp.get("Transfer-Encoding"), "chunked");
    EXPECT_EQ(resp.get("Content-Length"), "<absent>");
    EXPECT_EQ(resp.get("Content-Type"), "text/html; charset=utf-8");

    std::string page;
    std::vector<size_t> chunks;
    ASSERT_TRUE(dechunk(resp.body, &page, &chunks));
    // At least three, so that there are chunks between the first and the last and both halves are
    // used more than once over.
    ASSERT_GE(chunks.size(), 3u);
    for (size_t n : chunks)
        EXPECT_LE(n, CHUNK_MAX);
    // Every chunk but the last fills its half to within a row.
    for (size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_GT(chunks[i], CHUNK_MAX - 4096);
    // One block per half: the header leaves with the first chunk.
    EXPECT_EQ(blocks.size(), chunks.size());
    for (size_t n : blocks)
        EXPECT_LE(n, HALF);

    listing l = cut_page(page);
    ASSERT_TRUE(l.b_ok);
    EXPECT_EQ(names_of(l.dirs), (std::vector<std::string>{".."}));
    ASSERT_EQ(l.files.size(), (size_t) MANY);
    for (int i = 0; i < MANY; ++i) {
        if (l.files[i].name != many_name(i)) {
            // One report is enough: a single missing row shifts all those behind it and would
            // otherwise fail thousands of times.
            ADD_FAILURE() << "row " << i << " is " << l.files[i].name;
            break;
        }
    }
    // Rows 7 and 4999 hold "7" and "4999", so their sizes are the numbers of digits.
    EXPECT_EQ(l.files[7].size, "1");
    EXPECT_EQ(l.files[4999].size, "4");
    EXPECT_EQ(l.files[0].icon16, "audio.png");
    const std::string tail = "</table></body></html>";
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);

    // The same listing for a request without a version: the page bare.
    bool bare_ok = false;
    // This answer has no header and no chunk framing, so the raw output must equal the page that
    // was joined from the chunks above.
    std::string bare = serve("GET /many/\r\n", &bare_ok);
    EXPECT_TRUE(bare_ok);
    // Compared as a bool so that a failure prints the two sizes and not two very long pages.
    EXPECT_TRUE(bare == page) << "sizes " << bare.size() << " and " << page.size();
}

TEST_F(HttpListing, HeadOnALargeListingSendsTheChunkedHeaderAlone) {
    use_root(many->path);
    bool ok = false;
    std::vector<size_t> blocks;
    std::string out = serve(get("/many/", "", "HEAD"), &ok, &blocks);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rt.request.keep_alive, 1);
    response resp = parse_response(out);
    ASSERT_TRUE(resp.b_ok);
    EXPECT_EQ(resp.status, "200 OK");
    EXPECT_EQ(resp.get("Transfer-Encoding"), "chunked");
    // Empty means that even the zero chunk is left out: it belongs to the body, which HEAD does
    // not have.
    EXPECT_EQ(resp.body, "");
    EXPECT_EQ(blocks.size(), 1u);

    // Nor does a request without a version get anything for HEAD.
    EXPECT_EQ(serve("HEAD /many/\r\n", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(HttpListing, FailedSendCutsTheListingAndCloses) {
    use_root(many->path);
    console_capture console;
    // The fake writer reports this error instead of taking the blocks, as if the client had gone
    // away. The listing must stop, return false and give up the connection, since a chunked body
    // that was cut off cannot be followed by another response.
    writer.fail_errno = ECONNRESET;
    bool ok = true;
    EXPECT_EQ(serve(get("/many/"), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(rt.request.keep_alive, 0);
    // A client that leaves is an ordinary event and must not print anything.
    EXPECT_EQ(console.out_text(), "");
}

// A row holds two escaped copies of its name, far more than the room the
// flush leaves for an ordinary row: the half must be sent before such a
// row whenever it would not fit, or it runs into the next half.
TEST_F(HttpListing, RowsOfLongNamesNeverRunPastTheHalf) {
    dir("long");
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        char index[8];
        // Four digits in front keep the names unique and in listing order, whatever their length
        // and fill character.
        snprintf(index, sizeof index, "%04d", i);
        // 200 to 255 bytes, nearly all of them escaped five- or three-fold.
        size_t length = 200 + (size_t) (i * 37) % 56;
        // For i = 3 the length is 200 + 111 % 56 = 255, four digits and 251 times '&'. That is 4 +
        // 251 * 3 = 757 bytes in the link and 4 + 251 * 5 = 1259 in the text. A '"' takes six
        // bytes as "&quot;", so such rows grow longer still.
        std::string name = index + std::string(length - 4, i % 2 ? '&' : '"');
        names.push_back(name);
        put("long/" + name, "");
    }
    bool ok = false;
    response resp = parse_response(serve(get("/long/"), &ok));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(resp.b_ok);
    ASSERT_EQ(resp.get("Transfer-Encoding"), "chunked");
    std::string page;
    std::vector<size_t> chunks;
    ASSERT_TRUE(dechunk(resp.body, &page, &chunks));
    ASSERT_GE(chunks.size(), 4u);
    for (size_t n : chunks)
        EXPECT_LE(n, CHUNK_MAX);
    listing l = cut_page(page);
    ASSERT_TRUE(l.b_ok);
    ASSERT_EQ(l.files.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // Both copies of the name are decoded and compared. Bytes lost or overwritten at the
        // border between two halves would damage one of them.
        ASSERT_EQ(html_unescape(l.files[i].name), names[i]) << i;
        ASSERT_EQ(percent_decode(l.files[i].href), names[i]) << i;
    }
}

// While a configuration load runs, the listing waits before it reads the
// extension filter.
TEST_F(HttpListing, ListingWaitsForTheConfigurationGate) {
    dir("g");
    put("g/a.txt", "a");
    ASSERT_EQ(0, g_http_responce::e_config.init(true, false));
    // Set before the thread starts, so the slot is certain to find a load in progress.
    g_http_responce::b_config_update = true;
    // Parsing and mapping are done here in advance, which leaves send_file as the only thing that
    // can wait at the gate.
    ASSERT_TRUE(rt.parse(get("/g/")));
    ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true));
    std::atomic<bool> b_done{false};
    std::thread slot([&] {
        responce.send_file(rt.request);
        b_done = true;
    });
    // Gives the slot time to reach the gate. The checks below then expect it to be still there,
    // with its mapping flag down.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(b_done);
    EXPECT_FALSE(responce.b_mapping) << "a waiting slot does not hold the loader up";
    // The flag falls before the signal, so a slot that wakes up finds the load finished.
    g_http_responce::b_config_update = false;
    g_http_responce::e_config.signal();
    // After the join nothing else uses responce or the writer, so the results can be read without
    // further locking.
    slot.join();
    EXPECT_TRUE(b_done);
    EXPECT_FALSE(responce.b_mapping);
    response resp = parse_response(writer.take());
    EXPECT_EQ(resp.status, "200 OK");
    EXPECT_NE(resp.body.find(">a.txt</td>"), std::string::npos);
}

// The body of a response: chunks joined (their framing checked), or the
// bytes after the header.
::testing::AssertionResult body_of(const response& resp, std::string* out,
                                   std::vector<size_t>* sizes) {
    // Stays empty for a response that was not chunked. The coded-page test relies on this to tell
    // whether the plain page went out in one piece.
    sizes->clear();
    if (resp.get("Transfer-Encoding") == "chunked") return dechunk(resp.body, out, sizes);
    *out = resp.body;
    // Without chunks the length header is the only framing, so it has to match the bytes that
    // arrived.
    if (resp.get("Content-Length") != std::to_string(resp.body.size())) {
        return ::testing::AssertionFailure() << "Content-Length " << resp.get("Content-Length")
                                             << " for " << resp.body.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
}

// One whole gzip member and nothing behind it, inflated.
::testing::AssertionResult gunzip(const std::string& coded, std::string* plain) {
    z_stream z{};
    // In zlib's terms 15 is the largest window and the added 16 accepts a gzip header only, so
    // data in the bare zlib format is refused here.
    if (inflateInit2(&z, 16 + 15) != Z_OK) return ::testing::AssertionFailure() << "inflateInit2";
    z.next_in = (Bytef*) coded.data();
    z.avail_in = (uInt) coded.size();
    plain->clear();
    int rc = Z_OK;
    char buf[65536];
    // Runs until zlib reports something other than Z_OK. A complete member ends in Z_STREAM_END;
    // with input that breaks off, inflate can make no progress, returns an error code and so ends
    // the loop as well.
    while (rc == Z_OK) {
        z.next_out = (Bytef*) buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so the difference is the number of bytes it wrote
        // this time.
        plain->append(buf, sizeof buf - z.avail_out);
    }
    const uInt left = z.avail_in;
    inflateEnd(&z);
    // Any other code means damaged or incomplete data. Bytes left over behind a good end are a
    // separate fault, checked next.
    if (rc != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate: " << rc;
    if (left != 0) return ::testing::AssertionFailure() << left << " bytes behind the member";
    return ::testing::AssertionSuccess();
}

// A client that takes gzip gets the same page coded, in one piece or in
// chunks as the coded bytes need, whatever the folder's size and the
// halves' size; one that does not, or that asks for a range, gets it plain.
TEST_F(HttpListing, CodedPageReadsBackToThePlainPage) {
    dir("few");
    put("few/a.txt", "a");
    put("few/b b.mp3", "bb");
    dir("none");
    struct coded_case {
        const char* folder;
        size_t half;
        bool b_chunked;  // the coded page needs several halves
    };
    // The large folder appears with both sizes of half: coded, it fits the default half and can
    // have a Content-Length, while the small half forces chunks. The chunking therefore has to
    // follow the coded size and not the number of files.
    const coded_case cases[] = {
        {"/none/", HALF, false},
        {"/few/", HALF, false},
        {"/many/", HALF, false},
        // Halves with 8 KiB for the body: the coded page of 5,000 rows
        // takes many of them, the small ones still one.
        {"/few/", 65536 + 8192, false},
        {"/many/", 65536 + 8192, true},
    };
    for (const coded_case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " in halves of " + std::to_string(c.half));
        use_root(strcmp(c.folder, "/many/") == 0 ? many->path : root.path);
        // Each round brings its own buffer and assigns it before anything is served, so responce
        // works with the half size of this case.
        std::vector<char> buffer(2 * c.half);
        responce.assign_send_buffer(buffer.data(), buffer.size());

        std::string plain, coded, unpacked;
        std::vector<size_t> plain_sizes, sizes;
        response a = parse_response(serve(get(c.folder)));
        ASSERT_EQ(a.status, "200 OK");
        EXPECT_EQ(a.get("Content-Encoding"), "<absent>");
        // The plain answer carries Vary too, since the same address gives different bytes
        // depending on Accept-Encoding and a cache has to know that.
        EXPECT_EQ(a.get("Vary"), "Accept-Encoding");
        ASSERT_TRUE(body_of(a, &plain, &plain_sizes));

        response b = parse_response(serve(get(c.folder, "Accept-Encoding: gzip, deflate, br\r\n")));
        ASSERT_EQ(b.status, "200 OK");
        EXPECT_EQ(b.get("Content-Encoding"), "gzip");
        EXPECT_EQ(b.get("Vary"), "Accept-Encoding");
        EXPECT_EQ(b.get("Cache-Control"), "no-cache");
        // Ranges count the bytes of the plain page, so the coded answer does not offer them.
        EXPECT_EQ(b.get("Accept-Ranges"), "<absent>");
        EXPECT_EQ(b.get("Transfer-Encoding") == "chunked", c.b_chunked);
        ASSERT_TRUE(body_of(b, &coded, &sizes));
        if (c.b_chunked) {
            EXPECT_GT(sizes.size(), 3u);
            // With the small half the limit is 73728 - 65536 - 2 = 8190 bytes for each chunk.
            for (size_t n : sizes)
                EXPECT_LE(n, c.half - 65536 - 2);
        }
        ASSERT_TRUE(gunzip(coded, &unpacked));
        EXPECT_EQ(unpacked, plain);
        // Thousands of nearly equal rows must shrink to less than a twentieth; a page stored
        // without real compression would still unpack correctly and only fail here.
        if (strcmp(c.folder, "/many/") == 0) {
            EXPECT_LT(coded.size() * 20, plain.size());
        }
        // The coding state belongs to one response and must be back at 0, or the next request on
        // the same object would start with it.
        EXPECT_EQ(responce.b_gzip, 0);

        // HEAD tells what GET sends, without it.
        response h = parse_response(serve(get(c.folder, "Accept-Encoding: gzip\r\n", "HEAD")));
        EXPECT_EQ(h.get("Content-Encoding"), "gzip");
        EXPECT_TRUE(h.body.empty());
        // Only a page in one piece has a length to announce; the chunked header is sent before the
        // total is known.
        if (!c.b_chunked) {
            EXPECT_EQ(h.get("Content-Length"), std::to_string(coded.size()));
        }

        // A range counts the plain page's bytes.
        response r =
            parse_response(serve(get(c.folder, "Accept-Encoding: gzip\r\nRange: bytes=0-9\r\n")));
        // Checked only where the plain page fits one half. The answer is then cut from the plain
        // text although the client takes gzip.
        if (plain_sizes.empty()) {
            EXPECT_EQ(r.status, "206 Partial Content");
            EXPECT_EQ(r.get("Content-Encoding"), "<absent>");
            EXPECT_EQ(r.body, plain.substr(0, 10));
        }
        // gzip refused by its weight: plain.
        response q = parse_response(serve(get(c.folder, "Accept-Encoding: gzip;q=0, br\r\n")));
        EXPECT_EQ(q.get("Content-Encoding"), "<absent>");
    }
}

// The root lists its open virtual directories among its folders, in the
// same order, each once; a locked one stays out, and so does a real
// folder that a virtual one of its name hides.
TEST_F(HttpListing, RootListsItsOpenVirtualDirectoriesAsFolders) {
    dir("b_real");
    dir("music");
    dir("vols");
    dir("vols/one");
    dir("vols/one/deeper");
    put("top.txt", "t");
    // A lock holds for its folder however it is reached: secret's folder
    // lies below the open vols.
    const std::string block = "music|" + root.at("vols/one") + "\na_first|" + root.at("vols") +
                              "\nzz|vols\nsecret|vols/one/deeper|alice\n";
    ASSERT_EQ(0, g_file_path::vdir.set(block.c_str()));
    // Stands in for the user list: alice is user 0 and any other name is -1. The name is compared
    // by the length passed with it, not as a zero-terminated string.
    g_lock_users users = {[](const void*, const char* name, size_t length) -> int32_t {
                              return length == 5 && memcmp(name, "alice", 5) == 0 ? 0 : -1;
                          },
                          nullptr, true, nullptr};
    // Built from the virtual directories, so they have to be set first.
    ASSERT_EQ(0, g_file_path::locks.build(g_file_path::vdir, nullptr, "site", users, nullptr));

    listing l = page_of("/");
    ASSERT_TRUE(l.b_ok);
    // Virtual and real folders are merged in one order: a_first comes before the real b_real, and
    // zz after vols. secret is absent because it is locked.
    EXPECT_EQ(names_of(l.dirs),
              (std::vector<std::string>{"..", "a_first", "b_real", "music", "vols", "zz"}));
    for (const row_view& r : l.dirs) {
        // A row does not show whether its folder is virtual: the link is the name with a slash and
        // the icon is the usual one.
        EXPECT_EQ(r.href, r.name + "/") << r.name;
        EXPECT_EQ(r.icon16, "g-folder-h.png") << r.name;
    }
    EXPECT_EQ(names_of(l.files), (std::vector<std::string>{"top.txt"}));

    // Below the root, virtual directories are not listed.
    listing below = page_of("/vols/");
    ASSERT_TRUE(below.b_ok);
    // The folder "one" is the only entry; music, a_first and zz belong to the root's page.
    EXPECT_EQ(names_of(below.dirs), (std::vector<std::string>{"..", "one"}));
    // A virtual directory's own listing is its folder's.
    listing own = page_of("/a_first/");
    ASSERT_TRUE(own.b_ok);
    EXPECT_EQ(names_of(own.dirs), (std::vector<std::string>{"..", "one"}));

    // Both are static and TearDown does not close them, so the test does, in the reverse of the
    // order in which they were set up.
    g_file_path::locks.close();
    g_file_path::vdir.close();
}

}  // namespace
