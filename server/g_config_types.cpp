/*
 * Feeds the rows of a text block to the media type table, line by line, without changing the text.
 * Each line is cut out by pointers, trimmed, split at its first '|' and trimmed again on both
 * sides. The table's add judges the row, and its errno-style answer picks the warning. The line
 * number moves on for skipped and refused lines too, so a warning names the row it is about.
 */
#include "server/g_config_types.h"

#include <cerrno>
#include <cstring>

#include "content/g_media_types.h"
#include "server/g_config_report.h"

static bool blank(char c) {
    return c == ' ' || c == '\t';
}

// [*begin, *end) without the blanks around it.
static void trim(const char** begin, const char** end) {
    while (*begin < *end && blank(**begin))
        (*begin)++;
    while (*end > *begin && blank((*end)[-1]))
        (*end)--;
}

// How much of [begin, end) a warning quotes: a row may be any length.
static int shown(const char* begin, const char* end) {
    // The result is an int because the precision of %.*s takes one. The cut counts bytes, not
    // characters.
    return (int) (end - begin > 60 ? 60 : end - begin);
}

uint32_t g_config_types(g_media_types_t& types, const char* block, uint32_t first_line,
                        g_config_report* report) {
    uint32_t added = 0;
    uint32_t number = first_line;
    for (const char* p = block; *p != '\0'; number++) {
        const char* lf = strchr(p, '\n');
        const char* stop = lf != nullptr ? lf : p + strlen(p);
        const char* next = lf != nullptr ? lf + 1 : stop;
        const char* begin = p;
        const char* end = stop;
        if (end > begin && end[-1] == '\r') end--;
        // Moved on before the first continue, since the for statement itself only counts lines. A
        // last line without LF leaves p on the NUL, which ends the loop.
        p = next;
        trim(&begin, &end);
        if (begin == end || begin[0] == '#') continue;

        // Only the first bar splits, so "a|b|c" hands add the type "b|c".
        const char* bar = static_cast<const char*>(memchr(begin, '|', (size_t) (end - begin)));
        if (bar == nullptr) {
            if (report != nullptr)
                g_config_warn(*report, number, "\"%.*s\" is not a type (ext|media/type): ignored",
                              shown(begin, end), begin);
            continue;
        }
        const char* ext = begin;
        const char* ext_end = bar;
        const char* type = bar + 1;
        const char* type_end = end;
        trim(&ext, &ext_end);
        trim(&type, &type_end);
        const int rc = types.add(ext, (size_t) (ext_end - ext), type, (size_t) (type_end - type));
        // An overriding row counts as well: "md|text/plain" followed by "md|text/markdown" returns
        // 2.
        if (rc == 0 || rc == EEXIST) added++;
        if (report == nullptr) continue;
        switch (rc) {
            case 0:
                break;
            case EEXIST:
                g_config_warn(*report, number, "the extension %.*s has a row above: this one holds",
                              shown(ext, ext_end), ext);
                break;
            case EINVAL:
                g_config_warn(*report, number,
                              "\"%.*s\" is not an extension (1 to 14 characters, no blank, '.', "
                              "'/', '\\' or '|'): ignored",
                              shown(ext, ext_end), ext);
                break;
            case EILSEQ:
                g_config_warn(*report, number,
                              "\"%.*s\" is not a media type (type/subtype of letters, digits and "
                              "!#$&-^_.+, no parameters): ignored",
                              shown(type, type_end), type);
                break;
            default:
                g_config_warn(*report, number, "%s: the row is not kept", strerror(rc));
                break;
        }
    }
    return added;
}
