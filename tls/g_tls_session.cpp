// One connection: detection of TLS by its first bytes, the server handshake
// and the plain or encrypted reads and writes of the task's two threads.
//
// Rules between the reader (recv) and the writer (send) of one session:
// every OpenSSL call on ssl and every touch of its BIOs happens with e_lock
// held; neither thread holds it while it waits on the socket. ref_count
// keeps the SSL alive while a call uses it, so end_session may run on
// either thread while the other is inside recv or send.
#include "tls/g_tls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/g_console.h"

static int clamp_int(uint64_t n) {
    return n > (uint64_t) INT_MAX ? INT_MAX : (int) n;
}

g_tls_t::g_tls_t()
    : ssl(nullptr),
      ref_count(0),
      bio_in(nullptr),
      bio_out(nullptr),
      so_conn(-1),
      err_recv(0),
      err_send(0),
      err_tls(0),
      p_recv(nullptr),
      p_recv_size(0),
      ssl_held(nullptr),
      so_held(-1),
      b_tls(false),
      p_stage(nullptr) {
    e_lock.init(false, true);
}

g_tls_t::~g_tls_t() {
    e_lock.close();
    end_session();
    // A thread that never came back (killed at shut-down) may still own a
    // reference and point into the staging area: then it stays.
    if (ref_count.load() <= 0) free(p_stage);
}

int g_tls_t::get_status() const {
    return ssl.load() != nullptr ? 0 : -2;
}

int g_tls_t::new_server_detect(int socket) {
    b_tls = false;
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

    // A session that was never ended gives up its own reference now; then
    // a thread of the previous connection that is still inside recv or
    // send (it sees ssl gone at its next check) is waited for, so that the
    // count starts afresh for this one.
    ssl_st* previous = ssl.exchange(nullptr);
    if (previous != nullptr) release_ref();
    while (ref_count.load() > 0)
        sched_yield();

    if (p_stage == nullptr) {
        p_stage = (char*) malloc(stage_size);
        if (p_stage == nullptr) return -1;
    }

    SSL* s = new_server_ssl();
    if (s == nullptr) return -1;
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        SSL_free(s);
        ERR_clear_error();
        return -1;
    }
    SSL_set_bio(s, in, out);
    bio_in = in;
    bio_out = out;
    err_recv = 0;
    err_send = 0;
    err_tls = 0;
    ssl_held.store(s);
    b_tls = true;
    // A sequentially consistent exchange is a full barrier: everything set
    // above is seen by whoever sees the session.
    ref_count.exchange(1, std::memory_order_seq_cst);
    ssl.store(s);
    return 0;
}

bool g_tls_t::take_ref() {
    int64_t c = ref_count.load();
    do {
        if (c <= 0) return false;
    } while (!ref_count.compare_exchange_weak(c, c + 1));
    return true;
}

void g_tls_t::release_ref() {
    if (ref_count.fetch_sub(1) != 1) return;
    SSL* s = ssl_held.exchange(nullptr);
    if (s != nullptr) {
        // The close-notify this makes stays in bio_out; it marks the
        // session as ended cleanly, so that it may be resumed. After a
        // fatal error OpenSSL forbids the call.
        if (SSL_is_init_finished(s)) SSL_shutdown(s);
        SSL_free(s);
        ERR_clear_error();
    }
    int fd = so_held.exchange(-1);
    if (fd != -1) ::close(fd);
}

