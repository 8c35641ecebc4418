#include <cstdio>

#include "platform/g_console.h"
#include "platform/g_file.h"
#include "server/g_socket.h"

int main(int, char** argv) {
    // Console lines must reach a log file or pipe as they happen, not when
    // a block buffer fills.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    g_file::default_silent = true;
    g_file::disallow_stdio = true;

    g_print(L"\033[H\033[J");
    g_print_flush();

    {
        G_SOCKET server(argv[0]);
        if (server.b_running) server.init();
    }
    return 0;
}
