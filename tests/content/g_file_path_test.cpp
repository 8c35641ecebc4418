/*
 * Checks how a request address becomes a file path under the document root or a virtual directory,
 * how that path is classified by extension, and how it is then extended, cut and used to read file
 * details. Most mapping tests go through map(), which runs set_url on a private copy of the
 * address and copies the result out before the buffer dies. The root, the virtual directories and
 * the extension filter are static members of g_file_path, so fixtures set them up before a test
 * and clear them afterwards. Append and truncate tests skip set_url and fill in the path fields by
 * hand. The last tests use real directories and compare inodes to see that no mapped path reaches
 * a file outside the root.
 */
#include "content/g_file_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "content/g_content_type.h"

namespace {

const char ROOT[] = "/srv/www";
// One "name|path" entry per line. The entries differ on purpose: "share" has no leading slash and
// so lands below the root, "trail" ends in a slash that survives as "//" in the result, and "me"
// exists to be confused with a segment holding a decoded NUL.
const char VDIRS[] =
    "media|/vol/media\n"
    "share|pub/share\n"
    "trail|/vol/trail/\n"
    "me|/vol/me\n";
const unsigned char CANARY = 0xA5;
// Overruns are noticed up to this many bytes past the buffer; a write landing farther out would go
// unseen by the canary loop.
const size_t CANARY_LENGTH = 32;

// Clears the static root by hand first, so that null or "" leaves no root at all. A failing ASSERT
// returns from this helper alone, and the calling function carries on after it.
void set_root(const char* root) {
    g_file_path::vdir.root_length = 0;
    g_file_path::vdir.root[0] = '\0';
    if (root != nullptr && root[0] != '\0') {
        ASSERT_EQ(0, g_file_path::vdir.set_root(root));
    }
}

// An address as the parser leaves it in the receive buffer: its bytes and
// the NUL written over what followed them.
std::vector<char> address_bytes(const std::string& address) {
    std::vector<char> raw(address.begin(), address.end());
    raw.push_back('\0');
    return raw;
}

// Holds copies, because the buffer that the path object points into is local to map() and is gone
// once it returns. The two strings stay empty when mapping did not return 0.
struct mapped {
    int rc;
    std::string path;
    std::string base;
    uint32_t type;
};

// Maps `address` in a buffer of `size` bytes followed by canary bytes and
// checks what must hold after every call.
mapped map(const std::string& address, bool decode = true, size_t size = 16384) {
    std::vector<unsigned char> mem(size + CANARY_LENGTH, CANARY);
    g_file_path p;
    p.assign_address_buffer(reinterpret_cast<char*>(mem.data()), size);
    std::vector<char> raw = address_bytes(address);

    mapped m;
    // The length leaves out the NUL added by address_bytes, and the address is passed separately
    // from it so that text with a NUL inside can be tested too.
    m.rc = p.set_url(raw.data(), address.size(), decode);
    m.type = p.content_type;

    // Runs for refused addresses as well, since a call that fails must not have written past the
    // end either.
    for (size_t i = size; i < mem.size(); ++i) {
        EXPECT_EQ(CANARY, mem[i]) << "written beyond the buffer at " << i;
    }
    // These hold for a mapped path: the URL part starts right after the base and begins with '/',
    // and end points at the terminating NUL. The sum must be strictly below buffer_size because
    // that NUL needs a byte too. The strlen comparison shows that no NUL sits inside the path.
    if (m.rc == 0) {
        EXPECT_EQ(p.buffer + p.base_length, p.url);
        EXPECT_EQ(p.url + p.url_length, p.end);
        EXPECT_EQ('\0', *p.end);
        EXPECT_EQ('/', *p.url);
        EXPECT_LT(p.base_length + p.url_length, p.buffer_size);
        EXPECT_EQ(p.base_length + p.url_length, strlen(p.buffer));
        m.path.assign(p.buffer, p.base_length + p.url_length);
        m.base.assign(p.buffer, p.base_length);
    }
    return m;
}

class FilePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_root(ROOT);
        ASSERT_EQ(0, g_file_path::vdir.set(VDIRS));
    }
    // The statics outlive the fixture, so a root, list or flag left set here would change the
    // outcome of whichever test runs next. Both filter flags are put back explicitly along with
    // the list.
    void TearDown() override {
        g_file_path::vdir.close();
        set_root(nullptr);
        g_file_path::ext_filter.close();
        g_file_path::ext_filter.b_block = false;
        g_file_path::ext_filter.b_block_no_ext = false;
    }
};

