#include "server/g_config_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/g_console.h"

void g_config_warn(g_config_report& report, uint32_t line, const char* format, ...) {
    report.warnings++;
    if (!report.b_print) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_print(L"%s:%u: %s\n", report.path != nullptr ? report.path : "", (unsigned) line, text);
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
