#include "server/g_config_location.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "content/g_res.h"
#include "platform/g_exe_path.h"
#include "platform/g_file.h"
#include "server/g_options.h"
#include "server/g_socket.h"
#include "service/g_linux_service.h"

// The built-in default file: written where none exists; its path names the
// system directory and its name the extension.
static const g_resource& default_ini = g_res::etc::g_quorvalen::g_quorvalen_ini;

const char* g_config_exe_path_override = nullptr;

int g_config_exe_path(char* out, size_t size) {
    if (g_config_exe_path_override == nullptr) return g_exe_path(out, size);
    if (out == nullptr || size == 0) return EINVAL;
    size_t length = strlen(g_config_exe_path_override);
    if (length == 0 || length >= size) {
        out[0] = '\0';
        return length == 0 ? ENOENT : ENAMETOOLONG;
    }
    memcpy(out, g_config_exe_path_override, length + 1);
    return 0;
}

// Length of `path` up to and including its last '/' (or '\' when `back` is
// set), 0 when there is none.
static size_t directory_length(const char* path, bool back) {
    size_t n = 0;
    for (size_t i = 0; path[i] != '\0'; i++) {
        if (path[i] == '/' || (back && path[i] == '\\')) n = i + 1;
    }
    return n;
}

// The system directory: that of the built-in default file, "/etc/g_quorvalen/".
static size_t system_directory(const char** dir) {
    *dir = default_ini.path;
    return directory_length(*dir, false);
}

// The extension of the built-in default file's name, ".ini".
static const char* default_extension() {
    const char* dot = strrchr(default_ini.name, '.');
    return dot != nullptr ? dot : "";
}

// Creates every directory on the first `length` characters of `path` in
// turn; failures (most often: it exists) are left to the open that follows.
static void make_directories(char* path, size_t length) {
    for (size_t i = 1; i < length; i++) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        mkdir(path, 0755);
        path[i] = '/';
    }
}

// Writes the built-in default to `path`; a file that could not be written
// whole is removed again rather than left half there.
static void create_default(const char* path) {
    g_file out;
    out.b_silent = true;
    if (out.open(path, 2, O_CREAT | O_TRUNC, 0, 0644) != 0) return;
    long written = out.write(reinterpret_cast<const char*>(default_ini.data), default_ini.size);
    out.close();
    if (written != (long) default_ini.size) unlink(path);
}

int G_SOCKET::config_init(char* program_path_, g_file& file) {
    program_path = program_path_;
    file.b_silent = true;
    if (config_path != nullptr) {
        // A reload: only the path found at start-up, never created anew.
        if (config_path[0] == '\0') return -1;
        return file.open(config_path, 0, 0, O_NONBLOCK, G_FILE_MODE_DEFAULT);
    }

    char* path = static_cast<char*>(malloc(G_CONFIG_PATH_SIZE));
    if (path == nullptr) return -1;
    const size_t max_length = G_CONFIG_PATH_SIZE - 1;

    if (options != nullptr && options->config[0] != '\0') {
        // Named on the command line: that file and no other, never created.
        const size_t length = strnlen(options->config, max_length);
        memcpy(path, options->config, length);
        path[length] = '\0';
        file.open(path, 0, 0, O_NONBLOCK, G_FILE_MODE_DEFAULT);
        return config_path_found(path, file);
    }

    // The directory of the running program, else of the path it was started
    // by; without either there is nowhere sure to create the file.
    size_t n = 0;
    bool b_create = false;
    if (g_config_exe_path(path, G_CONFIG_PATH_SIZE) == 0 && path[0] != '\0') {
        n = directory_length(path, false);
        b_create = true;
    } else if (program_path != nullptr) {
        size_t dir = directory_length(program_path, false);
        if (dir <= max_length) {
            memcpy(path, program_path, dir);
            n = dir;
            b_create = true;
        }
    }

    static const char installed_dir[] = "/usr/local/bin/";
    const size_t installed_length = sizeof(installed_dir) - 1;
    if ((n >= installed_length && memcmp(path, installed_dir, installed_length) == 0) ||
        g_service.b_daemon) {
        const char* dir;
        n = system_directory(&dir);
        memcpy(path, dir, n);
        if (!b_check) make_directories(path, n);
    }

    const size_t name_length = strnlen(g_service.name, sizeof(g_service.name) - 1);
    if (n + name_length > max_length) {
        n = 0;
        b_create = false;
    }
    memcpy(path + n, g_service.name, name_length);
    n += name_length;
    const char* extension = default_extension();
    const size_t extension_length = strlen(extension);
    if (n + extension_length <= max_length) {
        memcpy(path + n, extension, extension_length);
        n += extension_length;
    }
    path[n] = '\0';

    // A quick server started with settings on its command line leaves no
    // file behind.
    if (options != nullptr && options->b_server()) b_create = false;
    // A check creates nothing, and tells the path the start would create.
    if (b_check) b_create = false;
    // Opened without waiting: a FIFO in its place would hold the start.
    if (file.open(path, 0, 0, O_NONBLOCK, G_FILE_MODE_DEFAULT) != 0 && b_create) {
        create_default(path);
        file.open(path, 0, 0, O_NONBLOCK, G_FILE_MODE_DEFAULT);
    }
    return config_path_found(path, file);
}

int G_SOCKET::config_path_found(char* path, g_file& file) {
    if (!file.b_open && !b_check) path[0] = '\0';
    char* shrunk = static_cast<char*>(realloc(path, strlen(path) + 1));
    config_path = shrunk != nullptr ? shrunk : path;
    config_dir_length = directory_length(config_path, true);
    if (file.b_open) return 0;
    return file.error != 0 ? (int) file.error : -1;
}
