#include "server/g_socket.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "content/g_file_path.h"
#include "http/g_http_responce.h"
#include "platform/g_console.h"
#include "platform/g_net.h"
#include "server/g_config_keys.h"
#include "server/g_config_text.h"
#include "server/g_dev_settings.h"
#include "service/g_linux_service.h"
#include "tls/g_tls.h"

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
    timeout_detect_ms = 1000;
    timeout_request_ms = 15000;
    timeout_first_ms = 30000;
    timeout_idle_ms = 300000;
    timeout_send_ms = 60000;
    rate_floor = 1024;
    rate_window_ms = 1000;
}

int G_SOCKET::config(char* program_path_) {
    g_file file;
    config_init(program_path_, file);

    // Reading and decoding touch nothing the slots use, so they run while
    // requests are still being mapped.
    char* data = nullptr;
    char* owned = nullptr;
    char* text = nullptr;
    size_t length = 0;
    if (file.b_open) {
        size_t count;
        data = g_config_read(file, &count);
        if (data != nullptr) text = g_config_decode(data, count, &owned, &length);
    }

    // Closing the gate kept new mappings out; wait for those already inside
    // before any table changes. Without a file the developer overrides may
    // still change the tables, so the wait is never skipped.
    for (G_SO_TASK& task : tasks) {
        while (task.responce.b_mapping.load())
            usleep(1000);
    }

    reset_settings();
    g_file_path::vdir.set_root_default();
    g_config_pass pass = {};
    if (text != nullptr) g_config_apply_text(*this, text, length, pass);
    free(owned);
    free(data);
    g_dev_settings_apply(*this);
    return config_finish(pass.b_no_weak_ciphers);
}

int G_SOCKET::config_finish(bool tls_no_weak_ciphers) {
    g_tls_t::set_ciphers(tls_no_weak_ciphers);
    // The upgrade sends clients to HTTPS; without a current certificate
    // there would be nothing to send them to.
    if (g_tls_t::cert_valid) {
        G_SO_TASK::upgrade_https = upgrade_https;
        g_http_responce::upgrade_hsts = upgrade_hsts;
    } else {
        G_SO_TASK::upgrade_https = false;
        g_http_responce::upgrade_hsts = false;
    }
    g_http_responce::list_directories = list_directories;
    g_file_path::min_gz = min_gz;
    // The slots read these at each wait they start, so a reload reaches
    // every wait that begins after it.
    G_SO_TASK::limit_detect_ms = timeout_detect_ms;
    G_SO_TASK::limit_request_ms = timeout_request_ms;
    G_SO_TASK::limit_first_ms = timeout_first_ms;
    G_SO_TASK::limit_idle_ms = timeout_idle_ms;
    G_SO_TASK::limit_send_ms = timeout_send_ms;
    G_SO_TASK::floor_bps = rate_floor;
    G_SO_TASK::rate_window_ms = rate_window_ms;
    // Deferred accepting follows the first-request limit; a listening
    // socket already open takes a reloaded one for its next connections.
    int so = G_SO_TASK::so_listen.load();
    if (so >= 0) g_net_defer_accept(so, (timeout_first_ms + 999) / 1000);

    if (connections == 0) {
        connections = listen ? max_connections : 1;
    } else if (connections > max_connections) {
        connections = max_connections;
        g_print(L"!! G_SOCKET::config()  number of connections reduced to: %u\n\n",
                (unsigned) connections);
    }
    if (print_once) print = true;
    // A changed certificate may cover other names: test every Host anew.
    for (uint32_t i = 0; i < connections; i++)
        tasks[i].host_key = 0;

    if (verbose) {
        g_print(L":: config ::\n");
        g_print(L"  print:%u, print_once:%u, listen:%u, write:%u, connections:%u\n",
                (unsigned) print, (unsigned) print_once, (unsigned) listen, (unsigned) write,
                (unsigned) connections);
        g_print(L"  verbose:%u, quiet:%u, packet_length_rw:%u %u\n", (unsigned) verbose,
                (unsigned) quiet, (unsigned) packet_length_r, (unsigned) packet_length_w);
        g_print(L"  so_type:%u, so_protocol:%u, addr_local  %s:%u, addr_remote %s:%u\n",
                (unsigned) so_type, (unsigned) so_protocol, addr_local, (unsigned) port_local,
                addr_remote, (unsigned) port_remote);
        g_print(L"  root:%s\n", g_file_path::vdir.root);
        g_print(L":: ------ ::\n\n");
    }

    if (listen && port_local != 0) return 0;
    if (addr_remote[0] != '\0' && port_remote != 0) return 0;
    return -1;
}

void G_SOCKET::config_reload() {
    g_http_responce::e_config.reset();
    g_http_responce::b_config_update = true;
    config(program_path);
    g_http_responce::b_config_update = false;
    g_http_responce::e_config.signal();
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
        server->config_reload();
    }
    server->h_thread_config.close();
    return nullptr;
}
