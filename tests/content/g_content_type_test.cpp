/*
 * Checks the content type tables and the functions that read them against expectations written out
 * by hand. An extension in FILE_EXT_ARR shares its index with a type value in FILE_EXT_MAP_ARR,
 * and that value indexes the media type and label arrays, so the tests check each step and then
 * the whole path from extension to text. k_content_types repeats the enumeration in order and
 * serves the count and label tests. Further tests cover the media kind, the decision whether a
 * type is text, and the text encodings. The tests share only constant tables and do not depend on
 * each other's order.
 */
#include "content/g_content_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Pairs the value the compiler gave an enumerator with the name typed here, so the label table can
// be compared with something other than itself.
struct enum_row {
    uint32_t value;
    const char* name;
};

// The # operator takes the argument as it is spelt, so one mention of an enumerator gives both its
// value and its text and the two cannot drift apart.
#define G_ROW(e) \
    { e, #e }

// Every enumerator with its own spelling, in declaration order.
const enum_row k_content_types[] = {
    G_ROW(HTTP_CONTENT_TYPE_ACCESS_BLOCKED),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_BOOK),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_EPUB_ZIP),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_HTA),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_JAVA_ARCHIVE),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_JAVASCRIPT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_JSON),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_MANIFEST_JSON),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_MS_WORD),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_ONENOTE),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_PDF),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_PKIX_CRL),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_POSTSCRIPT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_RTF),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_APPLE_MPEGURL),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_MS_CAB_COMPRESSED),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_MS_EXCEL),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_MS_OFFICE_CALX),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_MS_PKI_SECCAT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_MS_POWERPOINT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_SLIDESHOW),
    G_ROW(
        HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_PRESENTATION),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_SPREADSHEETML_SHEET),
    G_ROW(
        HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_WORDPROCESSINGML_DOCUMENT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_RN_REALMEDIA),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_VND_VISIO),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_WASM),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_WINHLP),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_BZIP),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_BZIP2),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_CHAT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESS),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESSED),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_CSH),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_GTAR),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_GZIP),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_IMA),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_INDESIGN),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_JAVA_APPLET),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_MS_APPLICATION),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_MS_MANIFEST),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_MS_SHORTCUT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_MSDOWNLOAD),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_MSWRITE),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_NAVI_ANIMATION),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_PEM_FILE),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_SH),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_SHOCKWAVE_FLASH),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_SUBRIP),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_TAR),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_TCL),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_TEX),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_TEXINFO),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_X509_CA_CERT),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_X_ZIP_COMPRESSED),
    G_ROW(HTTP_CONTENT_TYPE_APPLICATION_XHTML_XML),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_AAC),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_AIFF),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_BASIC),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_FLAC),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_MID),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_MP4),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_MPEG),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_OGG),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_WAV),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_WEBM),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_X_AIFF),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_X_M4R),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_X_MATROSKA),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_X_MPEGURL),
    G_ROW(HTTP_CONTENT_TYPE_AUDIO_X_MS_WMA),
    G_ROW(HTTP_CONTENT_TYPE_FONT_OTF),
    G_ROW(HTTP_CONTENT_TYPE_FONT_TTF),
    G_ROW(HTTP_CONTENT_TYPE_FONT_WOFF),
    G_ROW(HTTP_CONTENT_TYPE_FONT_WOFF2),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_APNG),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_AVIF),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_AVIFS),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_BMP),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_GIF),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_HEIC),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_HEICS),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_HEIF),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_HEIFS),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_JPEG),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_JXL),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_PNG),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_PSD),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_SVG_XML),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_TIFF),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_WEBP),
    G_ROW(HTTP_CONTENT_TYPE_IMAGE_X_ICON),
    G_ROW(HTTP_CONTENT_TYPE_MESSAGE_HTTP),
    G_ROW(HTTP_CONTENT_TYPE_MESSAGE_RFC822),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_ASP),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_CSS),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_CSV),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_HTML),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_JSCRIPT),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_JSON),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_MARKDOWN),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_PASCAL),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_PLAIN),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_VBSCRIPT),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_VTT),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_X_FORTRAN),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_X_SPEECH),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_X_URL),
    G_ROW(HTTP_CONTENT_TYPE_TEXT_XML),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_AVI),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_AVS_VIDEO),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_MP2T),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_MP4),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_MPEG),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_OGG),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_QUICKTIME),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_VND_DLNA_MPEG_TTS),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_VND_RN_REALVIDEO),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_WEBM),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_X_FLV),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_X_MATROSKA),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_X_MS_ASF),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_X_MS_WMV),
    G_ROW(HTTP_CONTENT_TYPE_VIDEO_X_SGI_MOVIE),
};

