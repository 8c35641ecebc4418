/*
 * Runs the text helpers over tables of inputs and expected results: search, percent decoding,
 * lower casing, control bytes, number output and input, encoding detection and UTF-16 conversion.
 * Most loops name the row with SCOPED_TRACE, make one call and compare the return value, and the
 * buffer where one is written. Output buffers are either heap blocks of exactly the permitted
 * size, so that ASan sees one byte too many, or filled with '#', so that untouched bytes can be
 * recognised. Texts with a NUL inside are built as std::string with an explicit length, because a
 * plain literal would end at the NUL.
 */
#include "platform/g_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// ---- g_bin_search_string

struct search_case {
    const char* desc;
    const char* key;
    size_t expected;
};

// The largest size_t, which cannot be the index of an item.
static const size_t NOT_FOUND = (size_t) -1;

// The search relies on a table sorted by unsigned byte value. If bytes were compared as signed
// char, 0xC3 would count as negative and sort before "A", and the last item would be missed.
TEST(PlatformTextSearch, FindsEveryItemAndNothingElse) {
    // Byte order: upper case before lower case, UTF-8 bytes after ASCII.
    static const char* const TABLE[] = {"A", "ab", "abc", "b", "css", "z", "\xC3\xA9"};
    // The misses cover each way out of the search: "0" sorts before the first item, "abd" falls
    // between "abc" and "b", and 0xFF lies behind the last.
    const search_case cases[] = {
        {"first item", "A", 0},
        {"prefix of the next item", "ab", 1},
        {"item that extends the previous", "abc", 2},
        {"middle item", "b", 3},
        {"item after the middle", "css", 4},
        {"last ASCII item", "z", 5},
        {"byte above 0x7F sorts last", "\xC3\xA9", 6},
        {"before the first", "0", NOT_FOUND},
        {"shorter than any", "a", NOT_FOUND},
        {"between two", "abd", NOT_FOUND},
        {"after the last", "\xFF", NOT_FOUND},
        {"case matters", "CSS", NOT_FOUND},
        {"empty key", "", NOT_FOUND},
    };

    for (const search_case& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(g_bin_search_string(TABLE, sizeof(TABLE) / sizeof(TABLE[0]), c.key), c.expected);
    }
}

// One miss on each side of the only item: the search range has to become empty without stepping
// below index 0 or past the end.
TEST(PlatformTextSearch, SingleItemTableFindsOnlyThatItem) {
    static const char* const TABLE[] = {"m"};

    EXPECT_EQ(g_bin_search_string(TABLE, 1, "m"), 0u);
    EXPECT_EQ(g_bin_search_string(TABLE, 1, "a"), NOT_FOUND);
    EXPECT_EQ(g_bin_search_string(TABLE, 1, "z"), NOT_FOUND);
}

TEST(PlatformTextSearch, EmptyTableReadsNoItem) {
    // A null table makes any read of an item a crash, so the count of 0 has to be respected first.
    EXPECT_EQ(g_bin_search_string(nullptr, 0, "x"), NOT_FOUND);
}

// ---- g_url_decode

struct decode_case {
    const char* desc;
    const char* src;
    std::string expected;  // may hold a NUL
};

// A broken escape is copied as it stands and decoding resumes at the next character: in "%%41" the
// first percent stays and "%41" becomes "A". Output is not scanned again, so "%2541" gives "%41"
// and not "A".
TEST(PlatformTextUrlDecode, DecodesPercentEscapes) {
    const decode_case cases[] = {
        {"escaped blank", "/a%20b", "/a b"},
        {"upper-case letters", "/%41%42", "/AB"},
        {"lower-case hex digits", "/%2f%3a", "/\x2f\x3a"},
        {"mixed-case hex digits", "/%Fe", "/\xFE"},
        {"second digit not hex", "/%4g", "/%4g"},
        {"first digit not hex", "/%z1", "/%z1"},
        {"percent at the end", "/100%", "/100%"},
        {"percent and one digit at the end", "/10%4", "/10%4"},
        {"0xFF never produced (lower case)", "/%ff", "/%ff"},
        {"0xFF never produced (upper case)", "/%FF", "/%FF"},
        {"0xFF never produced (mixed case)", "/%fF", "/%fF"},
        {"decoding goes on after a bare percent", "%%41", "%A"},
        {"escapes are decoded once", "%2541", "%41"},
        {"plus stays plus", "a+b", "a+b"},
        {"NUL byte inside", "/a%00b", std::string("/a\0b", 4)},
        {"high byte", "%C3%A9", "\xC3\xA9"},
        {"empty text", "", ""},
    };

    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // Decoding never lengthens the text, since three characters become one or are copied, so
        // the source length and a NUL are enough.
        size_t room = strlen(c.src) + 1;
        // Exactly source length plus one: ASan catches a longer output.
        std::unique_ptr<char[]> dst(new char[room]);

        size_t n = g_url_decode(dst.get(), c.src);

        EXPECT_EQ(n, c.expected.size());
        // Built from the returned length, because "/a%00b" decodes to four bytes with a NUL at
        // index 2, where a C string would end.
        EXPECT_EQ(std::string(dst.get(), n), c.expected);
        EXPECT_EQ(dst[n], '\0');
    }
}

