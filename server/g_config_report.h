// How a configuration load tells the operator what it found wrong in the
// file: one line per mistake, "FILE:LINE: text", the form editors and
// terminals turn into a link to the line. A mistake never changes what the
// load applies; it is only told, and counted.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct g_config_report {
    const char* path;   // the file, as the lines name it
    uint32_t warnings;  // mistakes told by this load
    bool b_print;       // false: count them without a word (a read-ahead)
};

// Prints "path:line: " (line 0: "path: ") and the formatted text with a line end, and counts
// it. A text that does not fit one line (1024 bytes) is cut; control
// characters and bytes that are no UTF-8 in it are printed as '?'.
void g_config_warn(g_config_report& report, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same with the arguments as a va_list.
void g_config_vwarn(g_config_report& report, uint32_t line, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Counts the LF characters in [begin, end).
uint32_t g_config_count_lines(const char* begin, const char* end);

// The edit distance (insertions, deletions, substitutions, and swaps of
// two neighbours) between `a` and `b`, counted up to `limit`: a larger one
// gives limit + 1. For telling a mistyped key from an unrelated one.
uint32_t g_config_distance(const char* a, const char* b, uint32_t limit);
