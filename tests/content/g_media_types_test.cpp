/*
 * Checks a table that maps file name extensions to media types: which rows it takes, the form it
 * keeps them in and how it finds them again. Each test fills a table of its own through the add
 * helper and then reads it with find, or looks at the items directly to check their order. The
 * return code tells a refused extension, a refused type and a replaced row apart.
 */
#include "content/g_media_types.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "content/g_content_type.h"

namespace {

// Passes data and length of both strings, so the table gets no promise of a NUL from its caller.
int add(g_media_types_t& t, const std::string& ext, const std::string& type) {
    return t.add(ext.data(), ext.size(), type.data(), type.size());
}

TEST(MediaTypes, RowsAreCheckedAndKeptInTheirCanonicalForm) {
    struct row {
        const char* description;
        const char* ext;
        const char* type;
        // EINVAL stands for a bad extension, EILSEQ for a bad type.
        int rc;
        const char* kept_ext;  // null: nothing kept
        // A type the server's own list knows gets that list's value; for others it is
        // HTTP_CONTENT_TYPE_OWN, and the text alone says what the type is.
        uint32_t kept_type;    // the value the row resolves to
        const char* kept_text;
    } const rows[] = {
        {"a type of one's own", "dsf", "audio/dsf", 0, "dsf", HTTP_CONTENT_TYPE_OWN, "audio/dsf"},
        {"a leading dot is dropped", ".ape", "audio/ape", 0, "ape", HTTP_CONTENT_TYPE_OWN,
         "audio/ape"},
        {"capitals are lowered", "HEIV", "Video/HEVC", 0, "heiv", HTTP_CONTENT_TYPE_OWN,
         "video/hevc"},
        {"a type the table has keeps its value", "ts", "text/plain", 0, "ts",
         HTTP_CONTENT_TYPE_TEXT_PLAIN, "text/plain"},
        {"every restricted-name character", "x1", "a0!#$&-^_.+/b9!#$&-^_.+", 0, "x1",
         HTTP_CONTENT_TYPE_OWN, "a0!#$&-^_.+/b9!#$&-^_.+"},
        {"fourteen characters", "abcdefghijklmn", "application/x-long", 0, "abcdefghijklmn",
         HTTP_CONTENT_TYPE_OWN, "application/x-long"},
        {"the blocked pseudo-type is no value to take", "blk", "access/blocked", 0, "blk",
         HTTP_CONTENT_TYPE_OWN, "access/blocked"},
        {"fifteen characters", "abcdefghijklmno", "a/b", EINVAL, nullptr, 0, nullptr},
        {"empty extension", "", "a/b", EINVAL, nullptr, 0, nullptr},
        {"a dot alone", ".", "a/b", EINVAL, nullptr, 0, nullptr},
        {"a dot inside", "tar.gz", "a/b", EINVAL, nullptr, 0, nullptr},
        {"a slash", "a/b", "a/b", EINVAL, nullptr, 0, nullptr},
        {"a blank", "a b", "a/b", EINVAL, nullptr, 0, nullptr},
        {"a bar", "a|b", "a/b", EINVAL, nullptr, 0, nullptr},
        {"no slash", "q1", "audio", EILSEQ, nullptr, 0, nullptr},
        {"empty subtype", "q2", "audio/", EILSEQ, nullptr, 0, nullptr},
        {"empty type", "q3", "/ogg", EILSEQ, nullptr, 0, nullptr},
        {"two slashes", "q4", "audio/ogg/x", EILSEQ, nullptr, 0, nullptr},
        {"parameters", "q5", "text/plain; charset=latin1", EILSEQ, nullptr, 0, nullptr},
        {"a line end cannot reach the header", "q6", "text/plain\r\nX: y", EILSEQ, nullptr, 0,
         nullptr},
        {"a quote cannot reach the page", "q7", "text/a\"b", EILSEQ, nullptr, 0, nullptr},
        {"a subtype must begin with a letter or digit", "q8", "text/-x", EILSEQ, nullptr, 0,
         nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // A new table for each row, so that the count of 0 or 1 speaks for this row only.
        g_media_types_t t;
        EXPECT_EQ(r.rc, add(t, r.ext, r.type));
        if (r.kept_ext == nullptr) {
            // A refused row must leave nothing behind, not even half an entry.
            EXPECT_EQ(0u, t.count);
            continue;
        }
        ASSERT_EQ(1u, t.count);
        // Looked up by the kept form, not the given one: "HEIV" has to be found as "heiv".
        const g_media_types_t::item* item = t.find(r.kept_ext);
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(r.kept_type, item->type);
        EXPECT_STREQ(r.kept_text, item->text);
    }
}

TEST(MediaTypes, TheLongestTypeFitsItsRoomAndOneMoreDoesNot) {
    g_media_types_t t;
    // Two characters for "a/" and text_size - 3 for the rest make text_size - 1, which leaves one
    // byte for the NUL.
    const std::string longest = "a/" + std::string(g_media_types_t::text_size - 3, 'b');
    EXPECT_EQ(0, add(t, "a", longest));
    // One character more would fill the room and push out the NUL; the row is refused, not cut
    // short.
    EXPECT_EQ(EILSEQ, add(t, "b", longest + "b"));
    ASSERT_NE(nullptr, t.find("a"));
    EXPECT_EQ(longest, t.find("a")->text);
}

TEST(MediaTypes, ALaterRowOfTheSameExtensionHolds) {
    g_media_types_t t;
    EXPECT_EQ(0, add(t, "md", "text/x-markdown"));
    // EEXIST is no refusal here: ".MD" becomes "md", meets the first row and replaces its type, so
    // the count stays 1.
    EXPECT_EQ(EEXIST, add(t, ".MD", "text/markdown"));
    ASSERT_EQ(1u, t.count);
    EXPECT_EQ((uint32_t) HTTP_CONTENT_TYPE_TEXT_MARKDOWN, t.find("md")->type);
}

TEST(MediaTypes, ManyRowsStaySortedAndAreAllFound) {
    g_media_types_t t;
    // More rows than the first allocation holds, in an order that inserts
    // at the front, the back and the middle.
    for (int i = 0; i < 100; i++) {
        // 37 and 100 have no common factor, so the products modulo 100 run 0, 37, 74, 11 and so on
        // and meet each number from 0 to 99 once.
        const std::string ext = "e" + std::to_string((i * 37) % 100);
        ASSERT_EQ(0, add(t, ext, "x/" + ext));
    }
    ASSERT_EQ(100u, t.count);
    // Strictly ascending in byte order, so "e10" comes before "e2" and no extension occurs twice.
    for (uint32_t i = 1; i < t.count; i++)
        EXPECT_LT(strcmp(t.items[i - 1].ext, t.items[i].ext), 0);
    for (int i = 0; i < 100; i++) {
        const std::string ext = "e" + std::to_string(i);
        const g_media_types_t::item* item = t.find(ext.c_str());
        ASSERT_NE(nullptr, item) << ext;
        EXPECT_EQ("x/" + ext, item->text);
    }
    // An extension past the stored ones, an empty one and a null pointer are all answered with
    // null.
    EXPECT_EQ(nullptr, t.find("e100"));
    EXPECT_EQ(nullptr, t.find(""));
    EXPECT_EQ(nullptr, t.find(nullptr));
    // After close the table is empty but can still be asked.
    t.close();
    EXPECT_EQ(0u, t.count);
    EXPECT_EQ(nullptr, t.find("e1"));
}

}  // namespace