TEST(PlatformTextUrlDecode, NullArgumentsWriteNothing) {
    char dst[8] = "keep";

    EXPECT_EQ(g_url_decode(nullptr, "/a"), 0u);
    EXPECT_EQ(g_url_decode(dst, nullptr), 0u);
    // A null source leaves the target alone; not even a terminating NUL is written.
    EXPECT_STREQ(dst, "keep");
}

// ---- str_to_lower

struct lower_case {
    const char* desc;
    std::string text;
    // An upper limit only: a NUL before it ends the work too.
    size_t len;
    std::string expected;
    // Counts the characters passed over, not those changed: "Content-TYPE" gives 12 although five
    // letters change.
    size_t result;
};

TEST(PlatformTextLower, LowerCasesAsciiLettersOnly) {
    const lower_case cases[] = {
        {"whole text", "Content-TYPE", 12, "content-type", 12},
        {"stops after len", "ABCDEF", 2, "abCDEF", 2},
        {"stops at NUL", std::string("AB\0CD", 5), 5, std::string("ab\0CD", 5), 2},
        {"len 0 changes nothing", "ABC", 0, "ABC", 0},
        {"neighbours of the letters stay", "@[`{Z", 5, "@[`{z", 5},
        {"bytes above 0x7F stay", "\xC3\x89X", 3, "\xC3\x89x", 3},
    };

    for (const lower_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // The conversion is done in place, so each row works on a copy of its text.
        std::string buf = c.text;

        EXPECT_EQ(str_to_lower(&buf[0], c.len), c.result);
        EXPECT_EQ(buf, c.expected);
    }
}

// ---- g_has_control

TEST(PlatformTextControl, FindsBytesBelowBlankAndDelOnly) {
    struct row {
        const char* desc;
        std::string text;
        size_t length;
        bool expected;
    };
    // Blank (0x20) and '~' (0x7E) are the nearest bytes that pass, 0x1F and 0x7F the nearest that
    // do not. 0x80 and 0xFF guard against a signed comparison, where they would be negative and so
    // below blank. A NUL does not end the scan; only the length does.
    const row rows[] = {
        {"printable text", "/a b~", 5, false},
        {"0x1F", "a\x1F", 2, true},
        {"NUL counts", std::string("a\0b", 3), 3, true},
        {"tab counts", "a\tb", 3, true},
        {"DEL", "a\x7F", 2, true},
        {"bytes above DEL do not", "\x80\xFF\xC3\x89", 4, false},
        {"only length bytes are looked at", "ab\r\n", 2, false},
        {"length 0", "\x01", 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.desc);
        EXPECT_EQ(r.expected, g_has_control(r.text.data(), r.length));
    }
}

// ---- strXdec_uint64

struct dec_case {
    const char* desc;
    const char* text;
    uint64_t expected;
};

