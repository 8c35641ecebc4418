/*
 * Wraps one descriptor that open() or init_move() brings in and close() or the destructor gives
 * up. The I/O methods pass fd to the system without testing b_open, so read() or seek() on a
 * closed object reports EBADF for descriptor -1. A successful read or write leaves an older error
 * in place, whereas seek() and file_flush() overwrite it each time; callers must therefore judge
 * by the return value. What differs between hosts goes through the g_file_host functions.
 */
#include "platform/g_file.h"

#include "platform/g_console.h"
#include "platform/g_file_host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Read once, when an object is constructed; a later change does not reach existing objects.
bool g_file::default_silent = false;
bool g_file::disallow_stdio = false;

static bool is_stdio_name(const char* path) {
    return strcmp(path, "-") == 0 || strcmp(path, "con") == 0 || strcmp(path, "CON") == 0;
}

g_file::g_file()
    : fd(-1),
      b_open(false),
      b_silent(default_silent),
      error(0),
      size(0),
      time_modified{0, 0},
      b_directory(false),
      b_regular(false) {}

g_file::g_file(g_file&& other) : g_file() {
    // init_move() does not carry b_silent, so it is copied here. When other is closed, init_move()
    // changes nothing and the new object simply stays closed.
    b_silent = other.b_silent;
    init_move(other);
}

g_file::~g_file() {
    if (b_open) {
        close();
    }
    fd = -1;
    b_silent = false;
    error = 0;
    size = 0;
    time_modified = timespec{0, 0};
    b_directory = false;
    b_regular = false;
}

int g_file::open(const char* path, unsigned access, unsigned disposition, unsigned flags,
                 unsigned short mode) {
    if (b_open) {
        return -1;
    }

    mode_t perm = mode == G_FILE_MODE_DEFAULT ? 0644 : (mode_t) mode;
    int h;

    if (!disallow_stdio && is_stdio_name(path)) {
        // A duplicate, so that close() never closes the process's own stream.
        h = dup(access == 0 ? STDIN_FILENO : STDOUT_FILENO);
    } else {
        unsigned host = g_file_host_flags(flags);

        h = ::open(path, (int) (access | disposition | host), perm);
        // The retry drops only O_CREAT: O_CREAT|O_TRUNC becomes O_TRUNC, so a file that already
        // exists is still emptied.
        if (h < 0 && errno == EEXIST && (disposition & O_CREAT)) {
            h = ::open(path, (int) (access | (disposition & ~(unsigned) O_CREAT) | host), perm);
        }
        if (h < 0 && errno == EINVAL && (flags & G_FILE_LARGE) == G_FILE_LARGE) {
            // Some file systems refuse the sync bit of the large form; where
            // the host passes that bit, try once without it.
            unsigned plain = g_file_host_flags(flags & ~0x80u);
            // On macOS the two forms are 0x08000080 and 0x08000000, so a second attempt can
            // differ. On Linux both reduce to 0, and repeating the call would change nothing.
            if (plain != host) {
                h = ::open(path, (int) (access | disposition | plain), perm);
            }
        }
    }

    if (h < 0) {
        // Saved before printing, which may itself change errno.
        error = (uint32_t) errno;
        if (!b_silent) {
            g_print(L"!! open: %s\n", path);
            print_format_inline((int) error, nullptr);
        }
        return (int) error;
    }

    fd = h;
    b_open = true;
    g_file_host_opened(fd, flags);
    return 0;
}

int g_file::close() {
    if (!b_open) {
        return -1;
    }
    ::close(fd);
    fd = -1;
    b_open = false;
    return 0;
}

int g_file::init_move(g_file& other) {
    // Taking a descriptor while one is held would leak the held one. The test also makes a move of
    // an object onto itself return -1 without effect.
    if (b_open || !other.b_open) {
        return -1;
    }

    fd = other.fd;
    size = other.size;
    time_modified = other.time_modified;
    b_directory = other.b_directory;
    b_regular = other.b_regular;
    error = 0;
    b_open = true;

    // Without this, the destructor of other would close the descriptor that now belongs here.
    other.fd = -1;
    other.b_open = false;
    other.error = 0;
    other.size = 0;
    other.time_modified = timespec{0, 0};
    other.b_directory = false;
    other.b_regular = false;
    return 0;
}

