#include "platform/g_sendfile.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

// sendfile(2) moves at most this much per call whatever it is asked.
static constexpr uint64_t sendfile_step_max = 0x7ffff000;

// sendfile has no MSG_NOSIGNAL: on a connection the peer has closed (or
// that the pressure watch shut down) it raises SIGPIPE, which would end
// the process. The calling thread blocks it from its first call on; a
// thread-directed signal then stays pending, harmless, until the thread
// ends.
static void block_sigpipe() {
    static thread_local bool b_blocked = false;
    if (b_blocked) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    b_blocked = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

long g_sendfile(int so, const char* head, size_t head_length, int fd, uint64_t offset,
                uint64_t count) {
    block_sigpipe();
    for (;;) {
        long n;
        if (head_length != 0) {
            // MSG_MORE holds the header's partial segment until the file's
            // first bytes join it; the sendfile after it pushes both.
            const int more = count != 0 ? MSG_MORE : 0;
            n = (long) ::send(so, head, head_length, MSG_NOSIGNAL | more);
        } else {
            off_t at = (off_t) offset;
            const size_t step = (size_t) (count < sendfile_step_max ? count : sendfile_step_max);
            n = (long) ::sendfile(so, fd, &at, step);
        }
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}
