#include "service/g_linux_service.h"

#include <cstring>

#include "content/g_res.h"
#include "platform/g_console.h"
#include "platform/g_text.h"

// Eight %s, each the product name, then the folder of the configuration
// files.
static const wchar_t help_format[] =
    L":: daemon commands ::         :name:  specify daemon name\n"
    L"   s  start                   P  pause\n"
    L"   q  stop                    C  continue  resume\n"
    L"   r  restart                 h  help      ?\n"
    L"   i  install                 e  enable\n"
    L"   u  uninstall  remove       d  disable\n"
    L"   c  reload                  l  daemon-reload\n"
    L"   t  test  check the configuration\n"
    L"\n"
    L"   letters follow -d or -d:name:, words are further arguments\n"
    L"   -di               install daemon with default name %s\n"
    L"   -d:+.8080:i       install daemon %s.8080\n"
    L"   -d:%s:i  install daemon %s\n"
    L"   -d:%s stop  stop daemon %s\n"
    L"   -d:%s    run as daemon %s\n"
    L"   -d:%s::  run in foreground using %s.ini\n"
    L"\n"
    L"   exit status: 0 all done, 1 a command failed, 2 an unknown letter or word\n"
    L"\n"
    L"   configuration .ini files for each daemon are stored in %s\n"
    L"   or the application directory, and can be reloaded (reload, or SIGHUP) without restart\n"
    L"\n"
    L"   g_quorvalen is written and maintained by the g_quorvalen authors\n";

void g_service_t::print_help(bool b_err) const {
    // The folder the configuration layer uses: that of the built-in default
    // file, which is not named after the product.
    const char* ini = g_res::etc::g_quorvalen::g_quorvalen_ini.path;
    const char* slash = strrchr(ini, '/');
    char dir[256] = "";
    const size_t length = slash != nullptr ? (size_t) (slash - ini) + 1 : 0;
    if (length < sizeof(dir)) {
        memcpy(dir, ini, length);
        dir[length] = '\0';
    }
    const char* p = cfg.product;
    if (b_err) {
        g_print_err(help_format, p, p, p, p, p, p, p, p, p, p, dir);
    } else {
        g_print(help_format, p, p, p, p, p, p, p, p, p, p, dir);
    }
}

const char* g_service_t::read_name_field(const char* p) {
    const char* end = p;
    while (*end != '\0' && *end != ':')
        end++;
    if (end == p) return end;

    char next[sizeof(name)];
    size_t n = 0;
    if (*p == '+') {
        n = strnlen(name, sizeof(name) - 1);
        memcpy(next, name, n);
        p++;
    }
    for (; p < end; p++) {
        if (n >= sizeof(name) - 1) {
            strcpy(name, cfg.product);
            return end;
        }
        // The name becomes part of file names: it must not name a directory.
        next[n++] = *p == '/' || *p == '\\' ? '_' : *p;
    }
    next[n] = '\0';
    // Neither may it be a directory itself, were it ever used without the
    // suffixes it gets today.
    if (strcmp(next, ".") == 0 || strcmp(next, "..") == 0) memset(next, '_', n);
    memcpy(name, next, n + 1);
    return end;
}

// The command of each letter; 's' enables the service before it starts it.
static const struct {
    char letter;
    SERVICE_CMD cmd;
} letter_commands[] = {
    {'h', SERVICE_CMD_HELP},          {'?', SERVICE_CMD_HELP},    {'C', SERVICE_CMD_CONTINUE},
    {'P', SERVICE_CMD_PAUSE},         {'c', SERVICE_CMD_RELOAD},  {'d', SERVICE_CMD_DISABLE},
    {'e', SERVICE_CMD_ENABLE},        {'q', SERVICE_CMD_STOP},    {'r', SERVICE_CMD_RESTART},
    {'s', SERVICE_CMD_START},         {'i', SERVICE_CMD_INSTALL}, {'u', SERVICE_CMD_UNINSTALL},
    {'l', SERVICE_CMD_DAEMON_RELOAD}, {'t', SERVICE_CMD_TEST},
};

// The command of `letter`; false when it is none.
static bool letter_command(char letter, SERVICE_CMD* cmd) {
    for (const auto& entry : letter_commands) {
        if (entry.letter != letter) continue;
        *cmd = entry.cmd;
        return true;
    }
    return false;
}

// Where the name field at `p` (just after its ':') ends, past its closing ':'.
static const char* skip_name_field(const char* p) {
    while (*p != '\0' && *p != ':')
        p++;
    return *p == ':' ? p + 1 : p;
}

// `letter` as it can be shown: itself when printable ASCII, else \xNN, for
// a byte of a longer character would not print alone.
static void letter_text(char letter, char* text, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char c = (unsigned char) letter;
    if (size < 5) {
        if (size > 0) text[0] = '\0';
        return;
    }
    if (c >= 0x20 && c < 0x7F) {
        text[0] = (char) c;
        text[1] = '\0';
        return;
    }
    text[0] = '\\';
    text[1] = 'x';
    text[2] = hex[c >> 4];
    text[3] = hex[c & 0x0F];
    text[4] = '\0';
}

