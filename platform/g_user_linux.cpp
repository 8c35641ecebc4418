/*
 * Turns a "user:group" text into numeric ids and later moves the process onto them. The lookup
 * tries names before numbers, sends both databases through one heap buffer, and lets rc carry the
 * first error past the remaining steps to a single return. The drop needs ids that a successful
 * lookup filled in. It goes from groups to gid to uid, then reads everything back from the kernel.
 * A failure partway leaves the earlier steps in force.
 */
#include "platform/g_user.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// A decimal id, the whole text; false for anything else.
static bool parse_id(const char* text, unsigned long* id) {
    // strtoul would skip blanks and take a sign, so the first character must already be a digit.
    if (text[0] < '0' || text[0] > '9') return false;
    char* end;
    errno = 0;
    *id = strtoul(text, &end, 10);
    // (uid_t) -1 is excluded because setresuid and setresgid read it as "leave this id unchanged".
    // "12a" fails since end stops at the 'a'.
    return errno == 0 && *end == '\0' && *id < (unsigned long) (uid_t) -1;
}

// Buffer room for the re-entrant database calls.
static size_t db_room() {
    long n = sysconf(_SC_GETPW_R_SIZE_MAX);
    long g = sysconf(_SC_GETGR_R_SIZE_MAX);
    if (g > n) n = g;
    // sysconf gives -1 when it has no limit to report; 16384 is then the size.
    return n > 16384 ? (size_t) n : 16384;
}

int g_user_lookup(const char* text, g_user_ids* ids, char* reason, size_t size) {
    memset(ids, 0, sizeof(*ids));
    reason[0] = '\0';
    char name[256];
    const char* colon = strchr(text, ':');
    size_t name_length = colon != nullptr ? (size_t) (colon - text) : strlen(text);
    const char* group = colon != nullptr ? colon + 1 : nullptr;
    if (name_length == 0 || (group != nullptr && group[0] == '\0')) {
        snprintf(reason, size, name_length == 0 ? "no user name" : "no group name");
        return EINVAL;
    }
    if (name_length >= sizeof(name)) {
        snprintf(reason, size, "user name too long");
        return EINVAL;
    }
    memcpy(name, text, name_length);
    name[name_length] = '\0';

    const size_t room = db_room();
    char* buffer = static_cast<char*>(malloc(room));
    if (buffer == nullptr) {
        snprintf(reason, size, "%s", strerror(ENOMEM));
        return ENOMEM;
    }
    int rc = 0;
    struct passwd pw, *p = nullptr;
    unsigned long id;
    // A name first: a user may be named by digits too.
    int e = getpwnam_r(name, &pw, buffer, room, &p);
    // No entry with e == 0 means not found, and only then is the text tried as a number; a
    // database error is kept and reported.
    if (p == nullptr && e == 0 && parse_id(name, &id))
        e = getpwuid_r((uid_t) id, &pw, buffer, room, &p);
    bool b_known = p != nullptr;
    if (b_known) {
        ids->uid = pw.pw_uid;
        ids->gid = pw.pw_gid;
    } else if (e == 0 && parse_id(name, &id)) {
        // The gid is still 0 from the memset here, so a group has to follow.
        ids->uid = (uid_t) id;
    } else {
        rc = e != 0 ? e : ENOENT;
        snprintf(reason, size, "%s", e != 0 ? strerror(e) : "no such user");
    }
    // The name the group list is looked up by; the buffer is reused below.
    char user_name[256] = "";
    if (rc == 0 && b_known) snprintf(user_name, sizeof(user_name), "%s", pw.pw_name);

    if (rc == 0 && group != nullptr) {
        struct group gr, *g = nullptr;
        e = getgrnam_r(group, &gr, buffer, room, &g);
        if (g == nullptr && e == 0 && parse_id(group, &id))
            e = getgrgid_r((gid_t) id, &gr, buffer, room, &g);
        if (g != nullptr) {
            ids->gid = gr.gr_gid;
        } else if (e == 0 && parse_id(group, &id)) {
            // A number without a group entry is taken as it stands, like a uid.
            ids->gid = (gid_t) id;
        } else {
            rc = e != 0 ? e : ENOENT;
            snprintf(reason, size, "%s", e != 0 ? strerror(e) : "no such group");
        }
    } else if (rc == 0 && !b_known) {
        rc = EINVAL;
        snprintf(reason, size, "a uid no user has needs its group (user=UID:GROUP)");
    }
    free(buffer);
    // Tested on the resolved ids, so another name for uid 0 is refused just like "0".
    if (rc == 0 && (ids->uid == 0 || ids->gid == 0)) {
        rc = EINVAL;
        snprintf(reason, size, "%s is root's", ids->uid == 0 ? "the user" : "the group");
    }

    if (rc == 0 && b_known) {
        int count = G_USER_GROUPS_MAX;
        // getgrouplist puts ids->gid into the list itself, so a group given after the colon is
        // included.
        if (getgrouplist(user_name, ids->gid, ids->groups, &count) < 0) {
            rc = E2BIG;
            snprintf(reason, size, "member of more than %d groups", G_USER_GROUPS_MAX);
        } else {
            ids->group_count = count;
        }
    } else if (rc == 0) {
        // With no entry there are no memberships to find; the list of one still replaces the
        // groups the process started with.
        ids->groups[0] = ids->gid;
        ids->group_count = 1;
    }
    for (int i = 0; rc == 0 && i < ids->group_count; i++) {
        if (ids->groups[i] == 0) {
            rc = EINVAL;
            snprintf(reason, size, "a member of root's group");
        }
    }
    return rc;
}

int g_user_drop(const g_user_ids& ids, char* reason, size_t size) {
    reason[0] = '\0';
    // Groups first, while the rights to set them are still there. glibc
    // applies each of these to every thread of the process.
    if (setgroups((size_t) ids.group_count, ids.groups) != 0) {
        int e = errno;
        snprintf(reason, size, "setgroups: %s", strerror(e));
        return e;
    }
    // The gid has to change before the uid: once the uid is the user's, the right to set groups is
    // gone.
    if (setresgid(ids.gid, ids.gid, ids.gid) != 0) {
        int e = errno;
        snprintf(reason, size, "setresgid: %s", strerror(e));
        return e;
    }
    if (setresuid(ids.uid, ids.uid, ids.uid) != 0) {
        int e = errno;
        snprintf(reason, size, "setresuid: %s", strerror(e));
        return e;
    }

    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    // The saved ids count too, as a saved uid of 0 would let the process switch back.
    if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != ids.uid ||
        eu != ids.uid || su != ids.uid || rg != ids.gid || eg != ids.gid || sg != ids.gid) {
        snprintf(reason, size, "the ids did not change");
        return EPERM;
    }
    // One slot more than the limit. With still more groups getgroups returns -1, which matches no
    // group_count.
    gid_t now[G_USER_GROUPS_MAX + 1];
    int count = getgroups(G_USER_GROUPS_MAX + 1, now);
    for (int i = 0; i < count; i++) {
        // Setting -1 ends the loop and also makes the comparison below fail.
        if (now[i] == 0) count = -1;
    }
    if (count != ids.group_count) {
        snprintf(reason, size, "the supplementary groups did not change");
        return EPERM;
    }
    // With every id the user's the kernel has cleared root's capabilities
    // too; the proof is that root cannot be had back.
    if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0 || setegid(0) == 0) {
        snprintf(reason, size, "root could be taken back");
        return EPERM;
    }
    return 0;
}