size_t g_file::read(char* buf, size_t len) {
    ssize_t n = ::read(fd, buf, len);
    if (n < 0) {
        error = (uint32_t) errno;
        return (size_t) -1;
    }
    return (size_t) n;
}

size_t g_file::read_at(char* buf, size_t len, uint64_t offset) {
    ssize_t n = ::pread(fd, buf, len, (off_t) offset);
    if (n < 0) {
        error = (uint32_t) errno;
        return (size_t) -1;
    }
    return (size_t) n;
}

size_t g_file::read_cached(char* buf, size_t len) {
    long n = g_file_host_read_cached(fd, buf, len);
    if (n < 0) {
        error = (uint32_t) errno;
        return (size_t) -1;
    }
    return (size_t) n;
}

long g_file::write(const char* data, size_t len) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
        error = (uint32_t) errno;
        return -1;
    }
    return (long) n;
}

int g_file::seek(long long offset, unsigned whence) {
    error = lseek(fd, (off_t) offset, (int) whence) < 0 ? (uint32_t) errno : 0;
    return (int) error;
}

// The caller positions first: after a seek to 4096, a file of 10000 bytes is cut to 4096. A
// position beyond the end extends the file with zeros.
int g_file::set_eof() {
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) {
        error = (uint32_t) -1;
        return -1;
    }
    if (ftruncate(fd, pos) != 0) {
        error = (uint32_t) errno;
        return (int) error;
    }
    return 0;
}

// Only the fstat failure sets error; after the device case it may still hold an older value.
uint64_t g_file::get_size_file() {
    struct stat st;

    if (fstat(fd, &st) != 0) {
        error = (uint32_t) errno;
        return (uint64_t) -1;
    }
    // Devices report 0 bytes; callers must not take that for an empty file.
    if (st.st_size == 0 && st.st_rdev != 0) {
        return (uint64_t) -1;
    }
    return (uint64_t) st.st_size;
}

timespec g_file::get_time_modified() {
    struct stat st;

    if (fstat(fd, &st) != 0) {
        error = (uint32_t) errno;
        return timespec{0, 0};
    }
    return g_file_host_mtime(&st);
}

// The result points into this object, so the next get_info() changes the value behind it.
uint64_t* g_file::get_info() {
    struct stat st;

    if (fstat(fd, &st) != 0) {
        error = (uint32_t) errno;
        size = 0;
        time_modified = timespec{0, 0};
        b_directory = false;
        b_regular = false;
        return nullptr;
    }
    size = (uint64_t) st.st_size;
    time_modified = g_file_host_mtime(&st);
    b_directory = S_ISDIR(st.st_mode);
    b_regular = S_ISREG(st.st_mode);
    return &size;
}

// Such locks belong to the process, not to the descriptor: they do not keep its own threads apart,
// and closing any descriptor of the same file in this process drops them. F_RDLCK needs a
// descriptor open for reading and F_WRLCK one open for writing.
static int record_lock(int fd, short type) {
    struct flock fl;

    memset(&fl, 0, sizeof(fl));
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end, however far the file grows

    while (fcntl(fd, F_SETLKW, &fl) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int g_file::lock(bool shared) {
    int rc = record_lock(fd, shared ? F_RDLCK : F_WRLCK);
    if (rc != 0) {
        error = (uint32_t) rc;
    }
    return rc;
}

int g_file::unlock() {
    int rc = record_lock(fd, F_UNLCK);
    if (rc != 0) {
        error = (uint32_t) rc;
    }
    return rc;
}

int g_file::file_flush() {
    error = fsync(fd) != 0 ? (uint32_t) errno : 0;
    return (int) error;
}