// Overflow is not reported: the value is kept modulo 2^64, so 18446744073709551617 reads as 1.
// Text without leading digits gives 0, which a caller cannot tell from a real "0".
TEST(PlatformTextDecimal, ReadsLeadingDigits) {
    const dec_case cases[] = {
        {"stops at the first non-digit", "123-456", 123},
        {"no sign", "-5", 0},
        {"no leading blank", " 5", 0},
        {"no digits", "", 0},
        {"leading zeros", "007", 7},
        {"largest value", "18446744073709551615", UINT64_MAX},
        {"2^64 wraps to 0", "18446744073709551616", 0},
        {"2^64 + 1 wraps to 1", "18446744073709551617", 1},
    };

    for (const dec_case& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(strXdec_uint64(c.text), c.expected);
    }
}

// ---- uint32toxn

struct hex_case {
    const char* desc;
    uint32_t value;
    const char* expected;
};

TEST(PlatformTextHex, WritesLowerCaseHexWithoutLeadingZeros) {
    const hex_case cases[] = {
        {"zero", 0, "0"},
        {"one digit", 0xa, "a"},
        {"two digits", 255, "ff"},
        {"inner zeros kept", 0x100, "100"},
        {"top bit", 0x80000000u, "80000000"},
        {"largest", 0xFFFFFFFFu, "ffffffff"},
        {"mixed", 0x0001abcdu, "1abcd"},
    };

    for (const hex_case& c : cases) {
        SCOPED_TRACE(c.desc);
        char out[16];
        memset(out, '#', sizeof(out));

        char* end = uint32toxn(out, c.value);

        EXPECT_STREQ(out, c.expected);
        // The returned pointer stands on the NUL, so further text can be written from there.
        EXPECT_EQ(end, out + strlen(c.expected));
        EXPECT_EQ(out[10], '#');  // at most 9 bytes written
    }
}

// ---- APPEND_CHAR_U64

struct append_case {
    const char* desc;
    uint64_t value;
    // Room includes the NUL: 12345 needs 6 bytes, and the largest u64 with its 20 digits needs 21.
    size_t room;
    int result;
    const char* expected;  // written text when result is 0
};

TEST(PlatformTextAppend, WritesDigitsOnlyWhenTheyFit) {
    const append_case cases[] = {
        {"digits and NUL fit exactly", 12345, 6, 0, "12345"},
        {"one byte short", 12345, 5, -1, ""},
        {"zero", 0, 2, 0, "0"},
        {"room below 2", 0, 1, -1, ""},
        {"no room", 7, 0, -1, ""},
        {"largest u64", UINT64_MAX, 21, 0, "18446744073709551615"},
        {"largest u64 one short", UINT64_MAX, 20, -1, ""},
        {"plenty of room", 80, 100, 0, "80"},
    };

    for (const append_case& c : cases) {
        SCOPED_TRACE(c.desc);
        char buf[32];
        memset(buf, '#', sizeof(buf));
        char* p = buf;

        // The call moves p itself: onto the new NUL after success, not at all after a refusal.
        EXPECT_EQ(APPEND_CHAR_U64(p, c.room, c.value), c.result);

        if (c.result == 0) {
            EXPECT_STREQ(buf, c.expected);
            EXPECT_EQ(p, buf + strlen(c.expected));
        } else {
            EXPECT_EQ(p, buf);
            // A refusal leaves the buffer as it was, without partial digits or a NUL.
            EXPECT_EQ(buf[0], '#');
        }
    }
}

TEST(PlatformTextAppend, AppendsBehindEarlierText) {
    char buf[32] = "Content-Length: ";
    char* p = buf + strlen(buf);

    // The room is what is left behind the earlier text, 32 - 16 = 16 bytes, not the size of the
    // whole buffer.
    ASSERT_EQ(APPEND_CHAR_U64(p, sizeof(buf) - (size_t) (p - buf), 4096), 0);

    EXPECT_STREQ(buf, "Content-Length: 4096");
    EXPECT_EQ(*p, '\0');
}

// ---- txt_encoding_detect

struct bom_case {
    const char* desc;
    // The detector gets no length, so it may read a byte only when those before it still fit a
    // mark. That is why two bytes are enough for rows that do not begin with EF BB.
    std::string bytes;  // the buffer holds exactly these bytes
    TXT_ENCODING expected;
};

