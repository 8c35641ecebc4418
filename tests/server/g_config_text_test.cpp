// Reading the configuration file and decoding its three encodings into one
// UTF-8 text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/g_file.h"
#include "server/g_config_text.h"
#include "tests/platform/temp_dir.h"

namespace {

// UTF-8 to UTF-16 code units, surrogate pairs included.
std::u16string utf16_of(const std::string& s) {
    std::u16string out;
    // The lead byte alone decides how far i moves, so the loop header has no step. Continuation
    // bytes are not checked: the input must be well-formed UTF-8.
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char) s[i];
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            n = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        // Each continuation byte adds six bits: CF 89 starts as 0x0F and becomes 0x0F << 6 | 0x09
        // = 0x3C9.
        for (size_t k = 1; k < n; k++)
            cp = (cp << 6) | ((unsigned char) s[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // Twenty bits remain after the subtraction, ten for each surrogate: U+1F600 leaves
            // 0xF600, whose upper ten bits 0x3D make D83D and whose lower ten 0x200 make DE00.
            cp -= 0x10000;
            out.push_back((char16_t) (0xD800 + (cp >> 10)));
            out.push_back((char16_t) (0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t) cp);
        }
    }
    return out;
}

std::string utf16_bytes(const std::string& utf8, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : utf16_of(utf8)) {
        // Shift and mask keep the result independent of the host's byte order: 'p' comes out as 70
        // 00 in little-endian and 00 70 in big-endian.
        char lo = (char) (u & 0xFF), hi = (char) (u >> 8);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    }
    return out;
}

// Reads `bytes` from a real file the way the loader does and decodes them;
// "<null>" when nothing came out.
std::string read_and_decode(const std::string& bytes) {
    temp_dir dir;
    EXPECT_TRUE(dir.write_file("c.ini", bytes));
    g_file file;
    file.b_silent = true;
    EXPECT_EQ(file.open(dir.at("c.ini").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    size_t count = 0;
    char* data = g_config_read(file, &count);
    EXPECT_FALSE(file.b_open) << "the file is closed once read";
    // With no buffer there is nothing to decode or free, and the count is left unchecked.
    if (data == nullptr) return "<null>";
    EXPECT_EQ(count, bytes.size());
    char* owned = nullptr;
    size_t length = 0;
    char* text = g_config_decode(data, count, &owned, &length);
    // The text is not freed on its own, so it is copied while both buffers are alive; the two
    // frees must stay below this line.
    std::string result = text != nullptr ? std::string(text, length) : "<null>";
    if (text != nullptr) {
        EXPECT_EQ(text[length], '\0');
    }
    // Stays null unless the decoder sets it, which free accepts.
    free(owned);
    free(data);
    return result;
}

// The Greek letters become single units and the four-byte character a surrogate pair, so the
// UTF-16 cases take both branches at the end of utf16_of.
const std::string sample =
    "root=/srv/\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1/"
    "\xF0\x9F\x98\x80\r\nport=81\r\nvdir=\r\n{\r\n\tm|/x\r\n}\r\n";

struct encoding_case {
    const char* description;
    std::string bytes;
};

TEST(ConfigText, EveryEncodingGivesTheSameText) {
    const encoding_case cases[] = {
        {"8-bit, used as it is", sample},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + sample},
        {"UTF-16 little-endian with a mark", utf16_bytes(sample, false)},
        {"UTF-16 big-endian with a mark", utf16_bytes(sample, true)},
    };
    for (const encoding_case& c : cases) {
        SCOPED_TRACE(c.description);
        // The sample carries no mark itself, so equality also shows that the mark was dropped.
        EXPECT_EQ(read_and_decode(c.bytes), sample);
    }
}

TEST(ConfigText, OddAndEmptyInputs) {
    // The lengths 20 and 16 are spelled out because a std::string built from a bare literal stops
    // at the first NUL, and the bytes behind it would not reach the file.
    const struct {
        const char* description;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty file", "", "<null>"},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "<null>"},
        {"UTF-16 little-endian mark alone", "\xFF\xFE", "<null>"},
        {"UTF-16 big-endian mark alone", "\xFE\xFF", "<null>"},
        // The stray byte meets the zero tail and reads as one more unit;
        // nothing behind the data is read.
        {"UTF-16 little-endian with a stray last byte", utf16_bytes("port=81", false) + "x",
         "port=81x"},
        {"UTF-16 big-endian with a stray last byte", utf16_bytes("port=81", true) + "x",
         "port=81x"},
        {"one byte", "p", "p"},
        {"a NUL ends the text", std::string("port=81\r\n\0min_gz=1\r\n", 20), "port=81\r\n"},
        {"a NUL unit ends a UTF-16 text", utf16_bytes(std::string("port=81\0min_gz=1", 16), false),
         "port=81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(read_and_decode(c.bytes), c.expected);
    }
}

TEST(ConfigText, ReadZeroesTheWholeTail) {
    for (size_t size : {1u, 2u, 3u, 4u, 7u, 8u}) {
        SCOPED_TRACE(size);
        temp_dir dir;
        ASSERT_TRUE(dir.write_file("c.ini", std::string(size, 'a')));
        g_file file;
        ASSERT_EQ(file.open(dir.at("c.ini").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
        size_t count = 0;
        char* data = g_config_read(file, &count);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(count, size);
        // The room is size + 4 rounded down to even; all of it past the data
        // is zero, so a 16-bit NUL follows on an even offset.
        size_t room = (size + 4) & ~(size_t) 1;
        for (size_t i = size; i < room; i++)
            EXPECT_EQ(data[i], '\0') << "offset " << i;
        // The first even offset at or past the data: size 3 has room 6 and its NUL unit at 4 and
        // 5; size 4 has room 8 and its unit also at 4 and 5.
        size_t even = (size + 1) & ~(size_t) 1;
        EXPECT_EQ(data[even], '\0');
        EXPECT_EQ(data[even + 1], '\0');
        free(data);
    }
}

}  // namespace
