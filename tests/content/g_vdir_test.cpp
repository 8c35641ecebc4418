/*
 * Tests a table of name, path and user entries that set() parses from a text block, and the root
 * path held in the same object. Most tests build a fresh table on the heap, pass it a block or a
 * root, and check the return value together with the state left behind. entries_of() links the
 * parsing tests: it checks the table's invariants while copying the rows into plain entry values
 * that can be compared. For pseudo-random blocks the expected rows come from reference_parse(), a
 * second and simpler parser. Failed calls are checked too, since a refused block empties the table
 * while a refused root leaves the old one standing.
 */
#include "content/g_vdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Holds its own string copies, so a result stays comparable after the table it came from is
// refilled or freed.
struct entry {
    std::string name;
    std::string path;
    std::string user;
    bool b_relative;

    bool operator==(const entry& o) const {
        return std::tie(name, path, user, b_relative) ==
               std::tie(o.name, o.path, o.user, o.b_relative);
    }
    // Orders by all four fields, not just the name, so entries that share a name still sort into
    // one definite order.
    bool operator<(const entry& o) const {
        return std::tie(name, path, user, b_relative) <
               std::tie(o.name, o.path, o.user, o.b_relative);
    }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print entries when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const entry& e) {
    return os << "{\"" << e.name << "\", \"" << e.path << "\", \"" << e.user << "\", "
              << (e.b_relative ? "relative" : "absolute") << "}";
}

// The table is 64 KiB; tests keep it off the stack.
std::unique_ptr<g_vdir_t> make_vdir() {
    // The parentheses value-initialise the object: if the type has no default constructor of its
    // own, its members start zeroed.
    return std::unique_ptr<g_vdir_t>(new g_vdir_t());
}

// The end is included because an empty last field can point at the terminating NUL: in "a|/x|" the
// length is 5 and the user may be text + 5.
bool points_into(const g_vdir_t& v, size_t len, const char* s) {
    return s >= v.text && s <= v.text + len;
}

// Checks what every table must satisfy and returns its entries in table order.
// `len` is the length of the text handed to set(): the copy is cut by NULs.
std::vector<entry> entries_of(const g_vdir_t& v, size_t len) {
    std::vector<entry> out;
    // With a count of zero the loop never runs, so the null items and text of an empty table are
    // not touched.
    for (size_t i = 0; i < v.count; ++i) {
        const g_vdir_item_t& it = v.items[i];
        // Only EXPECT_ macros work here: the ASSERT_ ones return without a value, which a function
        // returning a vector can't do.
        EXPECT_TRUE(points_into(v, len, it.name));
        EXPECT_TRUE(points_into(v, len, it.path));
        EXPECT_TRUE(points_into(v, len, it.user));
        EXPECT_EQ(strlen(it.path), it.path_length);
        EXPECT_NE('\0', it.name[0]);
        EXPECT_NE(0u, it.path_length);
        // Only the first byte decides. A path of "\t/x" therefore counts as relative, although a
        // slash follows the tab.
        EXPECT_EQ(it.path[0] != '/', it.b_relative);
        // Neighbours may be equal, since duplicate names are kept. strcmp compares bytes as
        // unsigned, so "\xc3x" belongs after "z".
        if (i > 0) {
            EXPECT_LE(strcmp(v.items[i - 1].name, it.name), 0) << "table not sorted";
        }
        out.push_back({it.name, it.path, it.user, it.b_relative});
    }
    return out;
}

const g_vdir_item_t* find(const g_vdir_t& v, const char* name) {
    return v.find(name);
}

