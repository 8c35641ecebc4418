// Virtual directories: a first path segment that stands for a directory
// anywhere on disk or below the document root, plus the document root itself.
// The one table lives in g_file_path::vdir and is written only by the
// configuration loader while no connection is mapping a path.
#pragma once

#include <cstddef>
#include <cstdint>

// One line of a vdir block: name|path or name|path|user. The strings point
// into the owning g_vdir_t's text.
class g_vdir_item_t {
public:
    char* name;  // matched against the first segment, byte for byte
    char* path;  // the directory it stands for
    // Optional third field, "" when absent: who may read the folder (see
    // content/g_folder_lock.h).
    char* user;
    uint64_t path_length;
    bool b_relative;  // path does not begin with '/': taken below the root
    uint32_t line;    // line of the block the entry is on, 1 the first

    // qsort comparison of two g_vdir_item_t: strcmp of the names.
    static int compare(const void* a, const void* b);

    // Binary search by exact name in the `count` items that start at this one,
    // which must be sorted with compare(). Returns one equal item or nullptr.
    const g_vdir_item_t* find(size_t count, const char* key) const;
};

// Capacity of g_vdir_t::root: 65535 characters and the NUL.
inline constexpr size_t G_VDIR_ROOT_SIZE = 65536;

class g_vdir_t {
public:
    g_vdir_item_t* items = nullptr;    // heap, sorted by name
    uint64_t count = 0;                // valid items
    uint64_t root_length = 0;          // 0: no root set
    char* text = nullptr;              // heap copy of the block; items point into it
    char root[G_VDIR_ROOT_SIZE] = {};  // NUL-terminated, used as written

    // All zero, so a static instance is ready before main without running code.
    constexpr g_vdir_t() = default;
    // Frees the table and clears the root.
    ~g_vdir_t();

    g_vdir_t(const g_vdir_t&) = delete;
    g_vdir_t& operator=(const g_vdir_t&) = delete;

    // Replaces every entry with the lines of a vdir block (`text`, lines ended
    // by LF or CR LF; null counts as empty). Returns 0 when at least one entry
    // was kept, -1 otherwise (nothing valid, or out of memory) with the table
    // empty. The root is not touched.
    int set(const char* text);

    // Frees the entries and the text; count = 0. The root is kept.
    void close();

    // The entry named exactly `name`, or nullptr (also for an empty table).
    const g_vdir_item_t* find(const char* name) const;

    // Document root from a configuration value. Returns 0 when `value` became
    // the root; -1 for a null or empty value and ENAMETOOLONG for one of 65536
    // characters or more, both leaving the root unchanged.
    int set_root(const char* value);

    // Sets the root to "/var/www" when none has been set yet.
    void set_root_default();
};
