// One connection's session, plain or TLS, and the process-wide server context.
//
// The socket belongs to the session from new_server_detect until end_session.
// OpenSSL never touches the socket: it is driven through two memory BIOs so
// that every socket call (time-outs, MSG_NOSIGNAL, the ENOBUFS wait) stays
// in this class, and a reader and a writer thread can share one session.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "platform/g_event_sem.h"

struct ssl_st;
struct bio_st;

enum G_TLS_MODE_E : uint32_t {
    G_TLS_MODE_NONE = 0,
    G_TLS_MODE_SERVER = 1,
};

class g_tls_t {
public:
    std::atomic<ssl_st*> ssl;     // null for a plain connection and between connections
    std::atomic<int64_t> ref_count;  // the session itself plus each accept/recv/send in progress
    g_event_sem e_lock;           // binary lock around OpenSSL calls on ssl
    bio_st* bio_in;               // socket bytes waiting for OpenSSL
    bio_st* bio_out;              // OpenSSL output waiting for the socket
    std::atomic<int> so_conn;     // the connected socket; -1 when none
    int err_recv;                 // errno of the last failed socket receive
    int err_send;                 // errno of the last failed socket send
    int err_tls;                  // SSL_get_error of the last TLS step; -1 session gone; 0 socket failed
    char* p_recv;                 // the task's receive buffer, staging for the handshake
    uint64_t p_recv_size;

    // Server context shared by all sessions.
    static bool server_valid;     // certificate chain and key loaded: sessions may be created
    static bool cert_valid;       // certificate not expired: host checks and the upgrade are on
    static bool show_errors;      // report certificate and key load failures
    static bool no_weak_ciphers;  // the stricter cipher lists are in force
    // Capacity of cer and key: 65535 characters and the NUL.
    static constexpr size_t name_size = 65536;
    static char cer[name_size];   // certificate chain file, NUL-terminated
    static char key[name_size];   // private key file, NUL-terminated

    g_tls_t();
    ~g_tls_t();
    g_tls_t(const g_tls_t&) = delete;
    g_tls_t& operator=(const g_tls_t&) = delete;

    // Classifies a freshly accepted socket by peeking at its first 6 bytes:
    // 0 TLS handshake done, -1 unusable (no socket, no certificate, handshake
    // failed), -2 plain (nothing consumed from the socket).
    int new_server_detect(int socket);
    // 0 for a TLS session, -2 for a plain one.
    int get_status() const;
    // Next bytes of plain data: > 0 count, 0 peer closed, < 0 failure with the
    // cause in errno or, when errno is 0, in err_recv.
    ssize_t recv(char* buffer, size_t size);
    // Writes all of data: the length on success, <= 0 on failure (err_send).
    ssize_t send(const char* data, size_t length);
    // Socket send of all of data with MSG_NOSIGNAL, waiting out ENOBUFS.
    ssize_t send_raw(const char* data, size_t length);
    // Releases the TLS connection and shuts down and closes the socket. Safe
    // from either thread of the task while the other is inside recv or send.
    void end_session();
    // Shuts the socket down in both directions without closing it: a thread
    // blocked on it wakes, and the thread that owns the connection closes
    // it with end_session. For the other thread of the task and for
    // shut-down, where closing under a running receive would race with it.
    void shutdown_socket();

    // Server context operations.
    static int init_ctx(G_TLS_MODE_E mode);
    static void free_ctx();
    // True when cert_valid is set and the certificate matches host[0..length).
    static bool check_host(const char* host, size_t length);
    // Loads cer and key into the context of `mode`. 0 when the pair is
    // loaded (also when it has expired), -1 otherwise.
    static int load_cer(G_TLS_MODE_E mode);
    // Applies the cipher policy (no_weak picks the stricter lists) and keeps
    // no_weak in no_weak_ciphers. The bit set of the steps that failed.
    static unsigned set_ciphers(bool no_weak);
    // Applies the key-exchange groups named by "256", "384", "448" or "521".
    // 0 when applied; -1 for another text, without a context, or when refused.
    static int set_min_bits_ec(char* text);

private:
    int new_session(int socket, G_TLS_MODE_E mode);
    int accept();
};
