#include "platform/g_file.h"
#include "platform/g_file_host.h"

#include <cerrno>

// The large-file request is made of macOS open(2) bits and goes through as
// it is.
unsigned g_file_host_flags(unsigned flags) {
    return flags;
}

void g_file_host_opened(int, unsigned) {}

timespec g_file_host_mtime(const struct stat* st) {
    return st->st_mtimespec;
}

long g_file_host_read_cached(int, char*, size_t) {
    errno = EAGAIN;
    return -1;
}
