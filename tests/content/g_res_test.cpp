/*
 * Checks the resources built into the program: the tables that list them, the fields derived from
 * each path and content, the lookup by path and the contents themselves. The tables are shared by
 * all tests and the lookup needs them sorted, so the GRes fixture sorts them once before the first
 * test, and a test that disturbs the order has to restore it. The contents are read with small
 * decoders written here or with zlib, brotli and OpenSSL, so that records are measured against
 * their formats and not against the code that made them. Configuration files, icons, service
 * templates, init scripts, compressed copies and tags each have their own tests.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "content/g_content_type.h"
#include "content/g_res.h"
#include "platform/g_text.h"
#include "platform/g_time.h"

namespace {

// Ties a table to the path component its records share, so that loops over all tables can check
// the short paths as well.
struct res_table {
    const char* label;
    // Points to the live table and allows writing: SortAllRestoresPathOrder reorders the records
    // through it.
    const g_resource** table;
    uint32_t length;
    const char* first;  // first path component of every record, "" for '/'
};

// Built on the first call and then shared. It holds pointers to the tables, not copies, so it
// shows whatever order they have at the moment.
const std::vector<res_table>& tables() {
    static const std::vector<res_table> t = {
        {"g_res::all", g_res::all, g_res::all_length, ""},
        {"g_res::etc::all", g_res::etc::all, g_res::etc::all_length, "etc"},
        {"g_res::Library::all", g_res::Library::all, g_res::Library::all_length, "Library"},
        {"g_res::Program_Files::all", g_res::Program_Files::all, g_res::Program_Files::all_length,
         "Program Files"},
        {"g_res::quorvalen::all", g_res::quorvalen::all, g_res::quorvalen::all_length, "quorvalen"},
    };
    return t;
}

// Keeps repeated entries, since NamedRecordsAreTheOnesInTheTables counts how often a record
// occurs.
std::vector<const g_resource*> every_record() {
    std::vector<const g_resource*> all;
    for (const res_table& t : tables())
        all.insert(all.end(), t.table, t.table + t.length);
    return all;
}

// Takes the length from the record, because the content may hold zero bytes, as icons and UTF-16
// text do.
std::string bytes_of(const g_resource& r) {
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

// Reads the byte order of PNG files. The casts come before the shifts: a plain byte is promoted to
// int, and 0x89 shifted by 24 would not fit there.
uint32_t be32(const uint8_t* p) {
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}
// Reads the byte order of ICO files and of the time field in a gzip header.
uint32_t le32(const uint8_t* p) {
    return (uint32_t) p[3] << 24 | (uint32_t) p[2] << 16 | (uint32_t) p[1] << 8 | p[0];
}
// No cast is needed before this shift, as 255 shifted by 8 still fits an int.
uint16_t le16(const uint8_t* p) {
    return (uint16_t) (p[1] << 8 | p[0]);
}

// The checksum that closes each PNG chunk, computed one bit at a time. It starts from all ones and
// is inverted at the end, as the format asks. The zlib function of the same name takes three
// arguments; calls in this namespace find this one.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in exactly when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Every table is sorted before the first lookup, as the server does it.
class GRes : public ::testing::Test {
protected:
    // Runs once for the whole suite, not before each test.
    static void SetUpTestSuite() { g_res::sort_all(); }
};

TEST_F(GRes, TablesHoldTheExpectedPaths) {
    struct row {
        const char* label;
        const g_resource* const* table;
        uint32_t length;
        std::vector<std::string> paths;
        bool b_exact;  // no other records allowed
    };
    const std::vector<row> rows = {
        {"files under /",
         g_res::all,
         g_res::all_length,
         {"/quorvalen.ico", "/quorvalen.t.ico"},
         true},
        {"/etc",
         g_res::etc::all,
         g_res::etc::all_length,
         {"/etc/g_quorvalen/g_quorvalen.ini", "/etc/g_quorvalen/g_quorvalen.iphone.ini",
          "/etc/g_quorvalen/g_quorvalen.openwrt.ini", "/etc/init.d/g_quorvalen",
          "/etc/init.d/g_quorvalen.openwrt", "/etc/rc.d/g_quorvalen",
          "/etc/systemd/system/com.kestrum.quorvalen.service"},
         true},
        {"/Library",
         g_res::Library::all,
         g_res::Library::all_length,
         {"/Library/LaunchDaemons/com.kestrum.quorvalen.plist"},
         true},
        {"/Program Files",
         g_res::Program_Files::all,
         g_res::Program_Files::all_length,
         {"/Program Files/g_quorvalen/g_quorvalen.ini"},
         true},
        {"/quorvalen",
         g_res::quorvalen::all,
         g_res::quorvalen::all_length,
         {"/quorvalen/icon.16/0-default.png", "/quorvalen/icon.16/audio.png",
          "/quorvalen/icon.16/g-folder-h.png", "/quorvalen/icon.16/g-folder-v.png",
          "/quorvalen/icon.16/img.png", "/quorvalen/icon.16/text.png",
          "/quorvalen/icon.16/video.png", "/quorvalen/icon.32/0-default.png",
          "/quorvalen/icon.32/audio.png", "/quorvalen/icon.32/g-folder-h.png",
          "/quorvalen/icon.32/g-folder-v.png", "/quorvalen/icon.32/img.png",
          "/quorvalen/icon.32/text.png", "/quorvalen/icon.32/video.png", "/quorvalen/lib-debug.js",
          "/quorvalen/media.js", "/quorvalen/theme.css", "/quorvalen/visual-test.htm"},
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // A set drops repeats, so it ends up smaller than the table when two records share a path.
        std::set<std::string> present;
        for (uint32_t i = 0; i < r.length; ++i)
            present.insert(r.table[i]->path);
        EXPECT_EQ(present.size(), r.length) << "a record is listed twice";
        for (const std::string& p : r.paths)
            EXPECT_EQ(present.count(p), 1u) << p;
        // No repeats, every expected path present and equal counts together mean that the table
        // holds these paths and nothing else.
        if (r.b_exact) {
            EXPECT_EQ(r.length, r.paths.size());
        }
    }
}

TEST_F(GRes, NamedRecordsAreTheOnesInTheTables) {
    struct row {
        const g_resource* record;
        const char* path;
    };
    const row rows[] = {
        {&g_res::quorvalen_ico, "/quorvalen.ico"},
        {&g_res::quorvalen_t_ico, "/quorvalen.t.ico"},
        {&g_res::etc::g_quorvalen::g_quorvalen_ini, "/etc/g_quorvalen/g_quorvalen.ini"},
        {&g_res::etc::g_quorvalen::g_quorvalen_openwrt_ini,
         "/etc/g_quorvalen/g_quorvalen.openwrt.ini"},
        {&g_res::etc::init_d::g_quorvalen, "/etc/init.d/g_quorvalen"},
        {&g_res::etc::rc_d::g_quorvalen, "/etc/rc.d/g_quorvalen"},
        {&g_res::etc::systemd::system::com_kestrum_quorvalen_service,
         "/etc/systemd/system/com.kestrum.quorvalen.service"},
        {&g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist,
         "/Library/LaunchDaemons/com.kestrum.quorvalen.plist"},
        {&g_res::Program_Files::g_quorvalen::g_quorvalen_ini,
         "/Program Files/g_quorvalen/g_quorvalen.ini"},
        {&g_res::quorvalen::icon_16::_0_default_png, "/quorvalen/icon.16/0-default.png"},
        {&g_res::quorvalen::icon_32::g_folder_h_png, "/quorvalen/icon.32/g-folder-h.png"},
        {&g_res::quorvalen::icon_32::video_png, "/quorvalen/icon.32/video.png"},
    };
    // Compares addresses, not paths: the named record must be the very object the table points to,
    // and it must occur once in all tables together.
    std::vector<const g_resource*> all = every_record();
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(r.record->path, r.path);
        EXPECT_EQ(std::count(all.begin(), all.end(), r.record), 1);
    }
    // The record must point at the data array itself, not at a copy. The two samples have names
    // that needed changes to become identifiers, a leading digit and a blank.
    EXPECT_EQ(g_res::quorvalen::icon_16::_0_default_png.data,
              g_res_data::quorvalen_icon_16_0_default_png);
    EXPECT_EQ(g_res::Program_Files::g_quorvalen::g_quorvalen_ini.data,
              g_res_data::Program_Files_g_quorvalen_g_quorvalen_ini);
}

TEST_F(GRes, EveryRecordIsConsistent) {
    for (const res_table& t : tables()) {
        for (uint32_t i = 0; i < t.length; ++i) {
            const g_resource& r = *t.table[i];
            SCOPED_TRACE(r.path);
            ASSERT_EQ(r.path[0], '/');
            // Pointers are compared here and below, not texts: path_rel, name and path_short must
            // all point into path. For /etc/init.d/g_quorvalen they start at "etc/", at the last
            // "g_quorvalen" and at "init.d/".
            EXPECT_EQ(r.path_rel, r.path + 1);

            const char* last_slash = strrchr(r.path, '/');
            EXPECT_EQ(r.name, last_slash + 1);
            EXPECT_NE(r.name[0], '\0');
            // Files directly under '/' have no component to leave out, so the only slash is the
            // first character and the short path equals the relative one.
            if (t.first[0] == '\0') {
                EXPECT_EQ(last_slash, r.path);
                EXPECT_EQ(r.path_short, r.path_rel);
            } else {
                // The component must be followed by a slash, or a folder that merely begins with
                // the same letters would pass. For "Library" n is 7 and the short path starts at
                // path_rel + 8.
                size_t n = strlen(t.first);
                ASSERT_EQ(strncmp(r.path_rel, t.first, n), 0);
                ASSERT_EQ(r.path_rel[n], '/');
                EXPECT_EQ(r.path_short, r.path_rel + n + 1);
            }

            // Widens character by character, which is right as long as names are plain ASCII.
            std::wstring wide(r.name, r.name + strlen(r.name));
            ASSERT_NE(r.wname, nullptr);
            EXPECT_EQ(std::wstring(r.wname), wide);

            // The extension is what follows the last dot, in lower case. Without a dot it stays
            // empty, and the type function is asked for the empty extension too, as for
            // /etc/rc.d/g_quorvalen.
            std::string ext;
            const char* dot = strrchr(r.name, '.');
            if (dot != nullptr) {
                for (const char* p = dot + 1; *p; ++p)
                    ext += (char) tolower((unsigned char) *p);
            }
            EXPECT_EQ(r.content_type, get_http_content_type(ext.c_str()))
                << HTTP_CONTENT_TYPE_LABELS[r.content_type];

            // The encoding is told from the byte order mark alone; content without one counts as
            // ANSI, images included. The text fields then have to leave out the 3 or 2 bytes of
            // the mark.
            uint32_t bom = 0;
            uint32_t encoding = TXT_ENCODING_ANSI;
            if (r.size >= 3 && memcmp(r.data, "\xEF\xBB\xBF", 3) == 0) {
                bom = 3;
                encoding = TXT_ENCODING_UTF8;
            } else if (r.size >= 2 && memcmp(r.data, "\xFF\xFE", 2) == 0) {
                bom = 2;
                encoding = TXT_ENCODING_UTF16LE;
            }
            EXPECT_EQ(r.encoding, encoding);
            EXPECT_EQ(r.size_text, r.size - bom);
            EXPECT_EQ(r.text, r.data + bom);
            // Whole 16-bit units in the text, rounded down. The field is filled for 8-bit content
            // as well, where 101 bytes would give 50.
            EXPECT_EQ(r.length16, (uint64_t) r.size_text / 2);
            EXPECT_GT(r.size, 0u);

            // IMF-fixdate, NUL-padded, and the very text the server itself
            // writes for that time.
            EXPECT_EQ(strnlen(r.date, sizeof r.date), 29u);
            // The rest of the field must be zero, not just the byte after the text.
            for (size_t k = 29; k < sizeof r.date; ++k)
                EXPECT_EQ(r.date[k], '\0');
            // Zeroed first, because strptime sets only the fields its format names.
            tm parsed{};
            const char* end = strptime(r.date, "%a, %d %b %Y %H:%M:%S GMT", &parsed);
            ASSERT_NE(end, nullptr);
            // Nothing may follow the part that was parsed.
            EXPECT_EQ(*end, '\0');
            // timegm reads the fields as UTC, while mktime would apply the local time zone.
            // Writing the time out again also checks the weekday, which strptime takes without
            // comparing it to the date.
            timespec ts{timegm(&parsed), 0};
            char again[G_DATE_HTTP_ROOM];
            ASSERT_EQ(g_date_gmt(&ts).to_string(again, sizeof again), 29u);
            EXPECT_STREQ(r.date, again);

            // Covers the whole field with its padding; a zero byte stays zero when lowered.
            for (size_t k = 0; k < sizeof r.date; ++k) {
                EXPECT_EQ(r.date_lower[k], (char) tolower((unsigned char) r.date[k])) << k;
            }
        }
    }
}

TEST_F(GRes, ContentTypesOfTheAssets) {
    struct row {
        const g_resource* record;
        uint32_t content_type;
        uint32_t encoding;
    };
    // The same configuration file occurs as 8-bit and as UTF-16 text, with one content type but
    // two encodings. Files without an extension, or with one the type function does not know, are
    // octet streams.
    const row rows[] = {
        {&g_res::quorvalen_ico, HTTP_CONTENT_TYPE_IMAGE_X_ICON, TXT_ENCODING_ANSI},
        {&g_res::etc::g_quorvalen::g_quorvalen_ini, HTTP_CONTENT_TYPE_TEXT_PLAIN,
         TXT_ENCODING_ANSI},
        {&g_res::etc::init_d::g_quorvalen_openwrt, HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM,
         TXT_ENCODING_ANSI},
        {&g_res::etc::rc_d::g_quorvalen, HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM,
         TXT_ENCODING_ANSI},
        {&g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist,
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM, TXT_ENCODING_ANSI},
        {&g_res::Program_Files::g_quorvalen::g_quorvalen_ini, HTTP_CONTENT_TYPE_TEXT_PLAIN,
         TXT_ENCODING_UTF16LE},
        {&g_res::quorvalen::icon_32::img_png, HTTP_CONTENT_TYPE_IMAGE_PNG, TXT_ENCODING_ANSI},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.record->path);
        EXPECT_EQ(r.record->content_type, r.content_type);
        EXPECT_EQ(r.record->encoding, r.encoding);
    }
}

TEST_F(GRes, SortAllRestoresPathOrder) {
    for (const res_table& t : tables()) {
        SCOPED_TRACE(t.label);
        // Kept to compare the set of records afterwards, since the order check alone would not
        // notice a record that was lost.
        std::vector<const g_resource*> before(t.table, t.table + t.length);
        std::reverse(t.table, t.table + t.length);
        // Makes the order more than a plain reversal. With two records the swap would undo the
        // reversal and leave nothing to sort, so such tables are only reversed.
        if (t.length > 2) std::swap(t.table[0], t.table[t.length / 2]);
        g_res::sort_all();
        for (uint32_t i = 1; i < t.length; ++i) {
            // Strictly less, so equal paths side by side fail too.
            EXPECT_LT(strcmp(t.table[i - 1]->path_rel, t.table[i]->path_rel), 0) << i;
        }
        std::vector<const g_resource*> after(t.table, t.table + t.length);
        // Both lists are put in address order, so they are equal only if the sort kept every
        // record once.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

TEST_F(GRes, CompareOrdersByRelativePath) {
    // The folder decides before the file name: icon.16/video.png comes before
    // icon.32/0-default.png, although "video" is greater than "0-default".
    const g_resource* a = &g_res::quorvalen::icon_16::video_png;
    const g_resource* b = &g_res::quorvalen::icon_32::_0_default_png;
    // The function takes addresses of table elements, that is pointers to record pointers, as a
    // sort callback over the table gets them.
    EXPECT_LT(g_res::g_res_compare(&a, &b), 0);
    EXPECT_GT(g_res::g_res_compare(&b, &a), 0);
    EXPECT_EQ(g_res::g_res_compare(&a, &a), 0);
    // Byte order: capitals before lower case, '/' of "etc/" after "Library".
    const g_resource* etc = &g_res::etc::g_quorvalen::g_quorvalen_ini;
    const g_resource* lib = &g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist;
    EXPECT_LT(g_res::g_res_compare(&lib, &etc), 0);
}

TEST_F(GRes, SearchByShortPath) {
    struct row {
        const char* label;
        const char* short_path;
        const g_resource* expected;
    };
    // The search compares bytes. It resolves no dot segments, folds no case and decodes no percent
    // signs, so a caller has to pass the path in its final form and without the component of the
    // table.
    const row rows[] = {
        {"video icon", "icon.32/video.png", &g_res::quorvalen::icon_32::video_png},
        {"first entry", "icon.16/0-default.png", &g_res::quorvalen::icon_16::_0_default_png},
        {"other size", "icon.16/video.png", &g_res::quorvalen::icon_16::video_png},
        {"dot segment", "./icon.32/video.png", nullptr},
        {"capitals", "ICON.32/VIDEO.PNG", nullptr},
        {"encoded slash", "icon.32%2Fvideo.png", nullptr},
        {"leading slash", "/icon.32/video.png", nullptr},
        {"with the table's component", "quorvalen/icon.32/video.png", nullptr},
        {"prefix of a path", "icon.32/video.pn", nullptr},
        {"longer than a path", "icon.32/video.png/", nullptr},
        {"directory", "icon.32/", nullptr},
        {"empty", "", nullptr},
        {"unknown", "unknown.js", nullptr},
        {"beyond the last", "zzz", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(g_res::g_bin_search_path_short_a(g_res::quorvalen::all,
                                                   g_res::quorvalen::all_length, r.short_path),
                  r.expected);
    }
    // A null path and an empty table are answered with null, not read.
    EXPECT_EQ(g_res::g_bin_search_path_short_a(g_res::quorvalen::all, g_res::quorvalen::all_length,
                                               nullptr),
              nullptr);
    EXPECT_EQ(g_res::g_bin_search_path_short_a(g_res::quorvalen::all, 0, "icon.32/video.png"),
              nullptr);
}

// Covers the first and last place of each table, where a binary search goes wrong most easily. The
// tables are sorted by relative path but searched by short path; both give one order because the
// records of a table share the component that is left out.
TEST_F(GRes, SearchFindsEveryRecordOfItsTable) {
    for (const res_table& t : tables()) {
        SCOPED_TRACE(t.label);
        for (uint32_t i = 0; i < t.length; ++i) {
            EXPECT_EQ(g_res::g_bin_search_path_short_a(t.table, t.length, t.table[i]->path_short),
                      t.table[i])
                << t.table[i]->path;
        }
    }
}

// The expected configuration without line ends. Adjacent literals with no comma between them are
// one line, as with "woff " and "woff2". The position counts: with_changes addresses these lines
// by number, so a line added here shifts the numbers used there.
const std::vector<std::string> DEFAULT_INI_LINES = {
    "root=/var/www",
    "port=80",
    "# user=nobody",
    "# tls_cer=quorvalen.tls.pem",
    "# tls_key=quorvalen.tls.pem",
    "# tls_min_bits_ec=384",
    "# tls_no_weak_ciphers=1",
    "# upgrade_hsts=1",
    "upgrade_https=1",
    "# list_directories=1",
    "# min_gz=1",
    "",
    "vdir=",
    "{",
    "\t# dir|path|[user]",
    "}",
    "",
    "ext=allow",
    "{",
    "\tcss htm html js json mjs wasm webmanifest xht xhtml xml gif ico jpg jpeg png svg svgz woff "
    "woff2",
    "\tapng avif avifs bmp emf heic heics heif heifs jxl tga tif tiff webp wmf",
    "\taac aif aiff ape flac m4a mid midi mka mp3 mpa mpga oga ogg opus ra wav weba wma",
    "\tasf avi avs flv heiv m2ts m3u m3u8 m4v mkv mov mp2 mp4 mpeg mpg mts ogm ogv srt ts vtt webm "
    "wmv",
    "\tai book eps epub fon indd odb odc odf odg odp ods odt otf ps psd ttf",
    "\tcsv doc docx drawio md markdown pdf pps ppsx ppt pptx rtf txt vdx vsd vsdx wri xls xlsx",
    "\t001 7z arj cab cpio deb dmg ipk ipkg lha lhz lzma pkg rar rpm torrent",
    "\tbr bz2 bzip2 gz gzip tar taz tbz tbz2 tbzip2 tgz tpz txz xar xz z zip",
    "\tbin dsk esd fat hfs ima img ipsw iso ntfs squashfs swm vhd vhdx wim",
    "\tcat cer crl crt der dll dylib exe so ini log dsn opj pat v vams vhdl",
    "\tbuildinfo cap pcap pcapng",
    "}",
    "",
    "# ext=block",
    "{",
    "\tkey p7b pem",
    "\t# cat cer crl crt der dll dylib exe so",
    "\t# a com cpl idb ilk log lnk manifest o obj pch pdb pif res scr sys tmp",
    "\t# asp aspx bat class cmd hta jar java php php3 pl py pyc sh vb vbs wsh",
    "\t# conf config db inf ini htaccess rdp reg",
    "}",
    "",
    "# ext_no_ext=block",
};

// The lines of an 8-bit text in which every line ends in CR LF.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        // The function returns a value, so the fatal ASSERT macros cannot be used here; the break
        // below ends the loop instead when no line end is left.
        EXPECT_NE(lf, std::string::npos) << "text does not end in a line end";
        if (lf == std::string::npos) break;
        // The test for lf > at keeps the look at the preceding byte inside the current line; for a
        // line of a lone LF it would otherwise see the line before or the start of the text.
        EXPECT_TRUE(lf > at && text[lf - 1] == '\r') << "bare LF at " << lf;
        // Leaves out both end characters: "port=80" with CR LF has its LF at 8, so seven
        // characters are taken.
        std::string line = text.substr(at, lf - 1 - at);
        EXPECT_EQ(line.find('\r'), std::string::npos) << "bare CR in " << line;
        lines.push_back(line);
        at = lf + 1;
    }
    return lines;
}

// Replaces lines of the default configuration. Numbers count from 1, as an editor shows them: {2,
// "port=83"} changes index 1. They must lie between 1 and the number of lines, which is not
// checked, and the line count stays the same.
std::vector<std::string> with_changes(std::vector<std::pair<size_t, std::string>> changes) {
    std::vector<std::string> lines = DEFAULT_INI_LINES;
    for (auto& c : changes)
        lines[c.first - 1] = c.second;
    return lines;
}

TEST_F(GRes, DefaultConfigurationIsTheFortyTwoLines) {
    const g_resource& r = g_res::etc::g_quorvalen::g_quorvalen_ini;
    EXPECT_STREQ(r.path, "/etc/g_quorvalen/g_quorvalen.ini");
    EXPECT_STREQ(r.name, "g_quorvalen.ini");
    ASSERT_EQ(DEFAULT_INI_LINES.size(), 42u);
    std::string text = bytes_of(r);
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // as less than 0x80.
    for (char c : text)
        EXPECT_TRUE((unsigned char) c < 0x80) << "not 7-bit: " << (int) c;
    EXPECT_EQ(crlf_lines(text), DEFAULT_INI_LINES);
    // Two bytes for CR LF are added to each line, so an empty line counts 2. The equal sum shows
    // that nothing stands outside the compared lines.
    size_t expected_size = 0;
    for (const std::string& line : DEFAULT_INI_LINES)
        expected_size += line.size() + 2;
    EXPECT_EQ(r.size, expected_size);
}

TEST_F(GRes, EightBitVariantsDifferOnlyWhereIntended) {
    struct row {
        const g_resource* record;
        std::vector<std::string> lines;
    };
    const row rows[] = {
        {&g_res::etc::g_quorvalen::g_quorvalen_iphone_ini,
         with_changes({{1, "root=/Documents"},
                       {4, "tls_cer=quorvalen.tls.pem"},
                       {5, "tls_key=quorvalen.tls.pem"},
                       {10, "list_directories=1"}})},
        {&g_res::etc::g_quorvalen::g_quorvalen_openwrt_ini,
         with_changes({{1, "root=/mnt"},
                       {2, "port=83"},
                       {10, "list_directories=1"},
                       {18, "# ext=allow"},
                       {33, "ext=block"}})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.record->path);
        EXPECT_EQ(r.record->encoding, TXT_ENCODING_ANSI);
        EXPECT_EQ(crlf_lines(bytes_of(*r.record)), r.lines);
    }
}

TEST_F(GRes, WindowsVariantIsUtf16WithByteOrderMark) {
    const g_resource& r = g_res::Program_Files::g_quorvalen::g_quorvalen_ini;
    // Two bytes must exist before the mark is read and before 2 is subtracted from the size, which
    // would wrap below zero.
    ASSERT_GE(r.size, 2u);
    EXPECT_EQ(r.data[0], 0xFF);
    EXPECT_EQ(r.data[1], 0xFE);
    EXPECT_EQ(r.encoding, TXT_ENCODING_UTF16LE);
    EXPECT_EQ(r.size % 2, 0u);
    EXPECT_EQ(r.size_text, r.size - 2);
    EXPECT_EQ(r.length16, (uint64_t) (r.size - 2) / 2);
    std::string narrow;
    for (uint64_t i = 0; i < r.length16; ++i) {
        // text already points behind the mark, so unit i starts at byte 2 * i of it.
        uint16_t unit = le16(r.text + 2 * i);
        // Every unit has to be plain ASCII, so the cast to char loses nothing and the result can
        // go through the same line check as the 8-bit files.
        ASSERT_LT(unit, 0x80u) << "unit " << i;
        narrow += (char) unit;
    }
    EXPECT_EQ(crlf_lines(narrow), with_changes({{1, "root=c:\\inetpub\\wwwroot"}}));
}

TEST_F(GRes, ListingIconsArePngsOfTheirSize) {
    const char* names[] = {"0-default.png", "audio.png", "g-folder-h.png", "g-folder-v.png",
                           "img.png",       "text.png",  "video.png"};
    for (uint32_t size : {16u, 32u}) {
        for (const char* name : names) {
            std::string short_path = "icon." + std::to_string(size) + "/" + name;
            SCOPED_TRACE(short_path);
            // Fetched through the search by short path, so the test also fails when an icon exists
            // but cannot be looked up.
            const g_resource* r = g_res::g_bin_search_path_short_a(
                g_res::quorvalen::all, g_res::quorvalen::all_length, short_path.c_str());
            ASSERT_NE(r, nullptr);
            const uint8_t* p = r->data;
            // The least a PNG can have: 8 bytes of signature, 25 for the IHDR chunk (12 of frame
            // and 13 of data) and 12 for an empty IEND.
            ASSERT_GE(r->size, 8u + 25 + 12);
            ASSERT_EQ(memcmp(p, "\x89PNG\r\n\x1a\n", 8), 0);
            // Walk the chunks: IHDR first, IEND last and at the very end,
            // every CRC right.
            size_t at = 8;
            bool b_ihdr = false, b_idat = false, b_iend = false;
            // Each chunk has 12 bytes around its data: length, type and checksum. The loop goes on
            // only while these fit, and the length is checked before anything behind it is read.
            while (at + 12 <= r->size && !b_iend) {
                uint32_t length = be32(p + at);
                // Added in 64 bits, so that a huge length cannot wrap around and pass.
                ASSERT_LE((uint64_t) at + 12 + length, r->size);
                const uint8_t* kind = p + at + 4;
                // The checksum covers the type and the data but not the length field, hence 4 more
                // bytes starting at the type. The stored value follows the data.
                EXPECT_EQ(be32(p + at + 8 + length), crc32(kind, 4 + (size_t) length))
                    << std::string((const char*) kind, 4);
                // The data begins at kind + 4, so bit depth and colour type, bytes 8 and 9 of the
                // data, are found at 12 and 13.
                if (at == 8) {
                    ASSERT_EQ(memcmp(kind, "IHDR", 4), 0);
                    ASSERT_EQ(length, 13u);
                    EXPECT_EQ(be32(kind + 4), size);  // width
                    EXPECT_EQ(be32(kind + 8), size);  // height
                    EXPECT_EQ(kind[12], 8);           // bit depth
                    EXPECT_EQ(kind[13], 6);           // RGBA
                    b_ihdr = true;
                }
                // Collected over all chunks, since the image data may be split into several.
                b_idat |= memcmp(kind, "IDAT", 4) == 0;
                b_iend = memcmp(kind, "IEND", 4) == 0;
                // From the signature at 8, IHDR with its 13 bytes leads to 33, where the next
                // chunk starts.
                at += 12 + (size_t) length;
            }
            EXPECT_TRUE(b_ihdr);
            EXPECT_TRUE(b_idat);
            EXPECT_TRUE(b_iend);
            // Nothing may follow IEND.
            EXPECT_EQ(at, r->size);
        }
    }
}

TEST_F(GRes, ServerIconsAreIcoFiles) {
    for (const g_resource* r : {&g_res::quorvalen_ico, &g_res::quorvalen_t_ico}) {
        SCOPED_TRACE(r->path);
        const uint8_t* p = r->data;
        ASSERT_GE(r->size, 6u);
        EXPECT_EQ(le16(p), 0);      // reserved
        EXPECT_EQ(le16(p + 2), 1);  // icon
        uint16_t count = le16(p + 4);
        ASSERT_GE(count, 1);
        // The directory has 6 bytes and then 16 for each image, so three images need 54 bytes
        // before the first picture.
        ASSERT_GE(r->size, 6u + 16u * count);
        std::set<uint32_t> sizes;
        uint64_t end_of_last = 6 + 16 * count;
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* e = p + 6 + 16 * i;
            // One byte cannot hold 256, so the format writes 0 for it.
            uint32_t w = e[0] == 0 ? 256 : e[0];
            uint32_t h = e[1] == 0 ? 256 : e[1];
            uint32_t bytes = le32(e + 8);
            uint32_t offset = le32(e + 12);
            SCOPED_TRACE(w);
            EXPECT_EQ(w, h);
            sizes.insert(w);
            // Images follow the directory in order, without overlap.
            EXPECT_GE(offset, end_of_last);
            // The 64-bit sum keeps offset and length from wrapping before they are compared with
            // the size.
            ASSERT_LE((uint64_t) offset + bytes, r->size);
            end_of_last = (uint64_t) offset + bytes;
            const uint8_t* img = p + offset;
            // Forty bytes hold the whole bitmap header and also reach past the width field of a
            // PNG, so the reads in both branches stay inside the image.
            ASSERT_GE(bytes, 40u);
            // An entry may be a whole PNG instead of a bitmap. Its width is at byte 16, behind the
            // signature, the chunk length and the chunk type; the bitmap checks do not apply to
            // it.
            if (memcmp(img, "\x89PNG", 4) == 0) {
                EXPECT_EQ(be32(img + 16), w);
                continue;
            }
            EXPECT_EQ(le32(img), 40u);  // BITMAPINFOHEADER
            EXPECT_EQ(le32(img + 4), w);
            EXPECT_EQ(le32(img + 8), 2 * h);  // colour rows and mask rows
            EXPECT_EQ(le16(e + 4), 1);        // planes
            EXPECT_EQ(le16(e + 6), 32);       // bits per pixel
            ASSERT_EQ(le16(img + 14), 32);
            // The mask has one bit per pixel and its rows are padded to 4 bytes: 16 pixels give 47
            // / 32 * 4 = 4 bytes, 48 pixels give 79 / 32 * 4 = 8.
            uint32_t mask_row = (w + 31) / 32 * 4;
            // Header, colours and mask with nothing left over: for 16 pixels 40 + 1024 + 64 = 1128
            // bytes.
            EXPECT_EQ(bytes, 40 + w * h * 4 + mask_row * h);
        }
        // The last image has to end exactly at the end of the file.
        EXPECT_EQ(end_of_last, r->size);
        EXPECT_EQ(sizes, (std::set<uint32_t>{16, 32, 48}));
    }
}

// The installer's substitution of a service template: after each token, and
// after each param behind the last token, the text up to the marker becomes
// the daemon name. False when a token, param or marker is missing.
bool fill_template(const std::string& t, const std::string& token, const std::string& param,
                   char marker, const std::string& name, std::string* out) {
    // read marks how far the template has been copied or skipped. When the function returns false,
    // out may hold the part that was done, so callers must look at the result first.
    out->clear();
    size_t read = 0;
    // The position is not reset between the two keys, so a param that stands before the last token
    // is copied unchanged.
    for (const std::string* key : {&token, &param}) {
        size_t at = t.find(*key, read);
        if (at == std::string::npos) return false;
        while (at != std::string::npos) {
            // Copies up to and including the key and adds the new name; the old one is then
            // skipped up to the marker. With the name web, "-d:quorvalen<" becomes "-d:web<".
            out->append(t, read, at + key->size() - read);
            out->append(name);
            size_t m = t.find(marker, at + key->size());
            if (m == std::string::npos) return false;
            // Reading resumes at the marker itself, so it is kept as part of the next piece.
            read = m;
            at = t.find(*key, read);
        }
    }
    // Copies what follows the last replaced name, starting with its marker.
    out->append(t, read, std::string::npos);
    return true;
}

TEST_F(GRes, LaunchdTemplateFillsInTheDaemonName) {
    const g_resource& r = g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist;
    std::string t = bytes_of(r);
    // rfind with position 0 can match only at the start, so this tests what the file begins with.
    EXPECT_EQ(t.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(t.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""), std::string::npos);
    // Line ends and tabs are part of each piece, which ties a key to the value right below it.
    for (const char* piece :
         {"\t<key>Label</key>\n\t<string>com.kestrum.quorvalen</string>\n",
          "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>com.kestrum.quorvalen</key>\n"
          "\t\t<true/>\n\t</dict>\n",
          "\t<key>Program</key>\n\t<string>/usr/local/bin/g_quorvalen</string>\n",
          "\t<key>ProgramArguments</key>\n\t<array>\n"
          "\t\t<string>/usr/local/bin/g_quorvalen</string>\n"
          "\t\t<string>-d:quorvalen</string>\n\t</array>\n",
          "\t<key>UserName</key>\n\t<string>root</string>\n",
          "\t<key>GroupName</key>\n\t<string>wheel</string>\n",
          "\t<key>KeepAlive</key>\n\t<true/>\n", "\t<key>RunAtLoad</key>\n\t<true/>\n"}) {
        EXPECT_NE(t.find(piece), std::string::npos) << piece;
    }

    // Filling in the name the template already has must give back the same bytes; this shows that
    // nothing else is touched.
    std::string same, web;
    ASSERT_TRUE(fill_template(t, "com.kestrum.", "-d:", '<', "quorvalen", &same));
    EXPECT_EQ(same, t);
    ASSERT_TRUE(fill_template(t, "com.kestrum.", "-d:", '<', "web", &web));
    // The expected result is made in another way, by plain replacement, so a mistake in
    // fill_template cannot confirm itself.
    std::string expected = t;
    for (const char* from : {"com.kestrum.quorvalen<", "-d:quorvalen<"}) {
        std::string f = from;
        // The last ten characters are "quorvalen<"; what stays is "com.kestrum." or "-d:".
        std::string to = f.substr(0, f.size() - 10) + "web<";
        for (size_t at = expected.find(f); at != std::string::npos; at = expected.find(f, at)) {
            expected.replace(at, f.size(), to);
        }
    }
    EXPECT_EQ(web, expected);
    // Each replaced name is six bytes shorter, and there are three: the label, the service key and
    // the argument. The program path /usr/local/bin/g_quorvalen has neither key in front and keeps
    // its name.
    EXPECT_EQ(web.size(), t.size() - 3 * 6);
}

TEST_F(GRes, SystemdTemplateFillsInTheDaemonName) {
    const g_resource& r = g_res::etc::systemd::system::com_kestrum_quorvalen_service;
    std::string t = bytes_of(r);
    EXPECT_EQ(t.find('\r'), std::string::npos);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\n');
    // With a line end on both sides a text matches only as a complete line.
    for (const char* line : {"\n[Service]\n", "\nUser=root\n", "\nRestart=on-failure\n",
                             "\nExecStart=/usr/local/bin/g_quorvalen -d:quorvalen\n",
                             "\n[Install]\n", "\nWantedBy=multi-user.target\n"}) {
        EXPECT_NE(t.find(line), std::string::npos) << line;
    }
    std::string web;
    // The name ends its line here, so the marker is the line end and not '<'.
    ASSERT_TRUE(fill_template(t, "com.kestrum.", "-d:", '\n', "web", &web));
    EXPECT_NE(web.find("\nExecStart=/usr/local/bin/g_quorvalen -d:web\n"), std::string::npos);
    EXPECT_EQ(web.find("quorvalen -d:quorvalen"), std::string::npos);
    EXPECT_NE(web.find("com.kestrum.web\n"), std::string::npos);
    // Only the lines that carry a token or the param change.
    auto lines = [](const std::string& s) {
        std::vector<std::string> v;
        for (size_t at = 0, lf; (lf = s.find('\n', at)) != std::string::npos; at = lf + 1) {
            v.push_back(s.substr(at, lf - at));
        }
        return v;
    };
    std::vector<std::string> a = lines(t), b = lines(web);
    // Both lists must have the same length before the loop reads them by one index.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            EXPECT_TRUE(a[i].rfind("Description=", 0) == 0 || a[i].rfind("ExecStart=", 0) == 0)
                << a[i];
        }
    }
}

// True when word stands alone in t: after a blank, before a blank or line end.
bool has_word(const std::string& t, const std::string& word) {
    std::string w = " " + word;
    // A hit inside a longer word does not end the search: " -d" is also found in " -dq", is turned
    // down because of the q, and the search goes on one character later.
    for (size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
        size_t end = at + w.size();
        if (end == t.size() || t[end] == ' ' || t[end] == '\n') return true;
    }
    return false;
}

TEST_F(GRes, InitScriptsDriveTheDaemonCommandLine) {
    struct row {
        const g_resource* record;
        const char* first_line;
    };
    const row rows[] = {
        {&g_res::etc::init_d::g_quorvalen, "#!/bin/sh\n"},
        {&g_res::etc::init_d::g_quorvalen_openwrt, "#!/bin/sh /etc/rc.common\n"},
        {&g_res::etc::rc_d::g_quorvalen, "#!/bin/sh\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.record->path);
        std::string t = bytes_of(*r.record);
        // The first line is compared with its line end, so a plain "#!/bin/sh" does not match the
        // script that adds /etc/rc.common.
        EXPECT_EQ(t.rfind(r.first_line, 0), 0u);
        EXPECT_EQ(t.find('\r'), std::string::npos);
        EXPECT_NE(t.find("/usr/local/bin/g_quorvalen"), std::string::npos);
        // "-d" is the beginning of the other two, so a plain search would find it in them;
        // has_word asks for it as a separate argument.
        for (const char* word : {"-d", "-dq", "-dc"}) {
            EXPECT_TRUE(has_word(t, word)) << word;
        }
    }
}

// The plain bytes a gzip member inflates to; "<broken>" when it is not one
// whole member, or bytes follow it.
std::string gunzip(const uint8_t* p, uint32_t n, size_t expected) {
    // One byte more than expected: a stream that inflates to too much then gives a longer text or
    // fails, and never a cut one that compares equal.
    std::string out(expected + 1, '\0');
    z_stream z{};
    // Adding 16 makes zlib accept a gzip header only, not a zlib or raw stream; MAX_WBITS allows
    // the largest window.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "<broken>";
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = n;
    z.next_out = reinterpret_cast<uint8_t*>(&out[0]);
    z.avail_out = (uInt) out.size();
    // All input and all room are given at once, so a single call has to finish the stream.
    int rc = inflate(&z, Z_FINISH);
    size_t length = z.total_out;
    // Z_STREAM_END means that the checksum and length at the end matched as well; input left over
    // would mean bytes behind the member.
    bool b_whole = rc == Z_STREAM_END && z.avail_in == 0;
    // Called before the result is judged, so the decoder's memory is released on failure too.
    inflateEnd(&z);
    if (!b_whole) return "<broken>";
    out.resize(length);
    return out;
}

std::string unbrotli(const uint8_t* p, uint32_t n, size_t expected) {
    std::string out(expected + 1, '\0');
    // Goes in as the room there is and comes back as the number of bytes written, to which the
    // text is then cut.
    size_t length = out.size();
    if (BrotliDecoderDecompress(n, p, &length, reinterpret_cast<uint8_t*>(&out[0])) !=
        BROTLI_DECODER_RESULT_SUCCESS)
        return "<broken>";
    out.resize(length);
    return out;
}

// Decides by the name of the type which records may have compressed copies. The suffixes catch
// types such as image/svg+xml, which is text in spite of its first half.
bool is_text_type(uint32_t content_type) {
    std::string t = HTTP_CONTENT_TYPE_ARR[content_type];
    auto ends_with = [&t](const std::string& tail) {
        // The length is compared first, since the subtraction would wrap for a type shorter than
        // the tail.
        return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
    };
    return t.rfind("text/", 0) == 0 || t == "application/javascript" || t == "application/json" ||
           t == "application/xml" || ends_with("+xml") || ends_with("+json");
}

TEST_F(GRes, TextAssetsCarryBothCopiesAndImagesNone) {
    struct row {
        const g_resource* record;
        bool b_copies;
    };
    // The UTF-16 configuration counts as text and has copies. The plist is text to a reader, but
    // its type is octet-stream and the type decides.
    const row rows[] = {
        {&g_res::quorvalen::media_js, true},
        {&g_res::quorvalen::lib_debug_js, true},
        {&g_res::quorvalen::theme_css, true},
        {&g_res::quorvalen::visual_test_htm, true},
        {&g_res::Program_Files::g_quorvalen::g_quorvalen_ini, true},
        {&g_res::quorvalen::icon_16::img_png, false},
        {&g_res::quorvalen::icon_32::video_png, false},
        {&g_res::quorvalen_ico, false},
        {&g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist, false},  // octet-stream
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.record->path);
        // These records have either both copies or neither.
        EXPECT_EQ(r.record->data_gz != nullptr, r.b_copies);
        EXPECT_EQ(r.record->data_br != nullptr, r.b_copies);
    }
    // The largest asset is the one compression is for: brotli beats gzip.
    const g_resource& js = g_res::quorvalen::media_js;
    EXPECT_LT(js.size_br, js.size_gz);
    EXPECT_LT(js.size_gz, js.size / 2);
}

TEST_F(GRes, EveryCopyInflatesToTheBytesAndSavesEnough) {
    size_t copies = 0;
    for (const g_resource* p : every_record()) {
        const g_resource& r = *p;
        SCOPED_TRACE(r.path);
        // The pointer and the size must agree, so that either can be used to ask whether there is
        // a copy.
        EXPECT_EQ(r.data_gz == nullptr, r.size_gz == 0);
        EXPECT_EQ(r.data_br == nullptr, r.size_br == 0);
        if (!is_text_type(r.content_type)) {
            EXPECT_EQ(r.data_gz, nullptr) << HTTP_CONTENT_TYPE_ARR[r.content_type];
            EXPECT_EQ(r.data_br, nullptr) << HTTP_CONTENT_TYPE_ARR[r.content_type];
        }
        const std::string plain = bytes_of(r);
        // A copy has to save at least 64 bytes and at least 5 percent. The first limit decides for
        // small files, where 1000 bytes allow a copy of 936; the second takes over above 1280
        // bytes, where 2000 allow 1900.
        for (uint32_t size : {r.size_gz, r.size_br}) {
            if (size == 0) continue;
            EXPECT_LE(size + 64, r.size);
            EXPECT_LE(size * 100, r.size * 95u);
        }
        if (r.data_gz != nullptr) {
            copies++;
            // No name, no comment, time 0, level 9 (XFL 2): one build's copy
            // is the next one's.
            ASSERT_GT(r.size_gz, 18u);
            EXPECT_EQ(r.data_gz[0], 0x1f);
            EXPECT_EQ(r.data_gz[1], 0x8b);
            EXPECT_EQ(r.data_gz[3], 0) << "flags";
            EXPECT_EQ(le32(r.data_gz + 4), 0u) << "time";
            EXPECT_EQ(r.data_gz[8], 2) << "extra flags";
            // Compared inside EXPECT_TRUE, so a failure does not print two whole files.
            EXPECT_TRUE(gunzip(r.data_gz, r.size_gz, plain.size()) == plain);
        }
        if (r.data_br != nullptr) {
            copies++;
            EXPECT_TRUE(unbrotli(r.data_br, r.size_br, plain.size()) == plain);
        }
    }
    // At least five records with two copies each; without this the loop would also pass if no
    // record had a copy.
    EXPECT_GE(copies, 2u * 5);
}

TEST_F(GRes, TagIsTheStartOfTheBytesSha256) {
    for (const g_resource* p : every_record()) {
        const g_resource& r = *p;
        SCOPED_TRACE(r.path);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(r.data, r.size, digest);
        // Two digits for each byte of the digest and one place for the NUL.
        char hex[2 * SHA256_DIGEST_LENGTH + 1];
        // Each step writes two digits and a NUL, which the next step overwrites; the last one ends
        // the text.
        for (size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        // Has to hold before the tag is read as a string, or the read could run past the field.
        ASSERT_EQ(r.tag[sizeof r.tag - 1], '\0');
        // Eight hex digits, that is the first 4 bytes of the digest. The whole tag is compared, so
        // it may hold nothing more, and the digits must be lower case.
        EXPECT_EQ(std::string(r.tag), std::string(hex, 8));
    }
}

}  // namespace
