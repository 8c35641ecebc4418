// Opens the file a mapped request path names and reads it block by block.
// A directory path is resolved to index.htm or index.html, else to the
// directory itself. With g_file_path::min_gz on, a newer variant next to the
// file stands in for it: .br or .gz (when the client accepts it), .min for
// js/htm/html/css, .webp for gif/png/jpg/jpeg (when the client accepts WebP).
// Files above G_FILE_READER_LARGE are read taking turns through g_queue.
//
// One reader lives on the stack of one request; it borrows the path and the
// event and owns only the open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/g_file.h"

class g_event;
class g_file_path;

// What the client takes besides the plain file: the encodings of the .br and
// .gz variants and the WebP image format.
struct g_file_accept {
    bool br;
    bool gzip;
    bool webp;
    bool gzip_first;  // with both codings taken, .gz is tried before .br
};

// Files larger than this are read in large-file mode.
constexpr uint64_t G_FILE_READER_LARGE = 8388608;

class g_file_reader {
public:
    g_file file;
    g_event* event;  // this reader's place in g_queue; owned by the response
    bool b_range;    // the request asked for a byte range
    bool b_large;    // large-file mode: reads take turns through g_queue
    bool b_accept_br;
    bool b_accept_gzip;
    bool b_accept_webp;
    bool b_gzip_first;
    bool b_write;        // write mode; the server always passes false
    bool b_open;         // a file is open and remaining / time_modified are valid
    bool b_br;           // the open file is the .br variant
    bool b_gz;           // the open file is the .gz variant
    bool b_webp;         // the .webp variant is being tried or was taken
    bool b_min;          // the open file is the .min variant
    bool b_directory;    // the open object is a directory
    uint64_t remaining;  // bytes left to read
    timespec time_modified;
    uint32_t error;     // errno of the last open attempt or failed read
    g_file_path* path;  // lent by the response

    // Takes the accept flags and opens the file (init). `event` must be an
    // automatic-reset event nobody else signals.
    g_file_reader(g_event* event, g_file_path& path, g_file_accept accept, bool range, bool write);
    // Closes the file.
    ~g_file_reader();
    g_file_reader(const g_file_reader&) = delete;
    g_file_reader& operator=(const g_file_reader&) = delete;

    // Opens the path's file, index page or directory, and decides on
    // large-file mode. The caller then reads b_open, b_directory, b_br, b_gz,
    // remaining and time_modified. When nothing opened, error holds the
    // open error of the plain name the search ended on (a variant's never):
    // the index search passes over index.htm and index.html only when they
    // are not there (g_open_error_kind), so an index page that is there but
    // fails ends it with its own error. An object that is neither a regular
    // file nor a directory is refused with EACCES. The path afterwards names
    // what was opened, or the name that failed (an index page keeps its
    // name appended), never a variant suffix.
    void init();

    // One open attempt of the path with its variants. 0 when something was
    // opened (b_open), otherwise the plain file's open error number.
    int open(unsigned access, unsigned disposition, unsigned flags);

    // Reads at most `size` bytes into buf, never more than remaining.
    // The count (0 at the end), or (size_t)-1 with error set after printing
    // the failure.
    size_t read_file(char* buf, size_t size);

    // Reads up to `size` bytes from the start of the file the path names,
    // never from a variant that stands in for it, and leaves the reader's
    // position alone. The count, or (size_t)-1 when that file cannot be read
    // (a variant stands in for a file that is not there).
    size_t read_head(char* buf, size_t size);

    // Positions the file at `offset` from its start and lowers remaining by
    // it. 0, or the error number after printing the failure.
    int seek_file(unsigned long long& offset);
};
