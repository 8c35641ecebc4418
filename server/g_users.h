// The users of a password-locked folder: a file of name:hash lines in the
// htpasswd form, read once per configuration load and looked up by name at
// every request. Only hashes that libxcrypt takes as sound are kept; the
// others are told at the load, by user and line, and never printed.
#pragma once

#include <cstddef>
#include <cstdint>

struct g_config_report;

// Longest user name: what a users file line and --hash-password take.
constexpr size_t G_USER_NAME_MAX = 255;
// Largest users file a load reads.
constexpr uint64_t G_USERS_FILE_MAX = 1024 * 1024;

struct g_user_item {
    const char* name;  // NUL-terminated, into the table's text
    const char* hash;  // NUL-terminated; null: the line's hash was refused, no password works
    uint32_t line;     // line of the file, 1 the first
};

class g_users_t {
public:
    g_user_item* items = nullptr;  // sorted by name (strcmp), names unique
    size_t count = 0;
    char* text = nullptr;  // owned copy the items point into
    // A taken hash that unknown names are verified against, so that the
    // time of an answer does not tell which names exist: the first taken
    // hash of the file; null when none.
    const char* stand_in = nullptr;
    // errno of the last load or set: 0, ENOENT, EACCES, EINVAL (not a
    // regular file), EFBIG (over G_USERS_FILE_MAX), ENOMEM...
    int error = 0;

    // Empty.
    g_users_t();
    // Frees the table.
    ~g_users_t();
    g_users_t(const g_users_t&) = delete;
    g_users_t& operator=(const g_users_t&) = delete;

    // Replaces the table with the lines of data[0..length) (which may hold
    // NUL bytes: a line with one is malformed). Lines end with LF or CR LF,
    // the last one may have none; blank lines and those whose first
    // non-blank byte is '#' say nothing. Each mistake is told through
    // `report` (null: silent) at its line. A refused hash keeps its user
    // with a null hash; a malformed line and a name given again (the first
    // line wins) give no entry. Returns the number of users whose hash was
    // taken; 0 with the table empty and `error` ENOMEM when memory ran out.
    size_t set(const char* data, size_t length, g_config_report* report);

    // Reads the file `path` without ever waiting on it (opened non-blocking,
    // so that a FIFO or a hung mount cannot hold the load; regular files
    // only; at most G_USERS_FILE_MAX bytes) and set()s it. 0, or the errno
    // with the table empty, kept in `error`. A file that cannot be read is
    // not told here: the caller tells it with the folder it locks.
    int load(const char* path, g_config_report* report);

    // Empty table, error 0.
    void close();

    // Exchanges the two tables: a load reads into a staged table before the
    // server's configuration gate closes, then swaps it in.
    void swap(g_users_t& other);

    // The user named by exactly these bytes; null when absent.
    const g_user_item* find(const char* name) const;
    size_t index_of(const g_user_item* item) const { return (size_t) (item - items); }

private:
    size_t text_size = 0;  // bytes of text, to wipe them all

    // set() on a buffer of length + 1 bytes from malloc, which the table
    // takes over (also when it fails).
    size_t adopt(char* buffer, size_t length, g_config_report* report);
};

// libxcrypt takes this hash (crypt_checksalt == CRYPT_SALT_OK): yescrypt,
// bcrypt, SHA-512 crypt and the like; never a legacy or unknown kind.
bool g_users_hash_taken(const char* hash);

// A user name a users file line can hold: 1..G_USER_NAME_MAX bytes, no ':'
// and no control byte (below 0x20, or 0x7F).
bool g_users_name_ok(const char* name, size_t length);
