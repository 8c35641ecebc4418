/*
 * Tests how g_file_reader picks, opens and reads the file behind a mapped address, using real
 * files in a temporary directory. A typical case builds a small tree with fixed modification
 * times, makes it the root of g_file_path::vdir, maps an address into a slot with set_url,
 * constructs a reader on that slot and checks its flags, error and bytes. The root,
 * g_file_path::min_gz and g_file::default_silent are shared by the whole process, so the fixture
 * sets them before each test and puts them back afterwards. Order matters: root and min_gz are set
 * before the reader is built, because its constructor already does the choosing and opening.
 */
#include "content/g_file_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "content/g_content_type.h"
#include "content/g_file_path.h"
#include "platform/g_console.h"
#include "platform/g_event.h"
#include "platform/g_queue_event.h"
#include "tests/platform/fd_limit.h"
#include "tests/platform/file_lease.h"
#include "tests/platform/pattern.h"

namespace {

// Base time for the test files. Variants are dated relative to it (T0 + 10 is newer, T0 - 10 is
// older), so the comparisons do not depend on the clock or on how fast the files are written.
const time_t T0 = 1650000000;
// Fill byte for the slot memory. A write past the path buffer shows up as a byte that no longer
// has this value.
const unsigned char CANARY = 0xA5;
const size_t CANARY_LENGTH = 32;

// Owns a fresh directory for one test and deletes it with its contents. An empty path means the
// directory could not be made, which SetUp checks before anything uses it.
class temp_dir {
public:
    std::string path;

    temp_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "g_fr_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string and not a
        // literal. On failure it returns null and path stays empty.
        char* made = mkdtemp(&tmpl[0]);
        if (made != nullptr) {
            path = made;
        }
    }
    ~temp_dir() {
        if (!path.empty()) {
            // The overload taking an error_code does not throw when an entry cannot be removed,
            // which matters inside a destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

// A file (or, for a name ending in '/', a directory) below the root, with
// its modification time.
struct entry {
    // Relative to the root given to make_entry. It may contain slashes, as in "d/index.htm",
    // because parent directories are created on demand.
    const char* name;
    const char* data;
    time_t mtime;
};

// Creates one entry and then dates it. It returns void because the ASSERT macros need that. A
// failed assertion leaves only this helper, but the test is still marked as failed.
void make_entry(const std::string& root, const entry& e) {
    std::string full = root + "/" + e.name;
    // The trailing slash only marks a directory and is dropped from the name: "a.css.br/" becomes
    // a directory called a.css.br, and its data is ignored.
    if (!full.empty() && full.back() == '/') {
        full.pop_back();
        std::filesystem::create_directories(full);
    } else {
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        // The temporary stream is closed at the end of this statement, so the data is on file
        // before the time is set below. Written later, it would move the modification time to now.
        std::ofstream(full, std::ios::binary) << e.data;
    }
    // The first element is the access time and the second the modification time; both get whole
    // seconds.
    timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, full.c_str(), times, 0)) << full;
}

// Writes a file without dating it, so it carries the current time. The parent directory must exist
// already.
void write_file(const std::string& full, const std::string& data) {
    std::ofstream(full, std::ios::binary) << data;
}

// What the request side hands over: the address as the parser leaves it (its
// bytes, then a NUL) and the accept flags.
class request_text {
public:
    // Holds the address followed by at least eight NUL bytes. The vector starts zeroed and the
    // memcpy below copies no terminator of its own.
    std::vector<char> raw;
    // Length without the NUL; for "/a.css" it is 6. set_url receives it together with the raw
    // bytes.
    size_t address_length;
    g_file_accept accept;

    request_text(const char* address, bool br, bool gzip, bool webp)
        : raw(strlen(address) + 8, '\0'),
          address_length(strlen(address)),
          accept{br, gzip, webp, false} {
        memcpy(raw.data(), address, address_length);
    }
};

// One slot's worth of mapping state: a path buffer (followed by canary
// bytes) and the slot's own queue event.
class slot {
public:
    // Declared before path so that it is built first and destroyed last, since path works inside
    // this memory.
    std::vector<unsigned char> mem;
    g_file_path path;
    g_event e_file;

    // Allocates CANARY_LENGTH bytes more than it tells path about. With size 100 the vector has
    // 132 bytes, and bytes 100 to 131 must keep the fill value.
    explicit slot(size_t size) : mem(size + CANARY_LENGTH, CANARY) {
        path.assign_address_buffer(reinterpret_cast<char*>(mem.data()), size);
        e_file.init(false, false);
    }

    // Checks the bytes from path.buffer_size to the end of the memory. It finds writes up to
    // CANARY_LENGTH bytes past the buffer, not those that land further away.
    bool canary_intact() const {
        for (size_t i = path.buffer_size; i < mem.size(); ++i) {
            if (mem[i] != CANARY) {
                return false;
            }
        }
        return true;
    }
};

// Reads in blocks of the given size until read_file returns 0, and returns the joined bytes. On a
// failed read it records a test failure and returns what had arrived so far.
std::string read_all(g_file_reader& r, size_t block) {
    std::string out;
    std::vector<char> buf(block);
    for (;;) {
        size_t n = r.read_file(buf.data(), buf.size());
        // This has to come before the append: the failure value is the largest size_t and would
        // otherwise be taken as a byte count.
        if (n == (size_t) -1) {
            ADD_FAILURE() << "read failed: " << r.error;
            break;
        }
        if (n == 0) {
            break;
        }
        out.append(buf.data(), n);
    }
    return out;
}

// Gives each test an empty root directory and known global settings. The directory belongs to the
// member t, so it is removed only after TearDown has reset the root.
class FileReaderTest : public ::testing::Test {
protected:
    temp_dir t;
    bool saved_silent = false;

