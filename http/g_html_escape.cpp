// HTML escaping: & < > " ' become character references.
#include "http/g_html_escape.h"

#include <cstring>

namespace {

// The reference standing for c, or null when c stands for itself.
const char* entity_of(char c, size_t* length) {
    switch (c) {
        case '&':
            *length = 5;
            return "&amp;";
        case '<':
            *length = 4;
            return "&lt;";
        case '>':
            *length = 4;
            return "&gt;";
        case '"':
            *length = 6;
            return "&quot;";
        case '\'':
            *length = 5;
            return "&#39;";
        default:
            *length = 1;
            // The length is still 1 here, so the measuring loop can add it without testing the
            // result for null.
            return nullptr;
    }
}

}  // namespace

// Sizes come from the same entity_of that g_html_escape writes from, so the two agree: "a<b" gives
// 1 + 4 + 1 = 6. An empty text gives 0.
size_t g_html_escaped_length(const char* text) {
    size_t total = 0, n;
    for (; *text != '\0'; ++text) {
        entity_of(*text, &n);
        total += n;
    }
    return total;
}

// The output must not overlap text: one quote grows to six bytes and would overwrite characters
// not yet read.
char* g_html_escape(char* p, const char* text) {
    size_t n;
    for (; *text != '\0'; ++text) {
        const char* entity = entity_of(*text, &n);
        if (entity == nullptr) {
            *p++ = *text;
        } else {
            memcpy(p, entity, n);
            p += n;
        }
    }
    return p;
}
