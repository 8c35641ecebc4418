// One open file descriptor with its last error and the size, time and kind
// read at the last get_info. Nothing throws: every operation reports through
// its return value and `error` (an errno value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Large-file request of the file reader for `flags` of g_file::open. The
// value carries the bits a macOS open(2) takes for it; each host turns it
// into its own nearest form (see g_file_host.h), so pass this name, never
// the raw bits.
constexpr unsigned G_FILE_LARGE = 0x08000080u;

// Permission of a created file when `mode` is G_FILE_MODE_DEFAULT: 0644.
constexpr unsigned short G_FILE_MODE_DEFAULT = 0xFFFF;

class g_file {
public:
    int fd;  // -1 when closed
    bool b_open;
    bool b_silent;           // failures are reported only through `error`
    uint32_t error;          // errno of the last failed operation
    uint64_t size;           // from the last successful get_info
    timespec time_modified;  // from the last successful get_info
    bool b_directory;        // from the last successful get_info
    bool b_regular;          // a regular file, from the last successful get_info

    // Initial b_silent of every new object.
    static bool default_silent;
    // When false, the names -, con and CON open standard input (access 0)
    // or standard output (otherwise) instead of a file.
    static bool disallow_stdio;

    // Closed, b_silent = default_silent.
    g_file();
    // Takes over an open descriptor (as init_move); `other` ends closed.
    g_file(g_file&& other);
    g_file(const g_file&) = delete;
    g_file& operator=(const g_file&) = delete;
    // Closes if open, then clears every field.
    ~g_file();

    // open(path, access | disposition | host form of flags, mode).
    // access: 0 read, 1 write, 2 read-write; disposition: O_CREAT|O_TRUNC or
    // 0; flags: 0 or G_FILE_LARGE; mode 0xFFFF means 0644. An EEXIST under
    // O_CREAT is retried once without O_CREAT; an EINVAL of the large form is
    // retried once without its sync bit where the host passes that bit.
    // Returns 0, the errno of the failure (also in `error`), or -1 when a
    // descriptor is already held (the open file is left untouched).
    int open(const char* path, unsigned access, unsigned disposition, unsigned flags,
             unsigned short mode);

    // Closes the descriptor. 0, or -1 when nothing is open.
    int close();

    // Takes over `other`'s open descriptor and fields; `other` ends closed
    // and this `error` is 0. -1 (nothing changes) when this object is open
    // or `other` is not.
    int init_move(g_file& other);

    // One read(2): bytes read (0 at end of file), or (size_t)-1 with `error`.
    size_t read(char* buf, size_t size);
    // One pread(2) at `offset`, leaving the position alone: bytes read (0 at
    // end of file), or (size_t)-1 with `error`.
    size_t read_at(char* buf, size_t size, uint64_t offset);
    // One read that takes only what the page cache already holds: bytes read
    // (0 at end of file), or (size_t)-1 with `error`, EAGAIN when the bytes
    // would have to come from the disk (always, where the host cannot tell).
    size_t read_cached(char* buf, size_t size);

    // One write(2): bytes written, or -1 with `error`. A short count is a
    // failure for the caller.
    long write(const char* data, size_t len);

    // lseek(2) with SEEK_SET/CUR/END. Sets and returns `error` (0 or errno).
    int seek(long long offset, unsigned whence);

    // Truncates the file at the current position. 0; -1 (`error` = -1) when
    // the position cannot be read; errno when ftruncate fails.
    int set_eof();

    // st_size, or (uint64_t)-1 for a device of size 0 or when fstat fails.
    uint64_t get_size_file();

    // Modification time, or {0, 0} when fstat fails (`error` set).
    timespec get_time_modified();

    // One fstat into size, time_modified, b_directory and b_regular.
    // Returns &size, or null (all four cleared, `error` set) on failure.
    uint64_t* get_info();

    // Whole-file advisory record lock (F_SETLKW: waits until granted),
    // shared or exclusive; EINTR is retried. 0 or errno.
    int lock(bool shared);
    // Releases the record lock. 0 or errno.
    int unlock();

    // fsync. Sets and returns `error` (0 or errno).
    int file_flush();
};