// Only marks are looked for here, so plain ASCII counts as ANSI, while txt_encoding_of below
// reports UTF-8 for it.
TEST(PlatformTextEncoding, DetectsByteOrderMarks) {
    const bom_case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF", TXT_ENCODING_UTF8},
        {"UTF-8 mark and text", "\xEF\xBB\xBFkey=1", TXT_ENCODING_UTF8},
        {"UTF-16 little-endian mark", "\xFF\xFE", TXT_ENCODING_UTF16LE},
        {"UTF-16 big-endian mark", "\xFE\xFF", TXT_ENCODING_UTF16BE},
        {"two NUL bytes", std::string("\0\0", 2), TXT_ENCODING_ANSI},
        {"EF BB then NUL", std::string("\xEF\xBB\0", 3), TXT_ENCODING_ANSI},
        {"EF then NUL (third byte not read)", std::string("\xEF\0", 2), TXT_ENCODING_ANSI},
        {"FF FF", "\xFF\xFF", TXT_ENCODING_ANSI},
        {"plain text", "ab", TXT_ENCODING_ANSI},
    };

    for (const bom_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // A heap buffer of exactly the given bytes: ASan catches a read past it.
        std::unique_ptr<char[]> buf(new char[c.bytes.size()]);
        memcpy(buf.get(), c.bytes.data(), c.bytes.size());

        EXPECT_EQ(txt_encoding_detect(buf.get()), c.expected);
    }
}

// ---- txt_encoding_of

TEST(PlatformTextEncoding, CharsetOfAFileBeginning) {
    const std::string utf8_4k = std::string(4094, 'a') + "\xC3\xBC";  // ends on a whole "ü"
    // A mark decides before the contents do: EF BB BF followed by the invalid byte FC is still
    // UTF-8. Without a mark the bytes must be valid UTF-8, which NUL bytes are, so unmarked UTF-16
    // of ASCII letters passes as UTF-8.
    struct row {
        const char* desc;
        std::string bytes;
        // True when the file goes on behind these bytes. A sequence cut off at the end is then
        // accepted if it could still be completed: F0 9F 8E can, but E0 80 cannot, as E0 needs A0
        // to BF next.
        bool b_more;
        TXT_ENCODING expected;
    } const rows[] = {
        {"nothing at all", "", false, TXT_ENCODING_UTF8},
        {"ASCII", "plain text\r\n", false, TXT_ENCODING_UTF8},
        {"UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x8E\xB5",
         false, TXT_ENCODING_UTF8},
        {"a whole sequence at the very end", utf8_4k, true, TXT_ENCODING_UTF8},
        {"a two-byte sequence cut by the read", std::string(4095, 'a') + "\xC3", true,
         TXT_ENCODING_UTF8},
        {"a four-byte sequence cut after three", std::string(4093, 'a') + "\xF0\x9F\x8E", true,
         TXT_ENCODING_UTF8},
        {"the same cut where the file ends", std::string(4093, 'a') + "\xF0\x9F\x8E", false,
         TXT_ENCODING_ANSI},
        {"a cut that could never be finished", std::string(10, 'a') + "\xE0\x80", true,
         TXT_ENCODING_ANSI},
        {"a cut after a bad byte", "a\xFF\xC3", true, TXT_ENCODING_ANSI},
        {"Latin-1",
         "Gr\xFC\xDF"
         "e",
         false, TXT_ENCODING_ANSI},
        {"Latin-1 at the end of a longer read", std::string(4095, 'a') + "\xFC", true,
         TXT_ENCODING_ANSI},
        {"an overlong slash", "\xC0\xAF", false, TXT_ENCODING_ANSI},
        {"an overlong three-byte form", "\xE0\x80\xAF", false, TXT_ENCODING_ANSI},
        {"a surrogate", "\xED\xA0\x80", false, TXT_ENCODING_ANSI},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, TXT_ENCODING_ANSI},
        {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", false, TXT_ENCODING_UTF8},
        {"a lone continuation byte", "a\x80", false, TXT_ENCODING_ANSI},
        {"UTF-8 mark", "\xEF\xBB\xBFtext", false, TXT_ENCODING_UTF8},
        {"UTF-8 mark before Latin-1", "\xEF\xBB\xBF\xFC", false, TXT_ENCODING_UTF8},
        {"UTF-16 little-endian mark", std::string("\xFF\xFEG\0r\0", 6), false,
         TXT_ENCODING_UTF16LE},
        {"UTF-16 big-endian mark", std::string("\xFE\xFF\0G\0r", 6), false, TXT_ENCODING_UTF16BE},
        {"UTF-16 without a mark", std::string("G\0r\0", 4), false, TXT_ENCODING_UTF8},
        {"half a mark", "\xEF\xBB", false, TXT_ENCODING_ANSI},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.desc);
        // Exactly the bytes: ASan catches a read past them.
        std::unique_ptr<char[]> buf(new char[r.bytes.size()]);
        memcpy(buf.get(), r.bytes.data(), r.bytes.size());
        EXPECT_EQ(r.expected, txt_encoding_of(buf.get(), r.bytes.size(), r.b_more));
    }
}

