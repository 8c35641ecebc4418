/*
 * Tests the extension filter: set() splits a text into a sorted list of tokens, filter() decides
 * by that list and the mode whether an extension is allowed, and mode_is_block() derives the mode
 * from a string. tokens_of checks the rules of the list whenever a test reads its tokens back.
 * Tokenising is checked with rows written by hand and then against a separate, simpler model on
 * generated texts. The lifecycle tests cover a filter with static storage and the release of
 * memory.
 */
#include "content/g_ext_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks what every list must satisfy and returns its tokens in list order.
// `len` is the length of the text handed to set(): the copy is cut by NULs.
std::vector<std::string> tokens_of(const g_ext_filter_t& f, size_t len) {
    std::vector<std::string> out;
    // An empty list owns no storage, so both pointers must be null, also after a set() that found
    // nothing.
    if (f.count == 0) {
        EXPECT_EQ(nullptr, f.items);
        EXPECT_EQ(nullptr, f.text);
        return out;
    }
    for (size_t i = 0; i < f.count; ++i) {
        const char* t = f.items[i];
        // Tokens are pointers into the filter's own copy of the text.
        EXPECT_TRUE(t >= f.text && t < f.text + len) << "token outside the copy";
        EXPECT_NE('\0', t[0]);
        EXPECT_EQ(nullptr, strpbrk(t, " \t\r\n")) << "separator inside a token";
        if (i > 0) {
            // Equal neighbours are accepted because duplicates stay in the list.
            EXPECT_LE(strcmp(f.items[i - 1], t), 0) << "list not sorted";
        }
        out.push_back(t);
    }
    // The array has count + 1 slots, and the last one is the closing null.
    EXPECT_EQ(nullptr, f.items[f.count]) << "list not closed by a null";
    return out;
}

// A line whose first word starts with '#' is a comment. After a first token, leading '#'
// characters are only stripped, so in "css htm # note" the lone '#' vanishes and "note" becomes a
// token. The result is 0 when at least one token was found and -1 otherwise.
TEST(ExtFilterSet, Tokenises) {
    struct token_row {
        const char* description;
        const char* text;
        int result;
        std::vector<std::string> tokens;  // sorted
    } const rows[] = {
        {"comment after tokens is read as tokens, a comment line is not",
         "\tcss htm # note\r\n\t# js json\r\n",
         0,
         {"css", "htm", "note"}},
        {"spaces and tabs separate", "a  b\t\tc \t d", 0, {"a", "b", "c", "d"}},
        {"bare CR and LF end lines", "a\rb\nc\r\n", 0, {"a", "b", "c"}},
        {"last token without a line end", "css\r\njs", 0, {"css", "js"}},
        {"'#' inside a token stays", "a#b c#", 0, {"a#b", "c#"}},
        {"'#' after a blank is dropped", "a #b", 0, {"a", "b"}},
        {"several '#' after a blank are dropped", "a ##b # #", 0, {"a", "b"}},
        {"a comment line ends at its line end", "# a b\r\nc", 0, {"c"}},
        {"a comment after tabs and spaces", " \t # a b\nc", 0, {"c"}},
        {"'#' glued to the first word opens a comment", "#css js\r\nhtm", 0, {"htm"}},
        {"each line decides afresh", "css # a\r\n# b\r\njs # c", 0, {"a", "c", "css", "js"}},
        {"duplicates are kept", "css css\r\ncss", 0, {"css", "css", "css"}},
        {"capitals are kept", "JPG Png", 0, {"JPG", "Png"}},
        {"sorted by strcmp with unsigned bytes", "z \xc3\xa9 a Z", 0, {"Z", "a", "z", "\xc3\xa9"}},
        {"a leading dot is kept", ".jpg", 0, {".jpg"}},
        {"empty text", "", -1, {}},
        {"blanks and line ends only", " \t\r\n\r\n\t ", -1, {}},
        {"comment only, no line end", "# css js", -1, {}},
        {"comment lines only", "\t# css\r\n# js\r\n", -1, {}},
    };
    for (const token_row& row : rows) {
        SCOPED_TRACE(row.description);
        g_ext_filter_t f;
        EXPECT_EQ(row.result, f.set(row.text, false));
        EXPECT_EQ(row.tokens, tokens_of(f, strlen(row.text)));
        EXPECT_EQ(row.tokens.size(), f.count);
    }
}

