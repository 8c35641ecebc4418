#include "service/g_linux_service.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

const g_service_t::config_t g_service_t::cfg = {
    "quorvalen",
    "/usr/local/bin/g_quorvalen",
    "com.kestrum.",
};

g_service_t g_service;

static void control_handler_bootstrap(int signal) {
    g_service.control_handler(signal);
}

g_service_t::g_service_t() : b_daemon(false), b_autostart(true) {
    memset(name, 0, sizeof(name));
    strcpy(name, cfg.product);
    pid_file.b_silent = true;

    // Started by the service manager, or with input redirected: a daemon.
    if (!isatty(STDIN_FILENO) && getpid() >= 20) b_daemon = true;

    e_stop.init(true, false);
    e_reload.init(false, false);
    install_signal_handlers();
}

g_service_t::~g_service_t() {
    e_stop.close();
    e_reload.close();
}

void g_service_t::install_signal_handlers() {
    static const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction current;
    if (sigaction(SIGTERM, nullptr, &current) != 0) {
        for (int s : signals) signal(s, control_handler_bootstrap);
        return;
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = control_handler_bootstrap;
    action.sa_mask = current.sa_mask;
    action.sa_flags = SA_RESTART;
    for (int s : signals) {
        if (sigaction(s, &action, nullptr) != 0) signal(s, control_handler_bootstrap);
    }
}

// Built by hand rather than with snprintf: the signal handler calls it.
int g_service_t::get_pid_file_path(char* buffer, size_t size) const {
    const char* parts[] = {"/var/run/", cfg.product, "/", name, ".pid"};
    size_t n = 0;
    for (const char* part : parts) {
        size_t len = strlen(part);
        if (n + len >= size) return -1;
        memcpy(buffer + n, part, len);
        n += len;
    }
    buffer[n] = 0;
    return 0;
}

void g_service_t::control_handler(int signal) {
    switch (signal) {
    case SIGHUP:
        e_reload.signal();
        break;
    case SIGINT:
    case SIGTERM:
        if (pid_file.b_open) {
            char path[320];
            pid_file.unlock();
            pid_file.close();
            if (get_pid_file_path(path, sizeof(path)) == 0) unlink(path);
        }
        e_stop.signal();
        break;
    default:
        break;
    }
}
