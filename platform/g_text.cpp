/*
 * Searches, decodes, checks and formats text in buffers the caller owns, with results passed back
 * as lengths, indexes or pointers so that calls can be chained. Most functions stand alone, and
 * nothing is shared between calls. The encoding check is the exception: it looks for a byte-order
 * mark first, then measures the valid UTF-8 prefix, and only when that stops early asks whether
 * the remainder is a character cut by the end of the buffer. The UTF-16 conversion goes one
 * character at a time and gives up as soon as one no longer fits.
 */
#include "platform/g_text.h"

#include <cstring>

size_t g_bin_search_string(const char* const* items, size_t count, const char* key) {
    size_t low = 0;
    size_t high = count;  // half-open [low, high): count 0 reads nothing

    while (low < high) {
        // Halving the distance instead of the sum keeps the index from overflowing for a huge
        // count.
        size_t mid = low + (high - low) / 2;
        int cmp = strcmp(key, items[mid]);
        if (cmp == 0) {
            return mid;
        }
        if (cmp > 0) {
            low = mid + 1;
        } else {
            // The item at mid is already ruled out and high is exclusive, so mid itself becomes
            // the new bound; mid - 1 would skip an item and could wrap below zero.
            high = mid;
        }
    }
    return (size_t) -1;
}

// Value of one hex digit, or -1 for any other byte. NUL gives -1 too, which is what stops the
// decoder at the end of its input.
static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The write position never overtakes the read position, since three bytes shrink to one and others
// are copied singly, so dst may be the same buffer as src.
size_t g_url_decode(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) {
        return 0;
    }

    char* out = dst;
    const unsigned char* p = (const unsigned char*) src;

    while (*p != '\0') {
        if (*p == '%') {
            // p[1] is read before p[2], so a '%' at the very end never reads
            // past the terminating NUL.
            int hi = hex_value(p[1]);
            int lo = hi < 0 ? -1 : hex_value(p[2]);
            // A refused %FF falls through to the plain copy: the '%' is written and the two digits
            // follow as ordinary characters. "%41%FF" becomes "A%FF", length 4.
            if (lo >= 0 && !(hi == 0xF && lo == 0xF)) {
                *out++ = (char) ((hi << 4) | lo);
                p += 3;
                continue;
            }
        }
        *out++ = (char) *p++;
    }
    *out = '\0';
    return (size_t) (out - dst);
}

bool g_has_control(const char* p, size_t length) {
    for (size_t i = 0; i < length; i++) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and UTF-8 text would count as control characters.
        unsigned char c = (unsigned char) p[i];
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

size_t str_to_lower(char* buf, size_t len) {
    size_t i = 0;

    while (i < len && buf[i] != '\0') {
        if (buf[i] >= 'A' && buf[i] <= 'Z') {
            buf[i] = (char) (buf[i] + ('a' - 'A'));
        }
        i++;
    }
    return i;
}

uint64_t strXdec_uint64(const char* s) {
    uint64_t value = 0;

    // Text without a leading digit gives 0, the same as "0", so a caller that must tell them apart
    // has to check first.
    while (*s >= '0' && *s <= '9') {
        value = value * 10 + (uint64_t) (*s - '0');
        s++;
    }
    return value;
}

char* uint32toxn(char* out, uint32_t value) {
    static const char HEX[] = "0123456789abcdef";
    int shift = 28;

    // Stopping at shift 0 keeps the last digit, so 0 is written as "0". For 0x1A0 the shift falls
    // from 28 to 8 and "1a0" is written.
    while (shift > 0 && ((value >> shift) & 0xF) == 0) {
        shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
        *out++ = HEX[(value >> shift) & 0xF];
    }
    *out = '\0';
    return out;
}

int APPEND_CHAR_U64(char*& p, size_t room, uint64_t value) {
    // The largest 64-bit value has 20 digits. They are produced lowest first and copied out in
    // reverse.
    char digits[20];
    size_t n = 0;

    if (room < 2) {
        return -1;
    }
    do {
        digits[n++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value != 0);

    // Checked before p moves, so a failure leaves the caller's position intact. The value 100
    // needs a room of 4.
    if (room < n + 1) {
        return -1;
    }
    while (n > 0) {
        *p++ = digits[--n];
    }
    *p = '\0';
    return 0;
}

TXT_ENCODING txt_encoding_detect(const char* text) {
    const unsigned char* b = (const unsigned char*) text;

    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        return TXT_ENCODING_UTF8;
    }
    if (b[0] == 0xFF && b[1] == 0xFE) {
        return TXT_ENCODING_UTF16LE;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) {
        return TXT_ENCODING_UTF16BE;
    }
    return TXT_ENCODING_ANSI;
}

size_t utf8_valid_length(const char* data, size_t n) {
    const unsigned char* b = (const unsigned char*) data;
    size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        // The length of the sequence and the range of its second byte,
        // which is where overlong forms, surrogates and values above
        // U+10FFFF show (RFC 3629, 4).
        size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong NUL, and ED A0 80 would be the surrogate U+D800.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        // Subtracting from n, which is never below i here, avoids the overflow that i + length
        // could have.
        if (n - i < length) return i;
        if (b[i + 1] < low || b[i + 1] > high) return i;
        for (size_t k = 2; k < length; k++) {
            if (b[i + k] < 0x80 || b[i + k] > 0xBF) return i;
        }
        i += length;
    }
    return i;
}