    void SetUp() override {
        ASSERT_FALSE(t.path.empty());
        // Kept so that TearDown can restore the setting that was in force before the test.
        saved_silent = g_file::default_silent;
        g_file::default_silent = true;
        // The root is cleared before the new one is set, so that each test starts from the same
        // state whatever ran before it.
        g_file_path::vdir.root_length = 0;
        ASSERT_EQ(0, g_file_path::vdir.set_root(t.path.c_str()));
        // Variant selection is off by default. Tests about .br, .gz, .min or .webp files must
        // switch it on themselves before they build a reader.
        g_file_path::min_gz = false;
    }
    void TearDown() override {
        g_file_path::min_gz = false;
        g_file_path::vdir.root_length = 0;
        g_file_path::vdir.root[0] = '\0';
        g_file::default_silent = saved_silent;
    }

    // Maps `address` in `s`; the test fails when it does not map.
    void map(slot& s, request_text& rt) {
        ASSERT_EQ(0, s.path.set_url(rt.raw.data(), rt.address_length, true));
    }

    // Opens `address` for a client that takes no coding and checks what
    // the reader found: a file (its body `data` unless null) or directory,
    // the path it ended on and the open's error.
    void expect_found(const char* address, bool open, bool directory, const char* data,
                      const char* path_end, int error) {
        // The slot is declared before the reader and therefore outlives it, which the reader needs
        // because it is given the slot's event and path.
        slot s(16384);
        request_text rt(address, false, false, false);
        map(s, rt);
        g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
        EXPECT_EQ(open, reader.b_open);
        EXPECT_EQ(directory, reader.b_directory);
        // For a directory address this shows where the index search stopped: "/d/" may have become
        // "/d/index.htm" or may be unchanged.
        EXPECT_EQ(path_end, std::string(s.path.url));
        EXPECT_EQ((uint32_t) error, reader.error);
        // Null means there is no body to compare, as with directories and failed opens. Reading a
        // directory would only produce an error.
        if (data != nullptr) {
            EXPECT_EQ(data, read_all(reader, 4096));
        }
    }
};

// One case of variant selection: the files on disk, what the client accepts, and the file that
// should be delivered.
struct variant_row {
    const char* description;
    std::vector<entry> files;
    const char* address;
    bool min_gz;
    bool br, gzip, webp;
    const char* data;  // expected body, or null: nothing opens
    bool b_br, b_gz;
    // Expected content type of the mapped path. It is checked even when nothing opens: a missing
    // /none.css still has the CSS type.
    uint32_t type;
    // Defaults to false, so only the rows about the client's preference need to name it.
    bool gzip_first = false;  // the client rates gzip above br
};

// Runs the table of variant choices. The rows fix the order of preference: a pre-compressed file
// comes before a minified one, .br before .gz unless gzip is rated first, and a variant older than
// the plain file is passed over. For example, with .br at T0 - 10, the plain file at T0 and .gz at
// T0 + 10, the .gz is delivered.
TEST_F(FileReaderTest, ChoosesVariants) {
    const variant_row rows[] = {
        {"gzip rated first takes .gz over a newer .br",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 10}, {"a.css.gz", "gz", T0 + 10}},
         "/a.css",
         true,
         true,
         true,
         false,
         "gz",
         false,
         true,
         HTTP_CONTENT_TYPE_TEXT_CSS,
         true},
        {"gzip rated first still takes .br when .gz is missing",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 10}},
         "/a.css",
         true,
         true,
         true,
         false,
         "br",
         true,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS,
         true},
        {"min_gz off ignores a newer .br",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 10}},
         "/a.css",
         false,
         true,
         true,
         true,
         "css",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"newer .br is taken",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 10}},
         "/a.css",
         true,
         true,
         true,
         false,
         "br",
         true,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {".br of the same time is taken",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0}},
         "/a.css",
         true,
         true,
         true,
         false,
         "br",
         true,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"older .br is skipped and .gz tried",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 - 10}, {"a.css.gz", "gz", T0 + 10}},
         "/a.css",
         true,
         true,
         true,
         false,
         "gz",
         false,
         true,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"older .br and .gz leave the plain file",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 - 10}, {"a.css.gz", "gz", T0 - 1}},
         "/a.css",
         true,
         true,
         true,
         false,
         "css",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"br only: .gz is never chosen",
         {{"a.css", "css", T0}, {"a.css.gz", "gz", T0 + 10}},
         "/a.css",
         true,
         true,
         false,
         false,
         "css",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"gzip only: .br is never chosen",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 10}},
         "/a.css",
         true,
         false,
         true,
         false,
         "css",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"missing plain file: .gz stands in",
         {{"a.css.gz", "gz", T0}},
         "/a.css",
         true,
         true,
         true,
         false,
         "gz",
         false,
         true,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"missing plain file, encoding not accepted",
         {{"a.css.gz", "gz", T0}},
         "/a.css",
         true,
         true,
         false,
         false,
         nullptr,
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"a variant that is a directory is skipped",
         {{"a.css", "css", T0}, {"a.css.br/", "", T0 + 10}},
         "/a.css",
         true,
         true,
         false,
         false,
         "css",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"a .gz file is not compressed again",
         {{"a.tar.gz", "tar", T0}, {"a.tar.gz.gz", "gzgz", T0 + 10}},
         "/a.tar.gz",
         true,
         true,
         true,
         false,
         "tar",
         false,
         false,
         HTTP_CONTENT_TYPE_APPLICATION_X_GZIP},
        {"newer .min is taken",
         {{"app.js", "js", T0}, {"app.min.js", "min", T0 + 10}},
         "/app.js",
         true,
         false,
         false,
         false,
         "min",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT},
        {"older .min is skipped",
         {{"app.js", "js", T0}, {"app.min.js", "min", T0 - 10}},
         "/app.js",
         true,
         false,
         false,
         false,
         "js",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT},
        {".min of html",
         {{"p.html", "html", T0}, {"p.min.html", "minhtml", T0 + 10}},
         "/p.html",
         true,
         false,
         false,
         false,
         "minhtml",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_HTML},
        {".min of css",
         {{"s.css", "css", T0}, {"s.min.css", "mincss", T0 + 10}},
         "/s.css",
         true,
         false,
         false,
         false,
         "mincss",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
        {"a .min file is not minified again",
         {{"app.min.js", "min", T0}, {"app.min.min.js", "minmin", T0 + 10}},
         "/app.min.js",
         true,
         false,
         false,
         false,
         "min",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT},
        {"capital extension gets no .min",
         {{"APP.JS", "APP", T0}, {"APP.min.JS", "min", T0 + 10}},
         "/APP.JS",
         true,
         false,
         false,
         false,
         "APP",
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT},
        {"pre-compressed comes before minified",
         {{"app.js", "js", T0}, {"app.js.gz", "gz", T0 + 10}, {"app.min.js", "min", T0 + 10}},
         "/app.js",
         true,
         false,
         true,
         false,
         "gz",
         false,
         true,
         HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT},
        {"newer .webp for a client that accepts it",
         {{"photo.jpg", "jpg", T0}, {"photo.jpg.webp", "webp", T0 + 10}},
         "/photo.jpg",
         true,
         false,
         false,
         true,
         "webp",
         false,
         false,
         HTTP_CONTENT_TYPE_IMAGE_WEBP},
        {"older .webp keeps the picture and its type",
         {{"photo.jpg", "jpg", T0}, {"photo.jpg.webp", "webp", T0 - 10}},
         "/photo.jpg",
         true,
         false,
         false,
         true,
         "jpg",
         false,
         false,
         HTTP_CONTENT_TYPE_IMAGE_JPEG},
        {"no .webp for a client without it",
         {{"photo.jpg", "jpg", T0}, {"photo.jpg.webp", "webp", T0 + 10}},
         "/photo.jpg",
         true,
         true,
         true,
         false,
         "jpg",
         false,
         false,
         HTTP_CONTENT_TYPE_IMAGE_JPEG},
        {".webp of a four-letter extension",
         {{"x.jpeg", "jpeg", T0}, {"x.jpeg.webp", "webp", T0 + 10}},
         "/x.jpeg",
         true,
         false,
         false,
         true,
         "webp",
         false,
         false,
         HTTP_CONTENT_TYPE_IMAGE_WEBP},
        {".webp stands in for a missing picture",
         {{"x.png.webp", "webp", T0}},
         "/x.png",
         true,
         false,
         false,
         true,
         "webp",
         false,
         false,
         HTTP_CONTENT_TYPE_IMAGE_WEBP},
        {"no .webp for other types",
         {{"x.bmp", "bmp", T0}, {"x.bmp.webp", "webp", T0 + 10}},
         "/x.bmp",
         true,
         false,
         false,
         true,
         "bmp",
         false,
         false,
         HTTP_CONTENT_TYPE_IMAGE_BMP},
        {"missing file without variants",
         {},
         "/none.css",
         true,
         true,
         true,
         true,
         nullptr,
         false,
         false,
         HTTP_CONTENT_TYPE_TEXT_CSS},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const variant_row& r = rows[i];
        SCOPED_TRACE(r.description);
        // Each row gets its own numbered root, so files left by one row cannot serve as variants
        // in another.
        std::string root = t.path + "/" + std::to_string(i);
        for (const entry& e : r.files) {
            make_entry(root, e);
        }
        // The row without files never has its root directory created, so set_root must accept a
        // path that does not exist.
        ASSERT_EQ(0, g_file_path::vdir.set_root(root.c_str()));
        g_file_path::min_gz = r.min_gz;

        slot s(16384);
        request_text rt(r.address, r.br, r.gzip, r.webp);
        // Must be set before the reader is built, since the accept flags are passed to its
        // constructor.
        rt.accept.gzip_first = r.gzip_first;
        map(s, rt);
        g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);

        // A null body in the row stands for "nothing opens", so one field drives both this check
        // and the branch below.
        EXPECT_EQ(r.data != nullptr, reader.b_open);
        EXPECT_EQ(r.b_br, reader.b_br);
        EXPECT_EQ(r.b_gz, reader.b_gz);
        EXPECT_FALSE(reader.b_directory);
        EXPECT_FALSE(reader.b_large);
        // The content type follows the address except for .webp: /a.css served from a.css.gz stays
        // CSS, while /photo.jpg served from photo.jpg.webp becomes WebP.
        EXPECT_EQ(r.type, s.path.content_type) << HTTP_CONTENT_TYPE_LABELS[s.path.content_type];
        // Only the descriptor points at a variant; the path names the file.
        EXPECT_EQ(root + r.address, std::string(s.path.buffer));
        // The URL length must be that of the requested address too, with no variant suffix counted
        // in.
        EXPECT_EQ(strlen(r.address), s.path.url_length);
        if (r.data != nullptr) {
            // The remaining count is the size of the file actually opened. For a.css served from
            // a.css.gz it is 2 (the text "gz"), not 3 (the text "css").
            EXPECT_EQ(strlen(r.data), reader.remaining);
            EXPECT_EQ(0u, reader.error);
            EXPECT_EQ(r.data, read_all(reader, 4096));
            EXPECT_EQ(0u, reader.remaining);
        } else {
            // Rows that open nothing have no plain file, so the error must be the one for a
            // missing file even if an unacceptable variant exists.
            EXPECT_EQ((uint32_t) ENOENT, reader.error);
        }
        EXPECT_TRUE(s.canary_intact());
    }
}

