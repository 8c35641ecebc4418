#include "content/g_ext_filter.h"

#include <cstdlib>
#include <cstring>

#include "platform/g_text.h"

g_ext_filter_t::~g_ext_filter_t() {
    close();
}

void g_ext_filter_t::close() {
    free(items);
    free(text);
    items = nullptr;
    text = nullptr;
    count = 0;
}

// Walks an ext block and returns its number of tokens. With `out` it also
// cuts the text at the separators and stores each token's start; without it
// the text is only read, so counting and cutting can never disagree.
static size_t ext_tokens(char* s, char** out) {
    size_t n = 0;
    bool line_has_token = false;
    bool in_token = false;
    bool comment = false;

    for (char* p = s; *p != '\0'; ++p) {
        char c = *p;

        if (c == '\r' || c == '\n') {
            if (out != nullptr) {
                *p = '\0';
            }
            line_has_token = false;
            in_token = false;
            comment = false;
            continue;
        }
        if (comment) {
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (out != nullptr) {
                *p = '\0';
            }
            in_token = false;
            continue;
        }
        if (c == '#') {
            // Only a '#' before the line's first token opens a comment; after
            // a blank it is dropped, inside a token it belongs to the token.
            if (!line_has_token) {
                comment = true;
            }
            continue;
        }
        if (!in_token) {
            if (out != nullptr) {
                out[n] = p;
            }
            ++n;
            in_token = true;
            line_has_token = true;
        }
    }
    return n;
}

int g_ext_filter_t::set(const char* src, bool block) {
    b_block = block;
    close();
    if (src == nullptr) {
        return -1;
    }

    size_t len = strlen(src);
    text = static_cast<char*>(malloc(len + 1));
    if (text == nullptr) {
        return -1;
    }
    memcpy(text, src, len + 1);

    size_t n = ext_tokens(text, nullptr);
    if (n == 0) {
        close();
        return -1;
    }
    items = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
    if (items == nullptr) {
        close();
        return -1;
    }
    ext_tokens(text, items);
    items[n] = nullptr;

    qsort(items, n, sizeof(char*), compare);
    count = n;
    return 0;
}

int g_ext_filter_t::compare(const void* a, const void* b) {
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

bool g_ext_filter_t::filter(const char* extension) const {
    if (count == 0) {
        return true;
    }
    bool found =
        g_bin_search_string(items, count, extension != nullptr ? extension : "") != (size_t) -1;
    return b_block ? !found : found;
}

bool g_ext_filter_t::mode_is_block(const char* value) {
    if (value == nullptr || value[0] == '\0' || value[0] == '0' || value[0] == 'n') {
        return true;
    }
    return strcmp(value, "block") == 0;
}
