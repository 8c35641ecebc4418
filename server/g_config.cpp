#include "server/g_socket.h"

#include <csignal>
#include <cstring>
#include <sys/socket.h>

#include "http/g_http_responce.h"
#include "server/g_dev_settings.h"
#include "service/g_linux_service.h"

void G_SOCKET::reset_settings() {
    quiet = true;
    list_directories = false;
    listen = true;
    print_once = false;
    print = false;
    verbose = false;
    write = true;
    min_gz = false;
    upgrade_hsts = false;
    upgrade_https = false;
    memset(addr_local, 0, sizeof(addr_local));
    memset(addr_remote, 0, sizeof(addr_remote));
    port_local = 80;
    port_remote = 0;
    connections = max_connections;
    address_buffer_length = 8192;
    packet_length_r = 65536;
    packet_length_w = 524288;
    so_type = SOCK_STREAM;
    so_protocol = IPPROTO_TCP;
}

// No configuration file is read yet: every load gives the defaults.
int G_SOCKET::config(char* program_path_) {
    program_path = program_path_;
    reset_settings();
    g_dev_settings_apply(*this);
    if (connections < 1) connections = 1;
    if (connections > max_connections) connections = max_connections;
    g_http_responce::list_directories = list_directories;
    return 0;
}

void* G_SOCKET::bootstrap_config_changed(void* p) {
    G_SOCKET* server = static_cast<G_SOCKET*>(p);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        if (g_service.e_reload.wait() != 0) break;
        if (!server->b_running) break;
        g_http_responce::e_config.reset();
        g_http_responce::b_config_update = true;
        server->config(server->program_path);
        g_http_responce::b_config_update = false;
        g_http_responce::e_config.signal();
    }
    server->h_thread_config.close();
    return nullptr;
}
