#include "platform/g_file.h"
#include "platform/g_file_host.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>

// The large-file request is recognised by its 0x08000000 bit: 0x80 alone is
// O_EXCL here and must keep its meaning. Linux has no flag for either bit
// of the request; the sequential read-ahead hint is the nearest equivalent.
static const unsigned LARGE_MARK = 0x08000000u;

unsigned g_file_host_flags(unsigned flags) {
    if (flags & LARGE_MARK) {
        return flags & ~G_FILE_LARGE;
    }
    return flags;
}

void g_file_host_opened(int fd, unsigned flags) {
    if (flags & LARGE_MARK) {
        (void) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

timespec g_file_host_mtime(const struct stat* st) {
    return st->st_mtim;
}

long g_file_host_read_cached(int fd, char* buf, size_t len) {
    struct iovec v = {buf, len};
    // Offset -1: the descriptor's own position, which the read advances.
    ssize_t n = preadv2(fd, &v, 1, -1, RWF_NOWAIT);
    if (n < 0 && errno == EOPNOTSUPP) {
        errno = EAGAIN;
    }
    return (long) n;
}
