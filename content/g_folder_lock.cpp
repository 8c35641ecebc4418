/*
 * Decides who may read a folder, whichever way a request reaches it. build turns the directory
 * table and its user fields into one base per way in, index 0 for the document root and i + 1 for
 * items[i], each with a rule for its own folder and a list of configured folders below it. rule_of
 * picks a rule by base and URL prefix, and allows tests a user number against it. build frees the
 * old table before it makes the new one, so no reader may hold a rule or be inside rule_of
 * meanwhile. Running out of memory ends with everything locked, not open.
 */
#include "content/g_folder_lock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What a failed build leaves: every folder locked to nobody.
const g_lock_rule nobody_rule = {G_LOCK_LIST, 0, nullptr, "", 0};

// One entry of the path tables while the table is built.
struct entry_t {
    char* folder;  // canonical, heap
    // 0 when the folder is "/" itself, whose canonical form is the empty string.
    size_t folder_length;
    // Borrowed from the path tables or the caller, so the cleanup in build_all frees folder and
    // users but not this.
    const char* name;  // vdir name, or the root's realm
    size_t name_length;
    // Stays 0 for the document root, which has no line in the directory table.
    uint32_t line;
    bool b_root;
    G_LOCK_KIND_E kind;
    uint32_t* users;  // heap, sorted
    uint32_t user_count;
    size_t first;  // the first entry of the same folder, which stands for it
};

// A rule under construction: kind and a sorted list it owns.
struct set_t {
    G_LOCK_KIND_E kind;
    uint32_t* users;
    // Has a meaning only for G_LOCK_LIST, where 0 means that nobody gets in.
    uint32_t count;
};

int compare_u32(const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a);
    uint32_t y = *static_cast<const uint32_t*>(b);
    // Compared, not subtracted: 1 - 4000000000 wraps to 294967297 in 32 bits, which as an int
    // would sort 1 behind 4000000000.
    return x < y ? -1 : x > y ? 1 : 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Tells a mistake at `line` (b_warn) or a fact, when the notes take it.
