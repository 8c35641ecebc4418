#include "server/g_config_text.h"

#include <cstdlib>
#include <cstring>

#include "platform/g_file.h"
#include "platform/g_text.h"

char* g_config_read(g_file& file, size_t* count) {
    *count = 0;
    file.lock(true);
    uint64_t size = file.get_size_file();
    if (size == 0 || size == (uint64_t) -1) size = 65536;
    // Even, with at least two bytes behind the data for the terminators.
    size_t room = (size_t) ((size + 4) & ~(uint64_t) 1);
    char* data = room > size ? static_cast<char*>(malloc(room)) : nullptr;
    size_t n = 0;
    if (data != nullptr) {
        while (n < size) {
            size_t got = file.read(data + n, (size_t) (size - n));
            if (got == 0 || got == (size_t) -1) break;
            n += got;
        }
    }
    file.unlock();
    file.close();
    if (n == 0) {
        free(data);
        return nullptr;
    }
    // Zero all of the tail: after an odd count a UTF-16 text needs three
    // bytes to reach a whole 16-bit NUL.
    memset(data + n, 0, room - n);
    *count = n;
    return data;
}

char* g_config_decode(char* data, size_t count, char** owned, size_t* length) {
    *owned = nullptr;
    *length = 0;
    char* text = data;
    size_t bytes = count;
    switch (txt_encoding_detect(data)) {
        case TXT_ENCODING_UTF8:
            text = data + 3;
            bytes = count - 3;
            break;
        case TXT_ENCODING_UTF16BE:
            for (size_t i = 0; i + 1 < count; i += 2) {
                char c = data[i];
                data[i] = data[i + 1];
                data[i + 1] = c;
            }
            [[fallthrough]];  // now little-endian
        case TXT_ENCODING_UTF16LE: {
            // Every 16-bit unit gives at most 3 bytes, a surrogate pair 4.
            size_t size = 4 * count;
            char* utf8 = static_cast<char*>(malloc(size));
            if (utf8 == nullptr) return nullptr;
            bytes = uchar_to_char(utf8, size, reinterpret_cast<const char16_t*>(data + 2));
            if (bytes == 0) {
                free(utf8);
                return nullptr;
            }
            *owned = utf8;
            text = utf8;
            break;
        }
        default:
            break;
    }
    *length = strnlen(text, bytes);
    return *length != 0 ? text : nullptr;
}
