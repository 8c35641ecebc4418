// systemd stands in for launchd here: the unit file takes the place of the
// property list and systemctl that of launchctl.
#include "service/g_linux_service.h"

#include <cstring>

#include "content/g_res.h"

const g_service_t::config_t g_service_t::cfg_default = {
    "quorvalen",
    "/usr/local/bin/g_quorvalen",
    "com.kestrum.",
    &g_res::etc::systemd::system::com_kestrum_quorvalen_service,
    "/etc/systemd/system/",
    "/var/run/quorvalen/",
    "/bin/systemctl",
    // Present only while systemd runs as the init system (sd_booted);
    // containers often carry systemctl without it.
    "/run/systemd/system",
    "systemd",
    "-d:",
    '\n',
    // systemd warns about executable unit files.
    0644,
    nullptr,
};

int g_service_t::get_apple_script_path(char* buffer, size_t size) const {
    // The unit's name is the file name of the unit file.
    char path[320];
    if (get_service_script_path(path, sizeof(path)) != 0) return -1;
    const char* file = strrchr(path, '/');
    file = file != nullptr ? file + 1 : path;
    size_t length = strlen(file);
    if (length >= size) return -1;
    memcpy(buffer, file, length + 1);
    return 0;
}

int g_service_t::manager_command(SERVICE_CMD cmd) {
    // Told once, as the command the user gave: a start's daemon-reload is
    // part of the start.
    if (cmd < SERVICE_CMD_LENGTH) {
        int missing = manager_check(SERVICE_CMD_ARR[cmd]);
        if (missing != 0) return missing;
    }
    if (cmd == SERVICE_CMD_DAEMON_RELOAD) return run_manager("daemon-reload", nullptr);
    char unit[320];
    if (get_apple_script_path(unit, sizeof(unit)) != 0) return -1;
    switch (cmd) {
        case SERVICE_CMD_ENABLE:
            return run_manager("enable", unit);
        case SERVICE_CMD_DISABLE:
            return run_manager("disable", unit);
        case SERVICE_CMD_START: {
            // systemd reads a new or changed unit file only when told to.
            int rc = run_manager("daemon-reload", nullptr);
            return rc != 0 ? rc : run_manager("start", unit);
        }
        case SERVICE_CMD_STOP:
            return run_manager("stop", unit);
        default:
            return -1;
    }
}

// The unit's name must be one systemd accepts (at most 255 characters; '@'
// would make it an instance of a template), and the daemon name stands
// unquoted in ExecStart and Description, where blanks, quotes, line ends,
// '$' and '%' have meaning: letters, digits, '-', '_' and '.' only.
bool g_service_t::name_fits_script() const {
    static const char unit_suffix[] = ".service";
    size_t length = strlen(name);
    if (length == 0 || strlen(cfg.label_prefix) + length + sizeof(unit_suffix) - 1 > 255)
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        bool b_ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
        if (!b_ok) return false;
    }
    return true;
}
