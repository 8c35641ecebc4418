#include "platform/g_exe_path.h"

#include <cerrno>
#include <unistd.h>

int g_exe_path(char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return EINVAL;
    }

    ssize_t n = readlink("/proc/self/exe", out, size);
    if (n < 0) {
        int rc = errno;
        out[0] = '\0';
        return rc;
    }
    // readlink does not terminate and silently cuts a long path: a result
    // that fills the whole buffer may have been cut.
    if ((size_t) n >= size) {
        out[0] = '\0';
        return ENAMETOOLONG;
    }
    out[n] = '\0';
    return 0;
}