void tell(const g_lock_notes* notes, bool b_warn, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void tell(const g_lock_notes* notes, bool b_warn, uint32_t line, const char* format, ...) {
    // Without a taker for this sort of message nothing is formatted, so callers need no test of
    // their own.
    if (notes == nullptr || (b_warn ? notes->warn == nullptr : notes->note == nullptr)) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 511 characters and its NUL.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (b_warn)
        notes->warn(notes->context, line, text);
    else
        notes->note(notes->context, text);
}

// "vdir "docs"" or "the document root", for the load's lines.
void describe(const entry_t& e, char* out, size_t size) {
    // Names are cut at 60 bytes, so the longest result is 6 + 60 + 1 characters plus the NUL,
    // which fits the callers' 96 byte buffers.
    if (e.b_root)
        snprintf(out, size, "the document root");
    else
        snprintf(out, size, "vdir \"%.*s\"", (int) (e.name_length > 60 ? 60 : e.name_length),
                 e.name);
}

// The next name of a user field from p on: [*start, *stop) with the blanks
// around it cut; false at the end of the field.
bool next_name(const char*& p, const char** start, const char** stop) {
    for (;;) {
        // p is the caller's cursor and moves on with each call, so " ann , ,bob lee" gives "ann",
        // then "bob lee", then false. Empty items are passed over here, while a blank inside a
        // name belongs to it.
        while (is_blank(*p) || *p == ',')
            p++;
        if (*p == '\0') return false;
        *start = p;
        while (*p != '\0' && *p != ',')
            p++;
        *stop = p;
        while (*stop > *start && is_blank((*stop)[-1]))
            (*stop)--;
        if (*stop > *start) return true;
    }
}

// Reads a user field into e.kind and e.users. False only when out of memory.
bool read_users(entry_t& e, const char* field, const g_lock_users& users,
                const g_lock_notes* notes) {
    e.kind = G_LOCK_OPEN;
    e.users = nullptr;
    e.user_count = 0;
    if (field == nullptr) return true;
    size_t names = 0;
    bool b_all = false;
    const char* start;
    const char* stop;
    // The first pass only counts, which gives an upper bound for the list and finds a '*' anywhere
    // in the field before memory is taken.
    for (const char* p = field; next_name(p, &start, &stop);) {
        names++;
        if (stop - start == 1 && *start == '*') b_all = true;
    }
    // A field of nothing but blanks and commas locks nothing, the same as no field.
    if (names == 0) return true;

    char what[96];
    describe(e, what, sizeof what);
    // Tested before '*': with no users file nobody can sign in, so even '*' becomes an empty list
    // and the folder stays shut instead of falling open.
    if (!users.b_file) {
        e.kind = G_LOCK_LIST;
        tell(notes, true, e.line, "%s is locked, but %s: it answers 401 to everyone", what,
             users.why_none != nullptr ? users.why_none : "there is no users file");
        return true;
    }
    if (b_all) {
        e.kind = G_LOCK_ALL;
        return true;
    }
    e.kind = G_LOCK_LIST;
    e.users = static_cast<uint32_t*>(malloc(names * sizeof(uint32_t)));
    if (e.users == nullptr) return false;
    for (const char* p = field; next_name(p, &start, &stop);) {
        const int32_t number = users.find(users.context, start, (size_t) (stop - start));
        // An unknown name is dropped but the kind stays G_LOCK_LIST, so a field with only unknown
        // names locks the folder to everyone.
        if (number < 0) {
            tell(notes, true, e.line, "%s: user \"%.*s\" is not in the users file", what,
                 (int) (stop - start > 60 ? 60 : stop - start), start);
            continue;
        }
        e.users[e.user_count++] = (uint32_t) number;
    }
    // Ascending order without duplicates is what the binary search in allows, the merge in
    // intersect and the memcmp in same_rule depend on.
    qsort(e.users, e.user_count, sizeof(uint32_t), compare_u32);
    // A name given twice counts once.
    uint32_t kept = 0;
    // Compacts in place: 3, 3, 7 keeps the first 3, skips the second and moves 7 to index 1, so
    // kept ends at 2.
    for (uint32_t i = 0; i < e.user_count; i++)
        if (kept == 0 || e.users[kept - 1] != e.users[i]) e.users[kept++] = e.users[i];
    e.user_count = kept;
    if (kept == 0)
        tell(notes, true, e.line, "%s: no user it names can sign in: it answers 401 to everyone",
             what);
    return true;
}

// s = s ∩ {kind, users}. False only when out of memory.
bool intersect(set_t& s, G_LOCK_KIND_E kind, const uint32_t* users, uint32_t count) {
    // An open entry adds no condition, so it cannot loosen what other entries of the same folder
    // ask for.
    if (kind == G_LOCK_OPEN) return true;
    if (s.kind == G_LOCK_OPEN || s.kind == G_LOCK_ALL) {
        if (kind == G_LOCK_ALL) {
            s.kind = G_LOCK_ALL;
            return true;
        }
        free(s.users);
        s.kind = G_LOCK_LIST;
        s.count = 0;
        // Copied, because the entry and the set each free their own list. At least one element is
        // asked for, since malloc(0) may return null and would look like a lack of memory.
        s.users = static_cast<uint32_t*>(malloc((count == 0 ? 1 : count) * sizeof(uint32_t)));
        if (s.users == nullptr) return false;
        if (count != 0) memcpy(s.users, users, count * sizeof(uint32_t));
        s.count = count;
        return true;
    }
    if (kind == G_LOCK_ALL) return true;
    uint32_t kept = 0;
    // Merges two ascending lists: {1, 3, 7} with {3, 5, 7} leaves {3, 7}. kept never passes i, so
    // writing into the list being read loses nothing. An empty result stays a G_LOCK_LIST and
    // locks out everyone.
    for (uint32_t i = 0, j = 0; i < s.count && j < count;) {
        if (s.users[i] < users[j]) {
            i++;
        } else if (s.users[i] > users[j]) {
            j++;
        } else {
            s.users[kept++] = s.users[i];
            i++;
            j++;
        }
    }
    s.count = kept;
    return true;
}

bool same_rule(const set_t& a, const set_t& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != G_LOCK_LIST) return true;
    // Equal sets have equal bytes because both lists are sorted and free of duplicates. The count
    // test keeps a null list away from memcmp.
    return a.count == b.count && (a.count == 0 || memcmp(a.users, b.users, a.count * 4) == 0);
}

