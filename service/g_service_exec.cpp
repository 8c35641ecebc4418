/*
 * Starts a program in a forked child and turns the way it ended into one int for the caller.
 */
#include "service/g_service_exec.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/g_console.h"

int g_service_exec(const char* program, char* const* argv, bool* b_wait_failed) {
    *b_wait_failed = false;
    // Whatever is still buffered would otherwise come out after the child's
    // own lines.
    g_print_flush();

    pid_t pid = fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        execv(program, argv);
        // _exit skips the exit handlers and stdio buffers copied from the parent. A missing
        // program gives ENOENT, so the parent returns 2.
        _exit(errno & 0xFF);
    }

    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done < 0) {
        *b_wait_failed = true;
        return errno;
    }
    if (status == 0) return 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}
