// The extension filter: either the only allowed file extensions or the
// refused ones, and separately whether paths without an extension are refused.
// The one filter lives in g_file_path::ext_filter and is written only by the
// configuration loader while no connection is mapping a path.
#pragma once

#include <cstddef>
#include <cstdint>

class g_ext_filter_t {
public:
    bool b_block = false;         // true: items are refused; false: only items allowed
    bool b_block_no_ext = false;  // paths without an extension are refused
    char* text = nullptr;         // heap copy of the block; items point into it
    char** items = nullptr;       // heap, sorted with compare(), null after the last
    uint64_t count = 0;           // 0: the list is off

    // All zero, so a static instance is ready before main without running code.
    constexpr g_ext_filter_t() = default;
    // Frees the list.
    ~g_ext_filter_t();

    g_ext_filter_t(const g_ext_filter_t&) = delete;
    g_ext_filter_t& operator=(const g_ext_filter_t&) = delete;

    // Replaces the list with the blank-separated tokens of an ext block
    // (`text`; a line whose first token begins with '#' is a comment from
    // there on; null counts as empty) and sets b_block = `block`. Returns 0
    // when at least one token was found, -1 otherwise (none, or out of
    // memory) with the list off. b_block_no_ext is not touched.
    int set(const char* text, bool block);

    // qsort comparison of two char* tokens: strcmp.
    static int compare(const void* a, const void* b);

    // True when `extension` (already lower-cased, without '.') may be served:
    // always with the list off; otherwise when found in an allow list or not
    // found in a block list (exact byte comparison). Null counts as "".
    bool filter(const char* extension) const;

    // Frees the list and the text; count = 0. b_block and b_block_no_ext are kept.
    void close();

    // Whether a configuration mode value names a block list: empty or null,
    // beginning with '0' or 'n', or exactly "block". Anything else allows.
    static bool mode_is_block(const char* value);
};
