/*
 * Asks dyld for the program's path, resolves it with realpath, falling back to the unresolved
 * path, and copies it out only when it fits whole.
 */
#include "platform/g_exe_path.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mach-o/dyld.h>

int g_exe_path(char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return EINVAL;
    }

    char raw[PATH_MAX];
    uint32_t raw_size = sizeof(raw);
    if (_NSGetExecutablePath(raw, &raw_size) != 0) {
        out[0] = '\0';
        return ENAMETOOLONG;
    }

    // The loader's path may hold symbolic links and "..": resolve it.
    char resolved[PATH_MAX];
    const char* path = realpath(raw, resolved) != nullptr ? resolved : raw;
    size_t n = strlen(path);
    // A path of exactly size bytes fails too, since the NUL needs one more.
    if (n >= size) {
        out[0] = '\0';
        return ENAMETOOLONG;
    }
    memcpy(out, path, n + 1);
    return 0;
}
