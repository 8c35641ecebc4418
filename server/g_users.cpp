/*
 * Turns name:hash text into a table sorted by name and answers lookups on it by binary search.
 * load fills a heap buffer from a file, set fills one from the caller's bytes, and both hand it to
 * adopt, which cuts it into names and hashes in place, sorts, drops repeated names and reports
 * mistakes. Table entries point into that buffer, so the two are replaced, swapped and freed
 * together. A failed load or set leaves an empty table, with error assigned after close because
 * close resets it.
 */
#include "server/g_users.h"

#include <cerrno>
#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <utility>

#include "platform/g_file.h"
#include "server/g_config_report.h"

bool g_users_hash_taken(const char* hash) {
    // A crypt hash begins with its own method and salt, so the whole hash can be passed where a
    // salt is expected.
    return hash != nullptr && crypt_checksalt(hash) == CRYPT_SALT_OK;
}

static bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool g_users_name_ok(const char* name, size_t length) {
    if (name == nullptr || length == 0 || length > G_USER_NAME_MAX) return false;
    for (size_t i = 0; i < length; i++) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // byte; the cast keeps such names valid.
        const unsigned char c = (unsigned char) name[i];
        if (c == ':' || is_control(c)) return false;
    }
    return true;
}

namespace {

// What a line of the file gave, in the order the checks run.
enum LINE_E : uint8_t {
    LINE_TAKEN,
    LINE_LEGACY,      // a kind libxcrypt still reads but no longer trusts
    LINE_UNKNOWN,     // no hash libxcrypt reads: plain text, Apache's own kinds
    LINE_DUPLICATE,   // a name of an earlier line
    LINE_NO_COLON,    // from here on: malformed, never an entry
    LINE_EMPTY_NAME,  //
    LINE_NAME_LONG,   //
    LINE_NAME_CONTROL,
    LINE_HASH_BYTES,
};

// name and hash point into the buffer being parsed. They stay null, from calloc, when read_line
// returns before setting them.
struct line_item {
    char* name;
    char* hash;
    uint32_t line;
    uint32_t first_line;  // LINE_DUPLICATE: the line that named it first
    LINE_E kind;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_des_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '/';
}

// libxcrypt calls any two letters a DES salt, so a plain-text password
// looks legacy to it. Only what has the shape of an old hash is told as one.
bool looks_like_old_hash(const char* hash) {
    // The caller asks only after libxcrypt has called the hash legacy, so a '$' prefix is enough
    // here.
    if (hash[0] == '$') return true;
    const size_t n = strlen(hash);
    const size_t from = hash[0] == '_' ? 1 : 0;
    // A DES hash has 13 characters, the extended form '_' and 19 more. A plain "secret" has 6, so
    // it is told as unknown rather than as an old kind.
    if (n != (from == 1 ? 20u : 13u)) return false;
    for (size_t i = from; i < n; i++) {
        if (!is_des_char(hash[i])) return false;
    }
    return true;
}

// What the line [begin, end) holds, without its line end. Ends the name and
// the hash with NULs in place.
LINE_E read_line(char* begin, char* end, line_item& item) {
    while (end > begin && is_blank(end[-1]))
        end--;
    // The first colon splits the line; a later one falls into the hash and is refused below, so
    // "a:b:c" gives LINE_HASH_BYTES. memchr is used because the line has no NUL at its end yet and
    // may hold one inside.
    char* colon = static_cast<char*>(memchr(begin, ':', (size_t) (end - begin)));
    if (colon == nullptr) return LINE_NO_COLON;
    const size_t name_length = (size_t) (colon - begin);
    if (name_length == 0) return LINE_EMPTY_NAME;
    if (name_length > G_USER_NAME_MAX) return LINE_NAME_LONG;
    // Length and colon are already ruled out here, so a control byte is the one reason left to
    // fail.
    if (!g_users_name_ok(begin, name_length)) return LINE_NAME_CONTROL;
    *colon = '\0';
    // Set before the hash is checked, because the LINE_HASH_BYTES message prints the name.
    item.name = begin;
    for (const char* p = colon + 1; p < end; p++) {
        const unsigned char c = (unsigned char) *p;
        if (c == ':' || c < 0x20 || c > 0x7E) return LINE_HASH_BYTES;
    }
    *end = '\0';
    item.hash = colon + 1;
    const int salt = crypt_checksalt(item.hash);
    if (salt == CRYPT_SALT_OK) return LINE_TAKEN;
    return salt == CRYPT_SALT_METHOD_LEGACY && looks_like_old_hash(item.hash) ? LINE_LEGACY
                                                                              : LINE_UNKNOWN;
}

// By name, and the earlier line first among equal names.
int compare_lines(const void* a, const void* b) {
    // The sorted array holds pointers, so qsort passes pointers to pointers.
    const line_item* x = *static_cast<const line_item* const*>(a);
    const line_item* y = *static_cast<const line_item* const*>(b);
    const int by_name = strcmp(x->name, y->name);
    if (by_name != 0) return by_name;
    // qsort does not promise to keep equal elements in order, and adopt relies on the earliest
    // line coming first. Comparing instead of subtracting avoids unsigned wraparound.
    return x->line < y->line ? -1 : (x->line > y->line ? 1 : 0);
}

// The one place a line's mistake is worded. The hash is never an argument:
// it is a secret's stand-in, and a log is no place for it.
void tell(g_config_report* report, const line_item& item) {
    if (report == nullptr) return;
    g_config_report& r = *report;
    switch (item.kind) {
        case LINE_TAKEN:
            break;
        case LINE_LEGACY:
            g_config_warn(
                r, item.line,
                "user \"%s\": its hash is of an old kind that is not taken (SHA-256, MD5 or "
                "DES crypt): %s has no password that works; make one with --hash-password "
                "or htpasswd -B",
                item.name, item.name);
            break;
        case LINE_UNKNOWN:
            g_config_warn(
                r, item.line,
                "user \"%s\": its hash is not one this system can check (Apache's $apr1$ or "
                "{SHA}, plain text, or damaged): %s has no password that works",
                item.name, item.name);
            break;
        case LINE_DUPLICATE:
            g_config_warn(r, item.line,
                          "user \"%s\" is named again (first on line %u): this line is ignored",
                          item.name, (unsigned) item.first_line);
            break;
        case LINE_NO_COLON:
            g_config_warn(r, item.line,
                          "no ':' between a user name and its hash: the line is ignored");
            break;
        case LINE_EMPTY_NAME:
            g_config_warn(r, item.line, "an empty user name: the line is ignored");
            break;
        case LINE_NAME_LONG:
            g_config_warn(r, item.line, "a user name longer than %u bytes: the line is ignored",
                          (unsigned) G_USER_NAME_MAX);
            break;
        case LINE_NAME_CONTROL:
            g_config_warn(r, item.line, "a user name with a control byte: the line is ignored");
            break;
        case LINE_HASH_BYTES:
            g_config_warn(
                r, item.line,
                "user \"%s\": its hash holds a byte that no hash has (a control byte, ':' "
                "or one outside ASCII): the line is ignored",
                item.name);
            break;
    }
}

}  // namespace

