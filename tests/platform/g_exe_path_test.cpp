/*
 * Checks that g_exe_path writes the absolute path of the running executable into the caller's
 * buffer, and what it returns when the buffer is too short or missing.
 */
#include "platform/g_exe_path.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(PlatformExePath, NamesTheRunningBinary) {
    char path[PATH_MAX];

    ASSERT_EQ(g_exe_path(path, sizeof(path)), 0);

    EXPECT_EQ(path[0], '/');
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(st.st_mode & S_IXUSR);
#if defined(__linux__)
    struct stat self;
    ASSERT_EQ(stat("/proc/self/exe", &self), 0);
    // Device and inode together identify a file, however its path is spelled.
    EXPECT_EQ(st.st_dev, self.st_dev);
    EXPECT_EQ(st.st_ino, self.st_ino);
#endif
}

TEST(PlatformExePath, ExactFitAndOneShort) {
    char path[PATH_MAX];
    ASSERT_EQ(g_exe_path(path, sizeof(path)), 0);
    size_t len = strlen(path);
    char buf[PATH_MAX];

    // strlen leaves out the terminator, so len + 1 is the smallest size that fits.
    EXPECT_EQ(g_exe_path(buf, len + 1), 0);
    EXPECT_STREQ(buf, path);

    // The filler shows that the failing call itself writes the empty string.
    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(g_exe_path(buf, len), ENAMETOOLONG);
    EXPECT_EQ(buf[0], '\0');
}

TEST(PlatformExePath, RefusesMissingBuffer) {
    char buf[4] = "abc";

    EXPECT_EQ(g_exe_path(nullptr, 100), EINVAL);
    EXPECT_EQ(g_exe_path(buf, 0), EINVAL);
    EXPECT_STREQ(buf, "abc");
}