// The time reported must be that of the chosen variant: T0 + 10 from a.css.br, not T0 from a.css.
TEST_F(FileReaderTest, ReportsTheTimeOfTheDeliveredFile) {
    make_entry(t.path, {"a.css", "css", T0});
    make_entry(t.path, {"a.css.br", "br", T0 + 10});
    g_file_path::min_gz = true;
    slot s(16384);
    request_text rt("/a.css", true, false, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    ASSERT_TRUE(reader.b_br);
    EXPECT_EQ(T0 + 10, reader.time_modified.tv_sec);
}

// One case of directory lookup. Unlike in the variant table, the path is expected to change here
// when an index page is found.
struct index_row {
    const char* description;
    std::vector<entry> files;
    const char* address;
    bool open;
    bool directory;
    const char* data;      // body of an index page, or null
    const char* path_end;  // URL part afterwards
    int error;
};

// Checks the lookup order index.htm, then index.html, then the directory itself. Only an address
// ending in a slash starts the search: "/d" opens the directory even though d/index.htm exists.
// SetUp leaves min_gz off, so no variants take part.
TEST_F(FileReaderTest, ResolvesDirectories) {
    const index_row rows[] = {
        {"index.htm comes first",
         {{"d/index.htm", "htm", T0}, {"d/index.html", "html", T0}},
         "/d/",
         true,
         false,
         "htm",
         "/d/index.htm",
         0},
        {"index.html when alone",
         {{"d/index.html", "html", T0}},
         "/d/",
         true,
         false,
         "html",
         "/d/index.html",
         0},
        {"the directory when neither",
         {{"d/other.txt", "x", T0}},
         "/d/",
         true,
         true,
         nullptr,
         "/d/",
         0},
        {"a directory named index.htm is no index page",
         {{"d/index.htm/", "", T0}, {"d/index.html", "html", T0}},
         "/d/",
         true,
         false,
         "html",
         "/d/index.html",
         0},
        {"directories named like both index pages",
         {{"d/index.htm/", "", T0}, {"d/index.html/", "", T0}},
         "/d/",
         true,
         true,
         nullptr,
         "/d/",
         0},
        {"a directory without its slash is opened directly",
         {{"d/index.htm", "htm", T0}},
         "/d",
         true,
         true,
         nullptr,
         "/d",
         0},
        {"the root", {{"index.html", "root", T0}}, "/", true, false, "root", "/index.html", 0},
        {"a missing directory", {}, "/nodir/", false, false, nullptr, "/nodir/", ENOENT},
        {"a file named as a directory",
         {{"f.txt", "x", T0}},
         "/f.txt/",
         false,
         false,
         nullptr,
         "/f.txt/",
         ENOTDIR},
        {"a missing file", {}, "/none.txt", false, false, nullptr, "/none.txt", ENOENT},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const index_row& r = rows[i];
        SCOPED_TRACE(r.description);
        std::string root = t.path + "/" + std::to_string(i);
        // Rows with no files would otherwise have no root at all. With it in place, ENOENT comes
        // from the missing name and not from a missing root.
        std::filesystem::create_directories(root);
        for (const entry& e : r.files) {
            make_entry(root, e);
        }
        ASSERT_EQ(0, g_file_path::vdir.set_root(root.c_str()));
        expect_found(r.address, r.open, r.directory, r.data, r.path_end, r.error);
    }
}

// Variants are looked up for the index page that was found, not for the directory address: "/d/"
// leads to d/index.htm and from there to d/index.htm.gz. The content type stays that of the HTML
// page.
TEST_F(FileReaderTest, PreCompressedIndexPage) {
    make_entry(t.path, {"d/index.htm", "htm", T0});
    make_entry(t.path, {"d/index.htm.gz", "gz", T0 + 1});
    g_file_path::min_gz = true;
    slot s(16384);
    request_text rt("/d/", false, true, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    EXPECT_TRUE(reader.b_gz);
    EXPECT_EQ("gz", read_all(reader, 16));
    EXPECT_EQ(HTTP_CONTENT_TYPE_TEXT_HTML, s.path.content_type);
}

TEST_F(FileReaderTest, RefusedByPermission) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the super-user";
    }
    make_entry(t.path, {"locked.txt", "x", T0});
    // Mode 0 removes read permission even for the owner, so the open fails with EACCES for an
    // ordinary user.
    ASSERT_EQ(0, chmod((t.path + "/locked.txt").c_str(), 0));
    slot s(16384);
    request_text rt("/locked.txt", false, false, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    EXPECT_FALSE(reader.b_open);
    EXPECT_EQ((uint32_t) EACCES, reader.error);
}

// Checks which error number the reader reports for names that cannot be served. FIFOs, devices and
// sockets all count as refused and give EACCES, whatever the system call itself would say.
TEST_F(FileReaderTest, OpenErrorNumbers) {
    // A relative link target is resolved from the link's own directory, so "loop" points at itself
    // and opening it ends in ELOOP.
    ASSERT_EQ(0, symlink("loop", (t.path + "/loop").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (t.path + "/dangling").c_str()));
    // Opened in the ordinary way these would wait for a writer for ever.
    ASSERT_EQ(0, mkfifo((t.path + "/pipe.txt").c_str(), 0644));
    ASSERT_EQ(0, symlink("pipe.txt", (t.path + "/link.txt").c_str()));
    ASSERT_EQ(0, symlink("/dev/null", (t.path + "/device.txt").c_str()));
    // A socket's name fails to open before fstat could refuse it.
    const std::string socket_name = t.path + "/socket.txt";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The strict comparison leaves room for the NUL that the
    // memcpy below copies as well.
    ASSERT_LT(socket_name.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_name.c_str(), socket_name.size() + 1);
    const int so = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(so, 0);
    // Binding is what creates the name in the file system. Closing the socket afterwards does not
    // remove it, so the entry is still there for the reader to find.
    ASSERT_EQ(0, bind(so, (const sockaddr*) &address, sizeof address));
    close(so);
    struct row {
        const char* description;
        // A std::string and not a pointer, because one row builds its name at run time: 300
        // letters plus ".txt" make 304 characters, above the usual limit of 255 for one name.
        std::string address;
        int error;
    };
    const row rows[] = {
        {"missing", "/missing.txt", ENOENT},
        {"missing below a missing directory", "/no/such.txt", ENOENT},
        {"symbolic link to itself", "/loop", ELOOP},
        {"dangling symbolic link", "/dangling", ENOENT},
        {"name longer than the file system takes", "/" + std::string(300, 'n') + ".txt",
         ENAMETOOLONG},
        {"FIFO", "/pipe.txt", EACCES},
        {"symbolic link to a FIFO", "/link.txt", EACCES},
        {"device", "/device.txt", EACCES},
        {"socket", "/socket.txt", EACCES},
    };
    g_file_path::min_gz = true;  // the variant search must not hide the error
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        slot s(16384);
        // Accepting every coding makes the reader look for as many variants as it can, which gives
        // a wrong error the best chance to show.
        request_text rt(r.address.c_str(), true, true, true);
        map(s, rt);
        g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
        EXPECT_FALSE(reader.b_open);
        EXPECT_FALSE(reader.b_directory);
        EXPECT_EQ((uint32_t) r.error, reader.error);
    }
}

