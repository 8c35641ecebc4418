// The command line of a foreground server: -h, -V, -t, -c FILE, -r DIR,
// -p N, -a ADDR, -l, --access-log PATH, --hash-password NAME and their long forms. One table
// (G_OPTION_ARR) drives both the parser and the usage text. The -d forms of the daemon commands are
// not read here (g_service_t::command_line_parser).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "server/g_config_keys.h"

// What the command line asked for. The values are checked as they are read:
// a set field holds a usable value.
struct g_options {
    bool b_help;
    bool b_version;
    bool b_test;  // check the configuration, serve nothing
    // --hash-password: print a users file line for hash_user (1..255 bytes,
    // no ':' or control byte), serve nothing.
    bool b_hash_password;
    char hash_user[256];
    // A configuration file given by -c, as a full path; "" when none.
    char config[PATH_MAX];
    // The settings that win over the file's at every load.
    char root[PATH_MAX];            // "" when not given
    uint16_t port;                  // 0 when not given
    bool b_addr;                    // addr holds the -a value
    char addr[G_CONFIG_ADDR_SIZE];  // "" with b_addr: every interface
    bool b_list;
    // --access-log, as a full path (a relative one joined to the working
    // folder of the start); "" when not given.
    char access_log[PATH_MAX];
    // The first error: a one-line message, ended by a line end.
    char message[PATH_MAX + 128];

    // Any of -c, -r, -p, -a, -l, --access-log: the server runs in the
    // foreground, writes no pid file and creates no configuration file.
    bool b_server() const;
};

// One option: its letter ('\0' for none), its long name, the name of its
// value in the usage text (null for a flag), its line of the usage text, and
// the function that reads its value into the options (`value` is null for a
// flag). The function returns false with options.message set when the value
// is not usable.
struct g_option {
    char letter;
    const char* name;
    const char* value_name;
    const char* help;
    bool (*set)(g_options& options, const char* value);
};

extern const g_option G_OPTION_ARR[];
extern const size_t G_OPTION_LENGTH;

// Results of g_options_parse.
enum G_OPTIONS_E : int {
    G_OPTIONS_OK = 0,       // run: the fields hold what was given
    G_OPTIONS_UNKNOWN = 1,  // an argument that is no option; message names it
    G_OPTIONS_BAD = 2,      // a missing or unusable value; message says which
};

// Reads argv[1] .. argv[argc - 1] into `options` (cleared first). Values
// follow their option as the next argument, or after '=' in the long form
// (--port=8080), or right after the letter (-p8080). Stops at the first error.
int g_options_parse(int argc, char** argv, g_options& options);

// The usage text, NUL-terminated, into `out`; its length, or 0 when it does
// not fit `size`.
size_t g_options_usage(char* out, size_t size);

// The one line of -V: the program's version and the OpenSSL version that
// the program runs with (not the one it was built with), with a line end.
size_t g_options_version(char* out, size_t size);