TEST(VdirSet, ParsesBlockLines) {
    struct parse_row {
        const char* description;
        const char* text;
        int result;
        std::vector<entry> entries;  // in sorted order
    } const rows[] = {
        {"leading tab, absolute path, CR LF",
         "\tmedia|/Volumes/Media\r\n",
         0,
         {{"media", "/Volumes/Media", "", false}}},
        {"relative path with a user",
         "docs|share/docs|web\n",
         0,
         {{"docs", "share/docs", "web", true}}},
        {"a leading space belongs to the name", " media|/x\r\n", 0, {{" media", "/x", "", false}}},
        {"a name of one space", " |/x", 0, {{" ", "/x", "", false}}},
        {"comment line", "#media|/x\r\n", -1, {}},
        {"comment after leading tabs", "\t\t#media|/x\r\n", -1, {}},
        {"line beginning with a bar", "|media|/x\r\n", -1, {}},
        {"bar after leading tabs", "\t|media|/x\r\n", -1, {}},
        {"third bar", "a|b|c|d\r\n", -1, {}},
        {"third bar with nothing after it", "a|b|c|\r\n", -1, {}},
        {"empty path", "a|\r\n", -1, {}},
        {"empty path before a user", "a||u\r\n", -1, {}},
        {"no path at all", "|b\r\n", -1, {}},
        {"no bar", "media\r\n", -1, {}},
        {"comments only", "# one\r\n\t# two|x\r\n#three\r\n", -1, {}},
        {"empty text", "", -1, {}},
        {"blank lines only", "\r\n\n\r\r\n", -1, {}},
        {"tabs only", "\t\t\r\n\t", -1, {}},
        {"last line without a line end",
         "a|/x\r\nb|/y",
         0,
         {{"a", "/x", "", false}, {"b", "/y", "", false}}},
        {"last line with a user and no line end", "a|/x|u", 0, {{"a", "/x", "u", false}}},
        {"bare CR ends lines", "a|/x\rb|/y\r", 0, {{"a", "/x", "", false}, {"b", "/y", "", false}}},
        {"bare LF ends lines", "b|/y\na|/x\n", 0, {{"a", "/x", "", false}, {"b", "/y", "", false}}},
        {"trailing bar gives an empty user", "a|/x|\r\n", 0, {{"a", "/x", "", false}}},
        {"'#' inside fields is ordinary", "a#b|/p#q|#u\r\n", 0, {{"a#b", "/p#q", "#u", false}}},
        {"tabs inside fields are kept", "a\tb|/x\t|u\t\r\n", 0, {{"a\tb", "/x\t", "u\t", false}}},
        {"a tab after the bar begins the path", "a|\t/x\r\n", 0, {{"a", "\t/x", "", true}}},
        {"no trimming of blanks", "a |/x \r\n", 0, {{"a ", "/x ", "", false}}},
        {"high bytes are taken as they are",
         "\xc3\xa9t\xc3\xa9|/\xc3\xa9\r\n",
         0,
         {{"\xc3\xa9t\xc3\xa9", "/\xc3\xa9", "", false}}},
        {"no case folding, no decoding", "Media%20X|/M\r\n", 0, {{"Media%20X", "/M", "", false}}},
        {"bad lines between good ones",
         "a|/1\r\n|x|/2\r\n#c|/3\r\nq|r|s|t\r\nb|\r\nc|/4\r\n",
         0,
         {{"a", "/1", "", false}, {"c", "/4", "", false}}},
        {"sorted by strcmp, capitals first",
         "zeta|/z\r\nZed|/Z\r\nalpha|/a\r\n",
         0,
         {{"Zed", "/Z", "", false}, {"alpha", "/a", "", false}, {"zeta", "/z", "", false}}},
        {"high bytes sort after ASCII",
         "\xc3x|/1\r\nz|/2\r\n",
         0,
         {{"z", "/2", "", false}, {"\xc3x", "/1", "", false}}},
        {"relative path below the root", "m|share/media\r\n", 0, {{"m", "share/media", "", true}}},
        {"dot path is relative", "m|./m\r\n", 0, {{"m", "./m", "", true}}},
        {"the built-in block", "\t# dir|path|[user]\r\n", -1, {}},
    };

    // Each row gets a new table, so neither a result nor an empty state can be left over from the
    // row before.
    for (const parse_row& row : rows) {
        SCOPED_TRACE(row.description);
        auto v = make_vdir();
        EXPECT_EQ(row.result, v->set(row.text));
        // Compared in table order without sorting, so the rows also pin down the sort. This works
        // because no row repeats a valid name, which would leave the order of the equal ones open.
        EXPECT_EQ(row.entries, entries_of(*v, strlen(row.text)));
        // A refused block must leave no array and no text copy behind, not merely a count of zero.
        if (row.result != 0) {
            EXPECT_EQ(0u, v->count);
            EXPECT_EQ(nullptr, v->items);
            EXPECT_EQ(nullptr, v->text);
        }
    }
}

