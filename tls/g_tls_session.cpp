#include "tls/g_tls.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

g_tls_t::g_tls_t()
    : ssl(nullptr), ref_count(0), bio_in(nullptr), bio_out(nullptr), so_conn(-1),
      err_recv(0), err_send(0), err_tls(0), p_recv(nullptr), p_recv_size(0) {
    e_lock.init(false, true);
}

g_tls_t::~g_tls_t() {
    e_lock.close();
    end_session();
}

int g_tls_t::get_status() const {
    return ssl.load() != nullptr ? 0 : -2;
}

int g_tls_t::new_server_detect(int socket) {
    so_conn.store(socket);
    if (socket == -1) return -1;

    unsigned char hello[6];
    ssize_t n;
    for (;;) {
        n = ::recv(socket, hello, sizeof(hello), MSG_PEEK);
        if (n > 0) break;
        err_recv = errno;
        if (n < 0 && errno == EINTR) {
            errno = 0;
            continue;
        }
        return -2;
    }
    // A TLS record of type handshake (0x16) carrying a client hello (0x01).
    // Anything shorter, or anything else, is read as plain HTTP.
    if (n != 6 || hello[0] != 0x16 || hello[5] != 0x01) return -2;

    if (new_session(socket, G_TLS_MODE_SERVER) != 0) return -1;
    return accept() == 0 ? 0 : -1;
}

int g_tls_t::new_session(int socket, G_TLS_MODE_E) {
    so_conn.store(socket);
    if (socket == -1 || !server_valid) return -1;
    return -1;
}

int g_tls_t::accept() {
    err_tls = -1;
    return -1;
}

ssize_t g_tls_t::recv(char* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::recv(so_conn.load(), buffer, size, 0);
        if (n > 0) return n;
        err_recv = errno;
        if (n < 0 && errno == EINTR) {
            errno = 0;
            continue;
        }
        return n;
    }
}

ssize_t g_tls_t::send(const char* data, size_t length) {
    return send_raw(data, length);
}

ssize_t g_tls_t::send_raw(const char* data, size_t length) {
    // A blocking send may still return short when a signal interrupts it;
    // the rest is sent too, so callers can count on all-or-failure.
    size_t done = 0;
    while (done < length) {
        int fd = so_conn.load();
        ssize_t n = ::send(fd, data + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += (size_t) n;
            continue;
        }
        err_send = errno;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            // No buffer space: wait until the socket can take data again.
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, -1) <= 0) return n;
            errno = 0;
            continue;
        }
        return n;
    }
    return (ssize_t) length;
}

void g_tls_t::end_session() {
    if (ssl.exchange(nullptr) != nullptr) {
        bio_in = nullptr;
        bio_out = nullptr;
    }
    // Both threads of a task and its destructor may get here at once: only
    // the one that takes the descriptor shuts it down and closes it.
    int fd = so_conn.exchange(-1);
    if (fd != -1) {
        shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void g_tls_t::shutdown_socket() {
    int fd = so_conn.load();
    if (fd != -1) shutdown(fd, SHUT_RDWR);
}
