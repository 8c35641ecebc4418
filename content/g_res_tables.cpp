#include "content/g_res_tables.h"

#include <cstring>

namespace g_res {

int g_res_compare(const void* a, const void* b) {
    const g_resource* ra = *static_cast<const g_resource* const*>(a);
    const g_resource* rb = *static_cast<const g_resource* const*>(b);
    return strcmp(ra->path_rel, rb->path_rel);
}

const g_resource* g_bin_search_path_short_a(const g_resource* const* table, unsigned count,
                                            const char* short_path) {
    if (table == nullptr || short_path == nullptr) {
        return nullptr;
    }
    // Within one table every path_rel starts with the same first component,
    // so path order and path_short order agree.
    unsigned low = 0;
    unsigned high = count;
    while (low < high) {
        unsigned mid = low + (high - low) / 2;
        int c = strcmp(short_path, table[mid]->path_short);
        if (c == 0) {
            return table[mid];
        }
        if (c < 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return nullptr;
}

}  // namespace g_res
