// The descriptors a process holds, and the RLIMIT_NOFILE under which it can
// open exactly so many more. Linux gives each new descriptor the lowest
// free number and fails with EMFILE when that number is at or above the
// soft limit, whatever is open above it: with the limit at the (n + 1)th
// free number, exactly n opens succeed.
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/resource.h>

// The open descriptor numbers of process `pid` (0: this one), from
// /proc/PID/fd; empty when they cannot be read.
inline std::set<int> open_descriptors(int pid) {
    std::set<int> numbers;
    const std::string dir =
        "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return numbers;
    // The listing's own descriptor is closed again right after.
    const int own = pid == 0 ? dirfd(d) : -1;
    for (dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const int fd = atoi(e->d_name);
        if (fd != own) numbers.insert(fd);
    }
    closedir(d);
    return numbers;
}

// The soft limit under which a process holding `open` can open exactly
// `room` more descriptors.
inline rlim_t limit_leaving(const std::set<int>& open, int room) {
    int fd = 0;
    for (int free_seen = 0;; ++fd) {
        if (open.count(fd) != 0) continue;
        if (free_seen == room) break;
        ++free_seen;
    }
    return (rlim_t) fd;
}

// Lowers this process's soft RLIMIT_NOFILE for its lifetime, so that
// exactly `room` more descriptors can be opened; the old limit comes back
// at the end.
class descriptor_limit {
public:
    explicit descriptor_limit(int room) {
        b_ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        if (!b_ok_) return;
        struct rlimit lowered = saved_;
        lowered.rlim_cur = limit_leaving(open_descriptors(0), room);
        b_ok_ = lowered.rlim_cur <= saved_.rlim_max && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~descriptor_limit() {
        if (b_ok_) setrlimit(RLIMIT_NOFILE, &saved_);
    }
    descriptor_limit(const descriptor_limit&) = delete;
    descriptor_limit& operator=(const descriptor_limit&) = delete;

    bool ok() const { return b_ok_; }

private:
    struct rlimit saved_;
    bool b_ok_;
};
