// Console output. Every line the server prints goes through these wide
// formatted writers: a C stream must never be written both wide and narrow,
// so nothing in the server calls printf or puts on stdout or stderr.
#pragma once

#include <cstdio>
#include <cwchar>

// The streams the writers use; stdout and stderr unless a test points them
// at files of its own.
extern FILE* g_console_out;
extern FILE* g_console_err;

// vfwprintf to g_console_out / g_console_err; return what it returns.
int g_print(const wchar_t* format, ...);
int g_print_err(const wchar_t* format, ...);
void g_print_flush();

// Reports a failed system call: `text` and a line end (when not null), then
// "   ^ERROR: %u, %s\n\n" with `error` and strerror(error). Returns `error`.
int print_format_inline(int error, const wchar_t* text);
