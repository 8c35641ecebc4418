#include "service/g_linux_service.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/g_console.h"
#include "platform/g_exe_path.h"
#include "service/g_service_script.h"

// Room of the program path, which is also the copy buffer.
static const size_t copy_buffer_size = 65536;

int g_service_t::install(const char* program) {
    // Nothing is written for a service manager that could not take it.
    if (manager_check("install") != 0) return -1;
    char path[320];
    if (get_service_script_path(path, sizeof(path)) != 0) {
        g_print(L"cannot create service script: service name is too large\n\n");
        return -1;
    }
    if (!name_fits_script()) {
        g_print(
            L"cannot create service script: the service manager does not accept the name %s\n\n",
            name);
        return -1;
    }
    if (write_and_enable(path) != 0) return -1;

    // A running daemon of this name must let go of the binary first.
    int binary =
        pid_file_holder() == 0 || command(SERVICE_CMD_STOP) == 0 ? install_binary(program) : -1;
    if (binary < 0) {
        // The manager forgets the service before its file goes, so that no
        // link to a missing file is left in its folders.
        command(SERVICE_CMD_DISABLE);
        unlink(path);
        return -1;
    }
    g_print(L"service script installed\n%s\n\n", path);
    if (binary == 0) {
        g_print(L"service binary installed in\n%s\n\n", cfg.bin_path);
    } else {
        g_print(L"service binary already installed in\n%s\n\n", cfg.bin_path);
    }
    // A start that fails leaves the service installed: the manager starts
    // it at the next boot, or after the cause is mended.
    return b_autostart ? command(SERVICE_CMD_START) : 0;
}

int g_service_t::write_and_enable(const char* path) {
    const char* tmpl = cfg.script != nullptr ? reinterpret_cast<const char*>(cfg.script->data) : "";
    const size_t template_size = cfg.script != nullptr ? cfg.script->size : 0;
    const size_t room = g_service_script_room(template_size);
    char* block = static_cast<char*>(malloc(room));
    if (block == nullptr) {
        g_print(L"cannot create service script: not enough memory\n\n");
        return -1;
    }

    size_t length = 0;
    bool b_ok = g_service_script_fill(tmpl, template_size, cfg.label_prefix, cfg.param, cfg.marker,
                                      name, block, room, &length) == 0;
    if (b_ok) {
        g_file out;
        out.b_silent = true;
        if (out.open(path, 1, O_CREAT | O_TRUNC, 0, cfg.script_mode) != 0) {
            g_print(L"cannot create service script:\n%s\n\n", path);
            b_ok = false;
        } else {
            long written = out.write(block, length);
            unsigned error = out.error;
            out.close();
            if (written != (long) length) {
                g_print(L"cannot write service script [%li/%li]  %u:\n%s\n\n", written,
                        (long) length, error, path);
                b_ok = false;
            }
        }
    }
    free(block);

    // An earlier file of the name goes too: a failed install leaves none.
    if (!b_ok || command(SERVICE_CMD_ENABLE) != 0) {
        unlink(path);
        return -1;
    }
    return 0;
}

// Writes the program path into `buffer`: the configured one, else what the
// system reports. 0, or -1 when there is none.
static int program_path(const char* configured, char* buffer, size_t size) {
    if (configured == nullptr) return g_exe_path(buffer, size) == 0 && buffer[0] != '\0' ? 0 : -1;
    size_t length = strlen(configured);
    // A length equal to size has no room for the terminator. Such a path is refused, not cut, and
    // install_binary() then tries its other candidates.
    if (length == 0 || length >= size) return -1;
    memcpy(buffer, configured, length + 1);
    return 0;
}