TEST_F(FilePathTest, MapsAndNormalises) {
    struct row {
        const char* description;
        std::string address;
        const char* expected;
    };
    // The rows fix an order of work: decode once, pick the virtual directory from the first
    // segment, then resolve dots. For "/media/../../x" the segment "media" selects /vol/media
    // first, and the remaining "/../../x" shrinks to "/x", giving /vol/media/x; dots cannot climb
    // back out of the entry. In "/media\..\..\x" the segment runs to the next '/', so it is the
    // whole text, matches no entry, and the path falls under the root. Single decoding is why
    // "%252e" ends as the literal name "%2e".
    const row rows[] = {
        {"root alone is a directory", "/", "/srv/www/"},
        {"dot and empty segments go", "/a/./b//c", "/srv/www/a/b/c"},
        {"dot-dot removes the segment before it", "/a/b/../c", "/srv/www/a/c"},
        {"dot-dot at the top is dropped", "/../../x", "/srv/www/x"},
        {"dot-dot back to the top", "/a/..", "/srv/www/"},
        {"dot-dot keeps the directory slash", "/a/b/..", "/srv/www/a/"},
        {"backslash separates", "/a\\b", "/srv/www/a/b"},
        {"trailing slash stays", "/a/", "/srv/www/a/"},
        {"double slash collapses", "//", "/srv/www/"},
        {"lone dot", "/.", "/srv/www/"},
        {"lone dot-dot", "/..", "/srv/www/"},
        {"three dots are a name", "/...", "/srv/www/..."},
        {"dot-dot prefix is a name", "/a/..x", "/srv/www/a/..x"},
        {"encoded dot-dot", "/%2e%2e/%2e%2e/etc/passwd", "/srv/www/etc/passwd"},
        {"encoded capitals", "/%2E%2E/%2E%2E/etc", "/srv/www/etc"},
        {"half-encoded dot-dot", "/.%2e/x", "/srv/www/x"},
        {"encoded slash separates after decoding", "/a%2f..%2f..%2fb", "/srv/www/b"},
        {"encoded backslash", "/a%5c..%5c..%5cb", "/srv/www/b"},
        {"backslash dot-dot", "/a\\..\\b", "/srv/www/b"},
        {"backslash climbing", "/..\\..\\secret", "/srv/www/secret"},
        {"leading backslash", "\\..\\x", "/srv/www/x"},
        {"encoded leading slash", "%2f..", "/srv/www/"},
        {"%00 cuts the path", "/a%00.jpg", "/srv/www/a"},
        {"%00 cuts before a climb", "/x%00/../../etc", "/srv/www/x"},
        {"double encoding decodes once", "/%252e%252e/x", "/srv/www/%2e%2e/x"},
        {"escapes decode", "/%41b+c%20d", "/srv/www/Ab+c d"},
        {"%FF is not decoded", "/a%FFb", "/srv/www/a%FFb"},
        {"a lone percent stays", "/100%", "/srv/www/100%"},
        {"absolute virtual directory", "/media/x.mp4", "/vol/media/x.mp4"},
        {"relative virtual directory", "/share/x.mp4", "/srv/www/pub/share/x.mp4"},
        {"virtual directory root", "/media/", "/vol/media/"},
        {"dot-dot through a virtual directory", "/media/../../x", "/vol/media/x"},
        {"encoded dot-dot through a virtual directory", "/media/%2e%2e/%2e%2e/x", "/vol/media/x"},
        {"only '/' ends the first segment", "/media\\..\\..\\x", "/srv/www/x"},
        {"the segment is matched decoded", "/med%69a/x", "/vol/media/x"},
        {"the name is case-sensitive", "/Media/x", "/srv/www/Media/x"},
        {"an encoded slash is part of the segment", "/media%2fx", "/srv/www/media/x"},
        {"a decoded NUL makes the segment differ", "/me%00x/y", "/srv/www/me"},
        {"a prefix of a name is no match", "/medi/x", "/srv/www/medi/x"},
        {"an entry path is used as written", "/trail/x", "/vol/trail//x"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        SCOPED_TRACE(r.address);
        mapped m = map(r.address);
        EXPECT_EQ(0, m.rc);
        EXPECT_EQ(r.expected, m.path);
    }
}

// The same full path could be split in different places, so base_length is checked separately: an
// absolute entry is the base on its own, while a relative one is joined to the root with a slash.
TEST_F(FilePathTest, BaseIsRootOrEntry) {
    struct row {
        const char* description;
        const char* address;
        const char* base;
    };
    const row rows[] = {
        {"root", "/a", "/srv/www"},
        {"absolute entry replaces the root", "/media/a", "/vol/media"},
        {"relative entry below the root", "/share/a", "/srv/www/pub/share"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        mapped m = map(r.address);
        ASSERT_EQ(0, m.rc);
        EXPECT_EQ(r.base, m.base);
    }
}

// With decoding off, both dot removal and the virtual directory lookup work on the raw text:
// "%2e%2e" is an ordinary name and "med%69a" is not "media".
TEST_F(FilePathTest, RawAddressWithoutDecoding) {
    mapped m = map("/%2e%2e/x", false);
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/srv/www/%2e%2e/x", m.path);

    m = map("/med%69a/x", false);
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/srv/www/med%69a/x", m.path);
}

// Naming a virtual directory without its final slash yields its own return code, distinct from the
// -1 of a refusal. This test calls set_url directly because it inspects the path object
// afterwards, which map() does not hand back.
TEST_F(FilePathTest, VirtualDirectoryWithoutSlashNeedsOne) {
    struct row {
        const char* description;
        const char* address;
    };
    const row rows[] = {
        {"absolute entry", "/media"},
        {"relative entry", "/share"},
        {"the name is matched decoded", "/med%69a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // The '#' filling makes the later check of buffer[0] meaningful: an untouched buffer would
        // not start with a NUL.
        std::vector<char> mem(256, '#');
        g_file_path p;
        p.assign_address_buffer(mem.data(), mem.size());
        std::vector<char> raw = address_bytes(r.address);

        EXPECT_EQ(G_FILE_PATH_NEEDS_SLASH, p.set_url(raw.data(), strlen(r.address), true));
        // Nothing is mapped: the path names nothing a caller could open.
        EXPECT_EQ(nullptr, p.end);
        EXPECT_EQ(0u, p.url_length);
        EXPECT_EQ('\0', p.buffer[0]);
    }
}

TEST_F(FilePathTest, RefusesWithoutRedirect) {
    struct row {
        const char* description;
        std::string address;
        size_t size;
        const char* root;
    };
    std::string long_path = "/" + std::string(55, 'a');  // 8 + 56 = 64 bytes with NUL
    // Sizes are tight on purpose. The root has 8 characters, so "/" needs 8 + 1 + NUL = 10 and
    // fails in 9, and long_path needs 8 + 56 + NUL = 65 and fails in 64. "/media/x" becomes 12
    // characters plus NUL and fails in 12, while the relative base /srv/www/pub/share fills all 18
    // bytes by itself. "%00abc" decodes to an empty string, which has no leading slash to map.
    const row rows[] = {
        {"empty address", "", 16384, ROOT},
        {"no root", "/a", 16384, nullptr},
        {"address without a leading slash", "abc", 16384, ROOT},
        {"decodes to nothing at its start", "%00abc", 16384, ROOT},
        {"root fills the buffer", "/a", 8, ROOT},
        {"root and one byte", "/", 9, ROOT},
        {"decoded path one byte too long", long_path, 64, ROOT},
        {"overlong encoded path", "/" + std::string(9000, 'a') + "%2e%2e", 4096, ROOT},
        {"entry path leaves no room", "/media/x", 12, ROOT},
        {"relative entry leaves no room", "/share/x", 18, ROOT},
        {"overlong segment cannot match, path too long", "/" + std::string(300, 'm'), 128, ROOT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // The root varies by row, so it is set again on each pass; the virtual directories from
        // SetUp stay in place throughout.
        set_root(r.root);
        mapped m = map(r.address, true, r.size);
        EXPECT_EQ(-1, m.rc);
    }
}

TEST_F(FilePathTest, RoomBoundaries) {
    // base 8 + URL part 55 + NUL = 64.
    mapped m = map("/" + std::string(54, 'a'), true, 64);
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ(63u, m.path.size());

    // 91 raw characters that decode to 31 fit where 91 would not.
    std::string encoded = "/";
    for (int i = 0; i < 30; ++i) {
        encoded += "%41";
    }
    // Room is judged by the decoded length: 8 + 31 + NUL = 40 fits in 64. Undecoded, the same text
    // needs 8 + 91 + NUL = 100, which is why the next call is refused.
    m = map(encoded, true, 64);
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/srv/www/" + std::string(30, 'A'), m.path);

    // Without decoding the same text must fit raw.
    m = map(encoded, false, 64);
    EXPECT_EQ(-1, m.rc);

    // /vol/media + /x + NUL = 13.
    m = map("/media/x", true, 13);
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/vol/media/x", m.path);
}

TEST_F(FilePathTest, RawNulInsideTheAddress) {
    // The parser can leave a raw NUL inside the target; it ends the path.
    mapped m = map(std::string("/a\0/../../b", 11));
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/srv/www/a", m.path);

    // /media followed by a raw NUL is not the directory named without '/'.
    m = map(std::string("/media\0x", 8));
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/srv/www/media", m.path);
}

// Without a root a relative entry still becomes an absolute path, since the joining slash is put
// in front of it: "pub/share" turns into "/pub/share". An absolute entry does not depend on the
// root, so "/media/x" maps as before.
TEST_F(FilePathTest, RelativeEntryWithoutRoot) {
    set_root(nullptr);
    mapped m = map("/share/x");
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/pub/share/x", m.path);

    m = map("/media/x");
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/vol/media/x", m.path);
}

// Two characters are the least that can name a virtual directory, and a bare "/" has an empty
// first segment. The pair pins the lookup at both of these short lengths.
TEST_F(FilePathTest, ShortestVirtualDirectoryAddress) {
    ASSERT_EQ(0, g_file_path::vdir.set("x|/vol/x\n"));
    mapped m = map("/x");
    EXPECT_EQ(G_FILE_PATH_NEEDS_SLASH, m.rc);

    m = map("/");
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ("/srv/www/", m.path);
}

TEST_F(FilePathTest, VirtualDirectoryNeedsTheLeadingSlash) {
    // Without its '/' the first characters are no segment: "xmedia/.." must
    // not be taken for /media/.. below the entry.
    mapped m = map("xmedia/..");
    EXPECT_EQ(-1, m.rc);
}

TEST_F(FilePathTest, ContentTypeAndFilter) {
    enum filter_e { NONE, ALLOW, BLOCK };
    struct row {
        const char* description;
        const char* address;
        filter_e filter;
        const char* list;
        bool block_no_ext;
        uint32_t type;
    };
    // The dot is searched for in the last 15 characters, and '/' does not stop the search. So
    // "/doc.d/readme" has the extension "d/readme", which the list "d" does not contain. A
    // 14-character extension puts its dot at the 15th place from the end and is seen; with 16
    // characters the dot is missed and the name counts as having no extension. An empty extension,
    // as in "/file.", differs from none: an allow list refuses the first and passes the second.
    // Extensions are lowered before the lookup but list tokens are not, so "JPG" matches nothing.
    const row rows[] = {
        {"directory", "/", NONE, nullptr, false, HTTP_CONTENT_TYPE_TEXT_HTML},
        {"directory is never filtered", "/dir/", ALLOW, "css", true, HTTP_CONTENT_TYPE_TEXT_HTML},
        {"capitals are lowered", "/X.JPG", NONE, nullptr, false, HTTP_CONTENT_TYPE_IMAGE_JPEG},
        {"css", "/a/b.css", NONE, nullptr, false, HTTP_CONTENT_TYPE_TEXT_CSS},
        {"last dot counts", "/a.tar.gz", NONE, nullptr, false,
         HTTP_CONTENT_TYPE_APPLICATION_X_GZIP},
        {"unknown extension", "/a.xlsx", NONE, nullptr, false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"extension across a slash", "/doc.d/readme", NONE, nullptr, false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"extension across a slash is filtered", "/doc.d/readme", ALLOW, "d", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"dot before the last 15 characters", "/x.abcdefghijklmnop", ALLOW, "css", false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"dot before the last 15, no-extension refused", "/x.abcdefghijklmnop", NONE, nullptr, true,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"14-character extension is seen", "/x.abcdefghijklmn", ALLOW, "css", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"empty extension, allow list", "/file.", ALLOW, "css", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"empty extension, block list", "/file.", BLOCK, "pem", false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"empty extension, no list", "/file.", NONE, nullptr, false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"no extension refused", "/README", NONE, nullptr, true, HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"no extension served", "/README", NONE, nullptr, false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"no extension passes an allow list", "/README", ALLOW, "css", false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"capital token never matches", "/a.jpg", ALLOW, "JPG", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"capital token never matches capitals", "/a.JPG", ALLOW, "JPG", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"allowed", "/a.JPG", ALLOW, "css jpg", false, HTTP_CONTENT_TYPE_IMAGE_JPEG},
        {"blocked by a block list", "/key.PEM", BLOCK, "key pem", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"passes a block list", "/a.css", BLOCK, "key pem", false, HTTP_CONTENT_TYPE_TEXT_CSS},
        {"%00 cuts the extension", "/a%00.jpg", ALLOW, "jpg", false,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"%00 cuts to a refused name", "/a.pem%00.jpg", BLOCK, "pem", false,
         HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"type through a virtual directory", "/media/x.mp4", NONE, nullptr, false,
         HTTP_CONTENT_TYPE_VIDEO_MP4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // The filter is static, so the previous row's list must go before this row runs; otherwise
        // a NONE row would still be filtered.
        g_file_path::ext_filter.close();
        if (r.filter != NONE) {
            ASSERT_EQ(0, g_file_path::ext_filter.set(r.list, r.filter == BLOCK));
        }
        g_file_path::ext_filter.b_block_no_ext = r.block_no_ext;
        mapped m = map(r.address);
        // A blocked extension is no mapping failure: set_url still returns 0 and reports the
        // refusal through content_type alone. A caller that looks only at the return code would
        // miss it.
        ASSERT_EQ(0, m.rc);
        EXPECT_EQ(r.type, m.type) << HTTP_CONTENT_TYPE_LABELS[m.type];
    }
}

TEST_F(FilePathTest, QuickClassificationOfNames) {
    ASSERT_EQ(0, g_file_path::ext_filter.set("key pem", true));
    struct row {
        const char* name;
        uint32_t type;
    };
    const row rows[] = {
        {"song.mp3", HTTP_CONTENT_TYPE_AUDIO_MPEG},
        {"server.pem", HTTP_CONTENT_TYPE_ACCESS_BLOCKED},
        {"Movie.MKV", HTTP_CONTENT_TYPE_VIDEO_X_MATROSKA},
        {"README", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"sub/", HTTP_CONTENT_TYPE_TEXT_HTML},
    };
    // No address buffer is assigned. The quick form points url and end into the caller's string,
    // so that string must live as long as those pointers are read. Here each pass sets them again
    // from a fresh name.
    g_file_path p;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string name = r.name;
        p.detect_content_type_quick(&name[0]);
        EXPECT_EQ(r.type, p.content_type);
        EXPECT_EQ(&name[0], p.url);
        EXPECT_EQ(&name[0] + name.size(), p.end);
        EXPECT_EQ(r.name, name) << "the name must keep its case";
    }
}

// A path object over a buffer of `size` bytes holding `text` as base "/b"
// plus URL part.
class fixed_path {
public:
    std::vector<char> mem;
    g_file_path p;

    // There is no size check: the buffer must hold "/b", the URL part and its NUL. For "/dir/"
    // that makes 8 bytes, the smallest size used with it below.
    fixed_path(const char* url_part, size_t size) : mem(size + CANARY_LENGTH, (char) CANARY) {
        p.assign_address_buffer(mem.data(), size);
        memcpy(mem.data(), "/b", 2);
        strcpy(mem.data() + 2, url_part);
        p.base_length = 2;
        p.url = mem.data() + 2;
        p.url_length = strlen(url_part);
        p.end = p.url + p.url_length;
    }

    // Looks only at the bytes behind the buffer. Unused bytes inside it also start out as canary
    // values but may be overwritten freely.
    bool canary_intact() const {
        for (size_t i = p.buffer_size; i < mem.size(); ++i) {
            if ((unsigned char) mem[i] != CANARY) {
                return false;
            }
        }
        return true;
    }
};

TEST(FilePathAppend, RoomRules) {
    // "/b/dir/" holds 7 characters; 7 + room = buffer size.
    struct row {
        const char* description;
        size_t size;
        const char* src;
        size_t len;
        int result;
        const char* after;
    };
    // The length passed in includes the NUL, so "index.htm" counts 10. Size 17 leaves 17 - 7 = 10
    // and fits; one byte less gives ENOBUFS, and two less gives -1. The null source rows show
    // which test wins: with too little room the answer is -1 even though the source is null. A
    // length of 0 is refused with ENOBUFS, as not even a NUL would be copied.
    const row rows[] = {
        {"fits exactly", 17, "index.htm", 10, 0, "/b/dir/index.htm"},
        {"one byte short", 16, "index.htm", 10, ENOBUFS, "/b/dir/"},
        {"two bytes short", 15, "index.htm", 10, -1, "/b/dir/"},
        {"null source", 17, nullptr, 10, ENOBUFS, "/b/dir/"},
        {"null source with too little room", 15, nullptr, 10, -1, "/b/dir/"},
        {"nothing to append", 17, "", 0, ENOBUFS, "/b/dir/"},
        {"only the NUL", 8, "", 1, 0, "/b/dir/"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        fixed_path f("/dir/", r.size);
        EXPECT_EQ(r.result, f.p.append_bytes(r.src, r.len));
        // A refused append must leave text, length and end pointer as they were, so these checks
        // apply to failures as much as to successes. The 2 taken off below is the base "/b".
        EXPECT_STREQ(r.after, f.p.buffer);
        EXPECT_EQ(strlen(r.after) - 2, f.p.url_length);
        EXPECT_EQ(f.p.url + f.p.url_length, f.p.end);
        EXPECT_TRUE(f.canary_intact());
    }
}

TEST(FilePathAppend, UnmappedPathRefuses) {
    char mem[32];
    g_file_path p;
    p.assign_address_buffer(mem, sizeof(mem));
    // The 32 bytes would be ample for "x" and its NUL. The refusal comes from having no mapped
    // path to append to.
    EXPECT_EQ(-1, p.append_bytes("x", 2));
}

TEST(FilePathTruncate, CutsOnlyInside) {
    fixed_path f("/dir/index.html", 64);
    // The argument is the number of URL characters to keep. "/dir/index.html" has exactly 15, so
    // 15 and 100 cut nothing and return false. Keeping 5 leaves "/dir/", and keeping 0 leaves the
    // bare base, which truncate cannot shorten.
    EXPECT_FALSE(f.p.truncate(15));
    EXPECT_STREQ("/b/dir/index.html", f.p.buffer);
    EXPECT_FALSE(f.p.truncate(100));
    EXPECT_TRUE(f.p.truncate(5));
    EXPECT_STREQ("/b/dir/", f.p.buffer);
    EXPECT_EQ(5u, f.p.url_length);
    EXPECT_EQ(f.p.url + 5, f.p.end);
    EXPECT_TRUE(f.p.truncate(0));
    EXPECT_STREQ("/b", f.p.buffer);
}

// Owns a fresh directory and deletes it with its contents on destruction; a copy would delete the
// same directory as well. If creation fails, path stays empty, so tests assert on it before use.
class temp_dir {
public:
    std::string path;

    temp_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "g_fp_XXXXXX").string();
        // mkdtemp overwrites the X characters in place, hence the writable string.
        char* made = mkdtemp(&tmpl[0]);
        if (made != nullptr) {
            path = made;
        }
    }
    ~temp_dir() {
        if (!path.empty()) {
            // Passing an error_code keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    // Creates the file but no directories, so the parent within the temporary directory must exist
    // already. A failed write is not reported here.
    void write(const std::string& rel, const std::string& data) const {
        std::ofstream(path + "/" + rel, std::ios::binary) << data;
    }
};

TEST(FilePathFileInfo, ReadsEntryAndRestoresPath) {
    temp_dir t;
    ASSERT_FALSE(t.path.empty());
    t.write("f.txt", std::string(1234, 'x'));
    timespec times[2] = {{1600000000, 0}, {1600000000, 500}};
    // Done after the file is written, since writing would move the modification time again. Of the
    // two entries the second is the modification time, the one with 500 nanoseconds that is
    // expected back.
    ASSERT_EQ(0, utimensat(AT_FDCWD, (t.path + "/f.txt").c_str(), times, 0));

    std::string dir = t.path + "/";
    // The directory text takes dir.size() bytes, which leaves 8 from its NUL onwards for a file
    // name and its own NUL.
    std::vector<char> mem(dir.size() + 8);
    g_file_path p;
    p.assign_address_buffer(mem.data(), mem.size());
    memcpy(mem.data(), dir.data(), dir.size() + 1);
    // The base is the directory without its final slash, and that slash alone is the URL part, as
    // if "/" had been mapped.
    p.base_length = dir.size() - 1;
    p.url = mem.data() + p.base_length;
    p.url_length = 1;
    p.end = p.url + 1;

    unsigned long long size = 0;
    timespec mtime{0, 0};
    EXPECT_EQ(0, p.get_file_info("f.txt", &size, &mtime));
    EXPECT_EQ(1234u, size);
    EXPECT_EQ(1600000000, mtime.tv_sec);
    EXPECT_EQ(500, mtime.tv_nsec);
    // The name is placed behind the directory only for the lookup. Afterwards the path must read
    // as before, so that one object can serve many names in a directory.
    EXPECT_EQ(dir, std::string(p.buffer));
    EXPECT_EQ(p.url + 1, p.end);

    // Both outputs are optional. A failed lookup returns the errno value itself, such as ENOENT,
    // while -1 is kept for a name that does not fit.
    EXPECT_EQ(0, p.get_file_info("f.txt", nullptr, nullptr));
    EXPECT_EQ(ENOENT, p.get_file_info("missing", &size, &mtime));
    EXPECT_EQ(dir, std::string(p.buffer));

    // 8 bytes from the path's NUL on: a name of 7 and its NUL fit, one more
    // does not.
    t.write("abcdefg", "");
    EXPECT_EQ(0, p.get_file_info("abcdefg", &size, nullptr));
    EXPECT_EQ(0u, size);
    // No file of this name exists, yet the result is -1 and not ENOENT: the room is checked before
    // the file system is asked.
    EXPECT_EQ(-1, p.get_file_info("abcdefgh", &size, nullptr));
    EXPECT_EQ(dir, std::string(p.buffer));
}

// A real file just outside a real root, and a virtual directory beside it:
// whatever the address, no mapped path may name the secret.
class FilePathTraversal : public ::testing::Test {
protected:
    temp_dir t;
    std::string root;
    struct stat secret {};

    // Directories come before files because temp_dir::write creates none. The secret lies beside
    // root and vd, one level above each, so a single surviving dot-dot would reach it. Its stat
    // result is kept to recognise the file by identity, whatever path leads there.
    void SetUp() override {
        ASSERT_FALSE(t.path.empty());
        root = t.path + "/root";
        ASSERT_EQ(0, mkdir(root.c_str(), 0755));
        ASSERT_EQ(0, mkdir((root + "/subdir").c_str(), 0755));
        ASSERT_EQ(0, mkdir((t.path + "/vd").c_str(), 0755));
        ASSERT_EQ(0, mkdir((root + "/rel").c_str(), 0755));
        t.write("secret", "the secret");
        t.write("root/inside", "public");
        ASSERT_EQ(0, stat((t.path + "/secret").c_str(), &secret));
        set_root(root.c_str());
        std::string block = "vd|" + t.path + "/vd\nrel|rel\n";
        ASSERT_EQ(0, g_file_path::vdir.set(block.c_str()));
    }
    void TearDown() override {
        g_file_path::vdir.close();
        set_root(nullptr);
    }

    // Maps `address`; when it maps, the path must stay below a base and
    // must not be the secret.
    void attack(const std::string& address, size_t* mapped_count) {
        std::vector<char> mem(512);
        g_file_path p;
        p.assign_address_buffer(mem.data(), mem.size());
        std::vector<char> raw = address_bytes(address);
        // A refused address or one that needs a slash opens nothing and passes. The counter lets
        // callers prove that enough addresses were really mapped for the checks to mean something.
        if (p.set_url(raw.data(), address.size(), true) != 0) {
            return;
        }
        ++*mapped_count;
        std::string path(p.buffer);
        std::string base(p.buffer, p.base_length);
        EXPECT_TRUE(base == root || base == t.path + "/vd" || base == root + "/rel") << path;
        std::string part = path.substr(base.size());
        // The added slash lets one search also catch a final segment: "/a/.." becomes "/a/../". A
        // name such as "..x" does not match.
        EXPECT_EQ(std::string::npos, (part + "/").find("/../")) << path;
        EXPECT_EQ(std::string::npos, (part + "/").find("/./")) << path;
        struct stat st {};
        // A mapped path that does not exist is fine. Inode and device are compared together
        // because inode numbers are unique only within one file system.
        if (stat(path.c_str(), &st) == 0) {
            EXPECT_FALSE(st.st_ino == secret.st_ino && st.st_dev == secret.st_dev)
                << "the secret was reached by " << address << " as " << path;
        }
    }
};

TEST_F(FilePathTraversal, KnownAttacksStayInside) {
    const char* attacks[] = {
        "/../secret",
        "/%2e%2e/secret",
        "/%2e%2e%2fsecret",
        "/subdir/../../secret",
        "/..%2fsecret",
        "/..\\secret",
        "/%2e%2e%5csecret",
        "/.%2e/secret",
        "/%2E%2E/secret",
        "/subdir/%2e%2e/%2e%2e/secret",
        "/vd/../secret",
        "/vd/%2e%2e/secret",
        "/vd%2f..%2fsecret",
        "/vd/..\\..\\secret",
        "/rel/../../secret",
        "/rel/%2e%2e/%2e%2e/secret",
        "%2e%2e/secret",
        "..%2fsecret",
        "\\..\\secret",
        "/%00/../secret",
        "/a/b/c/../../../../secret",
        "/./../secret",
        "//../secret",
        "/subdir/..%5c..%5csecret",
        "/.../secret",
        "/..../secret",
    };
    size_t mapped_count = 0;
    for (const char* a : attacks) {
        SCOPED_TRACE(a);
        attack(a, &mapped_count);
    }
    // Guards against passing emptily: if all the addresses were refused, the loop above would have
    // checked nothing.
    EXPECT_GT(mapped_count, 0u);

    // The same mapping does reach what lies inside.
    std::vector<char> mem(512);
    g_file_path p;
    p.assign_address_buffer(mem.data(), mem.size());
    std::vector<char> raw = address_bytes("/subdir/../inside");
    ASSERT_EQ(0, p.set_url(raw.data(), raw.size() - 1, true));
    EXPECT_EQ(root + "/inside", std::string(p.buffer));
    struct stat st {};
    EXPECT_EQ(0, stat(p.buffer, &st));
}

TEST_F(FilePathTraversal, EveryShortCombinationStaysInside) {
    const char* pieces[] = {"..",  ".",   "%2e", "%2e%2e", "/",  "\\",
                            "%2f", "%5c", "%00", "vd",     "rel"};
    // Eleven pieces in sequences of zero to four give 1 + 11 + 121 + 1331 + 14641 = 16105
    // addresses, of which more than 10000 must map for the test to count.
    const size_t n = sizeof(pieces) / sizeof(pieces[0]);
    size_t mapped_count = 0;
    // Every sequence of up to four pieces between a leading '/' and "secret".
    std::vector<size_t> idx;
    for (size_t len = 0; len <= 4; ++len) {
        idx.assign(len, 0);
        for (;;) {
            std::string a = "/";
            for (size_t i : idx) {
                a += pieces[i];
            }
            a += "/secret";
            attack(a, &mapped_count);
            // Stops at the first failing address, so the report names it and is not buried under
            // thousands of follow-up failures.
            if (HasFailure()) {
                FAIL() << "stopped at " << a;
            }
            size_t k = 0;
            // Counts like an odometer with the first index running fastest: {10, 0} wraps to {0,
            // 1}. When the carry runs past the last index, all sequences of this length are done.
            // For length 0 that happens at once, after the single address "//secret".
            while (k < len && ++idx[k] == n) {
                idx[k++] = 0;
            }
            if (k == len) {
                break;
            }
        }
    }
    EXPECT_GT(mapped_count, 10000u);
}

}  // namespace