// The index search passes over a page that is not there (or is refused as
// if it were not); one that is there but cannot be opened just now ends it
// with its error, never with the other page or the listing in its place.
TEST_F(FileReaderTest, IndexSearchPassesOnlyOverPagesThatAreNotThere) {
    struct row {
        const char* description;
        std::vector<entry> files;
        const char* fifo;   // made a FIFO below the root, or null
        const char* loop;   // made a link to itself, or null
        const char* lease;  // held under a lease while the reader opens, or null
        bool open;
        bool directory;
        const char* data;
        const char* path_end;
        int error;
    };
    const row rows[] = {
        {"index.htm held by a lease",
         {{"d/index.htm", "htm", T0}, {"d/index.html", "html", T0}},
         nullptr,
         nullptr,
         "d/index.htm",
         false,
         false,
         nullptr,
         "/d/index.htm",
         EAGAIN},
        {"index.html held by a lease, no index.htm",
         {{"d/other.txt", "x", T0}, {"d/index.html", "html", T0}},
         nullptr,
         nullptr,
         "d/index.html",
         false,
         false,
         nullptr,
         "/d/index.html",
         EAGAIN},
        {"a FIFO called index.htm is refused and passed over",
         {{"d/index.html", "html", T0}},
         "d/index.htm",
         nullptr,
         nullptr,
         true,
         false,
         "html",
         "/d/index.html",
         0},
        {"a link loop called index.html is passed over to the directory",
         {{"d/other.txt", "x", T0}},
         nullptr,
         "d/index.html",
         nullptr,
         true,
         true,
         nullptr,
         "/d/",
         0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.description);
        const std::string root = t.path + "/" + std::to_string(i);
        for (const entry& e : r.files) {
            make_entry(root, e);
        }
        if (r.fifo != nullptr) {
            // The files of the row are made first, because mkfifo and symlink do not create the
            // directory "d" they are placed in.
            ASSERT_EQ(0, mkfifo((root + "/" + r.fifo).c_str(), 0644));
        }
        if (r.loop != nullptr) {
            const std::string name = root + "/" + r.loop;
            // The link's target is its own absolute name, so following it never ends and the open
            // gives ELOOP.
            ASSERT_EQ(0, symlink(name.c_str(), name.c_str()));
        }
        ASSERT_EQ(0, g_file_path::vdir.set_root(root.c_str()));

        // Taken after the files are written and dated, and only in rows that ask for it. The
        // pointer lives for one pass of the loop, so the lease is still held while expect_found
        // opens the page.
        std::unique_ptr<file_lease> lease;
        if (r.lease != nullptr) {
            lease.reset(new file_lease(root + "/" + r.lease));
            if (!lease->ok()) GTEST_SKIP() << "the file system takes no leases";
        }
        expect_found("/d/", r.open, r.directory, r.data, r.path_end, r.error);
    }
}