TEST(VdirSet, NullTextEmptiesTheTable) {
    auto v = make_vdir();
    // Filled first, so that the null call has something to clear.
    ASSERT_EQ(0, v->set("a|/x\n"));
    EXPECT_EQ(-1, v->set(nullptr));
    EXPECT_EQ(0u, v->count);
    EXPECT_EQ(nullptr, v->items);
    EXPECT_EQ(nullptr, v->text);
}

TEST(VdirSet, DuplicateNamesAreAllKept) {
    auto v = make_vdir();
    const char* text = "a|/1\r\nb|/b\r\na|/2\r\n";
    ASSERT_EQ(0, v->set(text));
    std::vector<entry> got = entries_of(*v, strlen(text));
    // Only the names define the table's order, so the two "a" entries may come out either way
    // round. Sorting by all fields makes them match the expected list.
    std::sort(got.begin(), got.end());
    const std::vector<entry> want = {
        {"a", "/1", "", false}, {"a", "/2", "", false}, {"b", "/b", "", false}};
    EXPECT_EQ(want, got);

    const g_vdir_item_t* hit = find(*v, "a");
    ASSERT_NE(nullptr, hit);
    // Either of the two "a" entries is an acceptable hit, so the path is not checked.
    EXPECT_STREQ("a", hit->name);
}

TEST(VdirSet, EveryLineCountedCanBeKept) {
    // Each line is valid, so the array is filled to the last slot; the final
    // line has no line end and must still be taken.
    auto v = make_vdir();
    // Three lines but only two line ends: an array sized by counting line ends alone would be one
    // slot short.
    const char* text = "c|/3\r\na|/1\r\nb|/2";
    ASSERT_EQ(0, v->set(text));
    EXPECT_EQ(3u, v->count);
    const std::vector<entry> want = {
        {"a", "/1", "", false}, {"b", "/2", "", false}, {"c", "/3", "", false}};
    EXPECT_EQ(want, entries_of(*v, strlen(text)));
}

TEST(VdirSet, ReplacesThePreviousTable) {
    auto v = make_vdir();
    // "both" appears in the old and the new block, which shows that the second call replaces
    // entries instead of adding to them.
    ASSERT_EQ(0, v->set("old|/old\r\nboth|/1\r\n"));
    ASSERT_EQ(0, v->set("new|/new\r\nboth|/2\r\n"));
    EXPECT_EQ(nullptr, find(*v, "old"));
    ASSERT_NE(nullptr, find(*v, "both"));
    EXPECT_STREQ("/2", find(*v, "both")->path);

    // A block without a valid line leaves the table empty, not as it was.
    EXPECT_EQ(-1, v->set("# nothing\r\n"));
    EXPECT_EQ(0u, v->count);
    EXPECT_EQ(nullptr, find(*v, "new"));
}

