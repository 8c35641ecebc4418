/*
 * Turns the command line into a g_options record and writes the usage and version texts. One table
 * drives it all: the parser finds a row by long name or letter, settles where the value comes from
 * and calls the row's set function, and the usage text is made from the same rows. A set function
 * checks its value and stores it, or leaves a message in the record through fail and returns
 * false, which ends the parse. Nothing is printed here; the caller gets a code, a message or a
 * filled buffer.
 */
#include "server/g_options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/g_users.h"

// Help, version, test and hash-password do not count. Port 0 can mean "not given" because set_port
// refuses it, but the address needs a flag of its own, as an empty one is a value too.
bool g_options::b_server() const {
    return config[0] != '\0' || root[0] != '\0' || port != 0 || b_addr || b_list ||
           access_log[0] != '\0';
}

// Writes one message line; snprintf cuts what does not fit.
static bool fail(g_options& options, const char* format, ...) {
    // Returns false in every case, so that a set function can end with "return fail(...)".
    va_list args;
    va_start(args, format);
    vsnprintf(options.message, sizeof(options.message), format, args);
    va_end(args);
    return false;
}

static bool set_help(g_options& options, const char*) {
    options.b_help = true;
    return true;
}

static bool set_version(g_options& options, const char*) {
    options.b_version = true;
    return true;
}

static bool set_test(g_options& options, const char*) {
    options.b_test = true;
    return true;
}

static bool set_config(g_options& options, const char* value) {
    // Checked now, so that a mistyped name is told before anything is bound
    // and nothing is created in its place; kept as a full path, which a
    // reload reads again whatever the working directory is then.
    int fd = open(value, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(options, "cannot read the configuration file %s: %s\n", value, strerror(errno));
    struct stat st;
    // Asked of the open descriptor, so the answer is about the file that was opened. A folder
    // opens for reading as well and is refused here, as is a FIFO, which O_NONBLOCK lets open
    // without waiting for a writer.
    const bool b_regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!b_regular)
        return fail(options, "cannot read the configuration file %s: not a regular file\n", value);
    if (realpath(value, options.config) == nullptr)
        return fail(options, "cannot read the configuration file %s: %s\n", value, strerror(errno));
    return true;
}

