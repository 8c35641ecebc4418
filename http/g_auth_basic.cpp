#include "http/g_auth_basic.h"

#include <cstdint>

namespace {

constexpr uint8_t k_not_base64 = 0xFF;

// The value of each byte in the standard base64 alphabet; k_not_base64 for
// every other byte, '=' included (padding is taken apart before decoding).
struct base64_table {
    uint8_t value[256];

    constexpr base64_table() : value() {
        for (int i = 0; i < 256; i++) {
            value[i] = k_not_base64;
        }
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; i++) {
            value[(uint8_t) alphabet[i]] = (uint8_t) i;
        }
    }
};

constexpr base64_table k_base64;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c;
}

bool is_control(uint8_t c) {
    return c < 0x20 || c == 0x7F;
}

// The decoded length of a token of `length` base64 characters without
// padding; SIZE_MAX for a length that leaves a lone sextet.
size_t decoded_length(size_t length) {
    if (length % 4 == 1) {
        return SIZE_MAX;
    }
    return length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
}

}  // namespace

int g_auth_basic_decode(const char* value, size_t length, char* out, size_t room,
                        g_auth_credentials* credentials) {
    if (length > G_AUTH_VALUE_MAX) {
        return G_AUTH_BASIC_TOO_LONG;
    }
    if (value == nullptr) {
        return G_AUTH_BASIC_NOT_BASIC;
    }
    while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t')) {
        length--;
    }

    static const char scheme[] = "basic";
    const size_t scheme_length = sizeof(scheme) - 1;
    if (length < scheme_length) {
        return G_AUTH_BASIC_NOT_BASIC;
    }
    for (size_t i = 0; i < scheme_length; i++) {
        if (lower(value[i]) != scheme[i]) {
            return G_AUTH_BASIC_NOT_BASIC;
        }
    }
    size_t at = scheme_length;
    if (at == length || value[at] != ' ') {
        // "Basicx" is another scheme; "Basic" alone carries nothing.
        return G_AUTH_BASIC_NOT_BASIC;
    }
    while (at < length && value[at] == ' ') {
        at++;
    }
    if (at == length) {
        return G_AUTH_BASIC_NOT_BASIC;
    }

    const uint8_t* token = (const uint8_t*) value + at;
    size_t token_length = length - at;
    size_t padding = 0;
    while (padding < token_length && token[token_length - 1 - padding] == '=') {
        padding++;
    }
    size_t data_length = token_length - padding;
    // Padding, when present, fills the last group of four and no more.
    if (padding > 2 || (padding > 0 && (token_length % 4 != 0 || data_length % 4 == 0))) {
        return G_AUTH_BASIC_BAD_BASE64;
    }
    size_t decoded = decoded_length(data_length);
    if (decoded == SIZE_MAX || data_length == 0) {
        return G_AUTH_BASIC_BAD_BASE64;
    }
    for (size_t i = 0; i < data_length; i++) {
        if (k_base64.value[token[i]] == k_not_base64) {
            return G_AUTH_BASIC_BAD_BASE64;
        }
    }
    // The ':' becomes the name's NUL; one more byte ends the password.
    if (out == nullptr || room < decoded + 1) {
        return G_AUTH_BASIC_TOO_LONG;
    }

    uint8_t* o = (uint8_t*) out;
    uint32_t bits = 0;
    unsigned held = 0;
    for (size_t i = 0; i < data_length; i++) {
        bits = (bits << 6) | k_base64.value[token[i]];
        held += 6;
        if (held >= 8) {
            held -= 8;
            *o++ = (uint8_t) (bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    // Leftover bits of the last character are dropped: RFC 4648, 3.5 lets a
    // decoder accept them, and the cache keys on the value as sent anyway.

    size_t colon = SIZE_MAX;
    const uint8_t* text = (const uint8_t*) out;
    bool b_control = false;
    for (size_t i = 0; i < decoded; i++) {
        b_control |= is_control(text[i]);
        if (text[i] == ':' && colon == SIZE_MAX) {
            colon = i;
        }
    }
    if (b_control) {
        return G_AUTH_BASIC_CONTROL;
    }
    if (colon == SIZE_MAX) {
        return G_AUTH_BASIC_NO_COLON;
    }
    if (colon == 0) {
        return G_AUTH_BASIC_EMPTY_NAME;
    }
    out[colon] = '\0';
    out[decoded] = '\0';
    credentials->name = out;
    credentials->name_length = colon;
    credentials->password = out + colon + 1;
    credentials->password_length = decoded - colon - 1;
    return G_AUTH_BASIC_OK;
}
