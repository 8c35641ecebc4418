// The credentials of an Authorization field of the Basic scheme (RFC 7617):
// the scheme word, then base64 of "name:password". The decoder copies the
// decoded text into a buffer of the caller's and cuts it there, so that no
// request needs memory of its own for it.
#pragma once

#include <cstddef>

// A longer Authorization value is refused.
inline constexpr size_t G_AUTH_VALUE_MAX = 1024;
// Room for the decoded bytes of the longest value accepted, with a NUL after
// the name and after the password.
inline constexpr size_t G_AUTH_DECODED_ROOM = 770;

enum G_AUTH_BASIC_E : int {
    G_AUTH_BASIC_OK = 0,
    G_AUTH_BASIC_NOT_BASIC,  // another scheme, or no credentials after "Basic"
    G_AUTH_BASIC_TOO_LONG,   // value over G_AUTH_VALUE_MAX bytes, or decoded text over room
    G_AUTH_BASIC_BAD_BASE64,
    G_AUTH_BASIC_NO_COLON,
    G_AUTH_BASIC_EMPTY_NAME,
    G_AUTH_BASIC_CONTROL,  // a byte 0x00..0x1F or 0x7F in the decoded text
};

struct g_auth_credentials {
    char* name;  // NUL-terminated, in the caller's buffer
    size_t name_length;
    char* password;  // NUL-terminated, may be empty
    size_t password_length;
};

// Decodes the Authorization value[0..length) as sent: "Basic" in any case,
// one or more spaces, then the base64 token (standard alphabet; '=' padding,
// or none; blanks after it are ignored). The decoded text splits at its
// first ':' into name and password, so a password may hold ':'; bytes 0x80
// and above pass (UTF-8), control bytes do not. Writes only into
// out[0..room), whatever the input: the decoded text needs its length + 1
// bytes, G_AUTH_DECODED_ROOM for the longest value accepted; a text that
// does not fit gives TOO_LONG. A malformed token gives BAD_BASE64 before any
// byte is written. The checks of the decoded text come in the order CONTROL,
// NO_COLON, EMPTY_NAME. G_AUTH_BASIC_OK fills *credentials; any other result
// leaves it and out unspecified.
int g_auth_basic_decode(const char* value, size_t length, char* out, size_t room,
                        g_auth_credentials* credentials);
