#include "content/g_open_error.h"

#include <cerrno>

G_OPEN_ERROR_E g_open_error_kind(uint32_t error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        // A component longer than the file system takes, or a whole path
        // longer than the host's: no file can have that name, so it is not
        // there, and saying so tells nothing.
        case ENAMETOOLONG:
        // A directory where a file was wanted (the reader's own mark for a
        // directory called index.htm): there is no file of that name.
        case EISDIR:
        // Refused: the answer must not tell a name the server may not read
        // from one that does not exist. EPERM is the same refusal where a
        // privacy control or a security module says no (macOS answers it
        // for folders the program was not granted).
        case EACCES:
        case EPERM:
        // A loop of symbolic links leads to no file.
        case ELOOP:
            return G_OPEN_ABSENT;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        // An open without waiting of a file under another process's lease:
        // the holder is told to let it go and has to within a lease-break
        // time.
        case EAGAIN:
            return G_OPEN_SHORTAGE;
        default:
            return G_OPEN_FAULT;
    }
}
