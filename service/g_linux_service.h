// The service object: daemon detection, the stop and reload events that the
// signal handler sets, the daemon name and the pid file of a running daemon.
#pragma once

#include <cstddef>

#include "platform/g_event_sem.h"
#include "platform/g_file.h"

class g_service_t {
public:
    g_file pid_file;      // open and locked while this process runs as a daemon
    g_event_sem e_stop;   // manual reset: set once by SIGINT or SIGTERM
    g_event_sem e_reload; // automatic reset: set by each SIGHUP
    bool b_daemon;        // standard input is not a terminal, or -d was given
    bool b_autostart;
    char name[256];       // daemon name, at most 255 characters

    struct config_t {
        const char* product;
        const char* bin_path;
        const char* label_prefix;
    };
    static const config_t cfg;

    g_service_t();
    ~g_service_t();
    g_service_t(const g_service_t&) = delete;
    g_service_t& operator=(const g_service_t&) = delete;

    // Signal handler body: SIGHUP sets e_reload; SIGINT and SIGTERM remove
    // the pid file of a daemon and set e_stop.
    void control_handler(int signal);
    // "/var/run/<product>/<name>.pid" into buffer; 0, or -1 when it does not fit.
    int get_pid_file_path(char* buffer, size_t size) const;

private:
    void install_signal_handlers();
};

extern g_service_t g_service;
