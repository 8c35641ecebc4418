#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/g_console.h"
#include "platform/g_file.h"
#include "server/g_hash_password.h"
#include "server/g_options.h"
#include "server/g_seams.h"
#include "server/g_socket.h"
#include "service/g_linux_service.h"

// The usage text on `err` or standard output.
static void print_usage(bool b_err) {
    char text[4096];
    g_options_usage(text, sizeof(text));
    if (b_err)
        g_print_err(L"%s", text);
    else
        g_print(L"%s", text);
}

// The check of a daemon's configuration (-d:name:t): the service object
// has read the name and marked the process a daemon, so the file is the
// one that daemon would read.
static int check_daemon_config(const char* program) {
    G_SOCKET checker(const_cast<char*>(program), nullptr, true);
    return checker.check();
}

int main(int argc, char** argv) {
    // Console lines must reach a log file or pipe as they happen, not when
    // a block buffer fills.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    g_file::default_silent = true;
    g_file::disallow_stdio = true;

    // Daemon names and paths are UTF-8; the wide console needs to know that
    // before the commands print them (the server sets its own locale later).
    setlocale(LC_CTYPE, "C.UTF-8");

    g_seams_apply();
    g_service.check_config = check_daemon_config;

    // The daemon forms keep their own reading (-d, -d:name, letters, words);
    // every other command line is options, all read before anything runs.
    static g_options options;
    const bool b_options =
        argc >= 2 && argv[1] != nullptr && !(argv[1][0] == '-' && argv[1][1] == 'd');
    if (b_options) {
        const int parsed = g_options_parse(argc, argv, options);
        if (parsed != G_OPTIONS_OK) {
            g_print_err(L"g_quorvalen: %s", options.message);
            if (parsed == G_OPTIONS_UNKNOWN) print_usage(true);
            g_print_flush();
            return 2;
        }
        if (options.b_help || options.b_version) {
            if (options.b_help) print_usage(false);
            if (options.b_version) {
                char line[512];
                g_options_version(line, sizeof(line));
                g_print(L"%s", line);
            }
            g_print_flush();
            return 0;
        }
        // A quick server started from a script is not a daemon, whatever
        // its standard input is.
        g_service.b_daemon = false;
        // Like -t it binds nothing and writes no file; only the line goes
        // to standard output.
        if (options.b_hash_password) return g_hash_password_run(options.hash_user);
        if (options.b_test) {
            G_SOCKET checker(argv[0], &options, true);
            return checker.check();
        }
    } else if (g_service.command_line_parser(argc, argv) == -1) {
        g_print_flush();
        return g_service.exit_code;
    }

    // A log file or the journal would keep the codes as noise.
    if (isatty(STDOUT_FILENO)) {
        g_print(L"\033[H\033[J");
        g_print_flush();
    }

    int status = 0;
    {
        G_SOCKET server(argv[0], b_options ? &options : nullptr);
        if (server.b_running) server.init();
        status = server.exit_status;
    }
    return status;
}
