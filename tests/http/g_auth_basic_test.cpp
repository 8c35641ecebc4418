/*
 * Checks how g_auth_basic_decode turns the value of a Basic authorization header into a name and a
 * password, and which code it gives for a value it refuses. Two small helpers build header values
 * from plain text, and one table pairs values with expected results. The table is walked twice:
 * once with ample room to compare results, once with small rooms to see that the bytes behind the
 * room stay untouched. Separate tests cover the longest accepted value, the exact room a text
 * needs, and null pointers.
 */
#include "http/g_auth_basic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Base64 with padding, written out here so that the cases do not lean on
// the decoder under test.
std::string base64(const std::string& text, bool b_pad = true) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Comparing i + 3 with the size, rather than i with size - 3, keeps a text of fewer than three
    // bytes from wrapping the unsigned subtraction.
    for (; i + 3 <= text.size(); i += 3) {
        // The cast to uint8_t comes first because plain char may be signed: 0x80 would otherwise
        // widen to 0xFFFFFF80 and overwrite the bits of the bytes before it.
        uint32_t v = (uint32_t) (uint8_t) text[i] << 16 | (uint32_t) (uint8_t) text[i + 1] << 8 |
                     (uint8_t) text[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            out += alphabet[(v >> shift) & 63];
        }
    }
    size_t rest = text.size() - i;
    if (rest > 0) {
        // One or two bytes remain. They sit at the top of the 24 bits with zeros below, so "u:"
        // gives 0x753A00, sextets 29, 19 and 40, which is "dTo".
        uint32_t v = (uint32_t) (uint8_t) text[i] << 16;
        if (rest == 2) {
            v |= (uint32_t) (uint8_t) text[i + 1] << 8;
        }
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) {
            out += alphabet[(v >> 6) & 63];
        }
        if (b_pad) {
            // One byte left over takes two '=' and two bytes take one, which fills the last group
            // to four characters.
            out.append(3 - rest, '=');
        }
    }
    return out;
}

// With b_pad false the '=' are left off, which shortens a value by up to two bytes; LengthBound
// needs that to land exactly on the limit.
std::string basic(const std::string& text, bool b_pad = true) {
    return "Basic " + base64(text, b_pad);
}

struct decode_case {
    const char* description;
    // A std::string rather than a char pointer, because some values hold a NUL byte and the length
    // must count what follows it.
    std::string value;
    int result;
    std::string name;  // when OK
    std::string password;
};

