#include "platform/g_file.h"
#include "platform/g_file_host.h"

#include <fcntl.h>

// The large-file request is recognised by its 0x08000000 bit: 0x80 alone is
// O_EXCL here and must keep its meaning. Linux has no flag for either bit
// of the request; the sequential read-ahead hint is the nearest equivalent.
static const unsigned LARGE_MARK = 0x08000000u;

unsigned g_file_host_flags(unsigned flags)
{
    if (flags & LARGE_MARK) {
        return flags & ~G_FILE_LARGE;
    }
    return flags;
}

void g_file_host_opened(int fd, unsigned flags)
{
    if (flags & LARGE_MARK) {
        (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

timespec g_file_host_mtime(const struct stat* st)
{
    return st->st_mtim;
}