// A failing set() still changes the filter: the mode follows the argument and the old list is
// dropped, so "css" does not stay in force after -1.
TEST(ExtFilterSet, SetsTheModeEvenWhenNothingIsFound) {
    g_ext_filter_t f;
    ASSERT_EQ(0, f.set("css", false));
    EXPECT_FALSE(f.b_block);
    EXPECT_EQ(-1, f.set("# none", true));
    EXPECT_TRUE(f.b_block);
    EXPECT_EQ(0u, f.count);
    EXPECT_EQ(-1, f.set(nullptr, false));
    EXPECT_FALSE(f.b_block);
    EXPECT_EQ(0u, f.count);
    EXPECT_EQ(nullptr, f.items);
    EXPECT_EQ(nullptr, f.text);
}

// b_block_no_ext must keep its value both when set() succeeds and when it fails.
TEST(ExtFilterSet, LeavesNoExtensionFlagAlone) {
    g_ext_filter_t f;
    f.b_block_no_ext = true;
    ASSERT_EQ(0, f.set("css", false));
    EXPECT_TRUE(f.b_block_no_ext);
    EXPECT_EQ(-1, f.set("", true));
    EXPECT_TRUE(f.b_block_no_ext);
}

TEST(ExtFilterSet, ReplacesThePreviousList) {
    g_ext_filter_t f;
    ASSERT_EQ(0, f.set("css js", false));
    ASSERT_EQ(0, f.set("png", false));
    // The 3 is the length of "png", the text the current copy was made from.
    EXPECT_EQ(std::vector<std::string>{"png"}, tokens_of(f, 3));
    EXPECT_FALSE(f.filter("css"));
    EXPECT_TRUE(f.filter("png"));
}

TEST(ExtFilterSet, KeepsItsOwnCopyOfTheText) {
    g_ext_filter_t f;
    std::unique_ptr<char[]> block(new char[32]);
    strcpy(block.get(), "\tcss js\r\n");
    ASSERT_EQ(0, f.set(block.get(), false));
    EXPECT_STREQ("\tcss js\r\n", block.get()) << "the caller's text was changed";
    // Overwriting and then freeing the caller's buffer exposes a token that still points into it:
    // it would read as 'X' characters or touch freed memory.
    memset(block.get(), 'X', 31);
    block.reset();
    EXPECT_EQ((std::vector<std::string>{"css", "js"}), tokens_of(f, 9));
    EXPECT_TRUE(f.filter("js"));
}

// With tokens in the list, an extension is allowed when being listed and blocking are not both
// true or both false. "pem" is on the block list and is refused, while "crt" is not and passes.
// Without tokens, any extension passes in either mode.
TEST(ExtFilterFilter, AllowBlockAndOff) {
    struct filter_row {
        const char* description;
        const char* block_text;  // nullptr: the list is off
        bool block;
        const char* extension;
        bool allowed;
    } const rows[] = {
        {"off allows anything", nullptr, false, "exe", true},
        {"off allows the empty extension", nullptr, true, "", true},
        {"off after a block without tokens", "# none", true, "exe", true},
        {"allow list: listed", "css htm", false, "css", true},
        {"allow list: not listed", "css htm", false, "js", false},
        {"allow list: empty extension", "css htm", false, "", false},
        {"allow list: prefix of a token", "css htm", false, "cs", false},
        {"allow list: token prefix of it", "css htm", false, "cssx", false},
        {"block list: listed", "key p7b pem", true, "pem", false},
        {"block list: not listed", "key p7b pem", true, "crt", true},
        {"block list: empty extension", "key p7b pem", true, "", true},
        {"a capital token never matches the lowered extension", "JPG", false, "jpg", false},
        {"a capital token blocks nothing", "JPG", true, "jpg", true},
        {"a dotted token never matches", ".jpg", false, "jpg", false},
        {"first token", "a m z", false, "a", true},
        {"last token", "a m z", false, "z", true},
        {"duplicates still match", "css css js", false, "css", true},
        {"extension holding a slash", "css", false, "d/readme", false},
    };
    for (const filter_row& row : rows) {
        SCOPED_TRACE(row.description);
        g_ext_filter_t f;
        if (row.block_text != nullptr) {
            // The result is not checked, because the row with "# none" yields -1 and is meant to
            // leave the filter off.
            f.set(row.block_text, row.block);
        }
        EXPECT_EQ(row.allowed, f.filter(row.extension));
    }
}

