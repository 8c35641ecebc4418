#include "server/g_config_parse.h"

#include <cstring>

#include "server/g_socket.h"

static bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}

char* G_SOCKET::config_parse_multiline(char*& cursor, const char* end) {
    char* p = cursor;
    // Only a '{' alone at the very start of the next line opens a block:
    // an empty line or anything before the brace means there is none.
    if (end - p < 2 || p[0] != '{' || !is_line_end(p[1])) return nullptr;
    p++;
    while (p < end && is_line_end(*p))
        p++;
    if (p >= end) return nullptr;

    // The character before `block` is a line end, so q[-1] is always there.
    char* block = p;
    for (char* q = block; q + 1 < end; q++) {
        if (*q == '}' && is_line_end(q[-1]) && is_line_end(q[1])) {
            *q = '\0';
            q++;
            while (q < end && is_line_end(*q))
                q++;
            cursor = q;
            return block;
        }
    }
    // No closing line: the block takes the rest of the text, less a '}' that
    // ends the text on a line of its own.
    char* last = const_cast<char*>(end) - 1;
    if (*last == '}' && is_line_end(last[-1])) *last = '\0';
    cursor = const_cast<char*>(end);
    return block;
}

bool g_config_next_line(char*& cursor, const char* end, g_config_line& line) {
    char* p = cursor;
    while (p < end && is_line_end(*p))
        p++;
    cursor = p;
    if (p >= end) return false;

    char* equals = static_cast<char*>(memchr(p, '=', (size_t) (end - p)));
    if (equals == nullptr) {
        cursor = const_cast<char*>(end);
        return false;
    }
    *equals = '\0';
    line.key = p;
    line.value = equals + 1;
    line.block = nullptr;

    char* lf = static_cast<char*>(memchr(line.value, '\n', (size_t) (end - line.value)));
    if (lf == nullptr) {
        cursor = const_cast<char*>(end);
        return true;
    }
    if (lf[-1] == '\r') lf[-1] = '\0';
    *lf = '\0';
    cursor = lf + 1;
    line.block = G_SOCKET::config_parse_multiline(cursor, end);
    return true;
}
