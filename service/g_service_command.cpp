#include "service/g_linux_service.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/g_console.h"
#include "service/g_service_exec.h"

int g_service_t::command(SERVICE_CMD cmd) {
    switch (cmd) {
        case SERVICE_CMD_CONTINUE:
        case SERVICE_CMD_RESUME:
            return send_signal(SIGCONT);
        case SERVICE_CMD_PAUSE:
            return send_signal(SIGSTOP);
        case SERVICE_CMD_RELOAD:
            return send_signal(SIGHUP);
        case SERVICE_CMD_DAEMON_RELOAD:
        case SERVICE_CMD_DISABLE:
        case SERVICE_CMD_ENABLE:
        case SERVICE_CMD_START:
            return manager_command(cmd);
        case SERVICE_CMD_STOP: {
            // Only a daemon of this name that is running (it holds its pid
            // file) is stopped.
            if (pid_file_holder() == 0) return 0;
            int rc = manager_command(SERVICE_CMD_STOP);
            int sent = send_signal(SIGINT);
            return rc != 0 ? rc : sent;
        }
        case SERVICE_CMD_RESTART:
            command(SERVICE_CMD_STOP);
            return command(SERVICE_CMD_START);
        case SERVICE_CMD_DELETE:
            return 0;
        default:
            return -1;
    }
}

int g_service_t::send_signal(int signal) {
    // A pid file nobody holds is what a daemon that ended left behind: it
    // names no one to signal, whatever number it holds.
    pid_t pid = pid_file_holder();
    if (pid < 1) return 0;
    g_print(L"sending %i to process %i...  ", signal, (int) pid);
    int rc = kill(pid, signal) == 0 ? 0 : errno;
    g_print(L"%s\n", rc == 0 ? "OK" : strerror(rc));
    return rc;
}

int g_service_t::manager_check(bool b_report) const {
    if (cfg.manager == nullptr || access(cfg.manager, X_OK) != 0) {
        int code = cfg.manager == nullptr ? ENOENT : errno;
        if (b_report) {
            g_print(L"   the service manager is not installed: %s: %s\n\n",
                    cfg.manager != nullptr ? cfg.manager : "", strerror(code));
        }
        return code;
    }
    if (cfg.manager_probe != nullptr && access(cfg.manager_probe, F_OK) != 0) {
        int code = errno;
        if (b_report) {
            g_print(L"   the service manager is not running on this system: %s: %s\n\n",
                    cfg.manager_probe, strerror(code));
        }
        return code;
    }
    return 0;
}

int g_service_t::run_manager(const char* verb, const char* argument) {
    const char* program = cfg.manager != nullptr ? cfg.manager : "";
    int code = manager_check(false);
    const bool b_missing = code != 0;
    if (!b_missing) {
        char* argv[4] = {const_cast<char*>(program), const_cast<char*>(verb),
                         const_cast<char*>(argument), nullptr};
        bool b_wait_failed = false;
        code = g_service_exec(program, argv, &b_wait_failed);
        if (b_wait_failed) g_print(L"waiting for %s command failed\n", program);
        if (code == 0) return 0;
    }
    if (argument != nullptr) {
        g_print(L"failed to execute %s command: %s\n%s %s\n\n", program, strerror(code), argument,
                verb);
    } else {
        g_print(L"failed to execute %s command: %s\n%s\n\n", program, strerror(code), verb);
    }
    if (b_missing) manager_check(true);
    return code;
}
