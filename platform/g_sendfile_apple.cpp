#include "platform/g_sendfile.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

// Darwin's sendfile(2) carries the header in the same call (sf_hdtr), so
// header and first file bytes leave together without a cork. Its count is
// a 64-bit off_t; a step is still bounded so that progress is reported.
// The listening socket's SO_NOSIGPIPE, which accepted sockets inherit,
// keeps it from raising SIGPIPE.
static constexpr uint64_t sendfile_step_max = 0x7ffff000;

long g_sendfile(int so, const char* head, size_t head_length, int fd, uint64_t offset,
                uint64_t count) {
    struct iovec iov = {const_cast<char*>(head), head_length};
    struct sf_hdtr hdtr = {&iov, 1, nullptr, 0};
    for (;;) {
        off_t moved = (off_t) (count < sendfile_step_max ? count : sendfile_step_max);
        // With a count of 0 Darwin sends the file to its end: a header
        // alone goes by send instead.
        if (moved == 0) {
            long n = (long) ::send(so, head, head_length, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
        moved += (off_t) head_length;
        const int r =
            ::sendfile(fd, so, (off_t) offset, &moved, head_length != 0 ? &hdtr : nullptr, 0);
        // A call cut short by the time limit or a signal still reports
        // what it moved.
        if (moved > 0) return (long) moved;
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        return -1;
    }
}
