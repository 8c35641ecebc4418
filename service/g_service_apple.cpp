#include "service/g_linux_service.h"

#include <cstring>

#include "content/g_res.h"

const g_service_t::config_t g_service_t::cfg_default = {
    "quorvalen",
    "/usr/local/bin/g_quorvalen",
    "com.kestrum.",
    &g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist,
    "/Library/LaunchDaemons/",
    "/var/run/quorvalen/",
    "/bin/launchctl",
    nullptr,
    "launchd",
    "-d:",
    '<',
    0755,
    nullptr,
};

int g_service_t::get_apple_script_path(char* buffer, size_t size) const {
    static const char domain[] = "system/";
    const size_t domain_length = sizeof(domain) - 1;
    const size_t prefix_length = strlen(cfg.label_prefix);
    const size_t name_length = strlen(name);
    // Equality is refused too, since the NUL needs a byte: the name "web" gives 7 + 12 + 3 = 22
    // characters and needs a size of 23.
    if (domain_length + prefix_length + name_length >= size) return -1;
    memcpy(buffer, domain, domain_length);
    memcpy(buffer + domain_length, cfg.label_prefix, prefix_length);
    memcpy(buffer + domain_length + prefix_length, name, name_length + 1);
    return 0;
}

int g_service_t::manager_command(SERVICE_CMD cmd) {
    // launchd reads a property list when it is loaded: daemon-reload asks
    // nothing of it.
    if (cmd == SERVICE_CMD_DAEMON_RELOAD) return 0;
    if (cmd < SERVICE_CMD_LENGTH) {
        int missing = manager_check(SERVICE_CMD_ARR[cmd]);
        if (missing != 0) return missing;
    }
    char argument[320];
    switch (cmd) {
        case SERVICE_CMD_ENABLE:
        case SERVICE_CMD_DISABLE:
            if (get_apple_script_path(argument, sizeof(argument)) != 0) return -1;
            return run_manager(cmd == SERVICE_CMD_ENABLE ? "enable" : "disable", argument);
        case SERVICE_CMD_START:
        case SERVICE_CMD_STOP:
            if (get_service_script_path(argument, sizeof(argument)) != 0) return -1;
            return run_manager(cmd == SERVICE_CMD_START ? "load" : "unload", argument);
        default:
            return -1;
    }
}

// The name stands as text in the property list's XML.
bool g_service_t::name_fits_script() const {
    size_t length = strlen(name);
    if (length == 0) return false;
    for (size_t i = 0; i < length; i++) {
        // Unsigned, so that the bytes of a UTF-8 name compare as 0x80 and above and pass, rather
        // than as negative values below 0x20.
        unsigned char c = (unsigned char) name[i];
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') return false;
    }
    return true;
}