#undef G_ROW

// Enumerator name as the media type text spells it: capitals, with
// '/', '-', '.' and '+' turned into '_'.
std::string name_from_media_type(const char* media_type) {
    // For example, image/svg+xml becomes HTTP_CONTENT_TYPE_IMAGE_SVG_XML, and
    // application/x-7z-compressed becomes HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED.
    std::string name = "HTTP_CONTENT_TYPE_";
    for (const char* p = media_type; *p != '\0'; ++p) {
        char c = *p;
        // Just these four separators are turned into '_'. Digits and any other characters pass
        // unchanged, so a media type with another separator, such as ';', would give a name that
        // is no identifier and would fail the label comparison.
        if (c == '/' || c == '-' || c == '.' || c == '+') {
            c = '_';
        } else if (c >= 'a' && c <= 'z') {
            // Plain arithmetic keeps the result independent of the locale: 'g' is 6 past 'a' and
            // becomes 'G', which is 6 past 'A'.
            c = (char) (c - 'a' + 'A');
        }
        name += c;
    }
    return name;
}

TEST(ContentTypeTable, CountsAndTerminators) {
    // The totals are literals, so adding or removing a type or an extension fails here first. The
    // ranges and fixed numbers in the tests below then need the same attention.
    EXPECT_EQ(129u, (unsigned) HTTP_CONTENT_TYPE_LENGTH);
    EXPECT_EQ(sizeof(k_content_types) / sizeof(*k_content_types),
              (size_t) HTTP_CONTENT_TYPE_LENGTH);
    EXPECT_EQ(204u, FILE_EXT_LENGTH);
    // Extension i takes its type from slot i of the map, so the two arrays must have equal length.
    // The loops below rely on that when they use one index for both.
    EXPECT_EQ(FILE_EXT_LENGTH, FILE_EXT_MAP_LENGTH);
    EXPECT_EQ(4u, (unsigned) TXT_ENCODING_LENGTH);

    // Both arrays hold one slot more than there are types. Index 129 is an empty string, so using
    // HTTP_CONTENT_TYPE_LENGTH itself as an index still finds text.
    ASSERT_NE(nullptr, HTTP_CONTENT_TYPE_ARR[HTTP_CONTENT_TYPE_LENGTH]);
    ASSERT_NE(nullptr, HTTP_CONTENT_TYPE_LABELS[HTTP_CONTENT_TYPE_LENGTH]);
    EXPECT_STREQ("", HTTP_CONTENT_TYPE_ARR[HTTP_CONTENT_TYPE_LENGTH]);
    EXPECT_STREQ("", HTTP_CONTENT_TYPE_LABELS[HTTP_CONTENT_TYPE_LENGTH]);
    for (uint32_t i = 0; i < HTTP_CONTENT_TYPE_LENGTH; ++i) {
        SCOPED_TRACE(i);
        // A null has to end the test at once, because the check of the first character below would
        // dereference it.
        ASSERT_NE(nullptr, HTTP_CONTENT_TYPE_ARR[i]);
        ASSERT_NE(nullptr, HTTP_CONTENT_TYPE_LABELS[i]);
        EXPECT_NE('\0', HTTP_CONTENT_TYPE_ARR[i][0]);
    }
}