TEST(VdirSet, KeepsItsOwnCopyOfTheText) {
    auto v = make_vdir();
    std::unique_ptr<char[]> block(new char[64]);
    strcpy(block.get(), "media|/Volumes/Media|web\r\n");
    ASSERT_EQ(0, v->set(block.get()));
    EXPECT_STREQ("media|/Volumes/Media|web\r\n", block.get()) << "the caller's text was changed";

    // The 63 bytes cover the 26 characters and their terminator, so nothing of the text remains
    // for a table that had kept pointers into this block.
    memset(block.get(), 'X', 63);
    block.reset();  // ASan reports a read of the caller's text after this point

    const g_vdir_item_t* hit = find(*v, "media");
    ASSERT_NE(nullptr, hit);
    EXPECT_STREQ("/Volumes/Media", hit->path);
    EXPECT_STREQ("web", hit->user);
    EXPECT_EQ(14u, hit->path_length);
}

TEST(VdirSet, DoesNotTouchTheRoot) {
    auto v = make_vdir();
    ASSERT_EQ(0, v->set_root("/srv/www"));
    ASSERT_EQ(0, v->set("a|/x\r\n"));
    // The root has to survive a successful set(), a refused one and close().
    EXPECT_EQ(-1, v->set(""));
    v->close();
    EXPECT_STREQ("/srv/www", v->root);
    EXPECT_EQ(8u, v->root_length);
}

TEST(VdirSet, ManyEntriesAreSortedAndFound) {
    std::string block;
    std::vector<std::string> names;
    // A fixed seed with unsigned arithmetic, where overflow wraps by definition, gives the same
    // names on every run.
    uint32_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1103515245u + 12345u;
        // The index suffix keeps names unique even when x % 100000 repeats, so the count must
        // equal names.size() and each lookup has one right answer.
        std::string name = "d" + std::to_string(x % 100000) + "_" + std::to_string(i);
        names.push_back(name);
        block += (i % 3 == 0 ? "\t" : "") + name + "|/p/" + name + "\r\n";
        // Adds a line starting with a bar, a comment and a blank line on every seventh round. None
        // of them may produce an entry or disturb its neighbours.
        if (i % 7 == 0) {
            block += "|skipped|/z\r\n# comment\r\n\r\n";
        }
    }
    auto v = make_vdir();
    ASSERT_EQ(0, v->set(block.c_str()));
    ASSERT_EQ(names.size(), v->count);
    // Called for its checks on order and pointers; the returned copy is not needed.
    entries_of(*v, block.size());
    for (const std::string& name : names) {
        const g_vdir_item_t* hit = find(*v, name.c_str());
        ASSERT_NE(nullptr, hit) << name;
        EXPECT_EQ("/p/" + name, hit->path);
    }
    EXPECT_EQ(nullptr, find(*v, "skipped"));
}

TEST(VdirFind, ExactByteComparison) {
    struct find_row {
        const char* description;
        const char* name;
        const char* path;  // nullptr: no match
    } const rows[] = {
        {"exact name", "media", "/Volumes/Media"},
        {"first in order", "Docs", "/D"},
        {"last in order", "\xc3\xa9", "/e"},
        {"case matters", "Media", nullptr},
        {"prefix of a name", "med", nullptr},
        {"name plus more", "mediax", nullptr},
        {"name with a slash", "media/", nullptr},
        {"empty segment", "", nullptr},
        {"leading space is part of the name", " media", "/space"},
    };
    auto v = make_vdir();
    ASSERT_EQ(
        0, v->set("media|/Volumes/Media\r\nDocs|/D\r\n\xc3\xa9|/e\r\n media|/space\r\nz|/z\r\n"));
    for (const find_row& row : rows) {
        SCOPED_TRACE(row.description);
        const g_vdir_item_t* hit = find(*v, row.name);
        if (row.path == nullptr) {
            EXPECT_EQ(nullptr, hit);
        } else {
            ASSERT_NE(nullptr, hit);
            EXPECT_STREQ(row.path, hit->path);
        }
    }
}

TEST(VdirFind, EmptyTableFindsNothing) {
    auto v = make_vdir();
    // Looks up a name before any set(), while there is no array to search.
    EXPECT_EQ(nullptr, find(*v, "media"));
    EXPECT_EQ(nullptr, find(*v, nullptr));
    ASSERT_EQ(0, v->set("media|/m\r\n"));
    // A null name finds nothing in a filled table either.
    EXPECT_EQ(nullptr, find(*v, nullptr));
}