const std::vector<decode_case>& decode_cases() {
    static const std::vector<decode_case> cases = {
        {"the example of RFC 7617", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_OK,
         "Aladdin", "open sesame"},
        {"scheme in lower case", "basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_OK, "Aladdin",
         "open sesame"},
        {"scheme in upper case", "BASIC QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_OK, "Aladdin",
         "open sesame"},
        {"scheme in mixed case", "bAsIc QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_OK, "Aladdin",
         "open sesame"},
        {"several spaces", "Basic    QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_OK, "Aladdin",
         "open sesame"},
        {"trailing blanks", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ== \t ", G_AUTH_BASIC_OK, "Aladdin",
         "open sesame"},
        {"unpadded, two left over", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ", G_AUTH_BASIC_OK, "Aladdin",
         "open sesame"},
        {"unpadded, three left over", basic("ab:cde", false), G_AUTH_BASIC_OK, "ab", "cde"},
        {"padded with one '='", basic("ab:cde"), G_AUTH_BASIC_OK, "ab", "cde"},
        {"a whole number of groups", basic("ab:cdef"), G_AUTH_BASIC_OK, "ab", "cdef"},
        {"password holding ':'", basic("user:pa:ss:"), G_AUTH_BASIC_OK, "user", "pa:ss:"},
        {"empty password", basic("user:"), G_AUTH_BASIC_OK, "user", ""},
        {"one-letter name, empty password", basic("u:"), G_AUTH_BASIC_OK, "u", ""},
        {"UTF-8 name", basic("J\xC3\xBCrgen\xE2\x82\xAC:pw"), G_AUTH_BASIC_OK,
         "J\xC3\xBCrgen\xE2\x82\xAC", "pw"},
        {"bytes above 0x7F in the password", basic("u:\x80\xFF"), G_AUTH_BASIC_OK, "u", "\x80\xFF"},
        {"'+' and '/' of the alphabet", "Basic Pz4/Pjo+Pz8+", G_AUTH_BASIC_OK, "?>?>", ">\?\?>"},

        {"another scheme", "Bearer x", G_AUTH_BASIC_NOT_BASIC, "", ""},
        {"empty value", "", G_AUTH_BASIC_NOT_BASIC, "", ""},
        {"scheme alone", "Basic", G_AUTH_BASIC_NOT_BASIC, "", ""},
        {"scheme and a space", "Basic ", G_AUTH_BASIC_NOT_BASIC, "", ""},
        {"scheme and spaces", "Basic    ", G_AUTH_BASIC_NOT_BASIC, "", ""},
        {"longer scheme word", "Basicx QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_NOT_BASIC, "",
         ""},
        {"scheme cut short", "Basi", G_AUTH_BASIC_NOT_BASIC, "", ""},
        {"a tab instead of a space", "Basic\tQWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_NOT_BASIC,
         "", ""},
        {"leading space", " Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_NOT_BASIC, "", ""},

        {"'-' of the URL alphabet", "Basic dTpw-w==", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"'_' of the URL alphabet", "Basic dTpw_w==", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"'.' in the token", "Basic dTp.", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"a space inside the token", "Basic QWxh ZGRpbjpvcGVuIHNlc2FtZQ==", G_AUTH_BASIC_BAD_BASE64,
         "", ""},
        {"a NUL inside the token", std::string("Basic dTp\0wdw", 13), G_AUTH_BASIC_BAD_BASE64, "",
         ""},
        {"a byte above 0x7F in the token", "Basic dTpw\xC3\xA9", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"'=' in the middle", "Basic dT=wdw==", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"'=' between two groups", "Basic dTpw=dTpw", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"length leaving one sextet", "Basic dTpwd", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"one sextet and padding", "Basic dTpwd===", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"padding alone", "Basic ====", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"padding past the group", "Basic dTpw==", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"one '=' for two bytes", "Basic dTo=", G_AUTH_BASIC_OK, "u", ""},
        {"one '=' missing", "Basic dQ=", G_AUTH_BASIC_BAD_BASE64, "", ""},
        {"a lone sextet", "Basic d", G_AUTH_BASIC_BAD_BASE64, "", ""},

        {"no colon", basic("Aladdin"), G_AUTH_BASIC_NO_COLON, "", ""},
        {"empty name", basic(":pw"), G_AUTH_BASIC_EMPTY_NAME, "", ""},
        {"colon alone", basic(":"), G_AUTH_BASIC_EMPTY_NAME, "", ""},
        {"NUL in the password", basic(std::string("u:p\0w", 5)), G_AUTH_BASIC_CONTROL, "", ""},
        {"NUL in the name", basic(std::string("u\0v:pw", 6)), G_AUTH_BASIC_CONTROL, "", ""},
        {"CR in the password", basic("u:p\rw"), G_AUTH_BASIC_CONTROL, "", ""},
        {"LF in the name", basic("u\nv:pw"), G_AUTH_BASIC_CONTROL, "", ""},
        {"TAB in the password", basic("u:p\tw"), G_AUTH_BASIC_CONTROL, "", ""},
        {"DEL in the password", basic("u:p\x7Fw"), G_AUTH_BASIC_CONTROL, "", ""},
        {"0x1F in the name", basic("\x1F:pw"), G_AUTH_BASIC_CONTROL, "", ""},
        {"control byte and no colon", basic("u\x01"), G_AUTH_BASIC_CONTROL, "", ""},
    };
    return cases;
}

TEST(AuthBasicDecode, Cases) {
    for (const decode_case& c : decode_cases()) {
        SCOPED_TRACE(c.description);
        char out[G_AUTH_DECODED_ROOM];
        // Zeroed for each case, so that pointers and lengths from the case before cannot pass for
        // this one's.
        g_auth_credentials credentials{};
        int result =
            g_auth_basic_decode(c.value.data(), c.value.size(), out, sizeof(out), &credentials);
        // A wrong code ends the whole test at this case; the rows after it are then not tried.
        ASSERT_EQ(c.result, result) << c.value;
        if (result != G_AUTH_BASIC_OK) {
            continue;
        }
        EXPECT_EQ(c.name, std::string(credentials.name, credentials.name_length));
        EXPECT_EQ(c.password, std::string(credentials.password, credentials.password_length));
        // The lengths must agree with strlen too: each string has its NUL right at its length and
        // none before it.
        EXPECT_EQ(strlen(credentials.name), credentials.name_length);
        EXPECT_EQ(strlen(credentials.password), credentials.password_length);
        // Compares addresses, not text: the name has to start at the first byte of the caller's
        // buffer, so the credentials are usable only as long as that buffer lives.
        EXPECT_EQ(out, credentials.name);
    }
}

// The longest token fits a value of G_AUTH_VALUE_MAX bytes: 1018 base64
// characters, unpadded, that is 763 bytes of text.
TEST(AuthBasicDecode, LengthBound) {
    // 5 + 758 = 763 bytes are 254 groups of three and one byte over: 254 * 4 + 2 = 1018
    // characters, and "Basic " adds 6 to make 1024. Padding would add two more.
    std::string text = "name:" + std::string(758, 'p');
    std::string value = basic(text, false);
    ASSERT_EQ(G_AUTH_VALUE_MAX, value.size());

    char out[G_AUTH_DECODED_ROOM];
    g_auth_credentials credentials{};
    ASSERT_EQ(G_AUTH_BASIC_OK,
              g_auth_basic_decode(value.data(), value.size(), out, sizeof(out), &credentials));
    EXPECT_EQ("name", std::string(credentials.name));
    EXPECT_EQ(758u, credentials.password_length);

    // One more byte is refused, even a blank that would be cut off.
    for (const std::string& longer :
         {value + " ", "Basic  " + base64(text, false), basic(text + "x")}) {
        // The lengths are 1025, 1025 and 1026. The last goes two over because 764 bytes make 1019
        // characters and one '='.
        SCOPED_TRACE(longer.size());
        EXPECT_EQ(G_AUTH_BASIC_TOO_LONG, g_auth_basic_decode(longer.data(), longer.size(), out,
                                                             sizeof(out), &credentials));
    }
}

// A token that would spill over the room is refused before anything is
// written; one that fits takes exactly its length + 1 bytes.
TEST(AuthBasicDecode, NeverWritesPastRoom) {
    // Bytes kept behind the room that is handed over. A write past the room changes the fill there
    // and still lands in memory the test owns.
    constexpr size_t guard = 64;
    constexpr unsigned char fill = 0xA5;
    const std::vector<std::string> texts = {"u:", "ab:cde", "Aladdin:open sesame",
                                            "name:" + std::string(758, 'p')};
    for (const std::string& text : texts) {
        for (bool b_pad : {true, false}) {
            std::string value = basic(text, b_pad);
            // The longest text fits only unpadded: with its two '=' the value has 1026 bytes and
            // would be refused for its own length, whatever the room.
            if (value.size() > G_AUTH_VALUE_MAX) {
                continue;
            }
            // Runs from no room to one byte more than needed. For "u:" the rooms 0 to 2 are
            // refused and 3 and 4 succeed: name and password with a NUL each fit in three bytes,
            // since the place of the colon can hold the first NUL.
            for (size_t room = 0; room <= text.size() + 2; room++) {
                SCOPED_TRACE(text.substr(0, 20) + " room " + std::to_string(room));
                std::vector<unsigned char> buffer(room + guard, fill);
                g_auth_credentials credentials{};
                int result = g_auth_basic_decode(value.data(), value.size(), (char*) buffer.data(),
                                                 room, &credentials);
                EXPECT_EQ(room >= text.size() + 1 ? G_AUTH_BASIC_OK : G_AUTH_BASIC_TOO_LONG,
                          result);
                for (size_t i = room; i < buffer.size(); i++) {
                    ASSERT_EQ(fill, buffer[i]) << "byte " << i << " written";
                }
            }
        }
    }
}

// The checks of the decoded text write nothing either when they fail.
TEST(AuthBasicDecode, RefusalsStayInsideRoom) {
    constexpr size_t guard = 64;
    constexpr unsigned char fill = 0xA5;
    for (const decode_case& c : decode_cases()) {
        SCOPED_TRACE(c.description);
        // The result is not compared, since a small room turns some accepted rows into refusals.
        // Room 4, for one, is enough for "u:" but not for "ab:cde".
        for (size_t room : {(size_t) 0, (size_t) 1, (size_t) 4, (size_t) 16}) {
            std::vector<unsigned char> buffer(room + guard, fill);
            g_auth_credentials credentials{};
            g_auth_basic_decode(c.value.data(), c.value.size(), (char*) buffer.data(), room,
                                &credentials);
            for (size_t i = room; i < buffer.size(); i++) {
                ASSERT_EQ(fill, buffer[i]) << "room " << room << ", byte " << i << " written";
            }
        }
    }
}

TEST(AuthBasicDecode, NullArguments) {
    g_auth_credentials credentials{};
    char out[G_AUTH_DECODED_ROOM];
    EXPECT_EQ(G_AUTH_BASIC_NOT_BASIC,
              g_auth_basic_decode(nullptr, 0, out, sizeof(out), &credentials));
    // The token stands for the three bytes "u:p", so a null buffer with room 0 has to be refused
    // as too long. The sizeof - 1 below leaves the literal's own NUL out of the value.
    const char value[] = "Basic dTpw";
    EXPECT_EQ(G_AUTH_BASIC_TOO_LONG,
              g_auth_basic_decode(value, sizeof(value) - 1, nullptr, 0, &credentials));
}

}  // namespace