// A variant that cannot be opened never speaks for the plain file: the
// error is the plain file's.
TEST_F(FileReaderTest, TheErrorIsThePlainFilesNotAVariants) {
    make_entry(t.path, {"a.css.gz", "gz", T0});
    file_lease lease(t.path + "/a.css.gz");
    if (!lease.ok()) GTEST_SKIP() << "the file system takes no leases";
    g_file_path::min_gz = true;
    slot s(16384);
    request_text rt("/a.css", false, true, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    EXPECT_FALSE(reader.b_open);
    EXPECT_EQ((uint32_t) ENOENT, reader.error);
}

// With the descriptor table full every way of opening ends in EMFILE: the
// plain file, its variants, the index pages and the directory itself.
TEST_F(FileReaderTest, NoDescriptorLeftIsEmfileOnEveryPath) {
    make_entry(t.path, {"a.txt", "a", T0});
    make_entry(t.path, {"a.css", "css", T0});
    make_entry(t.path, {"a.css.gz", "gz", T0 + 1});
    make_entry(t.path, {"page/index.htm", "htm", T0});
    make_entry(t.path, {"list/other.txt", "x", T0});
    struct row {
        const char* description;
        const char* address;
        bool min_gz;
        const char* path_end;
    };
    const row rows[] = {
        {"a file", "/a.txt", false, "/a.txt"},
        {"a file with a newer .gz beside it", "/a.css", true, "/a.css"},
        {"a missing file whose variants are searched", "/none.css", true, "/none.css"},
        // Whether index.htm is there cannot be told: the search ends on it.
        {"a folder with its index page", "/page/", false, "/page/index.htm"},
        {"a folder without one", "/list/", false, "/list/index.htm"},
        {"a folder named without its slash", "/list", false, "/list"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        g_file_path::min_gz = r.min_gz;
        slot s(16384);
        request_text rt(r.address, false, true, false);
        map(s, rt);
        // These start at the values that fail the checks below, and carry the results out of the
        // inner block.
        bool b_limited = false;
        bool b_open = true;
        uint32_t error = 0;
        {
            // Declared after the files, slot and mapping are ready, so that only the reader runs
            // without descriptors. The block ends before the checks, so they run after both the
            // reader and the limit object are gone.
            descriptor_limit none(0);
            b_limited = none.ok();
            g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
            b_open = reader.b_open;
            error = reader.error;
        }
        ASSERT_TRUE(b_limited);
        EXPECT_FALSE(b_open);
        EXPECT_EQ((uint32_t) EMFILE, error);
        EXPECT_EQ(r.path_end, std::string(s.path.url));
    }
}

// The path buffer is cut to leave `room` bytes from the mapped path's NUL on.
struct room_row {
    const char* description;
    std::vector<entry> files;
    const char* address;
    // Must cover the added text and its NUL. index.htm needs 9 + 1 = 10 bytes, index.html 11, .br
    // 4, .min 5 and .webp 6, so the rows come in pairs one byte apart.
    size_t room;
    bool br, webp;
    bool directory;
    const char* data;
};

// When a candidate name does not fit, the reader must skip it and go on with the file or directory
// it already has, not fail or write beyond the buffer.
TEST_F(FileReaderTest, StaysInsideASmallPathBuffer) {
    const room_row rows[] = {
        {"no room for index.htm: the directory",
         {{"d/index.htm", "htm", T0}},
         "/d/",
         9,
         false,
         false,
         true,
         nullptr},
        {"index.htm just fits",
         {{"d/index.htm", "htm", T0}},
         "/d/",
         10,
         false,
         false,
         false,
         "htm"},
        {"no room for the l of index.html: the directory",
         {{"d/index.html", "html", T0}},
         "/d/",
         10,
         false,
         false,
         true,
         nullptr},
        {"the l of index.html just fits",
         {{"d/index.html", "html", T0}},
         "/d/",
         11,
         false,
         false,
         false,
         "html"},
        {"no room for .br",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 1}},
         "/a.css",
         3,
         true,
         false,
         false,
         "css"},
        {".br just fits",
         {{"a.css", "css", T0}, {"a.css.br", "br", T0 + 1}},
         "/a.css",
         4,
         true,
         false,
         false,
         "br"},
        {"no room for .min",
         {{"a.js", "js", T0}, {"a.min.js", "min", T0 + 1}},
         "/a.js",
         4,
         false,
         false,
         false,
         "js"},
        {".min just fits",
         {{"a.js", "js", T0}, {"a.min.js", "min", T0 + 1}},
         "/a.js",
         5,
         false,
         false,
         false,
         "min"},
        {"no room for .webp",
         {{"a.png", "png", T0}, {"a.png.webp", "webp", T0 + 1}},
         "/a.png",
         5,
         false,
         true,
         false,
         "png"},
        {".webp just fits",
         {{"a.png", "png", T0}, {"a.png.webp", "webp", T0 + 1}},
         "/a.png",
         6,
         false,
         true,
         false,
         "webp"},
    };
    g_file_path::min_gz = true;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const room_row& r = rows[i];
        SCOPED_TRACE(r.description);
        std::string root = t.path + "/" + std::to_string(i);
        for (const entry& e : r.files) {
            make_entry(root, e);
        }
        ASSERT_EQ(0, g_file_path::vdir.set_root(root.c_str()));

        // The mapped path fills root plus address, and room is what is left. For "/a.css" with
        // room 4 the buffer ends right after ".br" and its NUL.
        slot s(root.size() + strlen(r.address) + r.room);
        request_text rt(r.address, r.br, false, r.webp);
        map(s, rt);
        g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);

        EXPECT_TRUE(reader.b_open);
        EXPECT_EQ(r.directory, reader.b_directory);
        if (r.data != nullptr) {
            EXPECT_EQ(r.data, read_all(reader, 64));
        }
        EXPECT_TRUE(s.canary_intact()) << "written beyond the path buffer";
        // The path still begins with the mapped name (an index page stays appended).
        EXPECT_EQ(0u, std::string(s.path.buffer).rfind(root + r.address, 0)) << s.path.buffer;
    }
}