static bool set_root(g_options& options, const char* value) {
    struct stat st;
    // stat follows links, so a link to a folder will do. realpath then stores the folder it leads
    // to, and pointing the link elsewhere later does not change the stored root.
    if (value[0] == '\0' || stat(value, &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(options, "the root %s is not a directory\n", value);
    if (realpath(value, options.root) == nullptr)
        return fail(options, "the root %s: %s\n", value, strerror(errno));
    return true;
}

static bool set_port(g_options& options, const char* value) {
    // The whole value must be the number: "80x" on a command line is a typo.
    char* end = nullptr;
    // strtol sets errno only when it fails, so an old value left there would refuse a good port.
    errno = 0;
    long n = strtol(value, &end, 10);
    // The test of the first character refuses what strtol would take, such as " 80" or "+80", and
    // also the empty value. "80x" fails at *end, and 0 and 65535 fail the range.
    if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || n < 1 || n > 65534)
        return fail(options, "the port %s is not a number in 1..65534\n", value);
    options.port = (uint16_t) n;
    return true;
}

static bool set_addr(g_options& options, const char* value) {
    if (!g_config_addr(value, options.addr))
        return fail(options, "the address %s is not an IPv4 or IPv6 address\n", value);
    options.b_addr = true;
    return true;
}

static bool set_list(g_options& options, const char*) {
    options.b_list = true;
    return true;
}

static bool set_access_log(g_options& options, const char* value) {
    // Not opened here: a log that cannot be opened is told at every load,
    // and the server serves on without it, as with the key. A reload may
    // run in another working folder, so a relative path is made full now.
    const size_t length = strlen(value);
    if (length == 0) return fail(options, "the access log needs a path\n");
    size_t prefix = 0;
    if (value[0] != '/') {
        if (getcwd(options.access_log, sizeof(options.access_log)) == nullptr)
            return fail(options, "the access log %s: %s\n", value, strerror(errno));
        // In the folder /srv, "a.log" gets prefix 4, then 5 with the slash, and needs 5 + 5 + 1 =
        // 11 bytes. If the folder leaves no room for the slash, the size check below fails as
        // well, because the value has at least one character.
        prefix = strlen(options.access_log);
        if (prefix + 1 < sizeof(options.access_log)) options.access_log[prefix++] = '/';
    }
    if (prefix + length + 1 > sizeof(options.access_log)) {
        // Emptied because the folder is already in it: b_server would take that for a log path.
        options.access_log[0] = '\0';
        return fail(options, "the access log path %s is too long\n", value);
    }
    memcpy(options.access_log + prefix, value, length + 1);
    return true;
}

static bool set_hash_password(g_options& options, const char* value) {
    // The checks below use G_USER_NAME_MAX while the copy goes into hash_user, so the two sizes
    // must agree.
    static_assert(sizeof(options.hash_user) == G_USER_NAME_MAX + 1, "a name and its NUL");
    // The name itself is not echoed: it may hold the very bytes that make
    // it unusable, and they would act on the terminal.
    const size_t length = strlen(value);
    if (length == 0) return fail(options, "the user name of --hash-password is empty\n");
    if (length > G_USER_NAME_MAX)
        return fail(options, "the user name of --hash-password is longer than %u bytes\n",
                    (unsigned) G_USER_NAME_MAX);
    if (strchr(value, ':') != nullptr)
        return fail(options,
                    "the user name of --hash-password holds a ':', which ends a name in a users "
                    "file\n");
    // Length and ':' have been ruled out above, each with its own message, so this one can name
    // the control byte.
    if (!g_users_name_ok(value, length))
        return fail(options, "the user name of --hash-password holds a control byte\n");
    memcpy(options.hash_user, value, length + 1);
    options.b_hash_password = true;
    return true;
}

// Every option. A new option is one row here and its function above.
const g_option G_OPTION_ARR[] = {
    {'h', "help", nullptr, "this text", set_help},
    {'V', "version", nullptr, "the version, and that of OpenSSL", set_version},
    {'t', "test", nullptr, "check the configuration and exit: 0 when nothing is wrong", set_test},
    {'c', "config", "FILE", "use FILE as the configuration file", set_config},
    {'r', "root", "DIR", "serve the folder DIR", set_root},
    {'p', "port", "N", "listen on port N (1..65534)", set_port},
    {'a', "addr", "ADDR", "listen on ADDR only (IPv4 or IPv6; empty: every interface)", set_addr},
    {'l', "list", nullptr, "list the folders without an index.html", set_list},
    {'\0', "access-log", "PATH", "append the access log to PATH (reopened at each reload)",
     set_access_log},
    {'\0', "hash-password", "NAME",
     "print NAME:hash for a users file, of a password read from the terminal or standard input",
     set_hash_password},
};
// Counted from the table, so a new row is found by the parser and shown in the usage without
// another change.
const size_t G_OPTION_LENGTH = sizeof(G_OPTION_ARR) / sizeof(*G_OPTION_ARR);

// The row of a long name (`length` characters of `name`), or of a letter.
static const g_option* find_long(const char* name, size_t length) {
    for (size_t i = 0; i < G_OPTION_LENGTH; i++) {
        const char* n = G_OPTION_ARR[i].name;
        // The length is compared first because the name may end at an '=' and not at a NUL. It
        // also rules out short forms: "po" does not find "port".
        if (strlen(n) == length && memcmp(n, name, length) == 0) return &G_OPTION_ARR[i];
    }
    return nullptr;
}

static const g_option* find_letter(char letter) {
    for (size_t i = 0; i < G_OPTION_LENGTH; i++) {
        // Rows without a letter hold '\0', which must not match anything.
        if (G_OPTION_ARR[i].letter != '\0' && G_OPTION_ARR[i].letter == letter)
            return &G_OPTION_ARR[i];
    }
    return nullptr;
}

// Works from left to right and stops at the first fault, with its message in options. What earlier
// arguments set stays there, so the record is complete only after G_OPTIONS_OK. A repeated option
// calls its set function again.
int g_options_parse(int argc, char** argv, g_options& options) {
    // Zero means "not given" for every field that b_server looks at, so this must come before any
    // set function.
    memset(&options, 0, sizeof(options));
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const g_option* option = nullptr;
        const char* value = nullptr;  // a value inside the argument itself
        // A lone "-" or "--" and a word without a dash match neither branch. They leave option
        // null and are told as unknown.
        if (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0') {
            const char* eq = strchr(arg + 2, '=');
            const size_t length = eq != nullptr ? (size_t) (eq - arg - 2) : strlen(arg + 2);
            option = find_long(arg + 2, length);
            // "--addr=" gives an empty value, not a null one, so the next argument is not taken in
            // its place.
            if (eq != nullptr) value = eq + 1;
        } else if (arg[0] == '-' && arg[1] != '\0' && arg[1] != '-') {
            // "-p8080" gives the value "8080". An '=' is not skipped here: "-p=8080" passes
            // "=8080", which set_port refuses.
            option = find_letter(arg[1]);
            if (arg[2] != '\0') value = arg + 2;
        }
        // Letters cannot be joined: "-lt" is the letter l with the value "t", and since l takes
        // none, the whole argument is unknown.
        if (option == nullptr || (option->value_name == nullptr && value != nullptr)) {
            fail(options, "unknown option %s\n", arg);
            return G_OPTIONS_UNKNOWN;
        }
        if (option->value_name != nullptr && value == nullptr) {
            if (i + 1 >= argc) {
                fail(options, "the option %s needs a value: %s\n", arg, option->value_name);
                return G_OPTIONS_BAD;
            }
            // Taken whatever it looks like: in "-c -t" the file name is "-t". The step of i keeps
            // it from being read as an option.
            value = argv[++i];
        }
        // The set function has already written the message.
        if (!option->set(options, value)) return G_OPTIONS_BAD;
    }
    return G_OPTIONS_OK;
}

