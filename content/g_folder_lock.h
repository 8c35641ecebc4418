// Who may read which folder. Every entry of the path tables (the document
// root and each virtual directory) stands for a folder on disk, open or
// locked to some users of the users file. A request is judged by where its
// path lands on disk, not by the name it came through, so a locked folder
// is locked on every path that reaches it: the deepest folder holding the
// path decides. Entries of the same folder, and lines of the same name,
// need the users of all of them.
//
// The table is built by the configuration loader behind the configuration
// gate and read by the connections inside it; nothing is allocated per
// request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "content/g_vdir.h"

// What one folder asks for.
enum G_LOCK_KIND_E : uint8_t {
    G_LOCK_OPEN = 0,  // anyone
    G_LOCK_ALL = 1,   // any user of the users file
    G_LOCK_LIST = 2,  // the users in `users`; none listed: nobody gets in
};

struct g_lock_rule {
    G_LOCK_KIND_E kind;
    uint32_t user_count;
    const uint32_t* users;  // sorted user numbers (of the users file)
    // The folder's name: its entry's, or the root's. Points into the path
    // tables (or the caller's root realm), so the table is rebuilt at every
    // load that changes them.
    const char* realm;
    size_t realm_length;

    bool b_locked() const { return kind != G_LOCK_OPEN; }
    // User number `user` (-1: nobody) may read the folder.
    bool allows(int32_t user) const;
};

// What the loader knows of the users file.
struct g_lock_users {
    // The number of a user name (exact bytes), -1 when the file lacks it.
    int32_t (*find)(const void* context, const char* name, size_t length);
    const void* context;
    // A users file was named and read; false: no lock can be opened, for
    // the reason `why_none` ("no users file is named (users=)", ...).
    bool b_file;
    const char* why_none;
};

// Where the loader hears what the build found, each at the entry's line
// (0: the root's key).
struct g_lock_notes {
    void* context;
    // A mistake: a name the file lacks, a lock no one can open.
    void (*warn)(void* context, uint32_t line, const char* text);
    // A fact worth a line: a locked folder also reached another way.
    void (*note)(void* context, const char* text);
};

class g_folder_lock_t {
public:
    // One base of the path tables: the root (first) and the virtual
    // directories in the order of g_vdir_t::items.
    struct base_t {
        const g_lock_rule* rule;  // the rule of the base's own folder
        uint32_t below_first;     // its entries in `below`
        uint32_t below_count;
    };
    // A folder below a base's folder that has a rule of its own: `suffix`
    // (beginning with '/') continues the base's folder to it.
    struct below_t {
        const char* suffix;
        size_t suffix_length;
        const g_lock_rule* rule;
    };

    base_t* bases = nullptr;  // 1 + the virtual directories, or null: all open
    size_t base_count = 0;
    below_t* below = nullptr;  // each base's entries, longest suffix first
    g_lock_rule* rules = nullptr;
    size_t rule_count = 0;
    uint32_t* user_numbers = nullptr;  // the rules' user lists
    char* text = nullptr;              // the suffixes
    bool b_any_lock = false;           // some folder is locked

    g_folder_lock_t() = default;
    ~g_folder_lock_t();
    g_folder_lock_t(const g_folder_lock_t&) = delete;
    g_folder_lock_t& operator=(const g_folder_lock_t&) = delete;

    // Replaces the table for `vdir` (its items and root as they stand),
    // the root's users `root_users` (null or empty: open), named
    // `root_realm`, and the users file. Each user field is a list of names
    // separated by ',' (blanks around them ignored), or "*" for every user.
    // 0; ENOMEM with every folder locked to nobody, so that a failure never
    // opens anything.
    int build(const g_vdir_t& vdir, const char* root_users, const char* root_realm,
              const g_lock_users& users, const g_lock_notes* notes);

    void close();

    // The rule for a request mapped through `entry` (an item of the vdir
    // table of the last build; null: the root) to the normalised `url`
    // (beginning with '/', `url_length` bytes). Null when every folder is
    // open.
    const g_lock_rule* rule_of(const g_vdir_item_t* entry, const g_vdir_t& vdir, const char* url,
                               size_t url_length) const;

    // The canonical form of a folder path into out[0..size): '/'-separated,
    // no empty, "." or ".." segment ("..", never above the top), no
    // trailing '/', so that "/" is the empty string. Its length, or
    // (size_t) -1 when it does not fit.
    static size_t canonical(const char* path, size_t length, char* out, size_t size);

private:
    int build_all(const g_vdir_t& vdir, const char* root_users, const char* root_realm,
                  const g_lock_users& users, const g_lock_notes* notes);
    void lock_everything();
};