ssize_t g_tls_t::recv_socket(char* buffer, size_t size) {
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

int g_tls_t::accept() {
    err_tls = -1;
    SSL* s = ssl.load();
    if (s == nullptr || !take_ref()) return -1;
    if (p_recv == nullptr || p_recv_size == 0) {
        g_print(L"p_recv or p_recv_size not set\n");
        release_ref();
        return -1;
    }

    // Nobody else sees the session before the handshake is done: no lock.
    // p_recv stages the socket bytes in and the handshake records out.
    const int room = clamp_int(p_recv_size);
    int r = 0;
    while (!SSL_is_init_finished(s)) {
        ssize_t got = recv_socket(p_recv, (size_t) room);
        if (got <= 0) {
            err_tls = 0;
            break;
        }
        if (ssl.load() == nullptr) {
            err_tls = -1;
            break;
        }
        int w = BIO_write(SSL_get_rbio(s), p_recv, (int) got);
        if (w <= 0) {
            err_tls = SSL_get_error(s, w);
            break;
        }
        ERR_clear_error();
        r = SSL_accept(s);
        const int e = r <= 0 ? SSL_get_error(s, r) : SSL_ERROR_NONE;
        err_tls = e;
        if (e != SSL_ERROR_NONE && e != SSL_ERROR_WANT_READ) break;

        bool b_sent = true;
        while (BIO_ctrl_pending(SSL_get_wbio(s)) > 0) {
            int m = BIO_read(SSL_get_wbio(s), p_recv, room);
            if (m <= 0) break;
            if (send_raw(p_recv, (size_t) m) <= 0) {
                b_sent = false;
                break;
            }
        }
        if (!b_sent) {
            err_tls = -1;
            r = -1;
            break;
        }
        if (e != SSL_ERROR_WANT_READ) break;
    }
    const int saved = errno;
    release_ref();
    errno = saved;
    return r == 1 ? 0 : -1;
}

ssize_t g_tls_t::recv(char* buffer, size_t size) {
    if (!b_tls.load()) return recv_socket(buffer, size);

    if (!begin_call()) return -1;
    ssize_t result = -1;
    bool b_socket_failed = false;
    bool locked = e_lock.wait() == 0;
    if (!locked) err_tls = -1;
    const int room = clamp_int(size);
    while (locked) {
        SSL* s = ssl.load();
        if (s == nullptr) {
            err_tls = -1;
            result = -1;
            break;
        }
        // With no ciphertext waiting in bio_in nor in the session's own
        // buffers SSL_read can only ask for more: go for the socket at
        // once, as a kept-alive connection does before every request.
        if (BIO_ctrl_pending(SSL_get_rbio(s)) != 0 || SSL_has_pending(s)) {
            ERR_clear_error();
            int n = SSL_read(s, buffer, room);
            result = n;
            if (n > 0) break;
            const int e = SSL_get_error(s, n);
            err_tls = e;
            if (e != SSL_ERROR_WANT_READ) break;
        } else {
            err_tls = SSL_ERROR_WANT_READ;
        }

        // The caller's buffer stages the ciphertext; SSL_read then
        // overwrites it with the plain data.
        e_lock.signal();
        locked = false;
        ssize_t got = recv_socket(buffer, (size_t) room);
        if (got <= 0) {
            err_tls = 0;
            b_socket_failed = true;
            break;
        }
        if (e_lock.wait() != 0) {
            err_tls = -1;
            break;
        }
        locked = true;
        if (ssl.load() == nullptr) {
            err_tls = -1;
            break;
        }
        int w = BIO_write(SSL_get_rbio(s), buffer, (int) got);
        if (w <= 0) {
            err_tls = SSL_get_error(s, w);
            break;
        }
    }
    if (locked) e_lock.signal();
    end_call(result, b_socket_failed);
    return result;
}

ssize_t g_tls_t::flush_out(ssl_st* s, bool* locked, bool* b_socket_failed) {
    // The pending bytes are taken out under the lock and sent from the
    // staging area without it: what the reader's SSL_read adds to bio_out
    // meanwhile neither moves the bytes being sent nor gets lost; the next
    // round takes it.
    for (bool b_first = true;; b_first = false) {
        BIO* out = SSL_get_wbio(s);
        if (BIO_ctrl_pending(out) == 0) return 1;
        if (!b_first && ssl.load() == nullptr) {
            err_tls = -1;
            return -1;
        }
        int m = BIO_read(out, p_stage, (int) stage_size);
        if (m <= 0) {
            const int e = SSL_get_error(s, m);
            err_tls = e;
            g_print(L"tls.send::tls_bio_get_mem_ptr  %i\n", e);
            return 0;
        }
        e_lock.signal();
        *locked = false;
        ssize_t r = send_raw(p_stage, (size_t) m);
        if (e_lock.wait() != 0) {
            err_tls = -1;
            return -1;
        }
        *locked = true;
        if (r <= 0) {
            err_tls = 0;
            *b_socket_failed = true;
            return r;
        }
    }
}

ssize_t g_tls_t::send(const char* data, size_t length) {
    if (!b_tls.load()) return send_raw(data, length);

    if (!begin_call()) return -1;
    ssize_t result = -1;
    bool b_socket_failed = false;
    bool locked = e_lock.wait() == 0;
    SSL* s = locked ? ssl.load() : nullptr;
    if (s == nullptr) {
        err_tls = -1;
    } else if (length == 0) {
        result = 0;
    } else {
        const char* p = data;
        size_t remaining = length;
        for (;;) {
            const int chunk = (int) (remaining < write_chunk ? remaining : write_chunk);
            ERR_clear_error();
            int n = SSL_write(s, p, chunk);
            if (n <= 0) {
                err_tls = ssl.load() != nullptr ? SSL_get_error(s, n) : -1;
                result = n;
                break;
            }
            ssize_t f = flush_out(s, &locked, &b_socket_failed);
            if (f <= 0) {
                // A BIO that gave nothing: the chunk's count tells the caller.
                result = f == 0 && !b_socket_failed ? n : f;
                break;
            }
            remaining -= (size_t) n;
            if (remaining == 0) {
                result = (ssize_t) length;
                break;
            }
            p += n;
            if (ssl.load() == nullptr) {
                err_tls = -1;
                result = -1;
                break;
            }
        }
    }
    if (locked) e_lock.signal();
    end_call(result, b_socket_failed);
    return result;
}

bool g_tls_t::begin_call() {
    if (take_ref()) return true;
    err_tls = -1;
    errno = ECONNABORTED;
    return false;
}

void g_tls_t::end_call(ssize_t result, bool b_socket_failed) {
    // A failure of the socket leaves its errno for the caller; any other
    // (an OpenSSL error, the session gone) ends this connection only.
    const int saved = result <= 0 && !b_socket_failed ? ECONNABORTED : errno;
    release_ref();
    errno = saved;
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

uint64_t g_tls_t::wire_sent() const {
    BIO* out = bio_out;
    return out != nullptr ? BIO_number_written(out) : 0;
}

void g_tls_t::close_notify() {
    if (!b_tls.load() || !take_ref()) return;
    SSL* s = ssl.load();
    if (s != nullptr && e_lock.wait() == 0) {
        // After a fatal error (a bad record, a peer gone without its own
        // alert) OpenSSL forbids SSL_shutdown: the session is broken and
        // cannot be resumed anyway.
        const int e = err_tls.load();
        int m = 0;
        if (SSL_is_init_finished(s) && e != SSL_ERROR_SSL && e != SSL_ERROR_SYSCALL) {
            ERR_clear_error();
            SSL_shutdown(s);
            m = BIO_read(SSL_get_wbio(s), p_stage, (int) stage_size);
            ERR_clear_error();
        }
        e_lock.signal();
        // The socket's buffer is as good as empty once the answer has
        // left; a peer that has not taken it loses the alert, not the
        // thread's time.
        const int fd = so_conn.load();
        if (m > 0 && fd != -1) ::send(fd, p_stage, (size_t) m, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    release_ref();
}

void g_tls_t::end_session() {
    // Both threads of a task and its destructor may get here at once: the
    // one that takes ssl gives up the session's own reference, the one that
    // takes the descriptor shuts it down and sees to its close.
    ssl_st* s = ssl.exchange(nullptr);
    if (s != nullptr) {
        bio_in = nullptr;
        bio_out = nullptr;
    }
    int fd = so_conn.exchange(-1);
    if (fd != -1) {
        shutdown(fd, SHUT_RDWR);
        // While a thread inside recv or send of the session may still wait
        // on the descriptor (the shutdown wakes it), its number must not be
        // reused: then the last holder of the session closes it.
        if (take_ref()) {
            so_held.store(fd);
            release_ref();
        } else {
            ::close(fd);
        }
    }
    if (s != nullptr) release_ref();
}

void g_tls_t::shutdown_socket() {
    int fd = so_conn.load();
    if (fd != -1) shutdown(fd, SHUT_RDWR);
}