// Goes through the three states in turn: off, allow list and block list.
TEST(ExtFilterFilter, NullExtensionIsTheEmptyOne) {
    g_ext_filter_t f;
    EXPECT_TRUE(f.filter(nullptr));
    ASSERT_EQ(0, f.set("css", false));
    EXPECT_FALSE(f.filter(nullptr));
    ASSERT_EQ(0, f.set("css", true));
    EXPECT_TRUE(f.filter(nullptr));
}

TEST(ExtFilterFilter, BuiltInAllowList) {
    const char* block =
        "\tcss htm html js json xht xhtml xml gif ico jpg jpeg png svg svgz woff woff2\r\n"
        "\tapng avif avifs bmp emf heic heics heif heifs tga tif tiff webp wmf\r\n"
        "\taac aif aiff ape flac m4a mid midi mka mp3 mpa mpga oga ogg ra wav weba wma\r\n"
        "\tasf avi avs flv heiv m3u m4v mkv mov mp2 mp4 mpeg mpg ogm ogv webm wmv\r\n"
        "\tai book eps epub fon indd odb odc odf odg odp ods odt otf ps psd ttf\r\n"
        "\tcsv doc docx drawio pdf pps ppsx ppt pptx rtf txt vdx vsd vsdx wri xls xlsx\r\n"
        "\t001 7z arj cab cpio deb dmg ipk ipkg lha lhz lzma pkg rar rpm torrent\r\n"
        "\tbr bz2 bzip2 gz gzip tar taz tbz tbz2 tbzip2 tgz tpz txz xar xz z zip\r\n"
        "\tbin dsk esd fat hfs ima img ipsw iso ntfs squashfs swm vhd vhdx wim\r\n"
        "\tcat cer crl crt der dll dylib exe so ini log dsn opj pat v vams vhdl\r\n"
        "\tbuildinfo cap pcap pcapng\r\n";
    struct allow_row {
        const char* extension;
        bool allowed;
    } const rows[] = {
        {"css", true},       {"woff2", true},     {"001", true}, {"z", true},    {"pcapng", true},
        {"buildinfo", true}, {"vhdl", true},      {"exe", true}, {"key", false}, {"pem", false},
        {"php", false},      {"htaccess", false}, {"", false},
    };
    g_ext_filter_t f;
    ASSERT_EQ(0, f.set(block, false));
    // The total covers all eleven lines, so a word lost or joined to its neighbour at a tab or
    // line end would change it.
    EXPECT_EQ(169u, f.count);
    for (const allow_row& row : rows) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(row.allowed, f.filter(row.extension));
    }
}

// Apart from the exact word "block", a value means block when it is null, empty or starts with '0'
// or 'n', as "nope" and "0x" show. Other values mean allow, even "Block" and "block " with a
// trailing space.
TEST(ExtFilterMode, BlockOrAllow) {
    struct mode_row {
        const char* value;
        bool block;
    } const rows[] = {
        {"allow", false},  {"1", false},   {"yes", false},  {"Block", false}, {"blocks", false},
        {"block ", false}, {"off", false}, {"block", true}, {"0", true},      {"no", true},
        {"n", true},       {"nope", true}, {"0x", true},    {"", true},       {nullptr, true},
    };
    for (const mode_row& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? row.value : "(null)");
        EXPECT_EQ(row.block, g_ext_filter_t::mode_is_block(row.value));
    }
}

