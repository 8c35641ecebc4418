// The parts of g_file that differ between hosts: open flags and the layout
// of struct stat. One implementation per host (g_file_linux.cpp,
// g_file_apple.cpp).
#pragma once

#include <ctime>
#include <sys/stat.h>

// Host open(2) flags for the `flags` argument of g_file::open.
unsigned g_file_host_flags(unsigned flags);

// Applies, to a descriptor just opened with `flags`, what the host cannot
// express as an open flag (an access-pattern hint). Failures are ignored:
// it is advice only.
void g_file_host_opened(int fd, unsigned flags);

// Modification time of `st`.
timespec g_file_host_mtime(const struct stat* st);

// One read at the current position that only takes bytes already in the
// page cache. The count read (0 at the end of the file), or -1 with errno:
// EAGAIN when the data would have to come from the disk, or when the host
// cannot tell.
long g_file_host_read_cached(int fd, char* buf, size_t len);
