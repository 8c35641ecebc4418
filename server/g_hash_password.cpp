#include "server/g_hash_password.h"

#include <cerrno>
#include <crypt.h>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "server/g_users.h"

static_assert(G_HASH_PASSWORD_MAX + 1 == CRYPT_MAX_PASSPHRASE_SIZE, "libxcrypt's own bound");

// The command writes on descriptors, not C streams: the line must reach
// standard output byte for byte (a name need not be UTF-8, which the wide
// console would refuse), and nothing else in the process prints.

namespace {

bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= (size_t) n;
    }
    return true;
}

void say(int err, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(int err, const char* format, ...) {
    char text[512];
    int n = snprintf(text, sizeof(text), "g_quorvalen: ");
    va_list args;
    va_start(args, format);
    const int more = vsnprintf(text + n, sizeof(text) - (size_t) n, format, args);
    va_end(args);
    if (more > 0) n += more;
    if ((size_t) n >= sizeof(text)) n = (int) sizeof(text) - 1;
    write_all(err, text, (size_t) n);
}

// The terminal whose echo is off, for a signal that ends the process while
// a password is typed: the shell would be left without echo.
int tty_fd = -1;
struct termios tty_saved;
const int tty_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction tty_old_actions[sizeof(tty_signals) / sizeof(*tty_signals)];

void restore_and_die(int sig) {
    if (tty_fd >= 0) tcsetattr(tty_fd, TCSANOW, &tty_saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

// 0, or the errno of the terminal.
int echo_off(int fd) {
    if (tcgetattr(fd, &tty_saved) != 0) return errno;
    struct termios quiet = tty_saved;
    quiet.c_lflag &= ~(tcflag_t) (ECHO | ECHOE | ECHOK | ECHONL);
    tty_fd = fd;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = restore_and_die;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof(tty_signals) / sizeof(*tty_signals); i++)
        sigaction(tty_signals[i], &action, &tty_old_actions[i]);
    // TCSAFLUSH drops what was typed ahead: it was shown as it was typed.
    if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
        const int error = errno;
        for (size_t i = 0; i < sizeof(tty_signals) / sizeof(*tty_signals); i++)
            sigaction(tty_signals[i], &tty_old_actions[i], nullptr);
        tty_fd = -1;
        return error;
    }
    return 0;
}

void echo_on() {
    if (tty_fd < 0) return;
    tcsetattr(tty_fd, TCSANOW, &tty_saved);
    for (size_t i = 0; i < sizeof(tty_signals) / sizeof(*tty_signals); i++)
        sigaction(tty_signals[i], &tty_old_actions[i], nullptr);
    tty_fd = -1;
}

enum READ_E { READ_OK, READ_FAILED, READ_LONG, READ_NUL };

// One line into buf (NUL-terminated, without its LF or CR LF), a byte at a
// time so that nothing past the line is taken from the descriptor. The end
// of the input ends the line too. *error gets the errno of READ_FAILED.
READ_E read_password(int fd, char* buf, size_t size, size_t* length, int* error) {
    size_t n = 0;
    READ_E result = READ_OK;
    for (;;) {
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno;
            result = READ_FAILED;
            break;
        }
        if (got == 0 || c == '\n') break;
        if (c == '\0') result = READ_NUL;
        if (n + 1 >= size) {
            // The rest of the line is read on, so that none of it is taken
            // as a command by a shell that reads the terminal next.
            result = READ_LONG;
            continue;
        }
        buf[n++] = c;
    }
    if (n > 0 && buf[n - 1] == '\r') n--;
    buf[n] = '\0';
    *length = n;
    return result;
}

// Tells what kept a read from giving a password; true when it gave one.
bool read_ok(int err, READ_E result, int error) {
    switch (result) {
        case READ_OK:
            return true;
        case READ_FAILED:
            say(err, "cannot read the password: %s\n", strerror(error));
            break;
        case READ_LONG:
            say(err, "the password is longer than %u bytes\n", (unsigned) G_HASH_PASSWORD_MAX);
            break;
        case READ_NUL:
            say(err, "the password holds a NUL byte\n");
            break;
    }
    return false;
}