// Folder `inner` lies strictly inside `outer` (both canonical).
bool inside(const entry_t& inner, const entry_t& outer) {
    // The '/' test stops a mere common prefix: "/srv/www/a" lies inside "/srv/www", "/srv/www2"
    // does not. An outer folder "/" has length 0, so the same test holds for it.
    return inner.folder_length > outer.folder_length &&
           memcmp(inner.folder, outer.folder, outer.folder_length) == 0 &&
           inner.folder[outer.folder_length] == '/';
}

bool same_folder(const entry_t& a, const entry_t& b) {
    return a.folder_length == b.folder_length && memcmp(a.folder, b.folder, a.folder_length) == 0;
}

bool same_name(const entry_t& a, const entry_t& b) {
    // The root's name is a realm, so a directory that happens to have the same text is not joined
    // with it.
    return !a.b_root && !b.b_root && a.name_length == b.name_length &&
           memcmp(a.name, b.name, a.name_length) == 0;
}

}  // namespace

bool g_lock_rule::allows(int32_t user) const {
    if (kind == G_LOCK_OPEN) return true;
    // A negative number stands for no known user. It has to go before the cast below, and after
    // the open test, since an open folder needs no user.
    if (user < 0) return false;
    if (kind == G_LOCK_ALL) return true;
    size_t low = 0, high = user_count;
    // Halves [low, high) of the ascending list: for 9 in {2, 5, 9}, mid 1 holds 5, low becomes 2,
    // and mid 2 is the hit. An empty list goes straight to false.
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (users[mid] == (uint32_t) user) return true;
        if (users[mid] < (uint32_t) user)
            low = mid + 1;
        else
            high = mid;
    }
    return false;
}

g_folder_lock_t::~g_folder_lock_t() {
    close();
}

void g_folder_lock_t::close() {
    free(bases);
    free(below);
    free(rules);
    free(user_numbers);
    free(text);
    // Cleared after the free so that close can run again, as it does when a failed build goes on
    // to lock_everything.
    bases = nullptr;
    below = nullptr;
    rules = nullptr;
    user_numbers = nullptr;
    text = nullptr;
    base_count = rule_count = 0;
    b_any_lock = false;
}

// Works on the text alone and asks the file system nothing, so symbolic links are not resolved.
// "/srv//www/./a/../b/" becomes "/srv/www/b", "/" becomes "", and a path without a leading '/'
// gets one. Returns the length without the NUL, or (size_t) -1 when the result does not fit.
size_t g_folder_lock_t::canonical(const char* path, size_t length, char* out, size_t size) {
    size_t n = 0;
    size_t i = 0;
    while (i < length) {
        while (i < length && path[i] == '/')
            i++;
        size_t start = i;
        while (i < length && path[i] != '/')
            i++;
        size_t len = i - start;
        if (len == 0 || (len == 1 && path[start] == '.')) continue;
        if (len == 2 && path[start] == '.' && path[start + 1] == '.') {
            // Drops the last segment and then its '/': "/srv/www" goes back to "/srv". At the top
            // n is 0 and ".." changes nothing.
            while (n > 0 && out[n - 1] != '/')
                n--;
            if (n > 0) n--;
            continue;
        }
        // Counts the '/' and the segment, and refuses equality too, which keeps one byte for the
        // NUL.
        if (n + 1 + len >= size) return (size_t) -1;
        out[n++] = '/';
        memcpy(out + n, path + start, len);
        n += len;
    }
    if (n >= size) return (size_t) -1;
    out[n] = '\0';
    return n;
}