TEST(VdirFind, ItemSearchOverASortedArray) {
    char n0[] = "a", n1[] = "b", n2[] = "c", p[] = "/p", u[] = "";
    g_vdir_item_t items[3] = {
        {n0, p, u, 2, false, 1}, {n1, p, u, 2, false, 2}, {n2, p, u, 2, false, 3}};
    // Called on the first item, find() treats it as the start of a sorted array whose length is
    // the first argument.
    EXPECT_EQ(&items[0], items[0].find(3, "a"));
    EXPECT_EQ(&items[2], items[0].find(3, "c"));
    // "c" sits at index 2, just outside a count of 2, so it must not be found although it is there
    // in memory.
    EXPECT_EQ(nullptr, items[0].find(2, "c")) << "searched beyond count";
    EXPECT_EQ(nullptr, items[0].find(0, "a"));
    EXPECT_LT(g_vdir_item_t::compare(&items[0], &items[1]), 0);
    EXPECT_EQ(0, g_vdir_item_t::compare(&items[1], &items[1]));
    EXPECT_GT(g_vdir_item_t::compare(&items[2], &items[0]), 0);
}

TEST(VdirRoot, SetRoot) {
    // One byte of the buffer is needed for the terminating NUL, so the longest root is one
    // character shorter than the buffer. Both strings must outlive the rows, which hold only their
    // c_str() pointers.
    const std::string longest(G_VDIR_ROOT_SIZE - 1, 'r');
    const std::string too_long(G_VDIR_ROOT_SIZE, 'r');
    struct root_row {
        const char* description;
        const char* value;
        int result;
        const char* root_after;  // nullptr: the longest value
    } const rows[] = {
        {"plain path", "/var/www", 0, "/var/www"},
        {"trailing slash is kept", "/srv/www/", 0, "/srv/www/"},
        {"relative path used as written", "www", 0, "www"},
        {"empty value changes nothing", "", -1, "/old"},
        {"null changes nothing", nullptr, -1, "/old"},
        {"65535 characters fit", longest.c_str(), 0, nullptr},
        {"65536 characters are refused", too_long.c_str(), ENAMETOOLONG, "/old"},
    };
    for (const root_row& row : rows) {
        SCOPED_TRACE(row.description);
        auto v = make_vdir();
        // A known earlier root makes it visible whether a refused value changed anything.
        ASSERT_EQ(0, v->set_root("/old"));
        EXPECT_EQ(row.result, v->set_root(row.value));
        const char* want = row.root_after != nullptr ? row.root_after : longest.c_str();
        EXPECT_STREQ(want, v->root);
        EXPECT_EQ(strlen(want), v->root_length);
    }
}

TEST(VdirRoot, ShorterRootAfterLonger) {
    auto v = make_vdir();
    ASSERT_EQ(0, v->set_root("/a/very/long/root"));
    // The new terminator matters here: without it the buffer would read "/b/very/long/root".
    ASSERT_EQ(0, v->set_root("/b"));
    EXPECT_STREQ("/b", v->root);
    EXPECT_EQ(2u, v->root_length);
}

TEST(VdirRoot, DefaultOnlyWhenUnset) {
    auto v = make_vdir();
    EXPECT_EQ(0u, v->root_length);
    v->set_root_default();
    EXPECT_STREQ("/var/www", v->root);
    EXPECT_EQ(8u, v->root_length);

    // Once a root is set, the default must not replace it, so the second call has no effect.
    ASSERT_EQ(0, v->set_root("/srv"));
    v->set_root_default();
    EXPECT_STREQ("/srv", v->root);
    EXPECT_EQ(4u, v->root_length);
}

// Like the process-wide table: constant-initialised, never constructed by code.
g_vdir_t s_vdir;