// The hash of `password` into line after "NAME:", with a line end; its
// length, or 0 (told) when libxcrypt failed.
size_t make_line(int err, const char* name, const char* password, char* line, size_t size) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, (int) sizeof(setting)) == nullptr) {
        say(err, "cannot make a salt: %s\n", strerror(errno));
        return 0;
    }
    struct crypt_data* data = static_cast<struct crypt_data*>(calloc(1, sizeof(struct crypt_data)));
    if (data == nullptr) {
        say(err, "cannot hash the password: %s\n", strerror(ENOMEM));
        return 0;
    }
    size_t n = 0;
    const char* hash = crypt_rn(password, setting, data, (int) sizeof(*data));
    if (hash == nullptr) {
        say(err, "cannot hash the password: %s\n", strerror(errno));
    } else {
        const size_t name_length = strlen(name), hash_length = strlen(hash);
        if (name_length + 1 + hash_length + 1 < size) {
            memcpy(line, name, name_length);
            line[name_length] = ':';
            memcpy(line + name_length + 1, hash, hash_length);
            line[name_length + 1 + hash_length] = '\n';
            n = name_length + hash_length + 2;
        } else {
            say(err, "the hash does not fit a line\n");
        }
    }
    explicit_bzero(data, sizeof(*data));
    free(data);
    return n;
}

}  // namespace

int g_hash_password_io(const char* name, int in, int out, int err, bool b_terminal) {
    if (name == nullptr || !g_users_name_ok(name, strlen(name))) {
        say(err, "a user name must be 1 to %u bytes without ':' or control bytes\n",
            (unsigned) G_USER_NAME_MAX);
        return 2;
    }
    char first[G_HASH_PASSWORD_MAX + 1];
    char again[G_HASH_PASSWORD_MAX + 1];
    size_t first_length = 0, again_length = 0;
    int error = 0;
    bool b_ok;
    if (b_terminal) {
        const int rc = echo_off(in);
        if (rc != 0) {
            say(err, "cannot turn the terminal's echo off: %s\n", strerror(rc));
            return 1;
        }
        write_all(err, "password for ", 13);
        write_all(err, name, strlen(name));
        write_all(err, ": ", 2);
        READ_E result = read_password(in, first, sizeof(first), &first_length, &error);
        // The Enter key was not echoed either.
        write_all(err, "\n", 1);
        if (result == READ_OK && first_length > 0) {
            write_all(err, "again: ", 7);
            result = read_password(in, again, sizeof(again), &again_length, &error);
            write_all(err, "\n", 1);
        }
        echo_on();
        b_ok = read_ok(err, result, error);
    } else {
        b_ok = read_ok(err, read_password(in, first, sizeof(first), &first_length, &error), error);
    }

    int status = 1;
    char line[G_USER_NAME_MAX + CRYPT_OUTPUT_SIZE + 2];
    size_t line_length = 0;
    if (b_ok && first_length == 0) {
        say(err, "an empty password is not taken\n");
        b_ok = false;
    }
    if (b_ok && b_terminal &&
        (again_length != first_length || memcmp(first, again, first_length) != 0)) {
        say(err, "the two passwords differ\n");
        b_ok = false;
    }
    if (b_ok && (line_length = make_line(err, name, first, line, sizeof(line))) > 0) {
        if (write_all(out, line, line_length))
            status = 0;
        else
            say(err, "cannot write the line: %s\n", strerror(errno));
    }
    explicit_bzero(first, sizeof(first));
    explicit_bzero(again, sizeof(again));
    return status;
}

int g_hash_password_run(const char* name) {
    return g_hash_password_io(name, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                              isatty(STDIN_FILENO) == 1);
}