void g_folder_lock_t::lock_everything() {
    // Must come first, because close also clears b_any_lock; with bases null and the flag set,
    // rule_of has only nobody_rule to give.
    close();
    // One base and no rule table: rule_of answers nobody_rule for all.
    b_any_lock = true;
}

int g_folder_lock_t::build(const g_vdir_t& vdir, const char* root_users, const char* root_realm,
                           const g_lock_users& users, const g_lock_notes* notes) {
    close();
    int rc = build_all(vdir, root_users, root_realm, users, notes);
    if (rc != 0) lock_everything();
    return rc;
}

int g_folder_lock_t::build_all(const g_vdir_t& vdir, const char* root_users, const char* root_realm,
                               const g_lock_users& users, const g_lock_notes* notes) {
    const size_t n = 1 + (size_t) vdir.count;
    // Zeroed memory lets the cleanup at done free the pointers of entries and sets that were not
    // reached yet.
    entry_t* entries = static_cast<entry_t*>(calloc(n, sizeof(entry_t)));
    set_t* sets = static_cast<set_t*>(calloc(n * n, sizeof(set_t)));
    // The early jumps to done come from failed allocations, so this is their result; the paths
    // that succeed set 0 first.
    int rc = ENOMEM;
    size_t text_size = 0;
    size_t below_total = 0;
    size_t numbers_total = 0;
    char* cursor = nullptr;
    uint32_t* numbers = nullptr;
    size_t rule_next = 0;
    if (entries == nullptr || sets == nullptr) goto done;

    // Each entry's folder, names and own users.
    for (size_t i = 0; i < n; i++) {
        entry_t& e = entries[i];
        const char* path;
        size_t path_length;
        char* joined = nullptr;
        if (i == 0) {
            e.b_root = true;
            e.name = root_realm != nullptr ? root_realm : "";
            path = vdir.root;
            path_length = (size_t) vdir.root_length;
        } else {
            // Entry i is item i - 1, and rule_of adds the 1 back when it turns an item into a base
            // index.
            const g_vdir_item_t& item = vdir.items[i - 1];
            e.name = item.name;
            e.line = item.line;
            path = item.path;
            path_length = (size_t) item.path_length;
            if (item.b_relative) {
                // Below the root, as the mapping joins them.
                joined = static_cast<char*>(malloc(vdir.root_length + 1 + path_length + 1));
                if (joined == nullptr) goto done;
                memcpy(joined, vdir.root, vdir.root_length);
                joined[vdir.root_length] = '/';
                memcpy(joined + vdir.root_length + 1, path, path_length);
                path = joined;
                path_length += (size_t) vdir.root_length + 1;
            }
        }
        e.name_length = strlen(e.name);
        // Room for a '/' that canonical may add in front and for the NUL: "www" has 3 characters
        // and needs 5 bytes for "/www".
        e.folder = static_cast<char*>(malloc(path_length + 2));
        if (e.folder == nullptr) {
            // Known only inside this turn of the loop, so done cannot free it.
            free(joined);
            goto done;
        }
        e.folder_length = canonical(path, path_length, e.folder, path_length + 2);
        free(joined);
        if (!read_users(e, i == 0 ? root_users : vdir.items[i - 1].user, users, notes)) goto done;
        if (e.kind != G_LOCK_OPEN) b_any_lock = true;
        e.first = i;
        for (size_t k = 0; k < i; k++)
            if (same_folder(entries[k], e)) {
                e.first = k;
                break;
            }
    }
    // With no lock in any entry no table is made, and rule_of answers null for each request.
    if (!b_any_lock) {
        rc = 0;
        goto done;
    }

    // sets[i * n + i]: the rule of base i's own folder, joined with every
    // line of its name; sets[i * n + j]: that of entry j's folder when it
    // lies inside base i's (the first entry of a folder stands for it).
    // Every entry of a folder joins its rule.
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            const bool b_own = i == j;
            // This test has to select the same pairs as the one that fills the table below,
            // because the arrays get their sizes from the counts taken here.
            if (!b_own && (!inside(entries[j], entries[i]) || entries[j].first != j)) continue;
            set_t& s = sets[i * n + j];
            s.kind = G_LOCK_OPEN;
            // With an open root /srv/www and a directory docs at /srv/www/docs for users {2, 5},
            // sets[0] is open while sets[1] and sets[3] are both {2, 5}: the folder keeps its
            // users when it is reached through the root.
            for (size_t k = 0; k < n; k++) {
                const entry_t& e = entries[k];
                // Lines of the base's name join only its own folder: below
                // it, a deeper folder's users decide.
                const bool b_joins =
                    same_folder(e, entries[j]) || (b_own && same_name(e, entries[i]));
                if (b_joins && !intersect(s, e.kind, e.users, e.user_count)) goto done;
            }
            if (!b_own) {
                below_total++;
                // The suffix and its NUL: "/srv/www/docs" below "/srv/www" takes 13 - 8 + 1 = 6
                // bytes for "/docs".
                text_size += entries[j].folder_length - entries[i].folder_length + 1;
            }
            if (s.kind == G_LOCK_LIST) numbers_total += s.count;
        }
    }

    // What the load tells: a locked folder reached another way, a folder
    // of other users inside a locked one, and names that join their lines.
    for (size_t j = 0; j < n; j++) {
        const entry_t& e = entries[j];
        char what[96];
        describe(e, what, sizeof what);
        // Lying inside has a direction, so both orders of a pair are looked at; sharing a folder
        // or a name has none, and j > i reports such a pair once. These messages do not change the
        // sets.
        for (size_t i = 0; i < n; i++) {
            if (i == j) continue;
            const entry_t& b = entries[i];
            char through[96];
            describe(b, through, sizeof through);
            const set_t& own = sets[j * n + j];
            if (inside(e, b) && own.kind != G_LOCK_OPEN) {
                const char* rest = e.folder + b.folder_length;
                if (b.b_root)
                    tell(notes, false, 0,
                         "%s is also reached as %.200s/ through the document root: "
                         "locked there by the same users",
                         what, rest);
                else
                    tell(notes, false, 0,
                         "%s is also reached as /%.60s%.200s/ through %s: locked there "
                         "by the same users",
                         what, b.name, rest, through);
            } else if (inside(e, b) && sets[i * n + i].kind != G_LOCK_OPEN &&
                       !same_rule(sets[i * n + j], sets[i * n + i])) {
                tell(notes, false, 0, "%s lies inside the locked %s: its own users decide below it",
                     what, through);
            } else if (j > i && same_folder(e, b) &&
                       (e.kind != G_LOCK_OPEN || b.kind != G_LOCK_OPEN)) {
                tell(notes, false, 0, "%s and %s are the same folder: both need the users of both",
                     what, through);
            } else if (j > i && same_name(e, b) && !same_rule(sets[i * n + i], sets[j * n + j])) {
                tell(notes, false, 0, "%s is named on two lines: it needs the users of both", what);
            }
        }
    }

    // The table: one rule per set, the suffixes in one text. Realms point
    // at the entries' names, which live as long as the path tables.
    bases = static_cast<base_t*>(calloc(n, sizeof(base_t)));
    // calloc(0) may return null, which the check below would take for a lack of memory, hence at
    // least one element.
    below = static_cast<below_t*>(calloc(below_total == 0 ? 1 : below_total, sizeof(below_t)));
    rules = static_cast<g_lock_rule*>(calloc(n + below_total, sizeof(g_lock_rule)));
    user_numbers = static_cast<uint32_t*>(calloc(numbers_total == 0 ? 1 : numbers_total, 4));
    text = static_cast<char*>(malloc(text_size + 1));
    // What was allocated so far stays in the members; build then calls lock_everything, whose
    // close frees it.
    if (bases == nullptr || below == nullptr || rules == nullptr || user_numbers == nullptr ||
        text == nullptr)
        goto done;
    cursor = text;
    numbers = user_numbers;
    {
        // The block keeps these variables out of the scope of done, since C++ does not let a goto
        // jump into the scope of an initialised variable.
        size_t below_next = 0;
        auto make_rule = [&](const set_t& s, const entry_t& owner) -> g_lock_rule* {
            g_lock_rule* r = &rules[rule_next++];
            r->kind = s.kind;
            r->user_count = s.kind == G_LOCK_LIST ? s.count : 0;
            r->users = numbers;
            // The numbers move into the table's own array because the sets are freed at done.
            if (r->user_count != 0) memcpy(numbers, s.users, r->user_count * sizeof(uint32_t));
            numbers += r->user_count;
            r->realm = owner.name;
            r->realm_length = owner.name_length;
            return r;
        };
        for (size_t i = 0; i < n; i++) {
            // The realm of a folder is the name of its first entry.
            size_t owner = entries[i].first;
            // An open first entry asked for no users, so its name is not used for another entry's
            // lock: if the open root and a locked "docs" share a folder, the base of "docs" has
            // the realm "docs".
            if (entries[owner].kind == G_LOCK_OPEN) owner = i;
            bases[i].rule = make_rule(sets[i * n + i], entries[owner]);
            bases[i].below_first = (uint32_t) below_next;
            for (size_t j = 0; j < n; j++) {
                if (j == i || !inside(entries[j], entries[i]) || entries[j].first != j) continue;
                below_t& d = below[below_next++];
                const size_t length = entries[j].folder_length - entries[i].folder_length;
                d.suffix = cursor;
                d.suffix_length = length;
                memcpy(cursor, entries[j].folder + entries[i].folder_length, length);
                cursor[length] = '\0';
                cursor += length + 1;
                d.rule = make_rule(sets[i * n + j], entries[j]);
            }
            bases[i].below_count = (uint32_t) (below_next - bases[i].below_first);
            // Longest first, so that the first match is the deepest folder.
            below_t* first = below + bases[i].below_first;
            // Sorting moves only the below_t records; their suffix and rule pointers lead into
            // other arrays and stay valid. Equal lengths may fall in either order, as two
            // different suffixes of one length cannot both match a URL.
            qsort(first, bases[i].below_count, sizeof(below_t), [](const void* a, const void* b) {
                size_t x = static_cast<const below_t*>(a)->suffix_length;
                size_t y = static_cast<const below_t*>(b)->suffix_length;
                return x > y ? -1 : x < y ? 1 : 0;
            });
        }
    }
    base_count = n;
    rule_count = rule_next;
    rc = 0;

