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
    L"   q  stop                    C  continue\n"
    L"   r  restart                 h  help  ?\n"
    L"   i  install                 e  enable\n"
    L"   u  uninstall               d  disable\n"
    L"   c  reload configuration    l  daemon-reload\n"
    L"\n"
    L"   -di               install daemon with default name %s\n"
    L"   -d:+.8080:i       install daemon %s.8080\n"
    L"   -dir -uninstall   commands are executed in the order they appear\n"
    L"   -d:%s:i  install daemon %s\n"
    L"   -d:%s    run as daemon %s\n"
    L"   -d:%s::  run in foreground using %s.ini\n"
    L"\n"
    L"   configuration .ini files for each daemon are stored in %s\n"
    L"   or the application directory, and can be reloaded [-reload] without restart\n"
    L"\n"
    L"   g_quorvalen is written and maintained by the g_quorvalen authors\n";

void g_service_t::print_help() const {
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
    g_print(help_format, p, p, p, p, p, p, p, p, dir);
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

int g_service_t::command_line_parser(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr || strncmp(argv[1], "-d", 2) != 0) {
        if (b_daemon) create_pid_file();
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
        create_pid_file();
        return 0;
    }

    bool b_seen = false;
    for (const char* p = arg + 2; *p != '\0';) {
        if (*p == ':') {
            p++;
            while (*p != '\0' && *p != ':')
                p++;
            if (*p == ':') p++;
            b_seen = false;
            continue;
        }
        b_seen = true;
        switch (*p++) {
            case 'h':
            case '?':
                print_help();
                break;
            case 'C':
                command(SERVICE_CMD_CONTINUE);
                break;
            case 'P':
                command(SERVICE_CMD_PAUSE);
                break;
            case 'c':
                command(SERVICE_CMD_RELOAD);
                break;
            case 'd':
                command(SERVICE_CMD_DISABLE);
                break;
            case 'e':
                command(SERVICE_CMD_ENABLE);
                break;
            case 'q':
                command(SERVICE_CMD_STOP);
                break;
            case 'r':
                command(SERVICE_CMD_RESTART);
                break;
            case 's':
                command(SERVICE_CMD_ENABLE);
                command(SERVICE_CMD_START);
                break;
            case 'i':
                install(argv[0]);
                break;
            case 'u':
                remove();
                break;
            case 'l':
                command(SERVICE_CMD_DAEMON_RELOAD);
                break;
            default:
                break;
        }
    }

    for (int i = 2; i < argc; i++) {
        if (argv[i] == nullptr) continue;
        size_t found = g_bin_search_string(SERVICE_CMD_ARR, SERVICE_CMD_LENGTH, argv[i]);
        if (found == (size_t) -1) continue;
        switch ((SERVICE_CMD) found) {
            case SERVICE_CMD_DELETE:
                break;
            case SERVICE_CMD_HELP:
                print_help();
                break;
            case SERVICE_CMD_INSTALL:
                install(argv[0]);
                break;
            case SERVICE_CMD_REMOVE:
            case SERVICE_CMD_UNINSTALL:
                remove();
                break;
            default:
                command((SERVICE_CMD) found);
                break;
        }
    }

    g_print(L"\n");
    if (b_seen || !b_single) return -1;
    // Input redirected and nothing to carry out (-d:name::): a daemon after
    // all, under the name given.
    if (b_daemon) create_pid_file();
    return 0;
}
