// The user a process started as root gives its rights to: looked up by
// name or number, then taken for the whole process, and checked.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Supplementary groups kept for the user; a user in more is refused.
constexpr int G_USER_GROUPS_MAX = 64;

struct g_user_ids {
    uid_t uid;
    gid_t gid;
    int group_count;  // supplementary groups in `groups`
    gid_t groups[G_USER_GROUPS_MAX];
};

// Looks `text` up: a user name or a numeric uid, optionally followed by
// ":GROUP", a group name or a numeric gid. Without a group the user's own
// primary group is taken; the supplementary groups are the user's in the
// group database (none for a uid the user database does not know, which
// then needs its group). 0; ENOENT for an unknown user or group, EINVAL for
// an empty name, root itself, or a uid without an entry and without a
// group, E2BIG for too many groups, or the lookup's own error. `reason`
// (room `size`) says what was wrong in words, for a message.
int g_user_lookup(const char* text, g_user_ids* ids, char* reason, size_t size);

// Gives the whole process, every thread of it, the ids: supplementary
// groups, then the group, then the user, each as real, effective and saved
// id. Then checks that all of them are the user's and that taking root
// back fails. 0, or the errno of the step that failed (EPERM when a check
// found a root id or right left); `reason` says which step.
int g_user_drop(const g_user_ids& ids, char* reason, size_t size);
