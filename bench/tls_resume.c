/*
 * TLS connections per second against a server on 127.0.0.1, each one a
 * connect, a handshake, one GET, the whole answer and the close, the loop
 * of `openssl s_time -reuse`, run by several threads at once.
 *
 * Usage: tls_resume PORT PATH SECONDS WORKERS resume|new
 *   resume  every connection offers the session of the worker's connection
 *           before it; each worker's first connection, made before the
 *           clock starts, is a full handshake that gets the first session
 *   new     no session is offered: every connection is a full handshake
 *
 * Prints one line:
 *   connections N seconds S per_second R resumed M failed F
 * where N counts the answers read whole (status 200, the body as long as its
 * Content-Length) and M those of them whose handshake resumed a session. The
 * first reason of each worker's failures goes to standard error.
 *
 * Build: cc -O2 -Wall -Wextra -o tls_resume tls_resume.c -lssl -lcrypto -lpthread
 */

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* The name sent as SNI; both servers of the benchmark hold one certificate. */
#define HOST_NAME "localhost"

/* How long one read or write may wait: a server that stops answering costs a
 * worker this much, and the run ends all the same. */
#define IO_TIMEOUT_S 5

typedef struct {
    SSL_CTX *ctx;
    struct sockaddr_in addr;
    const char *request;
    size_t request_len;
    int seconds;
    int resume;
    pthread_barrier_t *start;

    unsigned long done;
    unsigned long resumed;
    unsigned long failed;
    char first_error[160];
} worker_t;