// The checks for an empty table hold only while nothing in the process has filled s_vdir; no other
// test here uses it.
TEST(VdirLifecycle, StaticInstanceStartsEmpty) {
    EXPECT_EQ(nullptr, s_vdir.items);
    EXPECT_EQ(0u, s_vdir.count);
    EXPECT_EQ(0u, s_vdir.root_length);
    EXPECT_EQ(nullptr, s_vdir.text);
    EXPECT_EQ('\0', s_vdir.root[0]);
    // Left filled: the destructor at exit must release it.
    ASSERT_EQ(0, s_vdir.set("media|/m\r\n"));
    ASSERT_EQ(0, s_vdir.set_root("/var/www"));
}

TEST(VdirLifecycle, DestructorReleasesTheTable) {
    // Under ASan a missing free here is reported as a leak.
    g_vdir_t* v = new g_vdir_t();
    ASSERT_EQ(0, v->set("a|/1\r\nb|/2|u\r\n"));
    // The second set() has to free the first array and text, and the destructor those of the
    // second.
    ASSERT_EQ(0, v->set("c|/3\r\n"));
    delete v;
}

// Line-by-line model of the block rules, used to check the one-pass parser.
std::vector<entry> reference_parse(const std::string& text) {
    std::vector<entry> out;
    size_t pos = 0;
    // Using <= allows one last pass at the end of the text, which sees an empty line and skips it.
    // The loop still ends, because eol is then the text size and pos moves one past it.
    while (pos <= text.size()) {
        // CR and LF each end a line, so CR LF yields an extra empty line that is skipped below.
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;

        // Only tabs are skipped; a leading space stays in the name. A line that is empty or all
        // tabs gives npos, which must be tested before line[start] is read.
        size_t start = line.find_first_not_of('\t');
        if (start == std::string::npos || line[start] == '#' || line[start] == '|') {
            continue;
        }
        std::vector<std::string> fields;
        size_t from = start;
        // Splits at every bar and keeps empty fields: "a|/x|" gives three fields, the last one
        // empty, while "a|b|c|" gives four and is refused.
        for (;;) {
            size_t bar = line.find('|', from);
            fields.push_back(
                line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) {
                break;
            }
            from = bar + 1;
        }
        if (fields.size() < 2 || fields.size() > 3 || fields[0].empty() || fields[1].empty()) {
            continue;
        }
        // A missing user and an empty one both become "", just as the table is expected to show
        // them.
        out.push_back(
            {fields[0], fields[1], fields.size() == 3 ? fields[2] : "", fields[1][0] != '/'});
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(VdirSet, AgreesWithALineByLineModel) {
    // Bars and line feeds are listed twice to make them more frequent. There is no NUL, so
    // text.size() is also the length that set() sees, and sizeof counts exactly the 12 characters.
    static const char alphabet[] = {'a',  'b', '/',  '|',  '|',  '#',
                                    '\t', ' ', '\r', '\n', '\n', '\x80'};
    uint32_t x = 7;
    // One table serves all rounds, so each set() also has to replace or clear what the previous
    // round left.
    auto v = make_vdir();
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        x = x * 1664525u + 1013904223u;
        // Gives lengths from 0 to 39, so the empty text is covered as well.
        size_t len = x % 40;
        for (size_t i = 0; i < len; ++i) {
            x = x * 1664525u + 1013904223u;
            // Takes the upper bits, because the low bits of a generator that wraps at a power of
            // two repeat after short periods.
            text += alphabet[(x >> 16) % sizeof(alphabet)];
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        std::vector<entry> want = reference_parse(text);
        // set() must fail exactly when the model finds no valid line.
        EXPECT_EQ(want.empty() ? -1 : 0, v->set(text.c_str()));
        std::vector<entry> got = entries_of(*v, text.size());
        std::sort(got.begin(), got.end());
        // ASSERT ends the test at the first block that differs, instead of reporting up to 3000 of
        // them.
        ASSERT_EQ(want, got);
    }
}

}  // namespace
