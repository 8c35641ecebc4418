#include "engine/g_access_log.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/g_console.h"

g_access_log g_access_log::shared;

g_access_log::g_access_log()
    : b_on(false),
      error(0),
      dropped_total(0),
      fd_in_use(-1),
      fd_next(-1),
      b_swap(false),
      swap_at(0),
      b_stop(false),
      b_writing(false),
      b_init(false),
      b_write_failed(false) {
    pthread_mutex_init(&mutex, nullptr);
    pthread_cond_init(&swap_taken, nullptr);
}

g_access_log::~g_access_log() {
    close();
    pthread_cond_destroy(&swap_taken);
    pthread_mutex_destroy(&mutex);
}

int g_access_log::init(size_t ring_size) {
    close();
    int e = ring.init(ring_size);
    if (e != 0) return e;
    e_wake.init(false, false);
    b_stop = false;
    b_swap = false;
    fd_next = -1;
    dropped_total = 0;
    b_init = true;
    return 0;
}

int g_access_log::start() {
    if (!b_init) return EIDRM;
    if (h_thread.is_running()) return 0;
    h_thread.conf_stack(G_STACK_SIZE, false);
    pthread_mutex_lock(&mutex);
    b_writing = true;
    pthread_mutex_unlock(&mutex);
    int e = h_thread.create(bootstrap, this);
    if (e != 0) {
        pthread_mutex_lock(&mutex);
        b_writing = false;
        pthread_mutex_unlock(&mutex);
    }
    return e;
}

void g_access_log::hand_over(int fd, uint64_t from) {
    int old = -1;
    pthread_mutex_lock(&mutex);
    // The lines between an earlier hand-over and this one belong to the
    // earlier file: the writer takes it first. Without a writer they go to
    // the newer file instead.
    while (b_swap && b_writing)
        pthread_cond_wait(&swap_taken, &mutex);
    if (b_swap) {
        old = fd_next;
    } else {
        swap_at = from;
    }
    fd_next = fd;
    b_swap = true;
    pthread_mutex_unlock(&mutex);
    if (old != -1) ::close(old);
    e_wake.signal();
}

int g_access_log::open(const char* path) {
    // Lines made from here on belong to the new file: a request answered
    // once the file exists is never written to the one moved away.
    pthread_mutex_lock(&mutex);
    const uint64_t from = ring.pos_end;
    pthread_mutex_unlock(&mutex);
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    const int open_error = errno;
    hand_over(fd, from);
    b_on = fd != -1;
    if (fd == -1) {
        error = open_error;
        g_print(L"!! access log: cannot open %s, requests are not logged\n", path);
        print_format_inline(error, nullptr);
        return error;
    }
    error = 0;
    return 0;
}

int g_access_log::give_file(uid_t uid, gid_t gid) {
    pthread_mutex_lock(&mutex);
    // The writer closes a file only under the mutex.
    const int fd = b_swap ? fd_next : fd_in_use;
    const int result = fd != -1 && fchown(fd, uid, gid) != 0 ? errno : 0;
    pthread_mutex_unlock(&mutex);
    return result;
}

void g_access_log::off() {
    b_on = false;
    pthread_mutex_lock(&mutex);
    const uint64_t from = ring.pos_end;
    pthread_mutex_unlock(&mutex);
    hand_over(-1, from);
}

int g_access_log::configure(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        if (b_init) off();
        return 0;
    }
    if (!b_init) {
        int e = init(ring_size_default);
        if (e == 0) e = start();
        if (e != 0) {
            print_format_inline(e, L"!! access log: no writer, requests are not logged");
            close();
            return e;
        }
    }
    return open(path);
}

void g_access_log::close() {
    if (!b_init) return;
    b_on = false;
    pthread_mutex_lock(&mutex);
    b_stop = true;
    pthread_mutex_unlock(&mutex);
    e_wake.signal();
    if (h_thread.is_running() || h_thread.b_joinable) h_thread.wait();
    h_thread.close();
    // No writer ran (or it has ended): a file handed over is closed here.
    pthread_mutex_lock(&mutex);
    int fd = b_swap ? fd_next : -1;
    fd_next = -1;
    b_swap = false;
    ring.close();
    b_init = false;
    pthread_mutex_unlock(&mutex);
    if (fd != -1) ::close(fd);
    e_wake.close();
}

bool g_access_log::push(const char* const* pieces, const size_t* lengths, size_t count) {
    pthread_mutex_lock(&mutex);
    size_t before = ring.used();
    bool ok = ring.push(pieces, lengths, count);
    // Waking the writer for every line would cost a system call per
    // request: only the line that fills the ring past half does.
    bool wake = ok && before < ring.size / 2 && ring.used() >= ring.size / 2;
    pthread_mutex_unlock(&mutex);
    if (!ok) dropped_total++;
    if (wake) e_wake.signal();
    return ok;
}

void* g_access_log::bootstrap(void* p) {
    g_access_log* log = static_cast<g_access_log*>(p);
    g_thread_block_control_signals();
    log->run();
    log->h_thread.close();
    return nullptr;
}

void g_access_log::append(int fd, const char* data, size_t length) {
    while (length != 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!b_write_failed) {
                b_write_failed = true;
                print_format_inline(n < 0 ? errno : EIO, L"!! access log: write failed");
            }
            return;
        }
        b_write_failed = false;
        data += n;
        length -= (size_t) n;
    }
}

void g_access_log::drain(int fd, uint64_t target) {
    while (ring.pos_begin < target) {
        const char* p;
        size_t n = ring.peek(&p);
        if ((uint64_t) n > target - ring.pos_begin) n = (size_t) (target - ring.pos_begin);
        pthread_mutex_unlock(&mutex);
        // The slots only append behind pos_end: these bytes stay put.
        if (fd != -1) append(fd, p, n);
        pthread_mutex_lock(&mutex);
        ring.consume(n);
    }
}

void g_access_log::run() {
    int fd = -1;
    for (;;) {
        pthread_mutex_lock(&mutex);
        // Drops with no line since: the count goes in on its own.
        if (ring.used() == 0) ring.push_dropped();
        const bool stop = b_stop;
        if (b_swap) {
            // What came before the new file was handed over finishes the
            // old one, so that a rotated file ends complete.
            const int next = fd_next;
            drain(fd, swap_at);
            if (fd != -1) ::close(fd);
            fd = next;
            fd_in_use = fd;
            fd_next = -1;
            b_swap = false;
            pthread_cond_broadcast(&swap_taken);
        }
        drain(fd, ring.pos_end);
        pthread_mutex_unlock(&mutex);
        if (stop) break;
        e_wake.wait_time(flush_ms);
    }
    pthread_mutex_lock(&mutex);
    b_writing = false;
    fd_in_use = -1;
    pthread_cond_broadcast(&swap_taken);
    pthread_mutex_unlock(&mutex);
    if (fd != -1) ::close(fd);
}