// Whether data[0..n) is a valid start of a sequence that more bytes finish.
static bool utf8_cut_sequence(const unsigned char* b, size_t n) {
    // The longest sequence is 4 bytes, so an unfinished one has at most 3.
    if (n == 0 || n > 3) return false;
    const unsigned char c = b[0];
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // Rejects both a byte that cannot start a sequence (length 0) and a sequence that is already
    // complete, whose failure must then be a bad byte.
    if (length <= n) return false;
    if (n >= 2) {
        const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        if (b[1] < low || b[1] > high) return false;
    }
    for (size_t k = 2; k < n; k++) {
        if (b[k] < 0x80 || b[k] > 0xBF) return false;
    }
    return true;
}

TXT_ENCODING txt_encoding_of(const char* data, size_t n, bool b_more) {
    const unsigned char* b = (const unsigned char*) data;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return TXT_ENCODING_UTF8;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return TXT_ENCODING_UTF16LE;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return TXT_ENCODING_UTF16BE;
    const size_t valid = utf8_valid_length(data, n);
    if (valid == n) return TXT_ENCODING_UTF8;
    // For 'a' E2 82 the valid length is 1 and the two bytes left begin a three-byte sequence:
    // UTF-8 if more text follows, ANSI if not.
    if (b_more && utf8_cut_sequence(b + valid, n - valid)) return TXT_ENCODING_UTF8;
    return TXT_ENCODING_ANSI;
}

size_t uchar_to_char(char* dst, size_t dst_size, const char16_t* src) {
    if (dst == nullptr || dst_size == 0 || src == nullptr) {
        return 0;
    }

    size_t n = 0;
    const char16_t* p = src;

    while (*p != 0) {
        uint32_t cp = *p++;
        unsigned char enc[4];
        size_t len;

        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            continue;  // a low half without its high half carries nothing
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (*p == 0) {
                break;  // a high half cut off by the end of the text
            }
            uint32_t low = 0;
            if (*p >= 0xDC00 && *p <= 0xDFFF) {
                low = (uint32_t) *p++ - 0xDC00;
            }
            // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + low;
        }

        if (cp < 0x80) {
            enc[0] = (unsigned char) cp;
            len = 1;
        } else if (cp < 0x800) {
            enc[0] = (unsigned char) (0xC0 | (cp >> 6));
            enc[1] = (unsigned char) (0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            enc[0] = (unsigned char) (0xE0 | (cp >> 12));
            enc[1] = (unsigned char) (0x80 | ((cp >> 6) & 0x3F));
            enc[2] = (unsigned char) (0x80 | (cp & 0x3F));
            len = 3;
        } else {
            enc[0] = (unsigned char) (0xF0 | (cp >> 18));
            enc[1] = (unsigned char) (0x80 | ((cp >> 12) & 0x3F));
            enc[2] = (unsigned char) (0x80 | ((cp >> 6) & 0x3F));
            enc[3] = (unsigned char) (0x80 | (cp & 0x3F));
            len = 4;
        }

        // The extra 1 reserves the NUL, and a character is written whole or not at all. With
        // dst_size 4, a second two-byte character needs 2 + 2 + 1 = 5, so dst keeps the first one
        // while the result is 0.
        if (n + len + 1 > dst_size) {
            dst[n] = '\0';  // n < dst_size holds: the last NUL fitted
            return 0;
        }
        memcpy(dst + n, enc, len);
        n += len;
    }
    dst[n] = '\0';
    return n;
}
