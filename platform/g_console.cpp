#include "platform/g_console.h"

#include <cstdarg>
#include <cstring>

FILE* g_console_out = stdout;
FILE* g_console_err = stderr;

int g_print(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfwprintf(g_console_out, format, args);
    va_end(args);
    return n;
}

int g_print_err(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfwprintf(g_console_err, format, args);
    va_end(args);
    return n;
}

void g_print_flush() {
    fflush(g_console_out);
    fflush(g_console_err);
}

int print_format_inline(int error, const wchar_t* text) {
    if (text != nullptr) {
        g_print(L"%ls\n", text);
    }
    // strerror texts are ASCII in every locale the server runs under, so
    // the narrow %s of the wide format converts them unchanged.
    g_print(L"   ^ERROR: %u, %s\n\n", (unsigned) error, strerror(error));
    return error;
}
