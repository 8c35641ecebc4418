// Moving a range of an open file to a connected stream socket inside the
// kernel, the bytes never passing through user space.
#pragma once

#include <cstddef>
#include <cstdint>

// One step of a file answer on blocking socket `so`: first what is left of
// head[0..head_length) (the header), then bytes of file `fd` from `offset`,
// at most `count` of them. The host takes as much as the socket accepts
// in one call and never holds the header back on its own while file
// bytes follow, so a small answer leaves in one segment. Returns the
// bytes moved, header bytes first; 0 when the file ends before `offset`
// (it shrank); -1 with errno on failure (EAGAIN once the socket's send
// time limit passed without a byte taken). EINTR is retried inside. Never
// raises SIGPIPE on a closed connection: EPIPE is returned instead.
long g_sendfile(int so, const char* head, size_t head_length, int fd, uint64_t offset,
                uint64_t count);
