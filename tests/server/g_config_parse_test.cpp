// The line grammar of the configuration text: keys up to the next '=',
// values to the line end, and blocks between a '{' line and a '}' line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/g_config_parse.h"
#include "server/g_socket.h"

namespace {

// Cuts configuration texts into keys, values and blocks and compares the pieces with a table of
// expected ones. cut_all() copies a text into a writable buffer, calls g_config_next_line() until
// it returns false, and turns each result into a `cut`. A `cut` owns its strings, so it outlives
// the buffer, and it records separately whether there was a block at all. Two further tests call
// config_parse_multiline() directly, to check where it leaves the cursor and that it leaves the
// text alone when it finds no block.
struct cut {
    std::string key;
    std::string value;
    bool has_block;
    std::string block;

    // has_block is compared as well, because an absent block and an empty one both have the text
    // "".
    bool operator==(const cut& o) const {
        return key == o.key && value == o.value && has_block == o.has_block && block == o.block;
    }
};

// GoogleTest picks this operator up to print a mismatch; without it a failure would show the
// struct as raw bytes. CR and LF are written as they are, so a printed cut can span several lines.
std::ostream& operator<<(std::ostream& os, const cut& c) {
    os << "{key \"" << c.key << "\", value \"" << c.value << "\", ";
    if (c.has_block)
        os << "block \"" << c.block << "\"}";
    else
        os << "no block}";
    return os;
}

cut key(const std::string& k, const std::string& v) {
    return {k, v, false, ""};
}
// key_block("vdir", "", "") expects an empty block and is not equal to key("vdir", ""), which
// expects none.
cut key_block(const std::string& k, const std::string& v, const std::string& b) {
    return {k, v, true, b};
}

// Every key line of `text`, in order, each cut the way the loader sees it.
std::vector<cut> cut_all(const std::string& text) {
    // A fresh copy for each text, since the parser works through a plain char pointer and cannot
    // be given the const text. The vector must live until the loop ends, as the pieces are read
    // out of it.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char* cursor = buf.data();
    // Points at the added NUL, so the NUL is not part of the text to be cut.
    const char* end = buf.data() + text.size();
    std::vector<cut> out;
    g_config_line line;
    while (g_config_next_line(cursor, end, line)) {
        EXPECT_LE(cursor, end);
        // A std::string must not be built from a null pointer, so a missing block is stored as ""
        // and told apart by the flag.
        out.push_back({line.key, line.value, line.block != nullptr, line.block ? line.block : ""});
    }
    // Holds for text that yields nothing too: "just words" gives no cut, yet the cursor must have
    // reached the end.
    EXPECT_EQ(cursor, end) << "the parse must consume the whole text";
    return out;
}

struct grammar_case {
    const char* description;
    std::string text;
    std::vector<cut> expected;
};

// Many rows follow from two rules: a key runs to the next '=' even across line ends, and a block
// must open on the line right after its key line. With "vdir=", an empty line, "{" and
// "port=8081", the empty line rules the block out. The "{" line then has no '=' of its own, so it
// joins the next line and the key becomes "{", CR, LF, "port".
TEST(ConfigGrammar, CutsKeysValuesAndBlocks) {
    const grammar_case cases[] = {
        {"CR LF lines", "root=/srv\r\nport=81\r\n", {key("root", "/srv"), key("port", "81")}},
        {"LF lines", "root=/srv\nport=81\n", {key("root", "/srv"), key("port", "81")}},
        {"last value without line end runs to the end",
         "root=/srv\r\nport=81",
         {key("root", "/srv"), key("port", "81")}},
        {"blank lines and stray line ends are skipped",
         "\r\n\n\r\nport=81\r\n\r\n\r\nmin_gz=1\n",
         {key("port", "81"), key("min_gz", "1")}},
        {"only the first '=' separates", "root=/a=b\r\n", {key("root", "/a=b")}},
        {"key and value are taken exactly, blanks included",
         " port = 81 \r\n",
         {key(" port ", " 81 ")}},
        {"empty value", "vdir=\r\nport=\r\n", {key("vdir", ""), key("port", "")}},
        {"a CR inside a value stays; only the one before LF goes",
         "a=b\rc\r\r\n",
         {key("a", "b\rc\r")}},
        {"a comment line without '=' joins the next line into one key",
         "# note\r\nport=8081\r\nmin_gz=1\r\n",
         {key("# note\r\nport", "8081"), key("min_gz", "1")}},
        {"a commented key is a key of its own",
         "# port=8081\r\nmin_gz=1\r\n",
         {key("# port", "8081"), key("min_gz", "1")}},
        {"text without '=' gives nothing", "just words\r\nand more\r\n", {}},
        {"empty text", "", {}},
        {"block with CR LF lines",
         "vdir=\r\n{\r\n\tmedia|/Volumes/Media\r\n\tdocs|share\r\n}\r\nport=81\r\n",
         {key_block("vdir", "", "\tmedia|/Volumes/Media\r\n\tdocs|share\r\n"), key("port", "81")}},
        {"block with LF lines",
         "ext=allow\n{\ncss js\n}\nport=81\n",
         {key_block("ext", "allow", "css js\n"), key("port", "81")}},
        {"line ends right after '{' are not part of the block",
         "vdir=\r\n{\r\n\r\n\r\nm|/x\r\n}\r\n",
         {key_block("vdir", "", "m|/x\r\n")}},
        {"an empty block",
         "vdir=\r\n{\r\n}\r\nport=81\r\n",
         {key_block("vdir", "", ""), key("port", "81")}},
        {"the line ends after '}' are skipped",
         "vdir=\r\n{\r\nm|/x\r\n}\r\n\r\n\r\nport=81",
         {key_block("vdir", "", "m|/x\r\n"), key("port", "81")}},
        {"a block after an empty line is none: its lines are read as keys",
         "vdir=\r\n\r\n{\r\nport=8081\r\nmin_gz=1\r\n}\r\n",
         {key("vdir", ""), key("{\r\nport", "8081"), key("min_gz", "1")}},
        {"anything before '{' on its line means no block",
         "vdir=\r\n {\r\nport=81\r\n}\r\n",
         {key("vdir", ""), key(" {\r\nport", "81")}},
        {"anything after '{' on its line means no block",
         "vdir=\r\n{ \r\nport=81\r\n",
         {key("vdir", ""), key("{ \r\nport", "81")}},
        {"a '{' that ends the text opens no block", "vdir=\r\n{", {key("vdir", "")}},
        {"a '{' line followed by line ends only opens no block",
         "vdir=\r\n{\r\n\r\n",
         {key("vdir", "")}},
        {"a missing '}' runs to the end and no key after it is read",
         "vdir=\r\n{\r\nm|/x\r\nport=81\r\n",
         {key_block("vdir", "", "m|/x\r\nport=81\r\n")}},
        {"a '}' that ends the text on its own line is dropped",
         "vdir=\r\n{\r\nm|/x\r\n}",
         {key_block("vdir", "", "m|/x\r\n")}},
        {"a '}' with text after it does not close",
         "vdir=\r\n{\r\nm|/x\r\n}x\r\n}\r\nport=81\r\n",
         {key_block("vdir", "", "m|/x\r\n}x\r\n"), key("port", "81")}},
        {"a '}' inside a line does not close",
         "vdir=\r\n{\r\nm|/x}\r\n}\r\nport=81\r\n",
         {key_block("vdir", "", "m|/x}\r\n"), key("port", "81")}},
        {"a block of one '}' line ending the text is empty",
         "vdir=\n{\n}",
         {key_block("vdir", "", "")}},
        {"an unknown key's block is cut out with it",
         "# ext=block\r\n{\r\n\tkey pem\r\n}\r\nport=81\r\n",
         {key_block("# ext", "block", "\tkey pem\r\n"), key("port", "81")}},
        {"a '{' on the key line is part of the value, not a block",
         "vdir={\r\nport=81\r\n}\r\n",
         {key("vdir", "{"), key("port", "81")}},
    };
    for (const grammar_case& c : cases) {
        // Names the row in a failure message, as all rows share the one comparison.
        SCOPED_TRACE(c.description);
        EXPECT_EQ(cut_all(c.text), c.expected);
    }
}

TEST(ConfigGrammar, MultilineLeavesTheCursorAloneWithoutABlock) {
    // The line end before the '{' is the point here: the function expects the '{' right at the
    // cursor and does not skip to it.
    std::string text = "\r\n{\r\nm|/x\r\n}\r\n";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char* cursor = buf.data();
    EXPECT_EQ(G_SOCKET::config_parse_multiline(cursor, buf.data() + text.size()), nullptr);
    EXPECT_EQ(cursor, buf.data());
    // Compares all bytes by length, so a NUL written anywhere in the text would show up.
    EXPECT_EQ(std::string(buf.data(), text.size()), text) << "nothing may be written";
}

TEST(ConfigGrammar, MultilineMovesPastTheClosingLine) {
    std::string text = "{\r\nm|/x\r\n}\r\n\r\nport=81";
    std::vector<char> buf(text.begin(), text.end());
    // The added NUL also ends the rest of the text, so that it can be compared as a C string at
    // the cursor below.
    buf.push_back('\0');
    char* cursor = buf.data();
    char* block = G_SOCKET::config_parse_multiline(cursor, buf.data() + text.size());
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "m|/x\r\n");
    // The cursor stands at offset 14: 3 characters for the '{' line, 6 of block, 3 for the '}'
    // line and 2 for the empty line after it, which is skipped as well.
    EXPECT_STREQ(cursor, "port=81");
}

}  // namespace
