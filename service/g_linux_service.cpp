#include "service/g_linux_service.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/g_console.h"
#include "platform/g_text.h"

const char* const SERVICE_CMD_ARR[SERVICE_CMD_LENGTH] = {
    "continue", "daemon-reload", "delete",  "disable", "enable", "help", "install", "pause",
    "reload",   "remove",        "restart", "resume",  "start",  "stop", "test",    "uninstall",
};

g_service_t g_service;

static void control_handler_bootstrap(int signal) {
    g_service.control_handler(signal);
}

g_service_t::g_service_t()
    : b_daemon(false),
      b_autostart(true),
      exit_code(0),
      check_config(nullptr),
      cfg(cfg_default),
      b_pid_owned(false) {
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
        for (int s : signals)
            signal(s, control_handler_bootstrap);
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

// Appends `part` at buffer + *n, keeping room for the NUL; false when it
// does not fit. Plain copies: the signal handler builds paths with it.
static bool append(char* buffer, size_t size, size_t* n, const char* part) {
    size_t length = strlen(part);
    if (*n + length >= size) return false;
    memcpy(buffer + *n, part, length);
    *n += length;
    buffer[*n] = '\0';
    return true;
}

// Appends `dir` and a '/' when it does not end in one.
static bool append_dir(char* buffer, size_t size, size_t* n, const char* dir) {
    if (!append(buffer, size, n, dir)) return false;
    if (*n > 0 && buffer[*n - 1] == '/') return true;
    return append(buffer, size, n, "/");
}

int g_service_t::get_pid_file_path(char* buffer, size_t size) const {
    size_t n = 0;
    if (size == 0) return -1;
    buffer[0] = '\0';
    if (append_dir(buffer, size, &n, cfg.pid_dir) && append(buffer, size, &n, name) &&
        append(buffer, size, &n, ".pid")) {
        return 0;
    }
    return -1;
}

int g_service_t::get_service_script_path(char* buffer, size_t size) const {
    size_t n = 0;
    if (size == 0) return -1;
    buffer[0] = '\0';
    // The template's file name gives the extension (".plist", ".service").
    const char* file = cfg.script != nullptr ? cfg.script->name : nullptr;
    const char* extension = file != nullptr ? strrchr(file, '.') : nullptr;
    if (append_dir(buffer, size, &n, cfg.script_dir) &&
        append(buffer, size, &n, cfg.label_prefix) && append(buffer, size, &n, name) &&
        append(buffer, size, &n, extension != nullptr ? extension : "")) {
        return 0;
    }
    return -1;
}

// Creates each directory on `path` before its last '/'; failures (most
// often: it exists) are left to the open that follows.
static void make_directories(char* path) {
    for (size_t i = 1; path[i] != '\0'; i++) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        mkdir(path, 0700);
        path[i] = '/';
    }
}

// The process that holds a write-excluding lock on the open file `fd`, as
// F_GETLK names it; 0 when none does.
static pid_t lock_holder(int fd) {
    struct flock probe;
    memset(&probe, 0, sizeof(probe));
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK || probe.l_pid <= 0) return 0;
    return probe.l_pid;
}

// How long each wait between two lock attempts lasts at most: a stop
// signal ends it at once, the other daemon's exit is seen within it.
static const unsigned lock_retry_ms = 100;

int g_service_t::lock_pid_file(bool* b_told) {
    // Attempts that do not block, with waits on the stop event between
    // them: a blocking lock would be restarted after every signal
    // (SA_RESTART) and so keep a daemon that was told to stop waiting.
    for (;;) {
        struct flock lock;
        memset(&lock, 0, sizeof(lock));
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(pid_file.fd, F_SETLK, &lock) == 0) return 0;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return errno;
        // The holder may have gone between the attempt and the question:
        // then the next attempt follows at once.
        pid_t holder = lock_holder(pid_file.fd);
        if (holder == 0) continue;
        if (!*b_told) {
            g_print(L"waiting for the running daemon %s (pid %i) to stop...\n", name, (int) holder);
            g_print_flush();
            *b_told = true;
        }
        if (e_stop.wait_time(lock_retry_ms) != ETIMEDOUT) return ECANCELED;
    }
}

bool g_service_t::create_pid_file() {
    char path[320];
    if (pid_file.b_open || get_pid_file_path(path, sizeof(path)) != 0) return true;

    // A daemon that stops deletes its file before it lets go of the lock, so
    // a lock granted on a file that is no longer at `path` protects nothing:
    // start again with the file now there (or a new one).
    bool b_told = false;
    for (int attempt = 0;; attempt++) {
        if (pid_file.open(path, 2, 0, 0, 0640) != 0) {
            make_directories(path);
            if (pid_file.open(path, 2, O_CREAT | O_TRUNC, 0, 0640) != 0) return true;
        }
        int locked = lock_pid_file(&b_told);
        if (locked != 0) {
            pid_file.close();
            return locked != ECANCELED;
        }
        struct stat held, named;
        if (attempt >= 100 || fstat(pid_file.fd, &held) != 0) break;
        if (stat(path, &named) == 0) {
            if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) break;
        } else if (errno != ENOENT) {
            break;
        }
        pid_file.close();
    }

    char digits[24];
    char* end = digits;
    APPEND_CHAR_U64(end, sizeof(digits), (uint64_t) getpid());
    // A failure leaves a file without a usable number, which every command
    // ignores; the daemon runs on all the same.
    if (pid_file.set_eof() == 0) pid_file.write(digits, (size_t) (end - digits));
    b_pid_owned = true;

    // A stop signal that came after the last wait found no file of ours to
    // delete: the daemon must not start, so give it up.
    if (e_stop.b_signaled.load()) {
        if (b_pid_owned.exchange(false)) {
            unlink(path);
            pid_file.unlock();
            pid_file.close();
        }
        return false;
    }
    return true;
}

int g_service_t::give_pid_file(uid_t uid, gid_t gid) {
    if (!pid_file.b_open) return 0;
    if (fchown(pid_file.fd, uid, gid) != 0) return errno;
    // Only root's own folder is made so: one a test or an administrator
    // pointed elsewhere keeps what its owner gave it.
    struct stat st;
    if (stat(cfg.pid_dir, &st) != 0) return errno;
    if (st.st_uid != 0) return 0;
    if (chown(cfg.pid_dir, 0, gid) != 0) return errno;
    return chmod(cfg.pid_dir, S_ISVTX | S_IRWXU | S_IRWXG) == 0 ? 0 : errno;
}

pid_t g_service_t::pid_file_holder() const {
    char path[320];
    if (get_pid_file_path(path, sizeof(path)) != 0) return 0;
    // Read-only is enough to ask: F_GETLK tests a lock, it takes none.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    pid_t holder = lock_holder(fd);
    close(fd);
    return holder;
}

void g_service_t::control_handler(int signal) {
    switch (signal) {
        case SIGHUP:
            e_reload.signal();
            break;
        case SIGINT:
        case SIGTERM:
            // Only a file this process filled is deleted: while the lock is
            // still awaited, the file belongs to the daemon that holds it.
            if (b_pid_owned.exchange(false)) {
                char path[320];
                // Deleted before the lock is let go, so that a daemon waiting
                // for it sees the name free rather than a file about to vanish.
                if (get_pid_file_path(path, sizeof(path)) == 0) unlink(path);
                pid_file.unlock();
                pid_file.close();
            }
            e_stop.signal();
            break;
        default:
            break;
    }
}