static double now_s(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Keeps the first reason of a worker's failures, with OpenSSL's error or,
 * when there is none and os_error is set, errno's; returns -1. */
static int fail(worker_t *w, const char *what, int os_error)
{
    unsigned long e = ERR_get_error();

    if (w->first_error[0] == '\0') {
        if (e != 0) {
            char text[120];

            ERR_error_string_n(e, text, sizeof(text));
            snprintf(w->first_error, sizeof(w->first_error), "%s: %s", what, text);
        } else if (os_error && errno != 0) {
            snprintf(w->first_error, sizeof(w->first_error), "%s: %s", what, strerror(errno));
        } else {
            snprintf(w->first_error, sizeof(w->first_error), "%s", what);
        }
    }
    ERR_clear_error();
    return -1;
}

static int tcp_connect(worker_t *w)
{
    struct timeval tv = { IO_TIMEOUT_S, 0 };
    int one = 1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);

    if (fd < 0) {
        return -1;
    }
    /* The request goes out in one segment, not held back for the ACK of
     * the handshake's last flight. */
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(fd, (struct sockaddr *)&w->addr, sizeof(w->addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Reads one answer on ssl: returns 0 when the status was 200 and the body as
 * long as its Content-Length, and the server then closed the connection. */
static int read_answer(worker_t *w, SSL *ssl)
{
    char buf[16384];
    size_t have = 0;
    long long body_left = -1;

    for (;;) {
        int n = SSL_read(ssl, buf + have, (int)(sizeof(buf) - have - 1));

        if (n <= 0) {
            int closed = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;

            /* The request said Connection: close, so the end of the stream
             * ends a complete answer. */
            if (body_left == 0) {
                return closed ? 0 : fail(w, "no close after the answer", 1);
            }
            if (!closed) {
                return fail(w, "no answer within the time-out, or a failed read", 1);
            }
            if (body_left < 0 && have == 0) {
                return fail(w, "closed by the server before any byte of the answer", 0);
            }
            return fail(w, "closed by the server in the middle of the answer", 0);
        }
        if (body_left >= 0) {
            body_left -= n;
            if (body_left < 0) {
                return fail(w, "more bytes than Content-Length", 0);
            }
            continue;
        }
        have += (size_t)n;
        buf[have] = '\0';
        char *end = strstr(buf, "\r\n\r\n");
        if (end == NULL) {
            if (have == sizeof(buf) - 1) {
                return fail(w, "header block too long", 0);
            }
            continue;
        }
        if (strncmp(buf, "HTTP/1.", 7) != 0 || strncmp(buf + 8, " 200", 4) != 0) {
            return fail(w, "status other than 200", 0);
        }
        long long length = -1;
        for (char *line = strstr(buf, "\r\n"); line != NULL && line < end;
             line = strstr(line + 2, "\r\n")) {
            if (strncasecmp(line + 2, "content-length:", 15) == 0) {
                length = atoll(line + 17);
            }
        }
        if (length < 0) {
            return fail(w, "no Content-Length", 0);
        }
        body_left = length - (long long)(have - (size_t)(end + 4 - buf));
        if (body_left < 0) {
            return fail(w, "more bytes than Content-Length", 0);
        }
        have = 0;
    }
}

/* One connection; *session is offered when set and replaced by the session
 * the server gave this time. Returns 0 when the answer came whole. */
static int fetch(worker_t *w, SSL_SESSION **session, int *reused)
{
    int fd = tcp_connect(w);
    int rc = -1;

    if (fd < 0) {
        return fail(w, "connect", 1);
    }
    SSL *ssl = SSL_new(w->ctx);
    if (ssl == NULL) {
        close(fd);
        return fail(w, "SSL_new", 1);
    }
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, HOST_NAME);
    if (*session != NULL) {
        SSL_set_session(ssl, *session);
    }
    if (SSL_connect(ssl) != 1) {
        fail(w, "handshake", 1);
    } else if (SSL_write(ssl, w->request, (int)w->request_len) != (int)w->request_len) {
        fail(w, "request", 1);
    } else if (read_answer(w, ssl) == 0) {
        rc = 0;
        *reused = SSL_session_reused(ssl);
        /* Read after the answer, so that a TLS 1.3 server's tickets have
         * come: it may take each of them once only, so the next connection
         * offers the newest. */
        if (w->resume) {
            SSL_SESSION *next = SSL_get1_session(ssl);

            if (next != NULL && SSL_SESSION_is_resumable(next)) {
                SSL_SESSION_free(*session);
                *session = next;
            } else {
                SSL_SESSION_free(next);
            }
        }
    }
    /* The server has closed the connection. Marked as shut down both ways,
     * it is freed without a write to the closed socket, and OpenSSL keeps
     * its session resumable: it spoils the session of a connection freed in
     * mid-use. */
    if (rc == 0) {
        SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    }
    SSL_free(ssl);
    close(fd);
    return rc;
}

static void *work(void *arg)
{
    worker_t *w = arg;
    SSL_SESSION *session = NULL;
    int reused = 0;

    if (w->resume && fetch(w, &session, &reused) != 0) {
        w->failed++;
    }
    pthread_barrier_wait(w->start);
    double deadline = now_s() + w->seconds;
    while (now_s() < deadline) {
        reused = 0;
        if (fetch(w, &session, &reused) == 0) {
            w->done++;
            w->resumed += (unsigned long)reused;
        } else {
            w->failed++;
        }
    }
    SSL_SESSION_free(session);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 6 || (strcmp(argv[5], "resume") != 0 && strcmp(argv[5], "new") != 0)) {
        fprintf(stderr, "usage: tls_resume PORT PATH SECONDS WORKERS resume|new\n");
        return 2;
    }
    int port = atoi(argv[1]);
    int seconds = atoi(argv[3]);
    int workers = atoi(argv[4]);
    if (port <= 0 || port > 65535 || seconds <= 0 || workers <= 0 || workers > 1024) {
        fprintf(stderr, "tls_resume: port, seconds or workers out of range\n");
        return 2;
    }
    /* A server that closes first turns a late write into EPIPE, not a
     * signal that ends the run. */
    signal(SIGPIPE, SIG_IGN);

    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == NULL) {
        fprintf(stderr, "tls_resume: SSL_CTX_new failed\n");
        return 1;
    }
    /* The benchmark's certificate is made for the run and trusted as it is. */
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, NULL);
    /* A server that closes the socket after the answer without a
     * close_notify has still sent it whole; a body cut short by a close is
     * told by its length. */
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);

    char request[512];
    int request_len = snprintf(request, sizeof(request),
                               "GET %s HTTP/1.1\r\nHost: " HOST_NAME "\r\nConnection: close\r\n\r\n",
                               argv[2]);
    if (request_len < 0 || (size_t)request_len >= sizeof(request)) {
        fprintf(stderr, "tls_resume: path too long\n");
        return 2;
    }

    worker_t *w = calloc((size_t)workers, sizeof(*w));
    pthread_t *threads = calloc((size_t)workers, sizeof(*threads));
    pthread_barrier_t start;
    if (w == NULL || threads == NULL || pthread_barrier_init(&start, NULL, (unsigned)workers + 1) != 0) {
        fprintf(stderr, "tls_resume: out of memory\n");
        return 1;
    }
    for (int i = 0; i < workers; i++) {
        w[i].ctx = ctx;
        w[i].addr.sin_family = AF_INET;
        w[i].addr.sin_port = htons((uint16_t)port);
        w[i].addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        w[i].request = request;
        w[i].request_len = (size_t)request_len;
        w[i].seconds = seconds;
        w[i].resume = strcmp(argv[5], "resume") == 0;
        w[i].start = &start;
        if (pthread_create(&threads[i], NULL, work, &w[i]) != 0) {
            fprintf(stderr, "tls_resume: cannot start thread %d\n", i);
            return 1;
        }
    }
    pthread_barrier_wait(&start);
    double t0 = now_s();

    unsigned long done = 0, resumed = 0, failed = 0;
    for (int i = 0; i < workers; i++) {
        pthread_join(threads[i], NULL);
        done += w[i].done;
        resumed += w[i].resumed;
        failed += w[i].failed;
        if (w[i].first_error[0] != '\0') {
            fprintf(stderr, "tls_resume: worker %d: %s\n", i, w[i].first_error);
        }
    }
    double elapsed = now_s() - t0;

    printf("connections %lu seconds %.3f per_second %.1f resumed %lu failed %lu\n", done, elapsed,
           elapsed > 0 ? done / elapsed : 0.0, resumed, failed);
    pthread_barrier_destroy(&start);
    SSL_CTX_free(ctx);
    free(threads);
    free(w);
    return 0;
}
