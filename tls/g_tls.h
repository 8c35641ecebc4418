// One connection's session, plain or TLS, and the process-wide server context.
//
// The socket belongs to the session from new_server_detect until end_session.
// OpenSSL never touches the socket: it is driven through two memory BIOs so
// that every socket call (time-outs, MSG_NOSIGNAL, the ENOBUFS wait) stays
// in this class, and a reader and a writer thread can share one session.
//
// The server context is never changed once sessions may be made from it:
// every change (certificate, cipher policy, groups) builds a complete new
// context and swaps it in; sessions keep a reference to the context they
// were made from, so the old one lives on until its last session ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "platform/g_event_sem.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

enum G_TLS_MODE_E : uint32_t {
    G_TLS_MODE_NONE = 0,
    G_TLS_MODE_SERVER = 1,
};

// Index into g_tls_t::MIN_BITS_EC_ARR.
enum G_TLS_MIN_BITS_EC_E : uint32_t {
    G_TLS_MIN_BITS_EC_256 = 0,
    G_TLS_MIN_BITS_EC_384 = 1,
    G_TLS_MIN_BITS_EC_448 = 2,
    G_TLS_MIN_BITS_EC_521 = 3,
};

class g_tls_t {
public:
    std::atomic<ssl_st*> ssl;        // null for a plain connection and between connections
    std::atomic<int64_t> ref_count;  // the session itself plus each accept/recv/send in progress
    g_event_sem e_lock;              // binary lock around OpenSSL calls on ssl
    bio_st* bio_in;                  // socket bytes waiting for OpenSSL
    bio_st* bio_out;                 // OpenSSL output waiting for the socket
    std::atomic<int> so_conn;        // the connected socket; -1 when none
    int err_recv;                    // errno of the last failed socket receive
    int err_send;                    // errno of the last failed socket send
    // SSL_get_error of the last TLS step of either thread; -1 session gone
    // or no step made; 0 the socket failed.
    std::atomic<int> err_tls;
    char* p_recv;  // the task's receive buffer, staging for the handshake
    uint64_t p_recv_size;

    // Plain data per SSL_write: each piece is encrypted and sent before the
    // next one is taken.
    static constexpr size_t write_chunk = 0x30000;
    // Ciphertext taken out of bio_out per socket send: one write_chunk with
    // the record overhead of any cipher in use fits at once.
    static constexpr size_t stage_size = write_chunk + 0x2000;

    // Server context shared by all sessions. Other threads than the loader
    // reach it only through new_session and check_host, under a lock.
    static ssl_ctx_st* ctx_server;
    static std::atomic<bool>
        server_valid;  // certificate chain and key loaded: sessions may be created
    static std::atomic<bool>
        cert_valid;               // certificate not expired: host checks and the upgrade are on
    static bool show_errors;      // report certificate and key load failures
    static bool no_weak_ciphers;  // the stricter cipher lists are in force
    static G_TLS_MIN_BITS_EC_E min_bits_ec;  // the curve strength last chosen
    // Capacity of cer and key: 65535 characters and the NUL.
    static constexpr size_t name_size = 65536;
    static char cer[name_size];  // certificate chain file, NUL-terminated
    static char key[name_size];  // private key file, NUL-terminated

    static constexpr size_t MIN_BITS_EC_LENGTH = 4;
    static const char* const MIN_BITS_EC_ARR[MIN_BITS_EC_LENGTH];  // "256" "384" "448" "521"
    // Indexed by no_weak_ciphers.
    static const char* const tls_1_2_cipher_list[2];
    static const char* const tls_1_3_cipher_list[2];

    g_tls_t();
    ~g_tls_t();
    g_tls_t(const g_tls_t&) = delete;
    g_tls_t& operator=(const g_tls_t&) = delete;

    // Classifies a freshly accepted socket by peeking at its first 6 bytes:
    // 0 TLS handshake done, -1 unusable (no socket, no certificate, handshake
    // failed), -2 plain (nothing consumed from the socket). Needs p_recv.
    int new_server_detect(int socket);
    // 0 for a TLS session, -2 for a plain one.
    int get_status() const;
    // Next bytes of plain data: > 0 count, 0 peer closed, < 0 failure with the
    // cause in errno or, when errno is 0, in err_recv. A TLS failure that is
    // not the socket's (an OpenSSL error, the session ended: then -1 with
    // err_tls -1) leaves errno ECONNABORTED.
    ssize_t recv(char* buffer, size_t size);
    // Writes all of data: the length on success, <= 0 on failure with the
    // cause in errno or err_send; TLS failures as for recv.
    ssize_t send(const char* data, size_t length);
    // Socket send of all of data with MSG_NOSIGNAL, waiting out ENOBUFS.
    ssize_t send_raw(const char* data, size_t length);
    // Bytes of the connection put on the socket so far, as the socket sees
    // them: TLS records and handshake included; 0 for a plain session,
    // which counts its own. For the thread that owns the connection while
    // the other one is idle.
    uint64_t wire_sent() const;
    // Ends TLS on an established session before the connection closes:
    // the close-notify alert goes out if the socket takes it at once,
    // since a client that reads to the end takes a close without it for a
    // cut answer and will not resume the session. Never waits on the
    // socket; does nothing for a plain session or after a fatal TLS error.
    // For the thread that owns the connection while the other one is idle.
    void close_notify();
    // Releases the TLS connection and shuts down and closes the socket. Safe
    // from either thread of the task while the other is inside recv or send
    // of a TLS connection: the last of them frees the SSL and closes.
    void end_session();
    // Shuts the socket down in both directions without closing it: a thread
    // blocked on it wakes, and the thread that owns the connection closes
    // it with end_session. For the other thread of the task and for
    // shut-down, where closing under a running receive would race with it.
    void shutdown_socket();