// ---- uchar_to_char

struct utf_case {
    const char* desc;
    std::u16string src;
    // Includes the NUL, so a two-byte character needs 3.
    size_t dst_size;
    std::string expected;  // dst contents up to its NUL
    // Counts UTF-8 bytes without the NUL, not UTF-16 units: a surrogate pair is two units and
    // gives 4.
    size_t result;
};

// A pair is joined as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00), so D83D DE00 gives
// U+1F600. If another unit follows the high half, the low part counts as 0, which gives U+1F400,
// and that unit is then converted on its own. A character that does not fit with its NUL ends the
// output before it, so no partial sequence is left behind.
TEST(PlatformTextUtf16, ConvertsToUtf8) {
    const utf_case cases[] = {
        {"ASCII", u"key", 16, "key", 3},
        {"two-byte form", u"\u00E9", 16, "\xC3\xA9", 2},
        {"largest two-byte", u"\u07FF", 16, "\xDF\xBF", 2},
        {"smallest three-byte", u"\u0800", 16, "\xE0\xA0\x80", 3},
        {"largest unit", u"\uFFFF", 16, "\xEF\xBF\xBF", 3},
        {"surrogate pair", u"\xD83D\xDE00", 16, "\xF0\x9F\x98\x80", 4},
        {"largest code point", u"\xDBFF\xDFFF", 16, "\xF4\x8F\xBF\xBF", 4},
        {"lone low surrogate dropped", u"\xDC00", 16, "", 0},
        {"lone low surrogate between letters",
         u"a\xDC00"
         u"b",
         16, "ab", 2},
        {"high surrogate before NUL dropped", u"a\xD83D", 16, "a", 1},
        {"high surrogate then letter: low half taken as 0",
         u"\xD83D"
         u"A",
         16,
         "\xF0\x9F\x90\x80"
         "A",
         5},
        {"two highs then a low", u"\xD83D\xD83D\xDE00", 16, "\xF0\x9F\x90\x80\xF0\x9F\x98\x80", 8},
        {"empty text", u"", 1, "", 0},
        {"fits exactly", u"\u00E9", 3, "\xC3\xA9", 2},
        {"NUL does not fit", u"\u00E9", 2, "", 0},
        {"second character does not fit", u"ab", 2, "a", 0},
        {"four-byte form does not fit", u"a\xD83D\xDE00", 5, "a", 0},
    };

    for (const utf_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // Exactly dst_size bytes: ASan catches a write past the size.
        std::unique_ptr<char[]> dst(new char[c.dst_size]);
        memset(dst.get(), '#', c.dst_size);

        EXPECT_EQ(uchar_to_char(dst.get(), c.dst_size, c.src.c_str()), c.result);

        // The '#' fill holds no NUL, so a missing terminator makes strnlen return dst_size, and
        // the assertion stops before the text is used.
        size_t n = strnlen(dst.get(), c.dst_size);
        ASSERT_LT(n, c.dst_size) << "not terminated inside its size";
        EXPECT_EQ(std::string(dst.get(), n), c.expected);
    }
}

TEST(PlatformTextUtf16, RefusesMissingArguments) {
    char dst[8] = "keep";

    EXPECT_EQ(uchar_to_char(nullptr, 8, u"a"), 0u);
    EXPECT_EQ(uchar_to_char(dst, 0, u"a"), 0u);
    EXPECT_EQ(uchar_to_char(dst, sizeof(dst), nullptr), 0u);
    // Neither a size of 0 nor a null source may touch the target, so the old text is still there.
    EXPECT_STREQ(dst, "keep");
}
