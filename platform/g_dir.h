// One sorted directory listing taken with scandir.
#pragma once

#include <cstdint>
#include <ctime>
#include <dirent.h>

class g_dir {
public:
    dirent** items;  // the array scandir returned
    int count;       // entries in items
    int index;       // next entry next() returns
    bool b_open;     // a listing is held
    uint32_t error;  // errno of the last failed find
    dirent* entry;   // current entry, or null
    int fd;          // the listed directory, open while a listing is held

    // Holds nothing.
    g_dir();
    // Takes over `other`'s listing; `other` ends empty.
    g_dir(g_dir&& other);
    g_dir(const g_dir&) = delete;
    g_dir& operator=(const g_dir&) = delete;
    // As close().
    ~g_dir();

    // Lists `path` in alphasort order, keeping the entries `filter` accepts
    // (all when null). 0; errno (also in `error`, nothing held) on failure;
    // -1 when a listing is already held.
    int find(const char* path, int (*filter)(const dirent*));

    // Moves to the next entry: 0. At the end `entry` = null, `error` = 0 and
    // -1; -1 also when no listing is held.
    int next();

    // Starts the held listing over: next() gives the first entry again.
    void rewind();

    // d_name of the current entry, or null.
    char* get_name();

    // The current entry's d_type has the bit 4 (directories, but also block
    // devices, sockets and whiteouts; never symbolic links). False without
    // an entry.
    bool is_directory();

    // Size and modification time of the entry `name` of the held listing,
    // following a symbolic link, read relative to the open directory so the
    // path is not walked again for every entry. Only regular files and
    // directories answer (0); anything else, a dangling link or no listing
    // gives -1 or the errno of the failed fstatat.
    int get_entry_info(const char* name, uint64_t* size, timespec* modified);

    // Frees a held listing and clears every field. Always 0.
    int close();

    // Filters for find: keep entries whose d_type has / has not the bit 4.
    static int filter_is_directory(const dirent* d);
    static int filter_is_not_directory(const dirent* d);
};