// Row i must have the value i, which shows that the enumeration starts at 0 and has no gaps, as
// its use as an array index requires. Together with the count check above this means that a new
// enumerator needs a row in k_content_types at its own position, not at the end of the list.
TEST(ContentTypeTable, EnumeratorsAreDenseAndLabelledWithTheirOwnName) {
    for (size_t i = 0; i < sizeof(k_content_types) / sizeof(*k_content_types); ++i) {
        const enum_row& row = k_content_types[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(i, row.value);
        EXPECT_STREQ(row.name, HTTP_CONTENT_TYPE_LABELS[row.value]);
    }
}

// Derives a label from each media type and accepts a difference only for the listed rows. For
// example, application/msword derives a name ending in MSWORD while the enumerator ends in
// MS_WORD, and image/heic-sequence derives HEIC_SEQUENCE where the enumerator has HEICS.
TEST(ContentTypeTable, LabelFollowsTheMediaTypeSaveFourNames) {
    struct exception_row {
        uint32_t value;
        const char* media_type;
        const char* label;
    } const exceptions[] = {
        {HTTP_CONTENT_TYPE_APPLICATION_MS_WORD, "application/msword",
         "HTTP_CONTENT_TYPE_APPLICATION_MS_WORD"},
        {HTTP_CONTENT_TYPE_IMAGE_HEICS, "image/heic-sequence", "HTTP_CONTENT_TYPE_IMAGE_HEICS"},
        {HTTP_CONTENT_TYPE_IMAGE_HEIFS, "image/heif-sequence", "HTTP_CONTENT_TYPE_IMAGE_HEIFS"},
        {HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON, "text/x-script.phyton",
         "HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON"},
    };

    size_t differing = 0;
    for (uint32_t i = 0; i < HTTP_CONTENT_TYPE_LENGTH; ++i) {
        SCOPED_TRACE(HTTP_CONTENT_TYPE_ARR[i]);
        std::string derived = name_from_media_type(HTTP_CONTENT_TYPE_ARR[i]);
        // Stays null for a type that follows the rule, and that decides which set of checks
        // applies below.
        const exception_row* exception = nullptr;
        for (const exception_row& e : exceptions) {
            if (e.value == i) {
                exception = &e;
            }
        }
        if (exception == nullptr) {
            EXPECT_EQ(derived, HTTP_CONTENT_TYPE_LABELS[i]);
        } else {
            EXPECT_STREQ(exception->media_type, HTTP_CONTENT_TYPE_ARR[i]);
            EXPECT_STREQ(exception->label, HTTP_CONTENT_TYPE_LABELS[i]);
            // A listed exception must really differ from the derived name, so a row that is no
            // longer needed fails instead of lingering.
            EXPECT_NE(derived, HTTP_CONTENT_TYPE_LABELS[i]);
        }
        // The comparison adds 1 or 0. The total is taken over the whole table and not over the
        // exception rows, so it also counts a difference that has no row.
        differing += derived != HTTP_CONTENT_TYPE_LABELS[i];
    }
    EXPECT_EQ(4u, differing);
}

// The listing picks icons by ranges of the enumeration, so every range must
// hold exactly its kind of media type.
TEST(ContentTypeTable, RangesHoldTheirKindOfMedia) {
    // Both bounds are inclusive, so a range holds last - first + 1 types: audio runs from 58 to 73
    // and has sixteen.
    struct range_row {
        const char* description;
        uint32_t first;
        uint32_t last;
        const char* prefix;
    } const rows[] = {
        {"blocked pseudo-type", 0, 0, "access/"},
        {"default icon", 1, 57, "application/"},
        {"audio icon", 58, 73, "audio/"},
        {"fonts share the image icon", 74, 77, "font/"},
        {"image icon", 78, 94, "image/"},
        {"messages share the text icon", 95, 96, "message/"},
        {"text icon", 97, 113, "text/"},
        {"video icon", 114, 128, "video/"},
    };
    // Holds the first index no row has covered yet. Each row must start exactly there, which rules
    // out gaps and overlaps: audio ends at 73, so fonts must start at 74. After the video row,
    // which ends at 128, it must equal the number of types, 129.
    uint32_t next = 0;
    for (const range_row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(next, row.first);
        for (uint32_t i = row.first; i <= row.last; ++i) {
            SCOPED_TRACE(HTTP_CONTENT_TYPE_ARR[i]);
            // The prefix includes the slash, so a type such as "audiox/y" would not pass as audio.
            EXPECT_EQ(0, strncmp(HTTP_CONTENT_TYPE_ARR[i], row.prefix, strlen(row.prefix)));
        }
        next = row.last + 1;
    }
    EXPECT_EQ((uint32_t) HTTP_CONTENT_TYPE_LENGTH, next);
}

// The numbers are literals, so an enumerator inserted further up is noticed: one more text type
// before text/html would move it from 100 to 101. Number and text are both checked, because
// shifting the enumeration and the array together would keep the text right and only the number
// would show the change.
TEST(ContentTypeTable, ValuesWithAFixedRole) {
    struct role_row {
        const char* description;
        uint32_t value;
        uint32_t number;
        const char* media_type;
    } const rows[] = {
        {"refused by the extension filter", HTTP_CONTENT_TYPE_ACCESS_BLOCKED, 0, "access/blocked"},
        {"unknown and download", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM, 9,
         "application/octet-stream"},
        {"webp variant", HTTP_CONTENT_TYPE_IMAGE_WEBP, 93, "image/webp"},
        {"directories and pages", HTTP_CONTENT_TYPE_TEXT_HTML, 100, "text/html"},
        {"echo of a POST body", HTTP_CONTENT_TYPE_TEXT_PLAIN, 106, "text/plain"},
        {"last range ends", HTTP_CONTENT_TYPE_VIDEO_X_SGI_MOVIE, 128, "video/x-sgi-movie"},
        {"slideshow before presentation",
         HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_SLIDESHOW,
         21, "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
        {"the misspelt python type is sent as written", HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON, 110,
         "text/x-script.phyton"},
    };
    for (const role_row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(row.number, row.value);
        EXPECT_STREQ(row.media_type, HTTP_CONTENT_TYPE_ARR[row.value]);
    }
}

TEST(ContentTypeTable, MediaTypesAreDistinct) {
    std::set<std::string> seen;
    for (uint32_t i = 0; i < HTTP_CONTENT_TYPE_LENGTH; ++i) {
        // insert() returns false in .second when the string is already in the set, so the failure
        // names the second holder of a repeated media type.
        EXPECT_TRUE(seen.insert(HTTP_CONTENT_TYPE_ARR[i]).second) << HTTP_CONTENT_TYPE_ARR[i];
    }
}

// Strict order rules out duplicates as well as misplaced entries. The bytes are compared as
// unsigned, so the order does not depend on whether plain char is signed on the platform.
TEST(FileExtTable, StrictlyIncreasingInUnsignedByteOrder) {
    for (size_t i = 1; i < FILE_EXT_LENGTH; ++i) {
        SCOPED_TRACE(FILE_EXT_ARR[i]);
        const unsigned char* a = (const unsigned char*) FILE_EXT_ARR[i - 1];
        const unsigned char* b = (const unsigned char*) FILE_EXT_ARR[i];
        // Skips the common start of both entries. Testing *a for the end is enough, because *b is
        // equal to it as long as the loop runs. For "woff" and "woff2" it stops at the NUL and
        // '2', and 0 < '2' passes. Two equal entries stop at NUL and NUL, and the strict
        // comparison fails.
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        EXPECT_LT(*a, *b) << FILE_EXT_ARR[i - 1] << " must sort before " << FILE_EXT_ARR[i];
    }
}

// Entries must have the form in which they can be matched. The lookup test below expects "JS" and
// ".jpg" not to be found, so an entry with a capital or a leading dot would break the rules the
// table keeps.
TEST(FileExtTable, EntriesAreBareLowerCaseExtensions) {
    for (size_t i = 0; i < FILE_EXT_LENGTH; ++i) {
        SCOPED_TRACE(FILE_EXT_ARR[i]);
        ASSERT_NE(nullptr, FILE_EXT_ARR[i]);
        ASSERT_NE('\0', FILE_EXT_ARR[i][0]);
        EXPECT_NE('.', FILE_EXT_ARR[i][0]);
        for (const char* p = FILE_EXT_ARR[i]; *p != '\0'; ++p) {
            // The '+' is admitted for entries such as "c++".
            EXPECT_TRUE((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '+') << *p;
        }
        // The mapping looks at no more than 14 characters after the '.'.
        EXPECT_LE(strlen(FILE_EXT_ARR[i]), 14u);
    }
}

// The entries are distinct, so the lookup has one right answer for each, the map slot with the
// same index. The bounds exclude both 0, the blocked pseudo-type, which no extension may lead to,
// and 129, which is the count and not a type.
TEST(FileExtTable, EveryEntryIsFoundAndMapsToARealType) {
    for (size_t i = 0; i < FILE_EXT_LENGTH; ++i) {
        SCOPED_TRACE(FILE_EXT_ARR[i]);
        EXPECT_GT(FILE_EXT_MAP_ARR[i], (uint32_t) HTTP_CONTENT_TYPE_ACCESS_BLOCKED);
        EXPECT_LT(FILE_EXT_MAP_ARR[i], (uint32_t) HTTP_CONTENT_TYPE_LENGTH);
        EXPECT_EQ(FILE_EXT_MAP_ARR[i], get_http_content_type(FILE_EXT_ARR[i]));
    }
}

TEST(FileExtTable, TypesThatNoExtensionLeadsTo) {
    // The two pointers are the begin and end of the map array. The set keeps each type once,
    // however many extensions lead to it.
    std::set<uint32_t> reached(FILE_EXT_MAP_ARR, FILE_EXT_MAP_ARR + FILE_EXT_MAP_LENGTH);
    std::set<uint32_t> unreached;
    for (uint32_t i = 0; i < HTTP_CONTENT_TYPE_LENGTH; ++i) {
        if (reached.count(i) == 0) {
            unreached.insert(i);
        }
    }
    const std::set<uint32_t> expected = {
        HTTP_CONTENT_TYPE_ACCESS_BLOCKED,
        // Scripts are text/javascript (RFC 9239); the old name stays a value.
        HTTP_CONTENT_TYPE_APPLICATION_JAVASCRIPT,
        HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_SPREADSHEETML_SHEET,
        HTTP_CONTENT_TYPE_APPLICATION_X_MS_MANIFEST,
        HTTP_CONTENT_TYPE_APPLICATION_X_TEXINFO,
        HTTP_CONTENT_TYPE_MESSAGE_HTTP,
        HTTP_CONTENT_TYPE_TEXT_JSON,
        // Transport streams are video/mp2t, the registered name.
        HTTP_CONTENT_TYPE_VIDEO_VND_DLNA_MPEG_TTS,
    };
    // Comparing whole sets works in both directions. Giving one of the listed types an extension
    // fails, and so does taking the last extension away from any other type.
    EXPECT_EQ(expected, unreached);
}

// Counts the map slots per type to notice an extension that moves from one type to another. Moving
// one extension from plain text to xml, for example, would turn 17 and 6 into 16 and 7, and both
// rows would fail.
TEST(FileExtTable, ExtensionsPerType) {
    struct count_row {
        const char* description;
        uint32_t type;
        size_t extensions;
    } const rows[] = {
        {"octet-stream names binaries and archives", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM,
         16},
        {"plain text names sources and logs", HTTP_CONTENT_TYPE_TEXT_PLAIN, 17},
        {"xml names configuration files", HTTP_CONTENT_TYPE_TEXT_XML, 6},
        {"mpeg video", HTTP_CONTENT_TYPE_VIDEO_MPEG, 6},
        {"rfc822 messages", HTTP_CONTENT_TYPE_MESSAGE_RFC822, 4},
        {"realaudio", HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO, 2},
        {"html", HTTP_CONTENT_TYPE_TEXT_HTML, 2},
        {"webp", HTTP_CONTENT_TYPE_IMAGE_WEBP, 1},
    };
    for (const count_row& row : rows) {
        SCOPED_TRACE(row.description);
        size_t n = 0;
        for (size_t i = 0; i < FILE_EXT_MAP_LENGTH; ++i) {
            // The comparison adds 1 for a matching slot and 0 for any other.
            n += FILE_EXT_MAP_ARR[i] == row.type;
        }
        EXPECT_EQ(row.extensions, n);
    }
}

// A match must be exact and in the same case, and anything not found gives octet-stream. The
// misses probe the places where a search could go wrong: "jp" stops short of an entry and "jpgx"
// runs past one, "0" sorts before the first entry "001" and "zzz" after the last entry "zip". The
// two bytes from \xc3 on lie above 'z' only when read as unsigned.
TEST(FileExtLookup, RepresentativeAndEdgeExtensions) {
    struct lookup_row {
        const char* description;
        const char* extension;
        uint32_t type;
    } const rows[] = {
        {"script", "js", HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT},
        {"style sheet", "css", HTTP_CONTENT_TYPE_TEXT_CSS},
        {"short html", "htm", HTTP_CONTENT_TYPE_TEXT_HTML},
        {"html", "html", HTTP_CONTENT_TYPE_TEXT_HTML},
        {"png", "png", HTTP_CONTENT_TYPE_IMAGE_PNG},
        {"mp4 video", "mp4", HTTP_CONTENT_TYPE_VIDEO_MP4},
        {"matroska", "mkv", HTTP_CONTENT_TYPE_VIDEO_X_MATROSKA},
        {"mail message", "eml", HTTP_CONTENT_TYPE_MESSAGE_RFC822},
        {"postscript", "eps", HTTP_CONTENT_TYPE_APPLICATION_POSTSCRIPT},
        {"epub", "epub", HTTP_CONTENT_TYPE_APPLICATION_EPUB_ZIP},
        {"rar archive", "rar", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"raw image", "raw", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"first entry, split 7z volume", "001", HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED},
        {"7z", "7z", HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED},
        {"last entry", "zip", HTTP_CONTENT_TYPE_APPLICATION_X_ZIP_COMPRESSED},
        {"entry with a '+'", "c++", HTTP_CONTENT_TYPE_TEXT_PLAIN},
        {"python", "py", HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON},
        {"longest entry", "application", HTTP_CONTENT_TYPE_APPLICATION_X_MS_APPLICATION},
        {"one-letter c", "c", HTTP_CONTENT_TYPE_TEXT_PLAIN},
        {"one-letter f", "f", HTTP_CONTENT_TYPE_TEXT_X_FORTRAN},
        {"one-letter p", "p", HTTP_CONTENT_TYPE_TEXT_PASCAL},
        {"one-letter z", "z", HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESS},
        {"one-letter o", "o", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"woff2 is not woff", "woff2", HTTP_CONTENT_TYPE_FONT_WOFF2},
        {"woff", "woff", HTTP_CONTENT_TYPE_FONT_WOFF},
        {"heics", "heics", HTTP_CONTENT_TYPE_IMAGE_HEICS},
        {"svg compressed", "svgz", HTTP_CONTENT_TYPE_IMAGE_SVG_XML},
        {"webp", "webp", HTTP_CONTENT_TYPE_IMAGE_WEBP},
        {"transport stream", "m2ts", HTTP_CONTENT_TYPE_VIDEO_MP2T},
        {"realaudio metafile", "ram", HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO},
        {"realaudio", "ra", HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO},
        {"a stray comma is no extension", "ram,", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"xlsx has no entry", "xlsx", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"empty extension", "", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"unknown", "qqq", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"capitals never match", "JS", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"mixed case never matches", "Html", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"prefix of an entry", "jp", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"entry plus a letter", "jpgx", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"leading dot is not stripped", ".jpg", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"below the first entry", "0", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"above the last entry", "zzz", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"high bytes sort above every entry", "\xc3\xa9",
         HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
        {"the mapping may hand over a '/'", "d/readme", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM},
    };
    for (const lookup_row& row : rows) {
        SCOPED_TRACE(row.description);
        // The extension is printed in quotes so that an empty one, or one with a stray comma, can
        // be seen in the message.
        EXPECT_EQ(row.type, get_http_content_type(row.extension))
            << "extension \"" << row.extension << "\"";
    }
}

// A null pointer gives the same answer as the empty extension in the table above.
TEST(FileExtLookup, NullIsOctetStream) {
    EXPECT_EQ((uint32_t) HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM,
              get_http_content_type(nullptr));
}

// What a browser or player needs to hear for the files people keep in site
// and media folders.
TEST(FileExtLookup, TypesBrowsersAndPlayersActOn) {
    // The expected values are media type texts and not enumerators, so one check covers both
    // steps. For "ts" the lookup gives a type value, and the array slot at that value must read
    // "video/mp2t". A wrong text behind a right enumerator would fail here.
    struct row {
        const char* extension;
        const char* media_type;
    } const rows[] = {
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"wasm", "application/wasm"},
        {"webmanifest", "application/manifest+json"},
        {"xhtml", "application/xhtml+xml"},
        {"xht", "application/xhtml+xml"},
        {"opus", "audio/ogg"},
        {"flac", "audio/flac"},
        {"weba", "audio/webm"},
        {"mka", "audio/x-matroska"},
        {"mpga", "audio/mpeg"},
        {"vtt", "text/vtt"},
        {"srt", "application/x-subrip"},
        {"md", "text/markdown"},
        {"markdown", "text/markdown"},
        {"csv", "text/csv"},
        {"m3u8", "application/vnd.apple.mpegurl"},
        {"jxl", "image/jxl"},
        {"tif", "image/tiff"},
        {"ts", "video/mp2t"},
        {"m2ts", "video/mp2t"},
        {"mts", "video/mp2t"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.extension);
        EXPECT_STREQ(r.media_type, HTTP_CONTENT_TYPE_ARR[get_http_content_type(r.extension)]);
    }
}

// The listing's icon follows the ranges; a type of one's own must be judged
// the same way, so the kind is read from the name and must agree with them.
TEST(MediaKind, AgreesWithTheRangesAndJudgesOwnTypesByName) {
    // Starts at 1 because type 0, the blocked pseudo-type, is checked separately at the end of
    // this test.
    for (uint32_t t = 1; t < HTTP_CONTENT_TYPE_LENGTH; ++t) {
        SCOPED_TRACE(HTTP_CONTENT_TYPE_ARR[t]);
        // Each enumerator named here is the first one of the next group, so the comparisons must
        // stay in ascending order. Type 74, the first font, is not below
        // HTTP_CONTENT_TYPE_FONT_OTF but is below HTTP_CONTENT_TYPE_MESSAGE_HTTP, so it counts as
        // an image. Types 95 and 96, the messages, count as text in the same way.
        const G_MEDIA_KIND by_range = t < HTTP_CONTENT_TYPE_AUDIO_AAC      ? G_MEDIA_KIND_OTHER
                                      : t < HTTP_CONTENT_TYPE_FONT_OTF     ? G_MEDIA_KIND_AUDIO
                                      : t < HTTP_CONTENT_TYPE_MESSAGE_HTTP ? G_MEDIA_KIND_IMAGE
                                      : t < HTTP_CONTENT_TYPE_VIDEO_AVI    ? G_MEDIA_KIND_TEXT
                                                                           : G_MEDIA_KIND_VIDEO;
        // A misleading name is passed on purpose: for a type from the table the value alone must
        // decide.
        EXPECT_EQ(by_range, g_media_kind(t, "video/ignored"));
    }
    // The names repeat the grouping of the ranges, with fonts among images and messages among
    // text. "model/gltf+json" belongs to none of the groups, and "audiox/y" shows that the part
    // before the slash must match as a whole.
    struct row {
        const char* own;
        G_MEDIA_KIND kind;
    } const rows[] = {
        {"audio/dsf", G_MEDIA_KIND_AUDIO},       {"video/x-own", G_MEDIA_KIND_VIDEO},
        {"image/x-own", G_MEDIA_KIND_IMAGE},     {"font/collection", G_MEDIA_KIND_IMAGE},
        {"text/x-own", G_MEDIA_KIND_TEXT},       {"message/global", G_MEDIA_KIND_TEXT},
        {"model/gltf+json", G_MEDIA_KIND_OTHER}, {"audiox/y", G_MEDIA_KIND_OTHER},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.own);
        EXPECT_EQ(r.kind, g_media_kind(HTTP_CONTENT_TYPE_OWN, r.own));
    }
    // An own type without a name has nothing to be judged by and falls to the other kind. In the
    // last check the name says audio, but the value is the table length and not
    // HTTP_CONTENT_TYPE_OWN, so the name must not count.
    EXPECT_EQ(G_MEDIA_KIND_OTHER, g_media_kind(HTTP_CONTENT_TYPE_OWN, nullptr));
    EXPECT_EQ(G_MEDIA_KIND_OTHER, g_media_kind(HTTP_CONTENT_TYPE_ACCESS_BLOCKED, nullptr));
    EXPECT_EQ(G_MEDIA_KIND_OTHER, g_media_kind(HTTP_CONTENT_TYPE_LENGTH, "audio/x"));
}

// Being text is a different question from the media kind. SVG has the image kind and still counts
// as text here, while message/rfc822 has the text kind and does not.
TEST(MediaIsText, TheTypesThatNameACharset) {
    // `own` is filled in only for rows of type HTTP_CONTENT_TYPE_OWN. Such names are matched up to
    // their end: "application/ld+json" counts as text, while "application/x+jsonp" and
    // "application/xmlx" have one letter too many. Without a name an own type is not text.
    struct row {
        uint32_t type;
        const char* own;
        bool b_text;
    } const rows[] = {
        {HTTP_CONTENT_TYPE_TEXT_PLAIN, nullptr, true},
        {HTTP_CONTENT_TYPE_TEXT_HTML, nullptr, true},
        {HTTP_CONTENT_TYPE_TEXT_VTT, nullptr, true},
        {HTTP_CONTENT_TYPE_TEXT_JAVASCRIPT, nullptr, true},
        {HTTP_CONTENT_TYPE_APPLICATION_JAVASCRIPT, nullptr, true},
        {HTTP_CONTENT_TYPE_APPLICATION_JSON, nullptr, true},
        {HTTP_CONTENT_TYPE_APPLICATION_MANIFEST_JSON, nullptr, true},
        {HTTP_CONTENT_TYPE_APPLICATION_XHTML_XML, nullptr, true},
        {HTTP_CONTENT_TYPE_TEXT_XML, nullptr, true},
        {HTTP_CONTENT_TYPE_IMAGE_SVG_XML, nullptr, true},
        {HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM, nullptr, false},
        {HTTP_CONTENT_TYPE_APPLICATION_X_SUBRIP, nullptr, false},
        {HTTP_CONTENT_TYPE_MESSAGE_RFC822, nullptr, false},
        {HTTP_CONTENT_TYPE_AUDIO_OGG, nullptr, false},
        {HTTP_CONTENT_TYPE_APPLICATION_WASM, nullptr, false},
        {HTTP_CONTENT_TYPE_OWN, "application/ld+json", true},
        {HTTP_CONTENT_TYPE_OWN, "application/xml", true},
        {HTTP_CONTENT_TYPE_OWN, "text/x-own", true},
        {HTTP_CONTENT_TYPE_OWN, "application/xmlx", false},
        {HTTP_CONTENT_TYPE_OWN, "application/x+jsonp", false},
        {HTTP_CONTENT_TYPE_OWN, nullptr, false},
    };
    for (const row& r : rows) {
        // The trace shows the type's text, because the own rows share one type value and a number
        // would not tell them apart.
        SCOPED_TRACE(g_media_type_text(r.type, r.own));
        EXPECT_EQ(r.b_text, g_media_is_text(r.type, r.own));
    }
}

TEST(TxtEncodingTable, CharsetsAndLabels) {
    // Ties an encoding value to its label and to the charset name expected for it. Little-endian
    // UTF-16 is expected as plain "utf-16", while big-endian has the byte order in its name, so
    // the two rows cannot be written to one pattern.
    struct encoding_row {
        uint32_t value;
        const char* label;
        const char* charset;  // nullptr: no charset parameter
    } const rows[] = {
        {TXT_ENCODING_ANSI, "TXT_ENCODING_ANSI", nullptr},
        {TXT_ENCODING_UTF8, "TXT_ENCODING_UTF8", "utf-8"},
        {TXT_ENCODING_UTF16LE, "TXT_ENCODING_UTF16LE", "utf-16"},
        {TXT_ENCODING_UTF16BE, "TXT_ENCODING_UTF16BE", "utf-16be"},
    };
    // The rows stand in the order of the enumeration, so the index is also the expected value.
    // This shows that the values run from 0 without gaps and can index both arrays.
    for (size_t i = 0; i < sizeof(rows) / sizeof(*rows); ++i) {
        const encoding_row& row = rows[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(i, row.value);
        EXPECT_STREQ(row.label, TXT_ENCODING_LABELS[row.value]);
        // A missing charset must be a null pointer. An empty string would fail here, so code that
        // reads the array can tell the two cases apart by testing for null.
        if (row.charset == nullptr) {
            EXPECT_EQ(nullptr, TXT_ENCODING_ARR[row.value]);
        } else {
            EXPECT_STREQ(row.charset, TXT_ENCODING_ARR[row.value]);
        }
    }
}

}  // namespace