// Whether `arg` holds a letter outside its name fields.
static bool has_letters(const char* arg) {
    for (const char* p = arg + 2; *p != '\0'; p++) {
        if (*p != ':') return true;
        p = skip_name_field(p + 1) - 1;
    }
    return false;
}

int g_service_t::check_commands(int argc, char** argv) const {
    const char* arg = argv[1];
    SERVICE_CMD cmd;
    for (const char* p = arg + 2; *p != '\0'; p++) {
        if (*p == ':') {
            p = skip_name_field(p + 1) - 1;
            continue;
        }
        if (letter_command(*p, &cmd)) continue;
        char text[8];
        letter_text(*p, text, sizeof(text));
        g_print_err(L"g_quorvalen: unknown daemon command letter '%s' in %s\n\n", text, arg);
        print_help(true);
        return -1;
    }
    for (int i = 2; i < argc; i++) {
        if (argv[i] == nullptr ||
            g_bin_search_string(SERVICE_CMD_ARR, SERVICE_CMD_LENGTH, argv[i]) != (size_t) -1)
            continue;
        g_print_err(L"g_quorvalen: unknown daemon command %s\n\n", argv[i]);
        print_help(true);
        return -1;
    }
    return 0;
}

int g_service_t::run_check(const char* program) {
    if (check_config == nullptr) {
        g_print(L"the configuration check is not available\n");
        return -1;
    }
    // The file checked is the daemon's own, which the configuration layer
    // finds by the name only for a daemon.
    b_daemon = true;
    return check_config(program);
}

int g_service_t::carry_out(SERVICE_CMD cmd, const char* program) {
    switch (cmd) {
        case SERVICE_CMD_HELP:
            print_help(false);
            return 0;
        case SERVICE_CMD_INSTALL:
            return install(program);
        case SERVICE_CMD_REMOVE:
        case SERVICE_CMD_UNINSTALL:
            return remove();
        case SERVICE_CMD_TEST:
            return run_check(program);
        default:
            return command(cmd);
    }
}

bool g_service_t::run_letters(const char* arg, const char* program) {
    bool b_ok = true;
    SERVICE_CMD cmd;
    for (const char* p = arg + 2; *p != '\0'; p++) {
        if (*p == ':') {
            p = skip_name_field(p + 1) - 1;
            continue;
        }
        if (!letter_command(*p, &cmd)) continue;
        // A service that could not be enabled is not started either.
        int rc = *p == 's' ? command(SERVICE_CMD_ENABLE) : 0;
        if (rc == 0) rc = carry_out(cmd, program);
        if (rc != 0) b_ok = false;
    }
    return b_ok;
}

bool g_service_t::run_words(int argc, char** argv) {
    bool b_ok = true;
    for (int i = 2; i < argc; i++) {
        if (argv[i] == nullptr) continue;
        size_t found = g_bin_search_string(SERVICE_CMD_ARR, SERVICE_CMD_LENGTH, argv[i]);
        if (found == (size_t) -1) continue;
        if (carry_out((SERVICE_CMD) found, argv[0]) != 0) b_ok = false;
    }
    return b_ok;
}

int g_service_t::command_line_parser(int argc, char** argv) {
    exit_code = 0;
    if (argc < 2 || argv[1] == nullptr || strncmp(argv[1], "-d", 2) != 0) {
        // Stopped while it waited for the pid file: no server, and nothing
        // went wrong.
        if (b_daemon && !create_pid_file()) return -1;
        return 0;
    }
    const char* arg = argv[1];
    const bool b_single = argc == 2;

    // The name field names the daemon that the commands address too, so it
    // is read whatever follows; only a lone -d or -d:name runs the daemon.
    bool b_run_daemon = false;
    if (arg[2] == '\0') {
        b_run_daemon = b_single;
    } else if (arg[2] == ':') {
        const char* p = read_name_field(arg + 3);
        if (*p == ':') p++;
        b_run_daemon = b_single && *p == '\0';
    }
    if (b_run_daemon) {
        g_print(L"running %s as daemon...\n\n", name);
        b_daemon = true;
        return create_pid_file() ? 0 : -1;
    }

    // A mistake anywhere on the line runs nothing: the commands before it
    // might be the half of what was meant.
    if (check_commands(argc, argv) != 0) {
        exit_code = 2;
        return -1;
    }
    bool b_ok = run_letters(arg, argv[0]);
    if (!run_words(argc, argv)) b_ok = false;
    exit_code = b_ok ? 0 : 1;

    g_print(L"\n");
    if (has_letters(arg) || !b_single) return -1;
    // Input redirected and nothing to carry out (-d:name::): a daemon after
    // all, under the name given.
    if (b_daemon && !create_pid_file()) return -1;
    return 0;
}
