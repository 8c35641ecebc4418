// What a running daemon does to its pid file, for child processes that
// stand in for one: the daemon commands find a daemon by this lock.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Opens `path` and takes the whole-file write lock on it, held until the
// calling process ends; true when it holds it. An empty path: nothing.
inline bool hold_pid_lock(const std::string& path) {
    if (path.empty()) return true;
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct flock lock;
    memset(&lock, 0, sizeof(lock));
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &lock) == 0;
}
