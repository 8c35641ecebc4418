// A fresh directory under /tmp for one test, removed with its contents at
// the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <unistd.h>

class temp_dir {
public:
    temp_dir() {
        char tmpl[] = "/tmp/g_platform_test_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p != nullptr ? p : "";
    }

    ~temp_dir() {
        if (!path.empty()) {
            nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }

    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    bool ok() const { return !path.empty(); }

    std::string at(const std::string& name) const { return path + "/" + name; }

    // Creates (or replaces) a file with `content`; true on success.
    bool write_file(const std::string& name, const std::string& content) const {
        int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            return false;
        }
        bool done = ::write(fd, content.data(), content.size()) == (ssize_t) content.size();
        ::close(fd);
        return done;
    }

    std::string path;

private:
    static int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
        return remove(p);
    }
};