// compare() takes pointers to list elements, as a qsort callback does, hence &a and not a.
TEST(ExtFilterCompare, StrcmpOfTokens) {
    const char* a = "css";
    const char* b = "js";
    const char* c = "\xc3\xa9";
    EXPECT_LT(g_ext_filter_t::compare(&a, &b), 0);
    EXPECT_GT(g_ext_filter_t::compare(&b, &a), 0);
    EXPECT_EQ(0, g_ext_filter_t::compare(&a, &a));
    EXPECT_GT(g_ext_filter_t::compare(&c, &b), 0) << "high bytes sort after ASCII";
}

// Like the process-wide filter: constant-initialised, never constructed by code.
g_ext_filter_t s_ext_filter;

// These checks read the starting state, so nothing may fill s_ext_filter before this test runs.
TEST(ExtFilterLifecycle, StaticInstanceStartsOff) {
    EXPECT_FALSE(s_ext_filter.b_block);
    EXPECT_FALSE(s_ext_filter.b_block_no_ext);
    EXPECT_EQ(nullptr, s_ext_filter.text);
    EXPECT_EQ(nullptr, s_ext_filter.items);
    EXPECT_EQ(0u, s_ext_filter.count);
    EXPECT_TRUE(s_ext_filter.filter("exe"));
    // Left filled: the destructor at exit must release it.
    ASSERT_EQ(0, s_ext_filter.set("css js", false));
}

TEST(ExtFilterLifecycle, DestructorReleasesTheList) {
    // Under ASan a missing free here is reported as a leak.
    g_ext_filter_t* f = new g_ext_filter_t();
    ASSERT_EQ(0, f->set("css js", false));
    // The second set() has to release the first list, and the delete below releases the second.
    ASSERT_EQ(0, f->set("png", true));
    delete f;
}

// Line-by-line model of the tokenising rules, used to check the one-pass walk.
std::vector<std::string> reference_tokens(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    // Using <= lets the last line be handled when the text has no final line end: eol becomes the
    // size, pos one more, and the loop ends. "\r\n" gives an empty line in between, which adds no
    // token.
    while (pos <= text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;

        bool first = true;
        size_t from = 0;
        while ((from = line.find_first_not_of(" \t", from)) != std::string::npos) {
            size_t to = line.find_first_of(" \t", from);
            std::string word =
                line.substr(from, to == std::string::npos ? std::string::npos : to - from);
            from = to;
            // Only the first word of a line can open a comment.
            if (word[0] == '#' && first) {
                break;  // comment to the line end
            }
            // Strips the leading '#' characters. A word made of nothing else gives npos and no
            // token, so "a ##b # #" leaves "a" and "b".
            size_t keep = word.find_first_not_of('#');
            if (keep != std::string::npos) {
                out.push_back(word.substr(keep));
                first = false;
            }
            if (to == std::string::npos) {
                break;
            }
        }
    }
    // std::string orders its bytes as unsigned, like strcmp, so '\xff' sorts last in both lists.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExtFilterSet, AgreesWithALineByLineModel) {
    // '#' is listed twice to make comments more frequent. There is no NUL, so c_str() hands over
    // the whole text.
    static const char alphabet[] = {'a', 'b', '#', '#', ' ', '\t', '\r', '\n', '\xff'};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    uint32_t x = 11;
    g_ext_filter_t f;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        x = x * 1664525u + 1013904223u;
        size_t len = x % 32;
        for (size_t i = 0; i < len; ++i) {
            x = x * 1664525u + 1013904223u;
            // The upper bits are used because the low bits of such a generator repeat after a
            // short period.
            text += alphabet[(x >> 16) % sizeof(alphabet)];
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        std::vector<std::string> want = reference_tokens(text);
        // The mode alternates between rounds while the expected tokens do not depend on it. The
        // same filter is reused, so each round also replaces the list before it.
        EXPECT_EQ(want.empty() ? -1 : 0, f.set(text.c_str(), round % 2 == 0));
        ASSERT_EQ(want, tokens_of(f, text.size()));
    }
}

}  // namespace
