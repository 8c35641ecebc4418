#include "content/g_file_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "content/g_content_type.h"
#include "content/g_file_path.h"
#include "content/g_open_error.h"
#include "platform/g_console.h"
#include "platform/g_event.h"
#include "platform/g_queue_event.h"
#include "platform/g_time.h"

static const char INDEX_NAME[] = "index.htm";

g_file_reader::g_file_reader(g_event* e, g_file_path& p, g_file_accept accept, bool range,
                             bool write)
    : event(e),
      b_range(range),
      b_large(false),
      b_accept_br(accept.br),
      b_accept_gzip(accept.gzip),
      b_accept_webp(accept.webp),
      b_gzip_first(accept.gzip_first),
      b_write(write),
      b_open(false),
      b_br(false),
      b_gz(false),
      b_webp(false),
      b_min(false),
      b_directory(false),
      remaining(0),
      time_modified{0, 0},
      error(0),
      path(&p) {
    init();
}

g_file_reader::~g_file_reader() {
    if (file.b_open) {
        file.close();
    }
}

void g_file_reader::init() {
    if (path->end == nullptr || path->url_length == 0) {
        // Nothing was mapped: there is no name to open.
        error = ENOENT;
        return;
    }

    const uint64_t length = path->url_length;
    const uint32_t type = path->content_type;
    unsigned flags = 0;

    if (path->end[-1] == '/') {
        // Without room the directory itself is opened below.
        path->append_bytes(INDEX_NAME, sizeof(INDEX_NAME));
    }

    for (;;) {
        error = (uint32_t) open(0, 0, flags);

        if (b_open && b_directory && path->url_length != length) {
            // A directory called index.htm is no index page; serving it would
            // send the listing's trailing-slash redirect round in a circle.
            file.close();
            b_open = false;
            b_directory = false;
            error = EISDIR;
        }

        if (!b_open) {
            // The search goes on only past a name that is not there. An
            // index page that is there but cannot be opened just now, or a
            // file that fails its large-file open after its first one, ends
            // it with that error: another index page or the listing must not
            // answer in place of the page the folder has.
            if (path->url_length == length || flags != 0 ||
                g_open_error_kind(error) != G_OPEN_ABSENT) {
                break;
            }
            // After index.html, or when the 'l' does not fit behind
            // index.htm, the index search ends with the directory itself.
            if (path->end[-1] == 'l' || path->append_bytes("l", 2) != 0) {
                path->truncate(length);
                b_directory = true;
            }
            continue;
        }

        if (b_directory || b_range || b_large || b_write || remaining <= G_FILE_READER_LARGE) {
            break;
        }
        // Opened again in large-file mode; the choice of variant is made afresh.
        file.close();
        b_open = false;
        b_large = true;
        b_br = false;
        b_gz = false;
        b_webp = false;
        b_min = false;
        path->content_type = type;
        flags = G_FILE_LARGE;
    }

    if (!b_open) {
        b_directory = false;
    }
}

// Opens the path as it stands as a variant and, when it is a file and the
// plain file is missing or not newer, makes it the reader's file.
static bool take_variant(g_file_reader& r, unsigned access, unsigned disposition, unsigned flags) {
    g_file v;

    if (v.open(r.path->buffer, access, disposition, flags, G_FILE_MODE_DEFAULT) != 0) {
        return false;
    }
    if (v.get_info() == nullptr || !v.b_regular ||
        (r.b_open && g_date_gmt::compare(&v.time_modified, &r.time_modified) < 0)) {
        v.close();
        return false;
    }
    if (r.file.b_open) {
        r.file.close();
    }
    r.file.init_move(v);
    r.remaining = r.file.size;
    r.time_modified = r.file.time_modified;
    r.b_open = true;
    return true;
}

static bool path_ends_with(const g_file_path* p, const char* suffix, size_t n) {
    return p->url_length >= n && memcmp(p->end - n, suffix, n) == 0;
}

static bool one_of(const char* ext, size_t n, const char* const* names) {
    for (; *names != nullptr; ++names) {
        if (strlen(*names) == n && memcmp(*names, ext, n) == 0) {
            return true;
        }
    }
    return false;
}

static const char* const MIN_EXT_ARR[] = {"css", "htm", "html", "js", nullptr};
static const char* const WEBP_EXT_ARR[] = {"gif", "jpeg", "jpg", "png", nullptr};

