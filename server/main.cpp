#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/g_console.h"
#include "platform/g_file.h"
#include "server/g_socket.h"
#include "service/g_linux_service.h"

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

    // Tests point the pid files, service files, installed binary and
    // service manager at places of their own (see config_dev).
    g_service.config_dev(getenv("G_QUORVALEN_DEV"));
    if (g_service.command_line_parser(argc, argv) == -1) {
        g_print_flush();
        return 0;
    }

    g_print(L"\033[H\033[J");
    g_print_flush();

    int status = 0;
    {
        G_SOCKET server(argv[0]);
        if (server.b_running) server.init();
        status = server.exit_status;
    }
    return status;
}
