// Same lookups as on Linux through the POSIX databases; macOS has no
// setresuid, and its setuid and setgid set the real, effective and saved
// ids at once when called by root.
#include "platform/g_user.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

int g_user_lookup(const char* text, g_user_ids* ids, char* reason, size_t size) {
    memset(ids, 0, sizeof(*ids));
    char name[256];
    const char* colon = strchr(text, ':');
    // The name ends at the first colon: "www:staff" gives n = 3, and without a colon the whole
    // text is the name.
    size_t n = colon != nullptr ? (size_t) (colon - text) : strlen(text);
    if (n == 0 || n >= sizeof(name)) {
        snprintf(reason, size, "no user name");
        return EINVAL;
    }
    memcpy(name, text, n);
    name[n] = '\0';
    // Both calls return static storage that a later getpwnam or getpwuid may overwrite; p must
    // last until the group list is read.
    struct passwd* p = getpwnam(name);
    if (p == nullptr) p = getpwuid((uid_t) strtoul(name, nullptr, 10));
    if (p == nullptr) {
        snprintf(reason, size, "no such user");
        return ENOENT;
    }
    ids->uid = p->pw_uid;
    ids->gid = p->pw_gid;
    if (colon != nullptr) {
        struct group* g = getgrnam(colon + 1);
        if (g == nullptr) g = getgrgid((gid_t) strtoul(colon + 1, nullptr, 10));
        if (g == nullptr) {
            snprintf(reason, size, "no such group");
            return ENOENT;
        }
        ids->gid = g->gr_gid;
    }
    if (ids->uid == 0 || ids->gid == 0) {
        snprintf(reason, size, "root's");
        return EINVAL;
    }
    // Room on the way in, groups found on the way out. The list is int here, so it is copied into
    // gid_t afterwards.
    int count = G_USER_GROUPS_MAX;
    int groups[G_USER_GROUPS_MAX];
    if (getgrouplist(p->pw_name, (int) ids->gid, groups, &count) < 0) {
        snprintf(reason, size, "member of more than %d groups", G_USER_GROUPS_MAX);
        return E2BIG;
    }
    for (int i = 0; i < count; i++)
        ids->groups[i] = (gid_t) groups[i];
    ids->group_count = count;
    return 0;
}

int g_user_drop(const g_user_ids& ids, char* reason, size_t size) {
    // The chain stops at the first failure, so errno belongs to that call. setuid comes last,
    // because the other two need root's rights.
    if (setgroups(ids.group_count, ids.groups) != 0 || setgid(ids.gid) != 0 ||
        setuid(ids.uid) != 0) {
        int e = errno;
        snprintf(reason, size, "%s", strerror(e));
        return e;
    }
    // Here a setuid(0) or seteuid(0) that succeeds is the failure: root was still within reach.
    if (getuid() != ids.uid || geteuid() != ids.uid || getgid() != ids.gid ||
        getegid() != ids.gid || setuid(0) == 0 || seteuid(0) == 0) {
        snprintf(reason, size, "root could be taken back");
        return EPERM;
    }
    return 0;
}