int g_file_reader::open(unsigned access, unsigned disposition, unsigned flags) {
    // A request names only regular files and directories. Opening a FIFO
    // without O_NONBLOCK waits for a writer, with no time limit, so every
    // name is opened without waiting and anything else is refused by its
    // fstat. Reads of regular files ignore the flag.
    if (!b_write) {
        flags |= O_NONBLOCK;
    }
    int rc = file.open(path->buffer, access, disposition, flags, G_FILE_MODE_DEFAULT);
    if (!b_write && (rc == ENXIO || rc == ENODEV || rc == EOPNOTSUPP)) {
        // Only special files fail so before fstat could look at them: a
        // socket (ENXIO here, EOPNOTSUPP on macOS), a device without its
        // driver. They are refused as every other object that is no file.
        rc = EACCES;
    }
    if (rc == 0) {
        if (file.get_info() == nullptr) {
            rc = (int) file.error;
            file.close();
        } else if (!b_write && !file.b_regular && !file.b_directory) {
            rc = EACCES;
            file.close();
        } else {
            remaining = file.size;
            time_modified = file.time_modified;
            b_directory = file.b_directory;
            b_open = true;
        }
    }
    if (!g_file_path::min_gz || b_directory || b_write) {
        return rc;
    }

    g_file_path* p = path;
    const uint64_t length = p->url_length;
    const uint64_t room = p->buffer_size - p->base_length - length;

    if ((b_accept_br || b_accept_gzip) && room >= 4 && length > 3 && !path_ends_with(p, ".br", 3) &&
        !path_ends_with(p, ".gz", 3)) {
        // The client's better-rated coding first, the other when its
        // copy is missing.
        for (int turn = 0; turn < 2 && !b_br && !b_gz; ++turn) {
            const bool gzip_turn = (turn == 0) == b_gzip_first;
            if (gzip_turn ? !b_accept_gzip : !b_accept_br) continue;
            p->append_bytes(gzip_turn ? ".gz" : ".br", 4);
            (gzip_turn ? b_gz : b_br) = take_variant(*this, access, disposition, flags);
            p->truncate(length);
        }
    }
    if (b_br || b_gz || room < 5) {
        return b_open ? 0 : rc;
    }

    char* dot = nullptr;
    for (uint64_t k = 3; k <= 5 && k <= length; ++k) {
        if (p->end[-(ptrdiff_t) k] == '.') {
            dot = p->end - k;
            break;
        }
    }
    if (dot == nullptr || (dot - p->url >= 4 && memcmp(dot - 4, ".min", 4) == 0)) {
        return b_open ? 0 : rc;
    }
    const char* ext = dot + 1;
    const size_t ext_length = (size_t) (p->end - ext);

    if (one_of(ext, ext_length, MIN_EXT_ARR)) {
        // x.js -> x.min.js; the extension and its NUL move right by four.
        size_t tail = (size_t) (p->end - dot) + 1;
        memmove(dot + 4, dot, tail);
        memcpy(dot, ".min", 4);
        b_min = take_variant(*this, access, disposition, flags);
        memmove(dot, dot + 4, tail);
    } else if (b_accept_webp && room >= 6 && one_of(ext, ext_length, WEBP_EXT_ARR)) {
        uint32_t type = p->content_type;
        b_webp = true;
        p->content_type = HTTP_CONTENT_TYPE_IMAGE_WEBP;
        p->append_bytes(".webp", 6);
        bool taken = take_variant(*this, access, disposition, flags);
        p->truncate(length);
        if (!taken) {
            p->content_type = type;
            b_webp = false;
        }
    }
    return b_open ? 0 : rc;
}

size_t g_file_reader::read_file(char* buf, size_t size) {
    bool queued = b_large && event != nullptr;
    bool first = false;
    size_t n = (size_t) -1;

    // The turns are there to keep large reads from thrashing the disk; a
    // read the page cache can serve at once does not touch the disk and
    // needs no turn.
    if (queued) {
        n = file.read_cached(buf, size);
        if (n == 0 && remaining != 0) {
            n = (size_t) -1;
        }
    }
    if (n == (size_t) -1) {
        if (queued) {
            first = g_queue.push(event);
        }
        n = file.read(buf, size);
        if (queued) {
            g_queue.pop(first);
        }
    }

    if (n == (size_t) -1) {
        error = file.error;
        g_print(L"!!!! ReadFile(%llu) %u [%s]\n\n", (unsigned long long) size, error, path->buffer);
        return (size_t) -1;
    }
    // A file that grew since it was opened is delivered at its old size.
    if (n > remaining) {
        n = (size_t) remaining;
    }
    remaining -= n;
    return n;
}

size_t g_file_reader::read_head(char* buf, size_t size) {
    if (!b_br && !b_gz && !b_min && !b_webp) return file.read_at(buf, size, 0);
    // The path names the file itself, never the variant's suffix.
    g_file plain;
    plain.b_silent = true;
    if (plain.open(path->buffer, 0, 0, O_NONBLOCK, G_FILE_MODE_DEFAULT) != 0) return (size_t) -1;
    size_t n = (size_t) -1;
    if (plain.get_info() != nullptr && plain.b_regular) n = plain.read_at(buf, size, 0);
    plain.close();
    return n;
}

int g_file_reader::seek_file(unsigned long long& offset) {
    int rc = file.seek((long long) offset, SEEK_SET);
    if (rc != 0) {
        print_format_inline(rc, L"!! h_file.seek(file_position, FILE_BEGIN)");
        return rc;
    }
    remaining = offset < remaining ? remaining - offset : 0;
    return 0;
}