// The amount to deliver is fixed when the file is opened. With blocks of 300 the body arrives as
// 300, 300, 300 and 100 bytes, and the 500 bytes appended later are not sent.
TEST_F(FileReaderTest, GrowingFileIsCutAtItsOpenSize) {
    std::string full = t.path + "/grow.bin";
    write_file(full, std::string(1000, 'a'));
    slot s(16384);
    request_text rt("/grow.bin", false, false, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    ASSERT_TRUE(reader.b_open);
    // The temporary stream is closed here, so the extra bytes are in the file before the first
    // read.
    std::ofstream(full, std::ios::binary | std::ios::app) << std::string(500, 'b');

    std::string body = read_all(reader, 300);
    EXPECT_EQ(std::string(1000, 'a'), body);
    EXPECT_EQ(0u, reader.remaining);
}

// Seeking to 100 in a file of 1000 bytes must leave 900 to read. Otherwise the reader would expect
// bytes past the end of the file.
TEST_F(FileReaderTest, SeekLowersRemaining) {
    std::string data = pattern_bytes(1000, 7);
    write_file(t.path + "/s.bin", data);
    slot s(16384);
    request_text rt("/s.bin", false, false, false);
    map(s, rt);
    // The fourth argument marks a range request, the case in which a seek comes before reading.
    g_file_reader reader(&s.e_file, s.path, rt.accept, true, false);
    unsigned long long offset = 100;
    EXPECT_EQ(0, reader.seek_file(offset));
    EXPECT_EQ(900u, reader.remaining);
    EXPECT_EQ(data.substr(100), read_all(reader, 128));
}

// Captures what the reader prints.
class console_capture {
public:
    FILE* f;
    FILE* saved;

    console_capture() : f(tmpfile()), saved(g_console_out) {
        if (f != nullptr) {
            g_console_out = f;
        }
    }
    ~console_capture() {
        // The old stream is put back before the temporary one is closed, so the global never
        // points at a closed file.
        g_console_out = saved;
        if (f != nullptr) {
            fclose(f);
        }
    }
    std::string text() {
        // Printed text may still sit in the stream's buffer. It has to be flushed because the loop
        // below reads through the descriptor and bypasses that buffer.
        fflush(f);
        std::string out;
        rewind(f);
        char buf[512];
        size_t n;
        // The stream is wide; its bytes in the C locale are the ASCII text.
        int fd = fileno(f);
        lseek(fd, 0, SEEK_SET);
        // A failed read returns -1, which becomes the largest size_t and passes the first
        // condition, so the second is needed to stop the loop.
        while ((n = (size_t)::read(fd, buf, sizeof(buf))) > 0 && n != (size_t) -1) {
            out.append(buf, n);
        }
        return out;
    }
};

// Uses a directory as a descriptor that opens but cannot be read, so read_file fails with EISDIR.
// Both the returned values and the printed lines are checked.
TEST_F(FileReaderTest, FailedReadAndSeekAreReported) {
    std::filesystem::create_directories(t.path + "/d");
    slot s(16384);
    request_text rt("/d", false, false, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    ASSERT_TRUE(reader.b_directory);

    // Installed after the reader is built, so the captured text holds only what the read and the
    // seek print.
    console_capture cap;
    ASSERT_NE(nullptr, cap.f);
    char buf[16];
    EXPECT_EQ((size_t) -1, reader.read_file(buf, sizeof(buf)));
    EXPECT_EQ((uint32_t) EISDIR, reader.error);

    unsigned long long offset = ~0ull;  // beyond any offset lseek takes
    EXPECT_EQ(EINVAL, reader.seek_file(offset));

    std::string out = cap.text();
    std::string read_line =
        "!!!! ReadFile(16) " + std::to_string(EISDIR) + " [" + t.path + "/d]\n\n";
    EXPECT_NE(std::string::npos, out.find(read_line)) << out;
    EXPECT_NE(std::string::npos, out.find("!! h_file.seek(file_position, FILE_BEGIN)\n")) << out;
}

// Pins the boundary: a file of exactly G_FILE_READER_LARGE bytes is ordinary, one byte more is
// large, and the same bigger file is ordinary again when a range is requested.
TEST_F(FileReaderTest, LargeFileModeOnlyAboveTheThresholdAndWithoutRange) {
    write_file(t.path + "/exact.bin", std::string(G_FILE_READER_LARGE, 'e'));
    write_file(t.path + "/big.bin", pattern_bytes(G_FILE_READER_LARGE + 1, 3));
    struct row {
        const char* description;
        const char* address;
        bool range;
        bool large;
    };
    const row rows[] = {
        {"exactly the threshold", "/exact.bin", false, false},
        {"one byte above", "/big.bin", false, true},
        {"a range is never large", "/big.bin", true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        slot s(16384);
        request_text rt(r.address, false, false, false);
        map(s, rt);
        g_file_reader reader(&s.e_file, s.path, rt.accept, r.range, false);
        EXPECT_TRUE(reader.b_open);
        EXPECT_EQ(r.large, reader.b_large);
    }
}

// Four threads read different large files at the same time. Each must get its own bytes complete
// and in order while the readers share g_queue.
TEST_F(FileReaderTest, LargeFilesTakeTurnsAndArriveIntact) {
    const size_t size = 9 * 1024 * 1024 + 12345;
    const int threads = 4;
    std::vector<std::string> data;
    for (int i = 0; i < threads; ++i) {
        // A separate seed for each file gives each its own content, so bytes delivered to the
        // wrong thread would be noticed.
        data.push_back(pattern_bytes(size, (unsigned) i + 11));
        write_file(t.path + "/large" + std::to_string(i) + ".bin", data[i]);
    }

    // Elements are int and not bool: vector<bool> packs several flags into one word, and threads
    // setting neighbouring flags would then race.
    std::vector<int> ok(threads, 0);
    std::vector<int> large(threads, 0);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. The vectors are captured by reference, so they must outlive the join below.
        pool.emplace_back([&, i] {
            slot s(16384);
            std::string address = "/large" + std::to_string(i) + ".bin";
            request_text rt(address.c_str(), false, false, false);
            // A thread that cannot map its address just returns. Its entries in ok and large stay
            // 0 and the checks after the join report it.
            if (s.path.set_url(rt.raw.data(), rt.address_length, true) != 0) {
                return;
            }
            g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
            large[i] = reader.b_large;
            std::string got;
            got.reserve(size);
            std::vector<char> buf(65536 + 7);  // blocks that do not divide the file
            for (;;) {
                size_t n = reader.read_file(buf.data(), buf.size());
                if (n == 0 || n == (size_t) -1) {
                    break;
                }
                got.append(buf.data(), n);
            }
            // Both parts are needed: the bytes must match the file and the reader must agree that
            // nothing is left.
            ok[i] = got == data[i] && reader.remaining == 0;
        });
    }
    for (std::thread& th : pool) {
        // The result vectors may be read only after the threads have been joined.
        th.join();
    }
    for (int i = 0; i < threads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(large[i]);
        EXPECT_TRUE(ok[i]) << "bytes differ";
    }
    // Every turn taken was handed on: the queue is empty again.
    EXPECT_EQ(g_queue.head, g_queue.tail);
    // Checked along with the two positions, so a queue whose ends meet while b_full is set does
    // not pass as empty.
    EXPECT_FALSE(g_queue.b_full);
}

// Both the plain file and its .gz are above the threshold, so large mode and variant choice have
// to work together. The sizes differ by 10 bytes, which lets the remaining count show which file
// was opened.
TEST_F(FileReaderTest, LargeVariantIsChosenAgainInLargeMode) {
    write_file(t.path + "/big.css", std::string(G_FILE_READER_LARGE + 10, 'p'));
    write_file(t.path + "/big.css.gz", pattern_bytes(G_FILE_READER_LARGE + 20, 5));
    // write_file leaves both files with the current time. Dating the plain file back to T0 makes
    // the .gz clearly the newer one.
    timespec older[2] = {{T0, 0}, {T0, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (t.path + "/big.css").c_str(), older, 0));
    g_file_path::min_gz = true;
    slot s(16384);
    request_text rt("/big.css", false, true, false);
    map(s, rt);
    g_file_reader reader(&s.e_file, s.path, rt.accept, false, false);
    EXPECT_TRUE(reader.b_large);
    EXPECT_TRUE(reader.b_gz);
    EXPECT_EQ(G_FILE_READER_LARGE + 20, reader.remaining);
    // As with small files, the path keeps naming big.css although the bytes come from big.css.gz.
    EXPECT_EQ(t.path + "/big.css", std::string(s.path.buffer));
}

}  // namespace
