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
            if (pid_file_holder() == 0) return report_not_running();
            // A daemon started by hand, where no service manager runs or
            // none knows the name (no service file), has nothing for the
            // manager to stop, which would refuse: the signal alone ends it.
            int rc = manager_check(nullptr) == 0 && service_file_exists()
                         ? manager_command(SERVICE_CMD_STOP)
                         : 0;
            int sent = send_signal(SIGINT);
            return rc != 0 ? rc : sent;
        }
        case SERVICE_CMD_RESTART: {
            // Nothing running: nothing to stop, and a start is all there is.
            int stopped = pid_file_holder() != 0 ? command(SERVICE_CMD_STOP) : 0;
            int started = command(SERVICE_CMD_START);
            return stopped != 0 ? stopped : started;
        }
        case SERVICE_CMD_DELETE:
            return 0;
        default:
            return -1;
    }
}

bool g_service_t::service_file_exists() const {
    char path[320];
    return get_service_script_path(path, sizeof(path)) == 0 && access(path, F_OK) == 0;
}

int g_service_t::report_not_running() const {
    char path[320];
    if (get_pid_file_path(path, sizeof(path)) != 0) path[0] = '\0';
    g_print(L"no daemon %s is running (pid file %s)\n", name, path);
    return ESRCH;
}

int g_service_t::send_signal(int signal) {
    // A pid file nobody holds is what a daemon that ended left behind: it
    // names no one to signal, whatever number it holds.
    pid_t pid = pid_file_holder();
    if (pid < 1) return report_not_running();
    g_print(L"sending %i to process %i...  ", signal, (int) pid);
    int rc = kill(pid, signal) == 0 ? 0 : errno;
    g_print(L"%s\n", rc == 0 ? "OK" : strerror(rc));
    return rc;
}

int g_service_t::manager_check(const char* verb) const {
    const char* manager = cfg.manager_name != nullptr ? cfg.manager_name : "the service manager";
    if (cfg.manager == nullptr || access(cfg.manager, X_OK) != 0) {
        int code = cfg.manager == nullptr ? ENOENT : errno;
        if (verb != nullptr) {
            g_print(L"%s is not installed on this machine (%s: %s): cannot %s\n\n", manager,
                    cfg.manager != nullptr ? cfg.manager : "", strerror(code), verb);
        }
        return code;
    }
    if (cfg.manager_probe != nullptr && access(cfg.manager_probe, F_OK) != 0) {
        int code = errno;
        if (verb != nullptr)
            g_print(L"%s is not running on this machine: cannot %s\n\n", manager, verb);
        return code;
    }
    return 0;
}

int g_service_t::run_manager(const char* verb, const char* argument) {
    const char* program = cfg.manager != nullptr ? cfg.manager : "";
    char* argv[4] = {const_cast<char*>(program), const_cast<char*>(verb),
                     const_cast<char*>(argument), nullptr};
    bool b_wait_failed = false;
    int code = g_service_exec(program, argv, &b_wait_failed);
    if (b_wait_failed) g_print(L"waiting for %s command failed\n", program);
    if (code == 0) return 0;
    if (argument != nullptr) {
        g_print(L"failed to execute %s command: %s\n%s %s\n\n", program, strerror(code), argument,
                verb);
    } else {
        g_print(L"failed to execute %s command: %s\n%s\n\n", program, strerror(code), verb);
    }
    return code;
}
