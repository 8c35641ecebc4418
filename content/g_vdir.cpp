#include "content/g_vdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int g_vdir_item_t::compare(const void* a, const void* b) {
    const g_vdir_item_t* x = static_cast<const g_vdir_item_t*>(a);
    const g_vdir_item_t* y = static_cast<const g_vdir_item_t*>(b);
    return strcmp(x->name, y->name);
}

const g_vdir_item_t* g_vdir_item_t::find(size_t count, const char* key) const {
    size_t low = 0;
    size_t high = count;

    while (low < high) {
        size_t mid = low + (high - low) / 2;
        int cmp = strcmp(key, this[mid].name);
        if (cmp == 0) {
            return this + mid;
        }
        if (cmp > 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return nullptr;
}

g_vdir_t::~g_vdir_t() {
    close();
    root_length = 0;
    memset(root, 0, sizeof(root));
}

void g_vdir_t::close() {
    free(items);
    free(text);
    items = nullptr;
    text = nullptr;
    count = 0;
}

// Upper bound of the entries: every line that does not begin with '#' or a
// line end. Lines that begin with a tab or '|' count although they may give
// nothing, so the parse can never run past the array.
static size_t vdir_capacity(const char* s) {
    size_t n = 0;
    bool line_start = true;

    for (; *s != '\0'; ++s) {
        char c = *s;
        if (c == '\r' || c == '\n') {
            line_start = true;
            continue;
        }
        if (line_start && c != '#') {
            ++n;
        }
        line_start = false;
    }
    return n;
}

// Ends the entry whose line end (now a NUL) is at `eol`. Returns true when it
// is complete: a name and a non-empty path.
static bool vdir_finish(g_vdir_item_t* it, char* eol, int bars) {
    if (bars == 0) {
        return false;
    }
    if (bars == 1) {
        it->path_length = (uint64_t) (eol - it->path);
        it->user = eol;
    }
    if (it->name[0] == '\0' || it->path_length == 0) {
        return false;
    }
    it->b_relative = it->path[0] != '/';
    return true;
}

int g_vdir_t::set(const char* src) {
    close();
    if (src == nullptr) {
        return -1;
    }

    size_t capacity = vdir_capacity(src);
    if (capacity == 0) {
        return -1;
    }
    size_t len = strlen(src);
    text = static_cast<char*>(malloc(len + 1));
    items = static_cast<g_vdir_item_t*>(calloc(capacity, sizeof(g_vdir_item_t)));
    if (text == nullptr || items == nullptr) {
        close();
        return -1;
    }
    memcpy(text, src, len + 1);

    size_t kept = 0;
    g_vdir_item_t* it = items;
    bool line_start = true;  // only tabs seen on this line so far
    bool skip = false;       // the rest of the line is ignored
    int bars = 0;            // '|' taken on this line
    uint32_t line = 1;       // line of the block at p
    char* p = text;

    for (; *p != '\0'; ++p) {
        char c = *p;

        if (c == '\t') {
            continue;
        }
        if (c == '\r' || c == '\n') {
            *p = '\0';
            if (it->name != nullptr) {
                if (vdir_finish(it, p, bars)) {
                    if (++kept == capacity) {
                        break;
                    }
                    ++it;
                } else {
                    memset(it, 0, sizeof(*it));
                }
            }
            line_start = true;
            skip = false;
            bars = 0;
            if (c == '\n') line++;
            continue;
        }
        if (skip) {
            continue;
        }
        if (line_start && (c == '#' || c == '|')) {
            skip = true;
            continue;
        }
        if (c == '|') {
            if (bars == 0) {
                *p = '\0';
                it->path = p + 1;
                bars = 1;
            } else if (bars == 1) {
                *p = '\0';
                it->path_length = (uint64_t) (p - it->path);
                it->user = p + 1;
                bars = 2;
            } else {
                // A third field: the line is malformed and gives nothing.
                memset(it, 0, sizeof(*it));
                skip = true;
            }
            continue;
        }
        if (line_start) {
            it->name = p;
            it->line = line;
            line_start = false;
        }
    }

    // A last line without a line end is finished at the end of the text.
    if (kept < capacity && it->name != nullptr) {
        if (vdir_finish(it, p, bars)) {
            ++kept;
        } else {
            memset(it, 0, sizeof(*it));
        }
    }

    if (kept == 0) {
        close();
        return -1;
    }
    qsort(items, kept, sizeof(g_vdir_item_t), g_vdir_item_t::compare);
    count = kept;
    return 0;
}

const g_vdir_item_t* g_vdir_t::find(const char* name) const {
    if (items == nullptr || count == 0 || name == nullptr) {
        return nullptr;
    }
    return items->find(count, name);
}

int g_vdir_t::set_root(const char* value) {
    if (value == nullptr || value[0] == '\0') {
        return -1;
    }
    size_t len = strlen(value);
    if (len >= sizeof(root)) {
        return ENAMETOOLONG;
    }
    // Readers test root_length first; keep it 0 while the text changes.
    root_length = 0;
    memcpy(root, value, len + 1);
    root_length = len;
    return 0;
}

void g_vdir_t::set_root_default() {
    static const char default_root[] = "/var/www";

    if (root_length == 0) {
        memcpy(root, default_root, sizeof(default_root));
        root_length = sizeof(default_root) - 1;
    }
}