// Appends the formatted text at out + *n; false when it does not fit.
static bool append(char* out, size_t size, size_t* n, const char* format, ...) {
    if (*n >= size) return false;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(out + *n, size - *n, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, without the NUL: 10 characters with 10 bytes left
    // are cut, so equal counts as too long. *n stays put then, but the cut text is in the buffer,
    // and the callers empty it.
    if (written < 0 || (size_t) written >= size - *n) return false;
    *n += (size_t) written;
    return true;
}

// Returns the length without the NUL, or 0 and an empty text when the whole does not fit.
size_t g_options_usage(char* out, size_t size) {
    size_t n = 0;
    if (size == 0) return 0;
    out[0] = '\0';
    bool b_ok = append(out, size, &n, "usage: g_quorvalen [options]\n\n");
    for (size_t i = 0; b_ok && i < G_OPTION_LENGTH; i++) {
        const g_option& o = G_OPTION_ARR[i];
        char left[64];
        // An option without a letter gets four blanks, the width of "-c, ", so the long names line
        // up.
        if (o.letter != '\0')
            snprintf(left, sizeof(left), "-%c, --%s%s%s", o.letter, o.name,
                     o.value_name != nullptr ? " " : "",
                     o.value_name != nullptr ? o.value_name : "");
        else
            snprintf(left, sizeof(left), "    --%s%s%s", o.name, o.value_name != nullptr ? " " : "",
                     o.value_name != nullptr ? o.value_name : "");
        // 22 is a least width and cuts nothing: "    --hash-password NAME" has 24 characters and
        // pushes its help text two columns to the right.
        b_ok = append(out, size, &n, "  %-22s %s\n", left, o.help);
    }
    b_ok = b_ok &&
           append(out, size, &n,
                  "\n"
                  "  With -c, -r, -p, -a, -l or --access-log the server runs in the foreground\n"
                  "  and writes no pid file; -r, -p, -a, -l and --access-log win over the\n"
                  "  configuration file, also after a reload. Without -c the file of the daemon\n"
                  "  name is read when it exists.\n"
                  "  Values may follow as the next argument or as --port=8080.\n"
                  "  -t reads the file a start with the same options would use, loads its\n"
                  "  certificate and key, tells every mistake and binds nothing.\n"
                  "\n"
                  "  g_quorvalen -dh   the daemon commands (-d...), which take no options\n");
    // All or nothing: half a usage text is never handed out.
    if (!b_ok) {
        out[0] = '\0';
        return 0;
    }
    return n;
}

size_t g_options_version(char* out, size_t size) {
    size_t n = 0;
    if (size == 0) return 0;
    out[0] = '\0';
    // OpenSSL_version asks the library in use at run time, which may differ from the headers of
    // the build.
    if (!append(out, size, &n, "g_quorvalen %s, %s\n", G_QUORVALEN_VERSION,
                OpenSSL_version(OPENSSL_VERSION))) {
        out[0] = '\0';
        return 0;
    }
    return n;
}
