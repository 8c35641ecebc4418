#include "engine/g_access_line.h"

#include <cstring>

#include "http/g_http_request.h"
#include "platform/g_time.h"

static const char hex_digits[] = "0123456789ABCDEF";

size_t g_access_escape(char* out, size_t room, const char* in, size_t length) {
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char) in[i];
        if (c == '"' || c == '\\') {
            if (room - n < 2) break;
            out[n++] = '\\';
            out[n++] = (char) c;
        } else if (c < 0x20 || c >= 0x7F) {
            if (room - n < 4) break;
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex_digits[c >> 4];
            out[n++] = hex_digits[c & 15];
        } else {
            if (room - n < 1) break;
            out[n++] = (char) c;
        }
    }
    return n;
}

// Longest method with its blank, and the bytes the parser looks at for the
// version: the version follows a blank among the line's last ten bytes.
static const size_t method_room = 8;
static const size_t version_room = 10;

// True when the NUL at p stood for the blank before a version: a word of
// one to nine bytes follows, ended by another NUL (the line end), all
// before `end`.
static bool version_follows(const char* p, const char* end) {
    const char* q = p + 1;
    while (q < end && q - p < (ptrdiff_t) version_room && *q != 0 && *q != '\r' && *q != '\n')
        q++;
    return q > p + 1 && q < end && *q == 0;
}

size_t g_access_request_line(char* out, size_t room, const g_http_request& request,
                             const char* begin, const char* end) {
    if (begin == nullptr || end <= begin) return 0;
    if ((size_t) (end - begin) > g_http_request::header_max)
        end = begin + g_http_request::header_max;
    const char* query_mark = request.query != nullptr ? request.query - 1 : nullptr;
    size_t blanks = 0;  // NUL bytes read back as blanks so far
    size_t n = 0;
    const char* run = begin;  // start of the bytes not yet written
    const char* p = begin;
    for (; p < end; p++) {
        char c = *p;
        if (c == '\r' || c == '\n') break;
        if (c != 0) continue;
        char stood_for;
        if (p == query_mark) {
            stood_for = '?';
        } else if (blanks == 0 && p > begin && (size_t) (p - begin) <= method_room && p + 1 < end &&
                   p[1] != 0) {
            stood_for = ' ';
            blanks++;
        } else if (blanks <= 1 && version_follows(p, end)) {
            stood_for = ' ';
            blanks = 2;
        } else {
            break;
        }
        size_t w = g_access_escape(out + n, room - n, run, (size_t) (p - run));
        n += w;
        if (w < (size_t) (p - run) || n == room) return n;
        out[n++] = stood_for;
        run = p + 1;
    }
    n += g_access_escape(out + n, room - n, run, (size_t) (p - run));
    return n;
}

size_t g_access_time(char* out, time_t seconds) {
    timespec ts = {seconds, 0};
    g_date_gmt d(&ts);
    const struct tm& t = d.tm;
    if (!d.b_valid || t.tm_year + 1900 < 0 || t.tm_year + 1900 > 9999 || t.tm_mon < 0 ||
        t.tm_mon > 11)
        return 0;
    char* p = out;
    auto two = [&p](int v) {
        *p++ = (char) ('0' + v / 10);
        *p++ = (char) ('0' + v % 10);
    };
    int year = t.tm_year + 1900;
    *p++ = '[';
    two(t.tm_mday);
    *p++ = '/';
    memcpy(p, DATE_MONTH3_ARR[t.tm_mon], 3);
    p += 3;
    *p++ = '/';
    two(year / 100);
    two(year % 100);
    *p++ = ':';
    two(t.tm_hour);
    *p++ = ':';
    two(t.tm_min);
    *p++ = ':';
    two(t.tm_sec);
    memcpy(p, " +0000]", 7);
    p += 7;
    return (size_t) (p - out);
}

size_t g_access_decimal(char* out, uint64_t value) {
    char digits[20];
    size_t k = 0;
    do {
        digits[k++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < k; i++)
        out[i] = digits[k - 1 - i];
    return k;
}
