/*
 * Reads a whole directory into memory as a sorted array and walks it with a cursor, keeping the
 * directory itself open for metadata lookups by name. A successful find comes first, then next
 * before the current entry is asked for anything; close must precede another find.
 */
#include "platform/g_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/g_file_host.h"

// d_type bit shared by DT_DIR, DT_BLK, DT_SOCK and DT_WHT.
static const unsigned char TYPE_DIR_BIT = 4;

g_dir::g_dir()
    : items(nullptr), count(0), index(0), b_open(false), error(0), entry(nullptr), fd(-1) {}

g_dir::g_dir(g_dir&& other)
    : items(other.items),
      count(other.count),
      index(other.index),
      b_open(other.b_open),
      error(other.error),
      entry(other.entry),
      fd(other.fd) {
    // Clearing b_open is what keeps the destructor of `other` from freeing the array and closing
    // the descriptor now held here.
    other.fd = -1;
    other.items = nullptr;
    other.count = 0;
    other.index = 0;
    other.b_open = false;
    other.error = 0;
    other.entry = nullptr;
}

g_dir::~g_dir() {
    close();
}

int g_dir::find(const char* path, int (*filter)(const dirent*)) {
    if (b_open) {
        return -1;
    }

    index = 0;
    entry = nullptr;
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When open fails scandir is skipped, so errno below still belongs to open. A null filter also
    // keeps "." and "..".
    int n = fd < 0 ? -1 : scandir(path, &items, filter, alphasort);
    if (n < 0) {
        // Saved before ::close, which may overwrite errno.
        error = (uint32_t) errno;
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        items = nullptr;
        count = 0;
        return (int) error;
    }
    // Zero entries still count as a held listing: next() then reports the end at once.
    count = n;
    b_open = true;
    return 0;
}

int g_dir::next() {
    if (!b_open) {
        return -1;
    }
    // With count 2, two calls give items 0 and 1; the third clears entry, and so does each later
    // one until rewind().
    if (index < count) {
        entry = items[index++];
        return 0;
    }
    entry = nullptr;
    error = 0;
    return -1;
}

void g_dir::rewind() {
    index = 0;
    entry = nullptr;
}

char* g_dir::get_name() {
    // The name lives inside the held listing, so the pointer dies with close().
    return entry != nullptr ? entry->d_name : nullptr;
}

bool g_dir::is_directory() {
    // DT_DIR is 4, so it passes; DT_REG (8) and DT_LNK (10, binary 1010) lack the bit.
    return entry != nullptr && (entry->d_type & TYPE_DIR_BIT) != 0;
}

int g_dir::get_entry_info(const char* name, uint64_t* size, timespec* modified) {
    if (!b_open || fd < 0 || name == nullptr) {
        return -1;
    }
    struct stat st;
    if (fstatat(fd, name, &st, 0) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return -1;
    }
    // Either output may be null, and neither is written on failure.
    if (size != nullptr) {
        *size = (uint64_t) st.st_size;
    }
    if (modified != nullptr) {
        *modified = g_file_host_mtime(&st);
    }
    return 0;
}

int g_dir::close() {
    if (!b_open) {
        return 0;  // a failed find keeps its error
    }
    ::close(fd);
    fd = -1;
    // scandir allocates each entry separately from the array, so the entries go first.
    for (int i = 0; i < count; i++) {
        free(items[i]);
    }
    free(items);
    items = nullptr;
    count = 0;
    index = 0;
    b_open = false;
    error = 0;
    entry = nullptr;
    return 0;
}

int g_dir::filter_is_directory(const dirent* d) {
    return (d->d_type & TYPE_DIR_BIT) != 0;
}

int g_dir::filter_is_not_directory(const dirent* d) {
    return (d->d_type & TYPE_DIR_BIT) == 0;
}
