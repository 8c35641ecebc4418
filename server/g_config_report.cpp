#include "server/g_config_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/g_console.h"

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0
// when it is none.
static size_t utf8_sequence(const unsigned char* p, size_t left) {
    const unsigned char c = p[0];
    size_t n;
    uint32_t min;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n > left) return 0;
    uint32_t code = c & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// The file's own bytes go to a terminal: control characters (an escape
// sequence would act on it) and bytes that are no UTF-8 (the wide console
// would stop at them) become '?'.
static void make_printable(char* text) {
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    size_t left = strlen(text);
    while (left > 0) {
        size_t n = utf8_sequence(p, left);
        if (n == 0 || (n == 1 && (*p < 0x20 || *p == 0x7F))) {
            *p = '?';
            n = 1;
        }
        p += n;
        left -= n;
    }
}

void g_config_vwarn(g_config_report& report, uint32_t line, const char* format, va_list args) {
    report.warnings++;
    if (!report.b_print) return;
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    make_printable(text);
    const char* path = report.path != nullptr ? report.path : "";
    // Line 0: what the load holds from an earlier file, whose line is gone.
    if (line == 0)
        g_print(L"%s: %s\n", path, text);
    else
        g_print(L"%s:%u: %s\n", path, (unsigned) line, text);
}

void g_config_warn(g_config_report& report, uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_config_vwarn(report, line, format, args);
    va_end(args);
}

uint32_t g_config_count_lines(const char* begin, const char* end) {
    uint32_t n = 0;
    for (const char* p = begin; p < end; p++) {
        const void* lf = memchr(p, '\n', (size_t) (end - p));
        if (lf == nullptr) break;
        n++;
        p = static_cast<const char*>(lf);
    }
    return n;
}

uint32_t g_config_distance(const char* a, const char* b, uint32_t limit) {
    // Keys are short; longer texts are no typing mistake of one.
    enum { max = 32 };
    const size_t n = strlen(a), m = strlen(b);
    if (n >= max || m >= max) return limit + 1;
    if ((n > m ? n - m : m - n) > limit) return limit + 1;
    uint32_t d[max + 1][max + 1];
    for (size_t i = 0; i <= n; i++)
        d[i][0] = (uint32_t) i;
    for (size_t j = 0; j <= m; j++)
        d[0][j] = (uint32_t) j;
    for (size_t i = 1; i <= n; i++) {
        for (size_t j = 1; j <= m; j++) {
            uint32_t best = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    }
    return d[n][m] > limit ? limit + 1 : d[n][m];
}
