// Holds a write lease on a file for its lifetime: any other open of the
// file that does not wait fails with EAGAIN (EWOULDBLOCK) until the lease
// is let go, even one of this process. That is a real open error of a file
// that is there, on demand, without root and without emptying the
// descriptor table. The holder's break notice, SIGIO, whose default would
// end the process, is ignored meanwhile.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

class file_lease {
public:
    explicit file_lease(const std::string& path) {
        saved_ = signal(SIGIO, SIG_IGN);
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~file_lease() {
        if (fd_ >= 0) {
            fcntl(fd_, F_SETLEASE, F_UNLCK);
            ::close(fd_);
        }
        signal(SIGIO, saved_);
    }
    file_lease(const file_lease&) = delete;
    file_lease& operator=(const file_lease&) = delete;

    // False where the file system takes no leases.
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
    void (*saved_)(int);
};