static bool same_file(int fd, const char* path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Copies `source` to the open `target` to the end; false when a read or a
// write failed.
static bool copy_file(g_file& source, g_file& target, char* buffer, size_t size) {
    for (;;) {
        size_t n = source.read(buffer, size);
        if (n == 0) return true;
        if (n == (size_t) -1) return false;
        size_t done = 0;
        while (done < n) {
            long w = target.write(buffer + done, n - done);
            // A write may take part of the block: with n = 65536 and w = 4096, the next round
            // writes 61440 bytes from offset 4096. A result of 0 counts as a failure, or the loop
            // could go on forever.
            if (w <= 0) return false;
            done += (size_t) w;
        }
    }
}

int g_service_t::install_binary(const char* program) {
    char* buffer = static_cast<char*>(malloc(copy_buffer_size));
    if (buffer == nullptr) {
        g_print(L"cannot read or write service binary\n%s\n\n", cfg.bin_path);
        return -1;
    }
    int rc = -1;
    g_file source;
    source.b_silent = true;

    if (program_path(cfg.exe_path, buffer, copy_buffer_size) == 0) {
        if (strcmp(buffer, cfg.bin_path) == 0) {
            free(buffer);
            return 1;
        }
        source.open(buffer, 0, 0, 0, G_FILE_MODE_DEFAULT);
    }
    if (!source.b_open) {
        const char* candidates[] = {program, cfg.product};
        for (const char* candidate : candidates) {
            static_assert(PATH_MAX <= copy_buffer_size, "realpath writes up to PATH_MAX bytes");
            if (candidate == nullptr || candidate[0] == '\0' ||
                realpath(candidate, buffer) == nullptr)
                continue;
            if (strcmp(buffer, cfg.bin_path) == 0) {
                free(buffer);
                return 1;
            }
            if (source.open(buffer, 0, 0, 0, G_FILE_MODE_DEFAULT) == 0) break;
        }
    }
    if (!source.b_open) {
        g_print(L"please make sure %s exists in the current directory\nor run with full path\n\n",
                cfg.product);
        free(buffer);
        return -1;
    }
    // The installed binary under another name (a link): copying it onto
    // itself would truncate it.
    if (same_file(source.fd, cfg.bin_path)) {
        source.close();
        free(buffer);
        return 1;
    }

    // Written beside the binary and renamed over it: a running daemon keeps
    // its program (Linux refuses to write to it at all), and a copy that
    // fails leaves no half-written binary behind.
    static const char suffix[] = ".install";
    const size_t bin_length = strlen(cfg.bin_path);
    char* temp = static_cast<char*>(malloc(bin_length + sizeof(suffix)));
    g_file target;
    target.b_silent = true;
    if (temp != nullptr) {
        memcpy(temp, cfg.bin_path, bin_length);
        memcpy(temp + bin_length, suffix, sizeof(suffix));
        target.open(temp, 1, O_CREAT | O_TRUNC, 0, 0755);
    }
    if (!target.b_open) {
        source.close();
        g_print(L"cannot create service binary\n%s\n\n", cfg.bin_path);
    } else {
        bool b_copied = copy_file(source, target, buffer, copy_buffer_size);
        source.close();
        target.close();
        if (b_copied && rename(temp, cfg.bin_path) == 0) {
            rc = 0;
        } else {
            unlink(temp);
            g_print(L"cannot read or write service binary\n%s\n\n", cfg.bin_path);
        }
    }
    free(temp);
    free(buffer);
    return rc;
}

int g_service_t::remove() {
    char path[320];
    if (get_service_script_path(path, sizeof(path)) != 0) {
        g_print(L"cannot remove service script: service name is too large\n\n");
        return -1;
    }
    // Only an installed service's daemon is stopped: a daemon of the same
    // name run by hand is none of uninstall's business.
    int stopped = 0;
    if (access(path, F_OK) == 0 && pid_file_holder() != 0) stopped = command(SERVICE_CMD_STOP);
    if (unlink(path) == 0) {
        g_print(L"service script removed\n%s\n\n", path);
        return stopped == 0 ? 0 : -1;
    }
    int error = errno;
    if (error == ENOENT) {
        g_print(L"service script is not installed\n%s\n\n", path);
    } else {
        g_print(L"cannot remove service script: %i  %s\n%s\n\n", error, strerror(error), path);
    }
    return -1;
}
