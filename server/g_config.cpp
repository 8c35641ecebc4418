#include "server/g_socket.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "content/g_file_path.h"
#include "content/g_res.h"
#include "engine/g_access_log.h"
#include "http/g_http_responce.h"
#include "platform/g_console.h"
#include "platform/g_net.h"
#include "server/g_config_keys.h"
#include "server/g_config_report.h"
#include "server/g_config_text.h"
#include "server/g_config_tls.h"
#include "server/g_config_users.h"
#include "server/g_options.h"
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
    hsts = g_http_responce::hsts_default;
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
    access_log[0] = '\0';
    memset(user, 0, sizeof(user));
    users_file[0] = '\0';
    root_users[0] = '\0';
    users_line = root_users_line = 0;
    timeout_detect_ms = 1000;
    timeout_request_ms = 15000;
    timeout_first_ms = 30000;
    timeout_idle_ms = 300000;
    timeout_send_ms = 60000;
    rate_floor = 1024;
    rate_window_ms = 1000;
    rate_span_ms = 8000;
    rate_span_line = 0;
    max_age = 0;
}

int G_SOCKET::config(char* program_path_) {
    return config_load(program_path_, false);
}

int G_SOCKET::config_load(char* program_path_, bool b_reload) {
    g_file file;
    config_init(program_path_, file);

    // Everything that reads a file runs before the gate closes: a request
    // waits at the gate as long as it is closed, and a file on a hung mount,
    // or a FIFO nobody writes, would hold them all.
    // A daemon's file that is gone means its defaults; a file named with -c
    // is the one the server was started for, so losing it keeps the settings.
    const bool b_named = options != nullptr && options->config[0] != '\0';
    if (!file.b_open && b_reload && file.error != 0 && (file.error != ENOENT || b_named)) {
        g_print(L"!! cannot read the configuration file, the settings stay: %s\n%s\n\n",
                strerror((int) file.error), config_path);
        return -1;
    }
    uint32_t faults = 0;  // what is wrong beyond the keys
    if (file.b_open && (file.get_info() == nullptr || !file.b_regular)) {
        g_print(L"!! the configuration file is not a regular file, %s\n%s\n\n",
                b_reload ? "the settings stay" : "it is not read", config_path);
        file.close();
        faults++;
        if (b_reload) return -1;
    }
    char* data = nullptr;
    char* owned = nullptr;
    char* text = nullptr;
    size_t length = 0;
    if (file.b_open) {
        size_t count;
        data = g_config_read(file, &count);
        if (data != nullptr) text = g_config_decode(data, count, &owned, &length);
    } else if (b_check && faults == 0) {
        faults += config_check_missing(file, &data, &text, &length);
    }
    g_config_tls_stage stage = {};
    if (text != nullptr) g_config_tls_read_ahead(*this, text, length, stage);
    g_config_users_stage users_stage{};
    if (text != nullptr) g_config_users_read_ahead(*this, text, length, users_stage);

    if (b_reload) {
        g_http_responce::e_config.reset();
        g_http_responce::b_config_update = true;
    }
    // Closing the gate kept new mappings out; wait for those already inside
    // before any table changes. Without a file the root still falls back to
    // its default, so the wait is never skipped.
    for (G_SO_TASK& task : tasks) {
        while (task.responce.b_mapping.load())
            usleep(1000);
    }

    reset_settings();
    g_file_path::vdir.set_root_default();
    g_file_path::types.close();
    g_config_report report = {};
    report.path = config_path != nullptr && config_path[0] != '\0' ? config_path : "(built-in)";
    report.b_print = true;
    g_config_pass pass = {};
    pass.stage = &stage;
    pass.report = &report;
    if (text != nullptr) g_config_apply_text(*this, text, length, pass);
    config_apply_options();
    // Told while the block is still there to point into; a -r root is
    // checked by the command line.
    g_config_check_folders(pass, g_file_path::vdir.root,
                           options == nullptr || options->root[0] == '\0');
    g_config_users_apply(*this, users_stage, pass);
    int result = config_finish(pass.b_no_weak_ciphers);
    if (b_reload) {
        g_http_responce::b_config_update = false;
        g_http_responce::e_config.signal();
    }
    if (g_file_path::locks.b_any_lock && !g_tls_t::cert_valid)
        g_print(
            L":: locked folders are served over plain HTTP: without a certificate their "
            L"passwords travel in the clear\n");
    config_warnings = report.warnings + stage.failed + faults + users_stage.warnings;
    if (b_reload) config_report_loaded(config_warnings);
    g_config_tls_release(stage);
    free(owned);
    free(data);
    return result;
}

