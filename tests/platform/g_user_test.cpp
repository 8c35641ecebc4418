// Looking a user up by name or number, with or without its group, and
// giving a process's rights to it: every id of every thread, and no way
// back to root.
#include "platform/g_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(User, LookupNamesUsersAndGroupsByNameOrNumber) {
    const passwd* nobody = getpwnam("nobody");
    const group* other = getgrnam("www-data");
    if (nobody == nullptr || other == nullptr) GTEST_SKIP() << "no user nobody or group www-data";
    const uid_t n_uid = nobody->pw_uid;
    const gid_t n_gid = nobody->pw_gid;
    const gid_t o_gid = other->gr_gid;
    const std::string n = std::to_string(n_uid);
    const std::string o = std::to_string(o_gid);
    const struct {
        std::string text;
        int rc;
        uid_t uid;
        gid_t gid;
        const char* reason;
    } rows[] = {
        {"nobody", 0, n_uid, n_gid, ""},
        {n, 0, n_uid, n_gid, ""},
        {"nobody:www-data", 0, n_uid, o_gid, ""},
        {"nobody:" + o, 0, n_uid, o_gid, ""},
        {"4000000:4000001", 0, 4000000, 4000001, ""},  // numbers no entry has
        {"4000000", EINVAL, 0, 0, "a uid no user has needs its group (user=UID:GROUP)"},
        {"no_such_user_q7", ENOENT, 0, 0, "no such user"},
        {"nobody:no_such_group_q7", ENOENT, 0, 0, "no such group"},
        {"", EINVAL, 0, 0, "no user name"},
        {":www-data", EINVAL, 0, 0, "no user name"},
        {"nobody:", EINVAL, 0, 0, "no group name"},
        {"root", EINVAL, 0, 0, "the user is root's"},
        {"0", EINVAL, 0, 0, "the user is root's"},
        {"nobody:root", EINVAL, 0, 0, "the group is root's"},
        {"nobody:0", EINVAL, 0, 0, "the group is root's"},
        {std::string(300, 'a'), EINVAL, 0, 0, "user name too long"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        g_user_ids ids;
        char reason[128];
        ASSERT_EQ(g_user_lookup(row.text.c_str(), &ids, reason, sizeof(reason)), row.rc);
        EXPECT_STREQ(reason, row.reason);
        if (row.rc != 0) continue;
        EXPECT_EQ(ids.uid, row.uid);
        EXPECT_EQ(ids.gid, row.gid);
        // The group taken is always among the supplementary ones.
        bool b_in = false;
        for (int i = 0; i < ids.group_count; i++)
            b_in = b_in || ids.groups[i] == row.gid;
        EXPECT_TRUE(b_in);
        EXPECT_GE(ids.group_count, 1);
    }
}

// One line of /proc/self/task/TID/status, the tab-separated ids after the
// field name.
std::string status_line(pid_t tid, const std::string& field) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
    }
    return "<none>";
}

// In a child process of its own: the test process keeps its rights.
TEST(User, DropGivesEveryThreadEveryIdAndRootCannotBeTakenBack) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give its rights away";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_user_ids ids;
        char reason[128];
        if (g_user_lookup("4000000:4000001", &ids, reason, sizeof(reason)) != 0) _exit(10);
        // A thread that runs before the drop must be changed with the rest.
        std::atomic<pid_t> tid{0};
        std::atomic<bool> b_done{false};
        std::thread other([&] {
            tid = (pid_t) syscall(SYS_gettid);
            while (!b_done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (tid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int rc = g_user_drop(ids, reason, sizeof(reason));
        const std::string uids = status_line(tid, "Uid");
        const std::string gids = status_line(tid, "Gid");
        const std::string groups = status_line(tid, "Groups");
        b_done = true;
        other.join();
        if (rc != 0) _exit(11);
        if (uids != "\t4000000\t4000000\t4000000\t4000000") _exit(12);
        if (gids != "\t4000001\t4000001\t4000001\t4000001") _exit(13);
        if (groups.find("4000001") == std::string::npos || groups.find("\t0 ") != std::string::npos)
            _exit(14);
        if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0) _exit(15);
        // A second drop, now without the rights, fails and says where.
        if (g_user_drop(ids, reason, sizeof(reason)) != EPERM ||
            std::string(reason).rfind("setgroups", 0) != 0)
            _exit(16);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 lookup, 11 drop, 12 uids, 13 gids, 14 groups, "
                                         "15 root back, 16 second drop";
}

}  // namespace
