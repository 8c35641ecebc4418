// Feeds arbitrary bytes to the Basic credentials decoder with an output
// buffer of exactly the room it is told (so that ASan catches one byte
// written past it) and checks what a decoded pair must satisfy.
//
// Input layout: byte 0 picks the room, 0 .. G_AUTH_DECODED_ROOM + 2 bytes,
// low values more often (short rooms are where a bound check would slip);
// the rest is the Authorization value, also in a heap copy of its exact
// size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/g_auth_basic.h"

namespace {

void require(bool condition) {
    if (!condition) {
        abort();
    }
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool inside(const char* p, size_t length, const char* out, size_t room) {
    return p >= out && p + length < out + room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) {
        return 0;
    }
    size_t pick = input[0];
    size_t room = pick < 128 ? pick : (pick - 128) * (G_AUTH_DECODED_ROOM + 2) / 127;
    size_t length = size - 1;

    char* value = new char[length];
    memcpy(value, input + 1, length);
    char* out = new char[room];
    g_auth_credentials c;
    memset(&c, 0, sizeof(c));

    int result = g_auth_basic_decode(value, length, out, room, &c);
    require(result >= G_AUTH_BASIC_OK && result <= G_AUTH_BASIC_CONTROL);
    if (result == G_AUTH_BASIC_OK) {
        require(length <= G_AUTH_VALUE_MAX);
        require(c.name == out);
        require(inside(c.name, c.name_length, out, room));
        require(inside(c.password, c.password_length, out, room));
        require(c.password == c.name + c.name_length + 1);
        require(c.name_length > 0);
        require(strlen(c.name) == c.name_length);
        require(strlen(c.password) == c.password_length);
        require(memchr(c.name, ':', c.name_length) == nullptr);
        for (size_t i = 0; i < c.name_length; i++) {
            require(!is_control((unsigned char) c.name[i]));
        }
        for (size_t i = 0; i < c.password_length; i++) {
            require(!is_control((unsigned char) c.password[i]));
        }
        // No more text than the longest value can carry.
        require(c.name_length + 1 + c.password_length + 1 <= G_AUTH_DECODED_ROOM);
    }
    if (length > G_AUTH_VALUE_MAX) {
        require(result == G_AUTH_BASIC_TOO_LONG);
    }

    delete[] out;
    delete[] value;
    return 0;
}