g_users_t::g_users_t() = default;

g_users_t::~g_users_t() {
    close();
}

// Returns the object to its newly constructed state; since free accepts null, it may run on an
// empty table or twice in a row.
void g_users_t::close() {
    // The hashes are what an offline guesser wants; freed memory may be
    // handed out again to anyone.
    if (text != nullptr) explicit_bzero(text, text_size);
    free(text);
    free(items);
    items = nullptr;
    text = nullptr;
    text_size = 0;
    count = 0;
    stand_in = nullptr;
    error = 0;
}

// The text moves along with the pointers into it, so nothing needs adjusting. After a swap with a
// staged table, that object's destructor wipes and frees the former hashes.
void g_users_t::swap(g_users_t& other) {
    std::swap(items, other.items);
    std::swap(count, other.count);
    std::swap(text, other.text);
    std::swap(text_size, other.text_size);
    std::swap(stand_in, other.stand_in);
    std::swap(error, other.error);
}

size_t g_users_t::set(const char* data, size_t length, g_config_report* report) {
    if (data == nullptr) length = 0;
    // One byte more than the data, for the NUL that adopt writes; a length of SIZE_MAX would wrap
    // that sum to 0.
    char* buffer = length < SIZE_MAX ? static_cast<char*>(malloc(length + 1)) : nullptr;
    if (buffer == nullptr) {
        close();
        error = ENOMEM;
        return 0;
    }
    if (length > 0) memcpy(buffer, data, length);
    return adopt(buffer, length, report);
}