    // Server context operations. Except check_host, only the thread that
    // loads the configuration calls them.
    // Creates the server context (no certificate yet) when `mode` has the
    // server bit and no certificate is loaded; prints the OpenSSL version.
    // 0, or -1 when the context cannot be created.
    static int init_ctx(G_TLS_MODE_E mode);
    // Clears both flags and lets go of the context. Harmless when repeated.
    static void free_ctx();
    // True when cert_valid is set and the certificate matches host[0..length):
    // a name by its DNS names, an IPv4 literal or a bracketed IPv6 one
    // ("[::1]") by its IP addresses. Safe from any thread.
    static bool check_host(const char* host, size_t length);
    // Loads cer and key into a new context that replaces the current one. 0
    // when the pair is loaded (also when it has expired; cert_valid then
    // goes off), -1 otherwise, the context and both flags unchanged.
    // read_cer, then use_cer.
    static int load_cer(G_TLS_MODE_E mode);
    // Reads the certificate chain `cer_name` and the private key `key_name`
    // into a context of their own and checks that they belong together;
    // nothing in force changes. Both files are opened without waiting and
    // must be regular files: a FIFO or a device would hold the caller, and
    // with it a reload, for as long as nobody writes to it. The context
    // (for use_cer or drop_cer), or null, reported when show_errors is set.
    static ssl_ctx_st* read_cer(const char* cer_name, const char* key_name);
    // Makes the pair of read_cer the one in force, with the cipher policy
    // and groups in force; reads no file. Takes `identity` over. 0, or -1
    // (nothing changed) without a context or when OpenSSL refuses the copy.
    static int use_cer(ssl_ctx_st* identity);
    // Lets go of a context from read_cer that is not used. Null is harmless.
    static void drop_cer(ssl_ctx_st* identity);
    // Applies the protocol floor, cipher lists (no_weak picks the stricter
    // pair), server preference and security level 2, and keeps no_weak in
    // no_weak_ciphers. The bit set of the steps that failed: bit 0 floor,
    // bit 1 TLS 1.2 list, bit 2 TLS 1.3 suites.
    static unsigned set_ciphers(bool no_weak);
    // Applies the key-exchange groups named by "256", "384", "448" or "521".
    // 0 when applied; -1 for another text, without a context, or when refused.
    static int set_min_bits_ec(char* text);

private:
    // The SSL of the current session until its last holder frees it;
    // unlike ssl it is not cleared by end_session.
    std::atomic<ssl_st*> ssl_held;
    // The socket of an ended TLS session, left for its last holder to close.
    std::atomic<int> so_held;
    // The connection was handed to TLS: recv and send never fall back to
    // the plain socket for it, even after end_session.
    std::atomic<bool> b_tls;
    // Ciphertext on its way from bio_out to the socket (stage_size bytes),
    // made with the first TLS session of this object and kept.
    char* p_stage;

    int new_session(int socket, G_TLS_MODE_E mode);
    int accept();
    // Takes a reference to the session; false when it has already ended.
    bool take_ref();
    // Drops a reference; the last one shuts the SSL down, frees it and
    // closes a socket that end_session left to it.
    void release_ref();
    // The start of a TLS recv or send: takes a reference; false, with
    // err_tls -1 and errno ECONNABORTED, when the session has ended.
    bool begin_call();
    // The end of a TLS recv or send: drops its reference and sets errno.
    void end_call(ssize_t result, bool b_socket_failed);
    // Socket receive retrying EINTR; errno of a failure or close in err_recv.
    ssize_t recv_socket(char* buffer, size_t size);
    // Sends what OpenSSL left in the output BIO of `s`, holding e_lock on
    // entry; *locked tells on return whether it is still held. 1 when all
    // of it left; 0 when the BIO gave nothing; else the failed send result
    // (*b_socket_failed set) or -1 (err_tls set).
    ssize_t flush_out(ssl_st* s, bool* locked, bool* b_socket_failed);
    // SSL_new on the current context, under the lock that a context swap
    // takes. Null without a context.
    static ssl_st* new_server_ssl();
};