done:
    if (entries != nullptr)
        for (size_t i = 0; i < n; i++) {
            free(entries[i].folder);
            free(entries[i].users);
        }
    if (sets != nullptr)
        for (size_t i = 0; i < n * n; i++)
            free(sets[i].users);
    free(entries);
    free(sets);
    if (rc == 0 && !b_any_lock) close();
    return rc;
}

// Null means that no folder is locked. url is compared byte by byte, so it must be the normalised
// URL part that validate_address leaves, and entry must come from the table the last build was
// given.
const g_lock_rule* g_folder_lock_t::rule_of(const g_vdir_item_t* entry, const g_vdir_t& vdir,
                                            const char* url, size_t url_length) const {
    if (!b_any_lock) return nullptr;
    size_t index = 0;
    if (entry != nullptr) {
        // An item from outside the table has no base, so it gets the rule that admits nobody
        // rather than the root's.
        if (vdir.items == nullptr || entry < vdir.items || entry >= vdir.items + vdir.count)
            return &nobody_rule;
        index = (size_t) (entry - vdir.items) + 1;
    }
    if (bases == nullptr || index >= base_count) return &nobody_rule;
    const base_t& base = bases[index];
    for (uint32_t k = 0; k < base.below_count; k++) {
        const below_t& d = below[base.below_first + k];
        // The suffix must end where a segment ends: "/docs" matches "/docs" and "/docs/a.htm" but
        // not "/docs2". With "/a/b" sorted before "/a", "/a/b/x.htm" gets the rule of "/a/b".
        if (url_length >= d.suffix_length && memcmp(url, d.suffix, d.suffix_length) == 0 &&
            (url_length == d.suffix_length || url[d.suffix_length] == '/'))
            return d.rule;
    }
    return base.rule;
}