size_t g_users_t::adopt(char* buffer, size_t length, g_config_report* report) {
    buffer[length] = '\0';
    // Every line may be an entry: the LFs and one more bound the arrays.
    size_t capacity = 1;
    for (const char* p = buffer;
         (p = static_cast<const char*>(memchr(p, '\n', (size_t) (buffer + length - p)))) != nullptr;
         p++)
        capacity++;
    // Sized once and never moved, since order keeps pointers into it. "a:x\nb:y" has one LF, so
    // the capacity is 2.
    line_item* lines = static_cast<line_item*>(calloc(capacity, sizeof(line_item)));
    line_item** order = static_cast<line_item**>(calloc(capacity, sizeof(line_item*)));
    g_user_item* table = static_cast<g_user_item*>(calloc(capacity, sizeof(g_user_item)));
    if (lines == nullptr || order == nullptr || table == nullptr) {
        free(lines);
        free(order);
        free(table);
        // The buffer belongs to adopt from the call on, so this path must wipe and free it too.
        explicit_bzero(buffer, length);
        free(buffer);
        close();
        error = ENOMEM;
        return 0;
    }

    size_t n_lines = 0, n_named = 0;
    uint32_t line = 0;
    char* const stop = buffer + length;
    // Text that ends in LF yields one more, empty line at begin == stop, which is skipped as blank
    // and is covered by the extra slot in capacity.
    for (char* begin = buffer; begin <= stop;) {
        char* lf = static_cast<char*>(memchr(begin, '\n', (size_t) (stop - begin)));
        char* end = lf != nullptr ? lf : stop;
        // Blank and comment lines count as well, so reported numbers match the file.
        if (line < UINT32_MAX) line++;
        char* text_end = end > begin && end[-1] == '\r' ? end - 1 : end;
        const char* first = begin;
        while (first < text_end && is_blank(*first))
            first++;
        if (first < text_end && *first != '#') {
            line_item& item = lines[n_lines++];
            item.line = line;
            // Parsing starts at begin, not first: leading blanks are part of the name, so "
            // bob:..." does not define "bob".
            item.kind = read_line(begin, text_end, item);
            // Kinds below LINE_DUPLICATE have both name and hash set, which the sort and the table
            // need; a kind added to the enum must keep to that split.
            if (item.kind < LINE_DUPLICATE) order[n_named++] = &item;
        }
        if (lf == nullptr) break;
        begin = lf + 1;
    }

    qsort(order, n_named, sizeof(*order), compare_lines);
    size_t n_items = 0;
    for (size_t i = 0; i < n_named; i++) {
        line_item& item = *order[i];
        if (n_items > 0 && strcmp(table[n_items - 1].name, item.name) == 0) {
            item.first_line = table[n_items - 1].line;
            item.kind = LINE_DUPLICATE;
            continue;
        }
        table[n_items].name = item.name;
        table[n_items].hash = item.kind == LINE_TAKEN ? item.hash : nullptr;
        table[n_items].line = item.line;
        n_items++;
    }

    // Told in the order of the file, once the duplicates are known.
    size_t taken = 0;
    const char* first_taken = nullptr;
    for (size_t i = 0; i < n_lines; i++) {
        tell(report, lines[i]);
        if (lines[i].kind != LINE_TAKEN) continue;
        taken++;
        // lines is still in file order, as only the pointers were sorted, and duplicates have lost
        // LINE_TAKEN by now, so this hash belongs to an entry of the table.
        if (first_taken == nullptr) first_taken = lines[i].hash;
    }
    free(lines);
    free(order);

    // Releases the previous table and sets error to 0, so it has to come before the assignments
    // below.
    close();
    items = table;
    count = n_items;
    text = buffer;
    text_size = length + 1;
    stand_in = first_taken;
    return taken;
}

int g_users_t::load(const char* path, g_config_report* report) {
    int rc = 0;
    char* buffer = nullptr;
    size_t n = 0;
    {
        g_file file;
        file.b_silent = true;
        if (path == nullptr) rc = EINVAL;
        // Each step runs only while rc is 0, so the first failure is the one returned.
        if (rc == 0) rc = file.open(path, 0, 0, O_NONBLOCK | O_CLOEXEC, G_FILE_MODE_DEFAULT);
        if (rc == 0 && file.get_info() == nullptr) rc = (int) file.error;
        if (rc == 0 && !file.b_regular) rc = EINVAL;
        // Checked before the allocation, which bounds the size_t casts below and the memory one
        // load can take.
        if (rc == 0 && file.size > G_USERS_FILE_MAX) rc = EFBIG;
        if (rc == 0) {
            buffer = static_cast<char*>(malloc((size_t) file.size + 1));
            if (buffer == nullptr) rc = ENOMEM;
        }
        // A file that shrank since get_info gives what it still holds; one
        // that grew gives the size it had.
        while (rc == 0 && n < file.size) {
            // A read may return less than asked, so the loop continues at n and asks only for the
            // rest, never writing past file.size.
            const size_t got = file.read(buffer + n, (size_t) file.size - n);
            if (got == (size_t) -1) rc = file.error != 0 ? (int) file.error : EIO;
            if (got == 0 || got == (size_t) -1) break;
            n += got;
        }
    }
    if (rc != 0) {
        if (buffer != nullptr) explicit_bzero(buffer, n);
        free(buffer);
        close();
        error = rc;
        return rc;
    }
    // The count of taken hashes is dropped: a file without any is still a successful load. error
    // is 0 or ENOMEM after this call.
    adopt(buffer, n, report);
    return error;
}

// Searches the half-open range [low, high), which is empty at once when count is 0. Among ann, bob
// and eve, looking for "eve" tries index 1, moves low to 2 and finds it there.
const g_user_item* g_users_t::find(const char* name) const {
    if (name == nullptr) return nullptr;
    size_t low = 0, high = count;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        // Must be the same ordering that compare_lines sorted by, or existing names would be
        // missed.
        const int cmp = strcmp(name, items[mid].name);
        if (cmp == 0) return &items[mid];
        if (cmp > 0)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}