uint32_t G_SOCKET::config_check_missing(const g_file& file, char** data, char** text,
                                        size_t* length) {
    // A start creates the missing file of its name from the built-in
    // default, so that text is what it would serve by.
    const bool b_named = options != nullptr && options->config[0] != '\0';
    if (file.error != ENOENT || b_named || config_path == nullptr || config_path[0] == '\0') {
        g_print(L"!! cannot read the configuration file %s: %s\n",
                config_path != nullptr ? config_path : "", strerror((int) file.error));
        return 1;
    }
    if (options != nullptr && options->b_server()) {
        // A start with settings on its command line creates no file.
        g_print(L":: %s does not exist: a start with these options reads no file\n", config_path);
        return 0;
    }
    const g_resource& ini = g_res::etc::g_quorvalen::g_quorvalen_ini;
    g_print(L":: %s does not exist: a start writes the built-in default there, checked here\n",
            config_path);
    *data = static_cast<char*>(malloc(ini.size + 1));
    if (*data == nullptr) return 1;
    memcpy(*data, ini.data, ini.size);
    (*data)[ini.size] = '\0';
    *text = *data;
    *length = ini.size;
    return 0;
}

void G_SOCKET::config_report_loaded(uint32_t warnings) const {
    // The verbose block says it at length.
    if (verbose) return;
    const char* path = config_path != nullptr ? config_path : "";
    if (path[0] == '\0')
        g_print(L":: no configuration file: every setting is at its default\n");
    else if (warnings == 0)
        g_print(L":: configuration loaded from %s\n", path);
    else
        g_print(L":: configuration loaded from %s, %u warning%s\n", path, (unsigned) warnings,
                warnings == 1 ? "" : "s");
}

void G_SOCKET::config_apply_options() {
    if (options == nullptr) return;
    if (options->root[0] != '\0') g_file_path::vdir.set_root(options->root);
    if (options->port != 0) port_local = options->port;
    if (options->b_addr) memcpy(addr_local, options->addr, sizeof(addr_local));
    if (options->b_list) list_directories = true;
    if (options->access_log[0] != '\0')
        memcpy(access_log, options->access_log, strlen(options->access_log) + 1);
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
    g_http_responce::hsts = hsts;
    g_http_responce::list_directories = list_directories;
    g_http_responce::max_age = max_age;
    g_file_path::min_gz = min_gz;
    // Every load opens the file anew, so that log rotation can move it
    // away and signal the server.
    g_access_log::shared.configure(access_log);
    // The slots read these at each wait they start, so a reload reaches
    // every wait that begins after it.
    G_SO_TASK::limit_detect_ms = timeout_detect_ms;
    G_SO_TASK::limit_request_ms = timeout_request_ms;
    G_SO_TASK::limit_first_ms = timeout_first_ms;
    G_SO_TASK::limit_idle_ms = timeout_idle_ms;
    G_SO_TASK::limit_send_ms = timeout_send_ms;
    G_SO_TASK::floor_bps = rate_floor;
    G_SO_TASK::rate_window_ms = rate_window_ms;
    G_SO_TASK::rate_span_ms = rate_span_ms > rate_window_ms ? rate_span_ms : rate_window_ms;
    // Deferred accepting follows the first-request limit; a listening
    // socket already open takes a reloaded one for its next connections.
    int so = G_SO_TASK::so_listen.load();
    if (so >= 0) g_net_defer_accept(so, timeout_first_ms);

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
    config_load(program_path, true);
}

void* G_SOCKET::bootstrap_config_changed(void* p) {
    G_SOCKET* server = static_cast<G_SOCKET*>(p);
    g_thread_block_control_signals();
    for (;;) {
        if (g_service.e_reload.wait() != 0) break;
        if (!server->b_running) break;
        // A signal that comes while the server is still starting is served
        // once the start has read its settings.
        while (!server->b_serving.load() && server->b_running.load())
            usleep(10000);
        if (!server->b_running) break;
        server->config_reload();
    }
    server->h_thread_config.close();
    return nullptr;
}

int G_SOCKET::check() {
    uint32_t problems = config_warnings;
    // What a start tells about its user before it binds, a check tells too.
    if (!user_check()) problems++;
    const char* path = config_path != nullptr && config_path[0] != '\0' ? config_path : "(none)";
    if (problems == 0)
        g_print(L":: the configuration %s is fine\n", path);
    else
        g_print(L"!! the configuration %s has %u problem%s\n", path, (unsigned) problems,
                problems == 1 ? "" : "s");
    g_print_flush();
    return problems == 0 ? 0 : 1;
}
