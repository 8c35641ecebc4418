// Byte-oriented text and number helpers. None of them allocates, keeps state
// or consults the locale: only ASCII letters and digits are recognised.
#pragma once

#include <cstddef>
#include <cstdint>

// Text encodings of configuration files and embedded resources. The charset
// texts that go with them (TXT_ENCODING_ARR) live with the content types.
enum TXT_ENCODING : uint32_t {
    TXT_ENCODING_ANSI = 0,
    TXT_ENCODING_UTF8 = 1,
    TXT_ENCODING_UTF16LE = 2,
    TXT_ENCODING_UTF16BE = 3,
    TXT_ENCODING_LENGTH = 4
};

// Binary search of `key` in `count` items sorted in strict strcmp order
// (unsigned bytes). Returns the index of the equal item, or (size_t)-1.
// With count 0 no item is read.
size_t g_bin_search_string(const char* const* items, size_t count, const char* key);

// Percent-decodes `src` into `dst` up to the NUL of `src` and terminates `dst`.
// %XX becomes its byte except %FF (0xFF is never produced); a '%' without two
// hex digits is copied as it is; '+' stays '+'; %00 writes a NUL that is
// counted. Returns the bytes written without the final NUL; 0 and nothing
// written for a null argument. The output is never longer than the input.
size_t g_url_decode(char* dst, const char* src);

// True when one of the `length` bytes at `p` is below 0x20 (NUL included)
// or DEL: bytes that must not reach a header value or a log line.
bool g_has_control(const char* p, size_t length);

// Lower-cases 'A'..'Z' in place, stopping at the first NUL or after `len`
// bytes. Returns the number of bytes passed.
size_t str_to_lower(char* buf, size_t len);

// Leading decimal digits of `s` (no sign, no blanks); wraps modulo 2^64.
uint64_t strXdec_uint64(const char* s);

// Lower-case hex of `value` without leading zeros and a NUL (at most 9
// bytes). Returns a pointer to the NUL.
char* uint32toxn(char* out, uint32_t value);

// Writes the decimal digits of `value` and a NUL at `p` and advances `p` to
// the NUL. Returns -1 and writes nothing when `room` cannot hold digits + NUL.
int APPEND_CHAR_U64(char*& p, size_t room, uint64_t value);

// Encoding by byte-order mark. Reads two bytes always, a third after EF BB.
TXT_ENCODING txt_encoding_detect(const char* text);

// Encoding of the first `n` bytes of a text: by its byte-order mark, else
// UTF-8 when the bytes are valid UTF-8 (plain ASCII and n = 0 included),
// else ANSI. With `b_more` the text goes on past the n bytes, so a sequence
// cut short at their end counts as valid.
TXT_ENCODING txt_encoding_of(const char* data, size_t n, bool b_more);

// Bytes at the start of data[0..n) that are whole, valid UTF-8 (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF).
size_t utf8_valid_length(const char* data, size_t n);

// NUL-terminated UTF-16 in machine byte order to NUL-terminated UTF-8.
// Returns the UTF-8 length, or 0 when an argument is null/empty or the text
// does not fit (dst is then still terminated inside dst_size).
size_t uchar_to_char(char* dst, size_t dst_size, const char16_t* src);
